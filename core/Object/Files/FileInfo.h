#pragma once

#include "Storage/FileInfo.pb.h"

#include <cstdint>
#include <string>

namespace Corvane
{

class CodedStreamInput;
class CodedStreamOutput;

/** The header of a stored-object file and the helpers that write, read and check it.

    A stored-object file starts with the maker tag "Zelm", then the header (a
    ZelmProtocolMessage::FileInfo) as a length-prefixed message, then the items of each payload the
    header lists, each a 4-byte little-endian length and its bytes.
*/
class FileInfo
{
public:
    /** An empty header of the current file version. */
    FileInfo();

    ZelmProtocolMessage::FileInfo& GetHeader() { return header; }
    const ZelmProtocolMessage::FileInfo& GetHeader() const { return header; }

    //==============================================================================
    /** Appends one payload entry. */
    static void AddPayloadInfo(ZelmProtocolMessage::FileInfo& info, const std::string& type, int32_t version,
                               int32_t numItems);

    /** Appends {type, version, 1} and, with withObjectInfo, {"ObjectInfo", 0, 1}. */
    static void AddPayloads(ZelmProtocolMessage::FileInfo& info, const std::string& type, int32_t version,
                            bool withObjectInfo);

    /** Writes the maker tag and the header. */
    static bool WriteHeader(const ZelmProtocolMessage::FileInfo& info, CodedStreamOutput& output);

    /** The header's size on disk: the tag, the length and the header message. */
    static int64_t GetHeaderSize(const ZelmProtocolMessage::FileInfo& info);

    /** Reads the tag and the header; true only for the tag "Zelm" and file version 1. */
    static bool ReadHeader(ZelmProtocolMessage::FileInfo& info, CodedStreamInput& input);

    /** True when payload index exists with exactly this type, a version in [minVersion, maxVersion]
        and an item count in [minItems, maxItems].
    */
    static bool CheckPayload(const ZelmProtocolMessage::FileInfo& info, int index, const std::string& type,
                             int32_t minVersion, int32_t maxVersion, int32_t minItems, int32_t maxItems);

    /** The maker tag at the start of every stored-object file. */
    static constexpr char makerTag[4] = {'Z', 'e', 'l', 'm'};

    /** The type of the optional metadata payload. */
    static constexpr const char* objectInfoType = "ObjectInfo";

private:
    ZelmProtocolMessage::FileInfo header;
};

} // namespace Corvane
