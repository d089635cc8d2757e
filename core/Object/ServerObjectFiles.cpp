// The file operations of server objects: object files, safe save with a backup, collection files
// and the default settings kept by the defaults manager.

#include "Object/ServerObject.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/FileReport.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Storable/DefaultsManager.h"

#include "Storage/ObjectInfo.pb.h"

namespace Corvane
{

//==============================================================================
bool ServerObject::WriteToFile(const std::string& path, const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    CodedStreamOutput output;
    if (!output.Open(path, 0, true, true))
        return false;
    const bool written = WriteFileBody(output, objectInfo);
    // Close is the left operand so it runs even when the body failed. The result is true only when
    // both the body and the close succeeded.
    return output.Close() && written;
}

void ServerObject::WriteFileHeader(CodedStreamOutput& output,
                                   const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    FileInfo header;
    // Index 0 of the header always describes the object's own storage payload.
    // ReadFromStreamWithHeader relies on this and starts its extra-payload loop at index 1.
    FileInfo::AddPayloadInfo(header.GetHeader(), GetStorageTypeName(), GetStorageVersion(), 1);
    AddExtraPayloadInfo(header);
    // The ObjectInfo entry is added after any extra payloads, matching WriteFileBody, which writes
    // the message last.
    if (objectInfo != nullptr)
        FileInfo::AddPayloadInfo(header.GetHeader(), FileInfo::objectInfoType, 0, 1);
    FileInfo::WriteHeader(header.GetHeader(), output);
}

bool ServerObject::WriteFileBody(CodedStreamOutput& output, const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    try
    {
        // The body must follow the header's payload order: own storage, then extras, then the
        // optional ObjectInfo message.
        WriteFileHeader(output, objectInfo);
        WriteToStream(output);
        WriteExtraPayloads(output);
        if (objectInfo != nullptr)
            output.WriteMessage(*objectInfo);
        return output.IsOk();
    }
    catch (...)
    {
        // An exception from any writer becomes a plain false, so callers such as SaveToFileSafely
        // only see success or failure.
        return false;
    }
}

//==============================================================================
bool ServerObject::ReadFromFile(const std::string& path, ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    CodedStreamInput input;
    return input.Open(path, 0) && ReadFromStreamWithHeader(input, objectInfo);
}

bool ServerObject::ReadFromMemory(const std::string& image, ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    CodedStreamInput input;
    return input.OpenMemory(image) && ReadFromStreamWithHeader(input, objectInfo);
}

bool ServerObject::ReadFromStreamWithHeader(CodedStreamInput& input,
                                            ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    FileInfo header;
    // The header is read first. Its flag tells ReadHeader whether the caller wants the ObjectInfo
    // payload.
    if (!ReadHeader(input, header, objectInfo != nullptr))
        return false;

    try
    {
        if (!ReadFromStream(input))
            return false;

        // The stream is read strictly in sequence, so each extra payload must be read in header
        // order before the ObjectInfo message is reached.
        const int end = GetExtraPayloadEnd(header);
        for (int index = 1; index < end; ++index)
            if (!ReadExtraPayload(input, header.GetHeader().payload_info(index)))
                return false;

        // An ObjectInfo that was not asked for stays unread.
        return objectInfo == nullptr || input.ReadMessage(*objectInfo);
    }
    catch (...)
    {
        return false;
    }
}

bool ServerObject::ReadFromCollectionFile(const std::string& path, int32_t payloadIndex, int32_t itemIndex,
                                          ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    try
    {
        // The cached index holds the collection file's header and, for each payload, one byte
        // offset per item. It lets one item be read without parsing the items before it.
        const CollectionFileCacheManager::IndexPtr index =
            CollectionFileCacheManager::GetInstance()->GetIndex(path);
        if (index == nullptr)
            return false;

        const auto& header = index->header;
        if (payloadIndex < 0 || payloadIndex >= header.payload_info_size())
            return false;
        const auto& payload = header.payload_info(payloadIndex);
        // A payload written by another storage type or version is refused rather than misread.
        if (payload.type() != GetStorageTypeName() || payload.version() != GetStorageVersion())
            return false;
        // An ObjectInfo is only expected in the payload directly after the requested one. If that
        // payload is absent or of another type, the request fails.
        if (objectInfo != nullptr &&
            (payloadIndex + 1 >= header.payload_info_size() ||
             header.payload_info(payloadIndex + 1).type() != FileInfo::objectInfoType))
            return false;

        const auto& offsets = index->offsets[static_cast<size_t>(payloadIndex)];
        if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= offsets.size())
            return false;
        const int32_t offset = offsets[static_cast<size_t>(itemIndex)];

        CodedStreamInput input;
        // A negative offset skips nothing, so reading starts where Open leaves the stream. For
        // example, offsets {0, 40, 95} with itemIndex 2 skip 95 bytes.
        if (!input.Open(path, 0) || (offset >= 0 && !input.Skip(offset)))
            return false;

        if (!ReadFromStream(input))
            return false;
        if (objectInfo == nullptr)
            return true;

        const auto& infoOffsets = index->offsets[static_cast<size_t>(payloadIndex) + 1];
        if (static_cast<size_t>(itemIndex) >= infoOffsets.size())
            return false;
        // Skip only moves forward, so the info offset is turned into a distance from the end of
        // the item just read. For example, an info offset of 300 with a position of 120 skips 180
        // bytes. A negative distance means the info lies behind the current position, and the read
        // fails.
        const int64_t distance = infoOffsets[static_cast<size_t>(itemIndex)] - input.GetPosition();
        return distance >= 0 && input.Skip(distance) && input.ReadMessage(*objectInfo);
    }
    catch (...)
    {
        return false;
    }
}

