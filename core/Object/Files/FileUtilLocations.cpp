// The file locations of stored objects: bucket folders by UUID and collection folders by factory key.

#include "Object/Files/FileUtil.h"

#include "Object/Storable/Uuid.h"

#include <cstdio>

namespace Corvane::FileUtil
{

namespace
{

/** A non-empty run of hexadecimal digits (either case), nothing else. */
bool ParseHex(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text)
    {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

} // namespace

std::filesystem::path GetPathForUuid(const std::filesystem::path& base, const Poco::UUID& uuid)
{
    std::string bytes;
    Uuid::ToBytes(uuid, bytes);
    unsigned sum = 0;
    for (char b : bytes)
        sum += static_cast<unsigned char>(b);
    char bucket[3];
    std::snprintf(bucket, sizeof(bucket), "%02X", sum % 256);
    return base / bucket / uuid.toString();
}

std::filesystem::path GetFolderForFactoryKey(const std::filesystem::path& base, const std::string& uuidBytes)
{
    const auto byte = [&](size_t i)
    { return i < uuidBytes.size() ? static_cast<unsigned char>(uuidBytes[i]) : 0u; };
    char name[8];
    std::snprintf(name, sizeof(name), "%02X-%04X", byte(Uuid::factoryOriginByte),
                  static_cast<unsigned>(Uuid::GetFactoryGroup(uuidBytes)));
    return base / Uuid::GetContentKindGroupName(static_cast<int32_t>(byte(Uuid::factoryKindByte))) / name;
}

std::filesystem::path GetPathForFactoryKey(const std::filesystem::path& base, const std::string& uuidBytes)
{
    Poco::UUID uuid;
    Uuid::FromBytes(uuidBytes, uuid);
    return GetFolderForFactoryKey(base, uuidBytes) / uuid.toString();
}

bool ParseCollectionFolderName(const std::filesystem::path& folder, std::string& uuidBytes)
{
    std::string name = folder.filename().string();
    if (name.empty())
        name = folder.parent_path().filename().string(); // a folder path that ends in a separator
    uint32_t origin = 0;
    uint32_t group = 0;
    // "OO-GGGG": at most four group digits and nothing after them, so that a copy such as
    // "01-0002.bak" or "01-00021" is not taken for collection 01-0002.
    if (name.size() < 3 || name.size() > 7 || !ParseHex(name.substr(0, 2), origin) ||
        !ParseHex(name.substr(3), group))
        return false;
    if (uuidBytes.size() < 16)
        uuidBytes.resize(16, '\0');
    uuidBytes[Uuid::factoryOriginByte] = static_cast<char>(origin & 0xFF);
    uuidBytes[Uuid::factoryKindByte] = static_cast<char>(Uuid::FactoryKind::sample);
    uuidBytes[10] = static_cast<char>(group & 0xFF);
    uuidBytes[11] = static_cast<char>((group >> 8) & 0xFF);
    for (size_t i = 12; i < 16; ++i)
        uuidBytes[i] = static_cast<char>(0xFF);
    return true;
}

Poco::UUID GetUuidFromPath(const std::filesystem::path& path)
{
    Poco::UUID uuid;
    if (!uuid.tryParse(path.filename().string()))
        return Poco::UUID::null();
    return uuid;
}

} // namespace Corvane::FileUtil
