#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

/** The sound library: the stored-object files of all sounds and the sound database that indexes them.

    These static look-ups name the data types, content kinds and origins of stored objects; they are
    pure functions, usable from any thread.
*/
class SoundLibraryBase
{
public:
    virtual ~SoundLibraryBase() = default;

    /** The file extension of a ZelmProtocolMessage::SoundDatabase::DataType number; ".corvane" for 0 and
        for every number outside 1-19.
    */
    static std::string GetFileExtension(int32_t dataType);

    /** The data type whose stored objects carry this type name (exact, case-sensitive); 0 for others. */
    static int32_t GetDataTypeFromTypeName(const std::string& typeName);

    /** Names of the content kind of a factory UUID (byte 9); "Unknown" outside 1-8. */
    static std::string GetContentKindName(int32_t contentKind);

    /** The folder name of a collection's kind: "Sample" for kinds 1-4. */
    static std::string GetContentKindGroupName(int32_t contentKind);

    /** "Zelm", "Quem", "User" for 0, 1, 2; "Unknown" otherwise. */
    static std::string GetOriginName(int32_t origin);

    /** 0, 1 or 2 for an exact match of an origin name; 255 otherwise. */
    static int32_t GetOriginFromName(const std::string& name);
};

} // namespace Corvane
