/*
 * Writes, reads and checks the stored-object file header: the four-byte maker tag, then the
 * FileInfo message in the coded streams' length-prefixed form. Exceptions from the streams or the
 * message code become a false result.
 */
#include "Object/Files/FileInfo.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"

#include <cstring>

namespace Corvane
{

FileInfo::FileInfo()
{
    // Every new header carries the current format version, the only one ReadHeader accepts.
    header.set_zelm_file_version(ZelmProtocolMessage::FileInfo::ZELM_FILE_FORMAT_CURRENT_VERSION);
}

void FileInfo::AddPayloadInfo(ZelmProtocolMessage::FileInfo& info, const std::string& type, int32_t version,
                              int32_t numItems)
{
    auto* payload = info.add_payload_info();
    payload->set_type(type);
    payload->set_version(version);
    payload->set_num_items(numItems);
}

void FileInfo::AddPayloads(ZelmProtocolMessage::FileInfo& info, const std::string& type, int32_t version,
                           bool withObjectInfo)
{
    // Each payload added here declares exactly one item.
    AddPayloadInfo(info, type, version, 1);
    if (withObjectInfo)
        AddPayloadInfo(info, objectInfoType, 0, 1);
}

bool FileInfo::WriteHeader(const ZelmProtocolMessage::FileInfo& info, CodedStreamOutput& output)
{
    try
    {
        // The && stops after a failed tag write, so the message is never appended to a broken
        // stream.
        return output.WriteRaw(makerTag, sizeof(makerTag)) && output.WriteMessage(info);
    }
    catch (...)
    {
        return false;
    }
}

int64_t FileInfo::GetHeaderSize(const ZelmProtocolMessage::FileInfo& info)
{
    // The four tag bytes plus the four-byte length prefix give the 8: a 30-byte header message
    // takes 38 bytes on disk.
    return static_cast<int64_t>(info.ByteSizeLong()) + 8;
}

bool FileInfo::ReadHeader(ZelmProtocolMessage::FileInfo& info, CodedStreamInput& input)
{
    try
    {
        char tag[sizeof(makerTag)] = {};
        // The tag is compared before any message parsing, so a file of another kind fails without
        // further reading.
        if (!input.ReadRaw(tag, sizeof(tag)) || std::memcmp(tag, makerTag, sizeof(tag)) != 0)
            return false;
        if (!input.ReadMessage(info))
            return false;
        return info.zelm_file_version() == ZelmProtocolMessage::FileInfo::ZELM_FILE_FORMAT_CURRENT_VERSION;
    }
    catch (...)
    {
        return false;
    }
}

bool FileInfo::CheckPayload(const ZelmProtocolMessage::FileInfo& info, int index, const std::string& type,
                            int32_t minVersion, int32_t maxVersion, int32_t minItems, int32_t maxItems)
{
    // An index outside the payload list fails instead of reaching past it.
    if (index < 0 || index >= info.payload_info_size())
        return false;
    const auto& payload = info.payload_info(index);
    return payload.type() == type && payload.version() >= minVersion && payload.version() <= maxVersion &&
           payload.num_items() >= minItems && payload.num_items() <= maxItems;
}

} // namespace Corvane
