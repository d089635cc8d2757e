// Where an import's and a duplicate's stored files go and how they get there. Sizes and offsets are
// 64-bit throughout, and a copy or write that loses a byte fails.

#include "Database/SoundLibrary/SoundLibraryFilePlacement.h"

#include "Database/SoundLibrary/ProgressEditLock.h"
#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/BinaryFileWrite.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Corvane
{

namespace
{

constexpr const char* copyingFile = "Copying file";

bool CreateParentFolder(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    return !error;
}

/** Renames without ever replacing an existing destination. */
bool RenameNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(source.c_str(), destination.c_str()) != 0)
        return false;
    if (::unlink(source.c_str()) != 0)
    {
        ::unlink(destination.c_str());
        return false;
    }
    return true;
}

/** A copy of a read-only file is read-only. */
bool MakeReadOnly(const std::filesystem::path& path)
{
    using std::filesystem::perms;
    std::error_code error;
    std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                                 std::filesystem::perm_options::remove, error);
    return !error;
}

/** Counts bytes written towards a job's item and the caller's, in blocks of 1024, under the edit lock. */
void ReportWritten(EngineContext* context, ProgressItemSource::Item* progress,
                   ProgressItemSource::Item* parentProgress, size_t count)
{
    if (progress == nullptr && parentProgress == nullptr)
        return;
    const ProgressEditLock lock(context);
    if (!lock.IsHeld())
        return;
    if (progress != nullptr)
        progress->AddProgress(static_cast<int64_t>(count));
    if (parentProgress != nullptr)
        parentProgress->AddProgress(static_cast<int64_t>((count + 1023) / 1024));
}

/** Waits until a file's bytes are on the storage. */
bool SyncFile(const std::filesystem::path& path)
{
    BinaryFileWrite file;
    return file.Open(path.string(), false) && file.Sync() && file.Close();
}

} // namespace

SoundLibraryFilePlacement::SoundLibraryFilePlacement(SoundLibrary& soundLibrary)
    : library(soundLibrary)
{
}

bool SoundLibraryFilePlacement::ReadWholeFile(const std::filesystem::path& file, std::string& bytes)
{
    BinaryFileRead input;
    if (!input.Open(file.string()))
        return false;
    const int64_t size = input.GetSize();
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    return size == 0 || input.Read(bytes.data(), bytes.size());
}

