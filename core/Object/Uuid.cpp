#include "Object/Uuid.h"

namespace Corvane::Uuid
{

namespace
{

constexpr size_t uuidSize = 16;

} // namespace

bool FromBytes(const std::string& bytes, Poco::UUID& uuid)
{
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

} // namespace Corvane::Uuid
