#pragma once

#include <Poco/UUID.h>

#include <cstdint>
#include <string>
#include <string_view>

/** Conversions between an object UUID and its 16-byte form: the standard fields in network byte
    order (time-low 4 bytes, time-mid 2, time-high-and-version 2, clock sequence 2, node 6), as stored
    object records and the sound database carry it.
*/
namespace Corvane::Uuid
{

/** The UUID of exactly 16 bytes; any other length gives the nil UUID and false. */
bool FromBytes(const std::string& bytes, Poco::UUID& uuid);

/** The 16 bytes of a UUID. */
void ToBytes(const Poco::UUID& uuid, std::string& bytes);

/** The 16 bytes of a UUID, or an empty text and false for the nil UUID. */
bool ToBytesOrEmpty(const Poco::UUID& uuid, std::string& bytes);

/** The same conversions as values, for expressions. */
std::string BytesOf(const Poco::UUID& uuid);
Poco::UUID UuidOf(const std::string& bytes);

//==============================================================================
/* Factory UUIDs: identifiers of sample collections and their contents, and of the built-in synth
   engines and effects, laid out by byte of the 16-byte form:
       0-3    the maker tag "Zelm"
       4      origin (0 "Zelm", 1 "Quem", 2 "User"; the collection folder's first two digits)
       6-7    0 (the UUID version field), which tells them from generated UUIDs
       9      content kind (FactoryKind)
       10-11  group number, little-endian
       12-15  item number, little-endian; 0xFFFFFFFF names the whole collection
*/

constexpr size_t factoryOriginByte = 4;
constexpr size_t factoryKindByte = 9;
constexpr uint32_t wholeCollectionItem = 0xFFFFFFFF;

/** The content kind of byte 9. The numbers are stored in files and folder names; never renumber. */
enum class FactoryKind : uint8_t
{
    sample = 1, // a sample bank; with the whole-collection item, the collection itself
    multiSample = 2,
    multiSampleSet = 3,
    monolithicPcm = 4,
    performance = 5,
    program = 6,
    voiceModel = 7, // the built-in synth engines
    effect = 8,
};

/** The kind of byte 9 as stored (any number; check it against the names before use). */
FactoryKind GetFactoryKind(const std::string& bytes);

/** Whether byte 9 of the bytes holds the kind. */
bool HasFactoryKind(const std::string& bytes, FactoryKind kind);

/** The sound library's name of a kind ("MultiSample"); "Unknown" outside 1-8. */
std::string GetContentKindName(int32_t kind);

/** The collections folder of a kind ("Sample" for kinds 1-4); "Unknown" outside 1-8. */
std::string GetContentKindGroupName(int32_t kind);

/** "Zelm", "Quem", "User" for origins 0, 1, 2; "Unknown" otherwise. */
std::string GetOriginName(int32_t origin);

/** 0, 1 or 2 for an exact match of an origin name; 255 otherwise. */
int32_t GetOriginFromName(const std::string& name);

/** True when bytes 0-3 are the maker tag and bytes 6 and 7 are 0. */
bool IsFactoryUuid(const Poco::UUID& uuid);
bool IsFactoryUuid(std::string_view bytes);

/** The name of the content kind of byte 9 ("Sample Library" for a whole-collection sample bank). */
std::string GetFactoryKindName(const std::string& bytes);

/** The identifier of a built-in synth engine / effect: tag, kind 7 / 8, group 0, item = the number. */
std::string MakeFactorySynthEngineUuid(int32_t number);
std::string MakeFactoryEffectUuid(int32_t number);

/** Kind, group 0 and item number match; the tag is not examined. */
bool IsFactorySynthEngineUuid(const std::string& bytes, uint32_t number);
bool IsFactoryEffectUuid(const std::string& bytes, uint32_t number);

/** The group number (bytes 10-11) and item number (bytes 12-15) of 16 bytes, little-endian. */
uint16_t GetFactoryGroup(const std::string& bytes);
uint32_t GetFactoryItem(const std::string& bytes);

} // namespace Corvane::Uuid