//==============================================================================
bool ServerObject::SaveToFileSafely(const std::string& path,
                                    const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    if (!SaveFileSafely(path, [&](CodedStreamOutput& output) { return WriteFileBody(output, objectInfo); }))
        return false;
    // The file system is synchronized only after a successful save. A failed save returns without
    // it.
    FileSystem::GetInstance()->Synchronize();
    return true;
}

bool ServerObject::LoadFromFileWithBackup(const std::string& path)
{
    // A readable primary file needs no report and leaves any backup untouched.
    if (ReadFromFile(path, nullptr))
        return true;

    // Neither the file nor its backup is there before the first save: nothing to restore or report.
    const std::string backup = path + ".bak";
    if (!FileReport::Exists(path) && !FileReport::Exists(backup))
        return false;

    // The report is made once the primary is known unreadable and at least one of the two files
    // exists.
    FileReport::Report("Restoring from backup file: " + path);

    // A backup that does not read either replaces nothing.
    if (!ReadFromFile(backup, nullptr))
    {
        // The message tells an unreadable backup apart from a missing one.
        FileReport::Report("Cannot restore from backup file (" +
                           (FileReport::Exists(backup)
                                ? std::string("the backup cannot be read")
                                : FileReport::Describe(std::errc::no_such_file_or_directory)) +
                           ")");
        return false;
    }

    // The object already holds the backup's contents at this point. A failed rename is reported
    // but still returns true; a successful rename puts the backup in the primary's place.
    if (const std::error_code error = FileOperations::GetCurrent().Rename(backup, path))
        FileReport::Report("Cannot restore from backup file (" + error.message() + ")");
    return true;
}

//==============================================================================
// The storable slots: the defaults manager keeps the defaults file of each kind in memory.
bool ServerObject::HasDefaultSettings()
{
    // The lookup uses the storage type name, so every object of one storage type shares the same
    // defaults entry.
    return DefaultsManager::GetInstance()->Find(GetStorageTypeName()) != nullptr;
}

bool ServerObject::WriteAsDefaults()
{
    if (!IsStorable())
        return false;

    // Without a storage root there is no defaults folder; the working folder is no substitute.
    FileSystem& fileSystem = *FileSystem::GetInstance();
    // An empty root path ends the write before any path is built.
    if (fileSystem.GetRootPath().empty())
        return false;

    const std::string typeName = GetStorageTypeName();
    const std::string path = fileSystem.GetDefaultsFilePath(FileSystem::userLocation, typeName).string();
    // As every stored file: a failed write keeps the defaults there were (the backup is no defaults
    // file to a scan of the folder).
    if (!SaveToFileSafely(path))
        return false;
    // The file is registered with the defaults manager only after the save succeeded, so a failed
    // write leaves the manager's entry as it was.
    DefaultsManager::GetInstance()->RegisterDefaultsFile(typeName, path);
    return true;
}

bool ServerObject::RecallDefaultSettings()
{
    // Recalling is the same as reading the defaults the manager holds.
    return ReadDefaultSettings();
}

bool ServerObject::ReadDefaultSettings()
{
    if (!IsStorable())
        return false;
    const DefaultsManager::Contents contents = DefaultsManager::GetInstance()->Find(GetStorageTypeName());
    // Defaults are read from the manager's in-memory contents, not from disk. No ObjectInfo is
    // requested, so none has to be present.
    return contents != nullptr && ReadFromMemory(*contents, nullptr);
}

} // namespace Corvane
