// Bringing files into the library and checking them: chunked copies and writes with progress, moves,
// digests. Sizes and offsets are 64-bit throughout, and a copy or write that loses a byte fails.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Engine/EditLockIfAny.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/BinaryFileWrite.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/Md5.h"
#include "Object/Files/PathWithinRoot.h"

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
constexpr const char* checkingFiles = "Checking files";
constexpr const char* finalizing = "Finalizing";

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

} // namespace

std::unique_ptr<ProgressItemSource::Item>
SoundLibrary::CreateProgressItem(EngineContext* context, const std::string& name, int64_t total)
{
    ProgressItemSource* source = progressItemSource.load();
    if (source == nullptr || total <= progressThreshold)
        return nullptr;
    EditLockIfAny lock(context);
    return source->CreateItem(context, name, total);
}

std::unique_ptr<ProgressItemSource::Item>
SoundLibrary::CreateStepProgressItem(EngineContext* context, const std::string& name, int64_t steps)
{
    ProgressItemSource* source = progressItemSource.load();
    if (source == nullptr)
        return nullptr;
    EditLockIfAny lock(context);
    return source->CreateItem(context, name, steps);
}

//==============================================================================
bool SoundLibrary::CopyFile(EngineContext* context, const std::filesystem::path& destination,
                            const std::filesystem::path& source, ProgressItemSource::Item* parentProgress)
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
        ScopedProgressItem progress(context, CreateProgressItem(context, copyingFile, size));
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
            if (progress.Get() != nullptr || parentProgress != nullptr)
            {
                EditLockIfAny lock(context);
                if (progress.Get() != nullptr)
                    progress.Get()->AddProgress(static_cast<int64_t>(count));
                if (parentProgress != nullptr)
                    parentProgress->AddProgress(static_cast<int64_t>((count + 1023) / 1024));
            }
            remaining -= static_cast<int64_t>(count);
        }
        input.Close();
        // Bytes that never reached the file fail the copy, however late that shows.
        copied = output.Close() && copied;

        if (copied)
        {
            // A read-only source gives a read-only copy.
            using std::filesystem::perms;
            const bool writable =
                (std::filesystem::status(source).permissions() & perms::owner_write) != perms::none;
            if (!writable)
                std::filesystem::permissions(destination,
                                             perms::owner_write | perms::group_write | perms::others_write,
                                             std::filesystem::perm_options::remove);
        }
        return copied;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool SoundLibrary::MoveFile(const std::filesystem::path& destination, const std::filesystem::path& source)
{
    return CreateParentFolder(destination) && RenameNoReplace(source, destination);
}

bool SoundLibrary::TransferFile(const ImportOptions& options, int32_t mode,
                                const std::filesystem::path& destination, const std::filesystem::path& source)
{
    if (mode == transferCopy)
        return CopyFile(options.engineContext, destination, source, options.progress);
    if (mode == transferMove)
        return MoveFile(destination, source);
    return true;
}

bool SoundLibrary::WriteBufferToFile(EngineContext* context, const std::filesystem::path& destination,
                                     const std::string& bytes)
{
    try
    {
        BinaryFileWrite output;
        if (!CreateParentFolder(destination) || !output.Open(destination.string(), true))
            return false;
        ScopedProgressItem progress(
            context, CreateProgressItem(context, copyingFile, static_cast<int64_t>(bytes.size())));
        bool written = true;
        for (size_t offset = 0; offset < bytes.size();)
        {
            const size_t count = std::min(bytes.size() - offset, static_cast<size_t>(chunkSize));
            if (!output.Write(bytes.data() + offset, count))
            {
                written = false;
                break;
            }
            if (progress.Get() != nullptr)
            {
                EditLockIfAny lock(context);
                progress.Get()->AddProgress(static_cast<int64_t>(count));
            }
            offset += count;
        }
        return output.Close() && written;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void SoundLibrary::SynchronizeStorage(EngineContext* context)
{
    ScopedProgressItem progress(context, context != nullptr ? CreateStepProgressItem(context, finalizing, 1)
                                                            : nullptr);
    FileSystem::GetInstance()->Synchronize();
    if (progress.Get() != nullptr)
    {
        EditLockIfAny lock(context);
        progress.Get()->SetProgress(1);
    }
}

bool SoundLibrary::ComputeFileMd5(EngineContext* context, const std::filesystem::path& path,
                                  unsigned char digest[16])
{
    Md5::Context md5;
    Md5::Init(md5);
    BinaryFileRead input;
    if (!input.Open(path.string()))
        return false;
    try
    {
        const int64_t size = input.GetSize();
        ScopedProgressItem progress(context, CreateProgressItem(context, checkingFiles, size));
        std::vector<char> buffer(chunkSize);
        for (int64_t remaining = size; remaining > 0;)
        {
            const auto count = static_cast<size_t>(std::min<int64_t>(remaining, chunkSize));
            if (!input.Read(buffer.data(), count))
                return false;
            Md5::Update(md5, buffer.data(), static_cast<uint32_t>(count));
            if (progress.Get() != nullptr)
            {
                EditLockIfAny lock(context);
                progress.Get()->AddProgress(static_cast<int64_t>(count));
            }
            remaining -= static_cast<int64_t>(count);
        }
    }
    catch (const std::exception&)
    {
        Md5::Final(digest, md5);
        return false;
    }
    Md5::Final(digest, md5);
    return true;
}

void SoundLibrary::ComputeBufferMd5(const std::string& bytes, unsigned char digest[16])
{
    Md5::Context md5;
    Md5::Init(md5);
    // Update takes 32-bit counts; a buffer above 4 GiB goes in pieces.
    for (size_t offset = 0; offset < bytes.size();)
    {
        const size_t count = std::min<size_t>(bytes.size() - offset, 1u << 30);
        Md5::Update(md5, bytes.data() + offset, static_cast<uint32_t>(count));
        offset += count;
    }
    Md5::Final(digest, md5);
}

bool SoundLibrary::HasOwnStoredFile(int32_t dataType)
{
    return dataType != ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE &&
           dataType != ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE;
}

bool SoundLibrary::IsInsideInternalFolder(const std::filesystem::path& path)
{
    const auto internal = FileUtil::NormalisePath(FileSystem::GetInstance()->GetInternalFolder());
    return FileUtil::IsWithinFolder(internal, FileUtil::NormalisePath(path));
}

bool SoundLibrary::ResolveTransferPath(const std::filesystem::path& path, bool allowInternal,
                                       std::filesystem::path& resolved)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    const std::filesystem::path root = fileSystem->GetRootPath();
    if (root.empty() || path.empty())
        return false;
    const std::filesystem::path normal = FileUtil::NormalisePath(path.is_absolute() ? path : root / path);
    if (normal.empty())
        return false;

    std::vector<std::filesystem::path> allowed = fileSystem->GetRemovableMediaFolders();
    allowed.push_back(fileSystem->GetExternalFolder());
    if (allowInternal)
        allowed.push_back(fileSystem->GetInternalFolder());
    for (const auto& folder : allowed)
    {
        if (FileUtil::IsWithinFolder(FileUtil::NormalisePath(folder), normal))
        {
            resolved = normal;
            return true;
        }
    }
    return false;
}

} // namespace Corvane
