/*
 * Builds and reads factory identifiers. These are 16-byte forms with a four-byte maker tag at the
 * start, a kind byte at 9, a 16-bit group at bytes 10 and 11, and a 32-bit item at bytes 12 to 15,
 * with both numbers stored least significant byte first. Other helpers convert between these byte
 * strings and Poco::UUID.
 */
#include "Object/Uuid.h"

namespace Corvane::Uuid
{

namespace
{

constexpr size_t uuidSize = 16;
constexpr char makerTag[] = "Zelm";
constexpr uint8_t synthEngineKind = 7;
constexpr uint8_t effectKind = 8;

uint8_t ByteAt(const std::string& bytes, size_t i)
{
    // Bytes past the end read as 0, so short strings are never indexed out of range.
    return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
}

std::string MakeFactoryUuid(uint8_t kind, int32_t number)
{
    std::string bytes(uuidSize, '\0');
    bytes.replace(0, 4, makerTag, 4);
    // Group bytes 10 and 11, and bytes 6 and 7, stay zero, so the result has group 0 and passes
    // IsFactoryUuid.
    bytes[9] = static_cast<char>(kind);
    const auto item = static_cast<uint32_t>(number);
    for (size_t i = 0; i < 4; ++i)
        bytes[12 + i] = static_cast<char>((item >> (8 * i)) & 0xFF);
    return bytes;
}

bool IsFactoryItem(const std::string& bytes, uint8_t kind, uint32_t number)
{
    // Matches the size, the kind byte, group 0 and the item number.
    return bytes.size() == uuidSize && ByteAt(bytes, 9) == kind && GetFactoryGroup(bytes) == 0 &&
           GetFactoryItem(bytes) == number;
}

} // namespace

bool FromBytes(const std::string& bytes, Poco::UUID& uuid)
{
    if (bytes.size() != uuidSize)
    {
        // A wrong length yields the null UUID and false.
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
    // A null UUID gives an empty string instead of sixteen zero bytes.
    if (uuid.isNull())
    {
        bytes.clear();
        return false;
    }
    ToBytes(uuid, bytes);
    return true;
}

//==============================================================================
bool IsFactoryUuid(std::string_view bytes)
{
    // Requires the maker tag and zero bytes at 6 and 7; the kind, group and item may be anything.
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
    return static_cast<uint16_t>(ByteAt(bytes, 10) | (ByteAt(bytes, 11) << 8));
}

uint32_t GetFactoryItem(const std::string& bytes)
{
    uint32_t item = 0;
    for (size_t i = 0; i < 4; ++i)
        item |= static_cast<uint32_t>(ByteAt(bytes, 12 + i)) << (8 * i);
    return item;
}

std::string GetFactoryKindName(const std::string& bytes)
{
    switch (ByteAt(bytes, 9))
    {
    case 1:
        // Kind 1 names a whole library only for a factory identifier whose item is
        // wholeCollectionItem.
        return IsFactoryUuid(bytes) && GetFactoryItem(bytes) == wholeCollectionItem ? "Sample Library"
                                                                                    : "Sample";
    case 2:
        return "Multisample";
    case 3:
        return "Multisample Set";
    case 4:
        return "Monolithic PCM";
    case 5:
        return "Performance";
    case 6:
        return "Program";
    case 7:
        return "Synth Engine";
    case 8:
        return "Effect";
    default:
        return "Unknown";
    }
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