//==============================================================================
bool SoundLibraryFilePlacement::CopyFile(EngineContext* context, const std::filesystem::path& destination,
                                         const std::filesystem::path& source,
                                         ProgressItemSource::Item* parentProgress)
{
    try
    {
        if (!CreateParentFolder(destination))
            return false;
        BinaryFileRead input;
        BinaryFileWrite output;
        if (!input.Open(source.string()) || !output.Open(destination.string(), true))
            return false;

        const int64_t size = input.GetSize();
        ScopedProgressItem progress(context, library.CreateProgressItem(context, copyingFile, size));
        std::vector<char> buffer(chunkSize);
        bool copied = true;
        for (int64_t remaining = size; remaining > 0;)
        {
            const auto count = static_cast<size_t>(std::min<int64_t>(remaining, chunkSize));
            if (!input.Read(buffer.data(), count) || !output.Write(buffer.data(), count))
            {
                copied = false;
                break;
            }
            ReportWritten(context, progress.Get(), parentProgress, count);
            remaining -= static_cast<int64_t>(count);
        }
        input.Close();
        // Bytes that never reached the file fail the copy, however late that shows.
        copied = output.Close() && copied;

        using std::filesystem::perms;
        if (copied && (std::filesystem::status(source).permissions() & perms::owner_write) == perms::none)
            copied = MakeReadOnly(destination);
        return copied;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool SoundLibraryFilePlacement::MoveFile(const std::filesystem::path& destination,
                                         const std::filesystem::path& source)
{
    return CreateParentFolder(destination) && RenameNoReplace(source, destination);
}

bool SoundLibraryFilePlacement::TransferFile(const ImportOptions& options, TransferMode mode,
                                             const std::filesystem::path& destination,
                                             const std::filesystem::path& source)
{
    if (mode == TransferMode::copy)
        return CopyFile(options.engineContext, destination, source, options.progress);
    if (mode == TransferMode::move)
        return MoveFile(destination, source);
    return true;
}

bool SoundLibraryFilePlacement::WriteBufferToFile(EngineContext* context,
                                                  const std::filesystem::path& destination,
                                                  const std::string& bytes,
                                                  ProgressItemSource::Item* parentProgress)
{
    try
    {
        BinaryFileWrite output;
        if (!CreateParentFolder(destination) || !output.Open(destination.string(), true))
            return false;
        ScopedProgressItem progress(
            context, library.CreateProgressItem(context, copyingFile, static_cast<int64_t>(bytes.size())));
        bool written = true;
        for (size_t offset = 0; offset < bytes.size();)
        {
            const size_t count = std::min(bytes.size() - offset, static_cast<size_t>(chunkSize));
            if (!output.Write(bytes.data() + offset, count))
            {
                written = false;
                break;
            }
            ReportWritten(context, progress.Get(), parentProgress, count);
            offset += count;
        }
        return output.Close() && written;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

//==============================================================================
bool SoundLibraryFilePlacement::PlaceStoredFile(ImportContext& context, TransferMode mode,
                                                const std::filesystem::path& destination,
                                                const std::filesystem::path& source, const std::string* image,
                                                const SoundLibraryStoredFile::Stamp* sourceStamp)
{
    const ImportOptions& options = context.options;
    if (mode == TransferMode::registerOnly)
        return true;
    std::error_code error;
    const bool exists = std::filesystem::exists(destination, error);
    // A file already in its place stays as it is (a walk over the library's own folders).
    if (exists && !source.empty() && std::filesystem::equivalent(destination, source, error))
        return true;
    if (image == nullptr && !exists)
    {
        if (!TransferFile(options, mode, destination, source))
            return false;
        if (mode == TransferMode::move)
            context.movedFiles.push_back({source, destination, true, false, std::nullopt});
        return true;
    }

    std::string bytes;
    if (image == nullptr && !ReadWholeFile(source, bytes))
        return false;
    const std::string& content = image != nullptr ? *image : bytes;
    // The library's own copy is replaced only through the safe save. A source's image counts towards
    // the caller's progress as its copy would.
    bool written = false;
    if (exists)
        written = WriteFileSafely(destination.string(), content);
    else
    {
        written = WriteBufferToFile(options.engineContext, destination, content,
                                    source.empty() ? nullptr : options.progress);
        if (written && sourceStamp != nullptr && !sourceStamp->writable)
            written = MakeReadOnly(destination);
    }
    // The source of a move goes once the import is committed.
    if (written && mode == TransferMode::move)
        context.movedFiles.push_back({source, destination, false, !exists,
                                      sourceStamp != nullptr ? std::optional(*sourceStamp) : std::nullopt});
    return written;
}

void SoundLibraryFilePlacement::SettleMovedFiles(ImportContext& context, bool committed)
{
    for (auto it = context.movedFiles.rbegin(); it != context.movedFiles.rend(); ++it)
    {
        const ImportContext::MovedFile& file = *it;
        std::error_code ignored;
        if (file.renamed)
        {
            if (!committed)
                MoveFile(file.source, file.destination); // back where it came from, for the next attempt
            continue;
        }
        if (!committed)
        {
            if (file.madeDestination)
                std::filesystem::remove(file.destination, ignored);
            continue;
        }
        // A source that changed since it was read is not what the library took: it stays.
        SoundLibraryStoredFile::Stamp now;
        if (!file.stamp.has_value() || (SoundLibrary::GetFileStamp(file.source, now) && now == *file.stamp))
            std::filesystem::remove(file.source, ignored);
    }
    context.movedFiles.clear();
}

bool SoundLibraryFilePlacement::PlaceCopy(EngineContext* context, const std::filesystem::path& destination,
                                          const std::filesystem::path& source, const ObjectInfo& info)
{
    // The copy is finished and on the storage under a temporary name before it takes its own, so a
    // failure at any step leaves no half copy behind.
    const std::filesystem::path temporary = FileUtil::AppendSuffix(destination, ".tmp");
    bool placed = CopyFile(context, temporary, source, nullptr);
    if (placed)
    {
        // A read-only source gives a read-only copy, which takes its new info before it is read-only.
        using std::filesystem::perms;
        std::error_code error;
        const perms permissions = std::filesystem::status(temporary, error).permissions();
        const bool readOnly = !error && (permissions & perms::owner_write) == perms::none;
        if (readOnly)
            std::filesystem::permissions(temporary, perms::owner_write, std::filesystem::perm_options::add,
                                         error);
        placed = UpdateObjectInfoInFile(temporary.string(), info) && SyncFile(temporary);
        if (readOnly)
            std::filesystem::permissions(temporary, permissions, error);
        placed = placed && !FileOperations::GetCurrent().Rename(temporary.string(), destination.string());
    }
    if (!placed)
    {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return placed;
}

} // namespace Corvane
