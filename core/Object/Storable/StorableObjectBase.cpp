/*
 * Supplies the do-nothing defaults of the storable interface and its one real check, of a file
 * header. ReadHeader passes this object's storage type name and version to ValidateFileHeader. It
 * then asks CanReadExtraPayload about each payload index from 1 up to GetExtraPayloadEnd, so a
 * class that overrides the name, the version or the hook changes which headers are accepted.
 */
#include "Object/Storable/StorableObjectBase.h"

#include "Object/Files/FileInfo.h"
#include "Object/Files/StoredObjectFile.h"

namespace Corvane
{

StorableObjectBase::~StorableObjectBase() = default;

const char* StorableObjectBase::GetStorageTypeName() const
{
    return unknownStorageTypeName;
}

int32_t StorableObjectBase::GetStorageVersion() const
{
    return 0;
}

ZelmProtocolMessage::ObjectInfo* StorableObjectBase::GetObjectInfo()
{
    return nullptr;
}

void StorableObjectBase::SetObjectInfo(const ZelmProtocolMessage::ObjectInfo&) {}

bool StorableObjectBase::IsStorable() const
{
    return false;
}

bool StorableObjectBase::ReadFromBuffer(const std::string&)
{
    return false;
}

bool StorableObjectBase::WriteToBuffer(std::string&)
{
    return false;
}

void StorableObjectBase::WriteToStream(CodedStreamOutput&) {}

bool StorableObjectBase::ReadFromStream(CodedStreamInput&)
{
    return false;
}

std::string StorableObjectBase::DebugString()
{
    return {};
}

bool StorableObjectBase::HasDefaultSettings()
{
    return false;
}

bool StorableObjectBase::WriteAsDefaults()
{
    return false;
}

bool StorableObjectBase::RecallDefaultSettings()
{
    return false;
}

void StorableObjectBase::AddExtraPayloadInfo(FileInfo&) {}

// Because this default accepts, ReadHeader rejects no extra payload unless a class overrides it.
bool StorableObjectBase::CanReadExtraPayload(const FileInfo&, int)
{
    return true;
}

bool StorableObjectBase::ReadExtraPayload(CodedStreamInput&, const ZelmProtocolMessage::PayloadInfo&)
{
    return true;
}

void StorableObjectBase::WriteExtraPayloads(CodedStreamOutput&) {}

bool StorableObjectBase::ReadHeader(CodedStreamInput& input, FileInfo& header, bool requireObjectInfo)
{
    // Any exception from validation or from the hook becomes false, so callers see a single
    // failure result.
    try
    {
        if (!ValidateFileHeader(input, header.GetHeader(), GetStorageTypeName(), GetStorageVersion(),
                                requireObjectInfo))
            return false;

        const int end = GetExtraPayloadEnd(header);
        for (int index = 1; index < end; ++index)
            if (!CanReadExtraPayload(header, index))
                return false;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

int StorableObjectBase::GetExtraPayloadEnd(const FileInfo& header)
{
    const auto& info = header.GetHeader();
    const int count = info.payload_info_size();
    // With three payloads whose last is of objectInfoType the result is 2, so only index 1 is an
    // extra payload. With no payloads the result is 0 and ReadHeader's loop does not run.
    if (count > 0 && info.payload_info(count - 1).type() == FileInfo::objectInfoType)
        return count - 1;
    return count;
}

} // namespace Corvane
