// The file operations of server objects: object files, safe save with a backup, collection files
// and the default settings kept by the defaults manager.

#include "Object/ServerObject.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/DefaultsManager.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/FileSystem.h"

#include "Storage/ObjectInfo.pb.h"

#include <filesystem>
#include <iostream>

namespace Corvane
{

namespace
{

void Report(const std::string& message)
{
    std::cerr << message << std::endl;
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void RemoveQuietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string Describe(std::errc condition)
{
    return std::make_error_code(condition).message();
}

// The saved temporary file could not take the file's place: it goes, and the failure is reported.
bool WriteBackFailed(const std::string& path, const std::error_code& error)
{
    RemoveQuietly(path + ".tmp");
    Report("Cannot write back from temporary file (" + error.message() + "): " + path);
    return false;
}

// The second half of a safe save, for file systems that cannot exchange names. The file keeps the
// last good contents until the new file replaces it in one rename; a copy of the old file, made
// before, then replaces the backup. So a failure at any step leaves the file with either version and
// the backup with the previous one, and a failure before the last step loses nothing.
bool PutSavedFileInPlaceByRenaming(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    const std::string backup = path + ".bak";
    const std::string newBackup = backup + ".tmp";
    FileOperations& files = FileOperations::GetCurrent();

    if (const std::error_code error = files.Copy(path, newBackup))
    {
        RemoveQuietly(newBackup);
        RemoveQuietly(temporary);
        Report("Cannot make backup (" + error.message() + "): " + path);
        return false;
    }

    if (const std::error_code error = files.Rename(temporary, path))
    {
        RemoveQuietly(newBackup);
        return WriteBackFailed(path, error);
    }

    if (const std::error_code error = files.Rename(newBackup, backup))
    {
        // As with an exchange, the save fails as a whole: the old file goes back in place. Should
        // that fail too, the new file stays and the old one waits in the backup's copy.
        files.Rename(newBackup, path);
        Report("Cannot make backup (" + error.message() + "): " + path);
        return false;
    }
    return true;
}

// The second half of a safe save: the saved temporary file becomes the file, the old file the backup.
bool PutSavedFileInPlace(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    const std::string backup = path + ".bak";
    FileOperations& files = FileOperations::GetCurrent();

    if (!Exists(path))
    {
        Report("Cannot make backup (" + Describe(std::errc::no_such_file_or_directory) + "): " + path);
        if (const std::error_code error = files.Rename(temporary, path))
            return WriteBackFailed(path, error);
        return true;
    }

    // The new file and the old swap names, then the old becomes the backup; until that succeeds the
    // previous backup stays, and a failure swaps the two back.
    std::error_code error = files.Exchange(temporary, path);
    if (FileOperations::IsUnsupported(error))
        return PutSavedFileInPlaceByRenaming(path);
    if (error)
        return WriteBackFailed(path, error);

    if ((error = files.Rename(temporary, backup)))
    {
        // Should the swap back fail too, the old version stays in the temporary file.
        if (!files.Exchange(temporary, path))
            RemoveQuietly(temporary);
        Report("Cannot make backup (" + error.message() + "): " + path);
        return false;
    }
    return true;
}

} // namespace

//==============================================================================
bool ServerObject::WriteToFile(const std::string& path, const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    CodedStreamOutput output;
    if (!output.Open(path, 0, true, true))
        return false;
    const bool written = WriteFileBody(output, objectInfo);
    return output.Close() && written;
}

void ServerObject::WriteFileHeader(CodedStreamOutput& output,
                                   const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    FileInfo header;
    FileInfo::AddPayloadInfo(header.GetHeader(), GetStorageTypeName(), GetStorageVersion(), 1);
    AddExtraPayloadInfo(header);
    if (objectInfo != nullptr)
        FileInfo::AddPayloadInfo(header.GetHeader(), FileInfo::objectInfoType, 0, 1);
    FileInfo::WriteHeader(header.GetHeader(), output);
}

bool ServerObject::WriteFileBody(CodedStreamOutput& output, const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    try
    {
        WriteFileHeader(output, objectInfo);
        WriteToStream(output);
        WriteExtraPayloads(output);
        if (objectInfo != nullptr)
            output.WriteMessage(*objectInfo);
        return output.IsOk();
    }
    catch (...)
    {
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
    if (!ReadHeader(input, header, objectInfo != nullptr))
        return false;

    try
    {
        if (!ReadFromStream(input))
            return false;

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
        const CollectionFileIndex* index = CollectionFileCacheManager::GetInstance()->GetIndex(path);
        if (index == nullptr)
            return false;

        const auto& header = index->header;
        if (payloadIndex < 0 || payloadIndex >= header.payload_info_size())
            return false;
        const auto& payload = header.payload_info(payloadIndex);
        if (payload.type() != GetStorageTypeName() || payload.version() != GetStorageVersion())
            return false;
        if (objectInfo != nullptr &&
            (payloadIndex + 1 >= header.payload_info_size() ||
             header.payload_info(payloadIndex + 1).type() != FileInfo::objectInfoType))
            return false;

        const auto& offsets = index->offsets[static_cast<size_t>(payloadIndex)];
        if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= offsets.size())
            return false;
        const int32_t offset = offsets[static_cast<size_t>(itemIndex)];

        CodedStreamInput input;
        if (!input.Open(path, 0) || (offset >= 0 && !input.Skip(offset)))
            return false;

        if (!ReadFromStream(input))
            return false;
        if (objectInfo == nullptr)
            return true;

        const auto& infoOffsets = index->offsets[static_cast<size_t>(payloadIndex) + 1];
        if (static_cast<size_t>(itemIndex) >= infoOffsets.size())
            return false;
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
    const std::string temporary = path + ".tmp";

    // The new contents must be complete on the storage before anything of the old is moved.
    bool saved = false;
    {
        CodedStreamOutput output;
        if (output.Open(temporary, 0, true, true))
        {
            const bool written = WriteFileBody(output, objectInfo) && output.Sync();
            saved = output.Close() && written;
        }
    }
    if (!saved)
    {
        RemoveQuietly(temporary);
        Report("Cannot save temporary file: " + path);
        return false;
    }

    if (!PutSavedFileInPlace(path))
        return false;
    FileSystem::GetInstance()->Synchronize();
    return true;
}

bool ServerObject::LoadFromFileWithBackup(const std::string& path)
{
    if (ReadFromFile(path, nullptr))
        return true;

    Report("Restoring from backup file: " + path);
    const std::string backup = path + ".bak";

    // A backup that does not read either replaces nothing.
    if (!ReadFromFile(backup, nullptr))
    {
        Report("Cannot restore from backup file (" +
               (Exists(backup) ? std::string("the backup cannot be read")
                               : Describe(std::errc::no_such_file_or_directory)) +
               ")");
        return false;
    }

    if (const std::error_code error = FileOperations::GetCurrent().Rename(backup, path))
        Report("Cannot restore from backup file (" + error.message() + ")");
    return true;
}

//==============================================================================
// The storable slots: the defaults manager keeps the defaults file of each kind in memory.
bool ServerObject::HasDefaultSettings()
{
    return DefaultsManager::GetInstance()->Find(GetStorageTypeName()) != nullptr;
}

bool ServerObject::WriteAsDefaults()
{
    if (!IsStorable())
        return false;

    // Without a storage root there is no defaults folder; the working folder is no substitute.
    FileSystem& fileSystem = *FileSystem::GetInstance();
    if (fileSystem.GetRootPath().empty())
        return false;

    const std::string typeName = GetStorageTypeName();
    const std::string path = fileSystem.GetDefaultsFilePath(FileSystem::userLocation, typeName).string();
    if (!WriteToFile(path, nullptr))
        return false;
    DefaultsManager::GetInstance()->RegisterDefaultsFile(typeName, path);
    return true;
}

bool ServerObject::RecallDefaultSettings()
{
    return ReadDefaultSettings();
}

bool ServerObject::ReadDefaultSettings()
{
    if (!IsStorable())
        return false;
    const DefaultsManager::Contents contents = DefaultsManager::GetInstance()->Find(GetStorageTypeName());
    return contents != nullptr && ReadFromMemory(*contents, nullptr);
}

} // namespace Corvane
