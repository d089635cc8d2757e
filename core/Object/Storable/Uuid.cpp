/*
 * Converts object UUIDs to and from their 16-byte string form through Poco::UUID, and builds and
 * reads the factory identifier layout on that form. Readers fetch bytes through ByteAt, so a
 * string that is too short reads as zeros past its end. Only IsFactoryUuid, IsFactoryItem and
 * HasFactoryKind check the length. Two constant tables give the names of content kinds 1 to 8 and
 * of origins 0 to 2.
 */
#include "Object/Storable/Uuid.h"

#include <array>

namespace Corvane::Uuid
{

namespace
{

constexpr size_t uuidSize = 16;
constexpr char makerTag[] = "Zelm";
constexpr auto synthEngineKind = static_cast<uint8_t>(FactoryKind::voiceModel);
constexpr auto effectKind = static_cast<uint8_t>(FactoryKind::effect);

struct ContentKind
{
    std::string_view name;
    std::string_view groupName;
};

// By content kind 1..8, as FactoryKind numbers them.
constexpr std::array<ContentKind, 8> contentKinds = {{
    {"Sample", "Sample"},
    {"MultiSample", "Sample"},
    {"MultiSampleSet", "Sample"},
    {"Monolithic PCM", "Sample"},
    {"Performance", "Performance"},
    {"Program", "Program"},
    {"VoiceModel", "VoiceModel"},
    {"Effect", "Effect"},
}};
// The table holds one row per kind, so its size must equal the last kind's number, 8; row kind-1
// belongs to kind.
static_assert(contentKinds.size() == static_cast<size_t>(FactoryKind::effect));

constexpr std::array<std::string_view, 3> origins = {"Zelm", "Quem", "User"};

uint8_t ByteAt(const std::string& bytes, size_t i)
{
    // Positions past the end read as 0, so GetFactoryItem of an empty string yields 0 and
    // GetFactoryKind yields kind 0, which no name matches.
    return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
}

std::string MakeFactoryUuid(uint8_t kind, int32_t number)
{
    std::string bytes(uuidSize, '\0');
    bytes.replace(0, 4, makerTag, 4);
    // Bytes 4 (origin), 5-8 and 10-11 (group) stay zero, so the result passes IsFactoryUuid and
    // has group 0.
    bytes[factoryKindByte] = static_cast<char>(kind);
    // The number is stored as its 32-bit pattern, low byte first: 5 gives bytes 12-15 = 05 00 00
    // 00, and -1 gives FF FF FF FF, the whole-collection item.
    const auto item = static_cast<uint32_t>(number);
    for (size_t i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<char>((item >> (8 * i)) & 0xFF);
    return bytes;
}

bool IsFactoryItem(const std::string& bytes, uint8_t kind, uint32_t number)
{
    // Neither the tag nor the origin is compared, so an identifier with another tag but the same
    // layout still matches.
    return bytes.size() == uuidSize && ByteAt(bytes, factoryKindByte) == kind &&
           GetFactoryGroup(bytes) == 0 && GetFactoryItem(bytes) == number;
}

} // namespace

bool FromBytes(const std::string& bytes, Poco::UUID& uuid)
{
    // UuidOf relies on this reset: it ignores the result and returns whatever uuid holds.
    if (bytes.size() != uuidSize)
    {
        uuid = Poco::UUID::null();
        return false;
    }
    uuid.copyFrom(bytes.data());
    return true;
}

void ToBytes(const Poco::UUID& uuid, std::string& bytes)
{
    bytes.assign(uuidSize, '\0');
    uuid.copyTo(bytes.data());
}

bool ToBytesOrEmpty(const Poco::UUID& uuid, std::string& bytes)
{
    if (uuid.isNull())
    {
        bytes.clear();
        return false;
    }
    ToBytes(uuid, bytes);
    return true;
}

std::string BytesOf(const Poco::UUID& uuid)
{
    std::string bytes;
    ToBytes(uuid, bytes);
    return bytes;
}

Poco::UUID UuidOf(const std::string& bytes)
{
    Poco::UUID uuid;
    FromBytes(bytes, uuid);
    return uuid;
}

//==============================================================================
bool IsFactoryUuid(std::string_view bytes)
{
    // Generated UUIDs carry a nonzero version number in byte 6, so requiring bytes 6 and 7 to be
    // zero keeps them out.
    return bytes.size() == uuidSize && bytes.substr(0, 4) == makerTag && bytes[6] == 0 && bytes[7] == 0;
}

bool IsFactoryUuid(const Poco::UUID& uuid)
{
    std::string bytes;
    ToBytes(uuid, bytes);
    return IsFactoryUuid(bytes);
}

uint16_t GetFactoryGroup(const std::string& bytes)
{
    // Little-endian: byte 10 = 0x34 and byte 11 = 0x12 give group 0x1234.
    return static_cast<uint16_t>(ByteAt(bytes, 10) | (ByteAt(bytes, 11) << 8));
}

uint32_t GetFactoryItem(const std::string& bytes)
{
    uint32_t item = 0;
    for (size_t i = 0; i < 4; ++i)
        item |= static_cast<uint32_t>(ByteAt(bytes, 12 + i)) << (8 * i);
    return item;
}

FactoryKind GetFactoryKind(const std::string& bytes)
{
    return static_cast<FactoryKind>(ByteAt(bytes, factoryKindByte));
}

bool HasFactoryKind(const std::string& bytes, FactoryKind kind)
{
    // Unlike GetFactoryKind, this rejects a string too short to hold byte 9 instead of reading the
    // kind as 0.
    return bytes.size() > factoryKindByte && GetFactoryKind(bytes) == kind;
}

std::string GetFactoryKindName(const std::string& bytes)
{
    switch (GetFactoryKind(bytes))
    {
    case FactoryKind::sample:
        // Only a sample kind with the whole-collection item, in an identifier that passes
        // IsFactoryUuid, names the collection; any other item names a single sample.
        return IsFactoryUuid(bytes) && GetFactoryItem(bytes) == wholeCollectionItem ? "Sample Library"
                                                                                    : "Sample";
    case FactoryKind::multiSample:
        return "Multisample";
    case FactoryKind::multiSampleSet:
        return "Multisample Set";
    case FactoryKind::monolithicPcm:
        return "Monolithic PCM";
    case FactoryKind::performance:
        return "Performance";
    case FactoryKind::program:
        return "Program";
    case FactoryKind::voiceModel:
        return "Synth Engine";
    case FactoryKind::effect:
        return "Effect";
    }
    return "Unknown";
}

std::string GetContentKindName(int32_t kind)
{
    // Kind 2 maps to row 1, "MultiSample"; 0, negative numbers and 9 and up give "Unknown".
    if (kind < 1 || kind > static_cast<int32_t>(contentKinds.size()))
        return "Unknown";
    return std::string(contentKinds[static_cast<size_t>(kind - 1)].name);
}

std::string GetContentKindGroupName(int32_t kind)
{
    if (kind < 1 || kind > static_cast<int32_t>(contentKinds.size()))
        return "Unknown";
    return std::string(contentKinds[static_cast<size_t>(kind - 1)].groupName);
}

std::string GetOriginName(int32_t origin)
{
    if (origin < 0 || origin >= static_cast<int32_t>(origins.size()))
        return "Unknown";
    return std::string(origins[static_cast<size_t>(origin)]);
}

int32_t GetOriginFromName(const std::string& name)
{
    for (size_t i = 0; i < origins.size(); ++i)
        if (name == origins[i])
            return static_cast<int32_t>(i);
    // Matching is exact and case-sensitive; 255 lies outside 0-2, so GetOriginName turns it into
    // "Unknown".
    return 255;
}

std::string MakeFactorySynthEngineUuid(int32_t number)
{
    return MakeFactoryUuid(synthEngineKind, number);
}

std::string MakeFactoryEffectUuid(int32_t number)
{
    return MakeFactoryUuid(effectKind, number);
}

bool IsFactorySynthEngineUuid(const std::string& bytes, uint32_t number)
{
    return IsFactoryItem(bytes, synthEngineKind, number);
}

bool IsFactoryEffectUuid(const std::string& bytes, uint32_t number)
{
    return IsFactoryItem(bytes, effectKind, number);
}

} // namespace Corvane::Uuid
