/*
 * Keeps the storage root and the folders derived from it, and serves file requests against that
 * root. Every caller's path is first resolved within the root by ResolvePath, and one that falls
 * outside fails. Listings and size walks track visited folders so that links looping back are not
 * followed again. Writes and deletes end with Synchronize, which here always succeeds. Calibration
 * data and free space come from the current product; most operations turn exceptions into false,
 * while GetFolderSizeRecursive throws.
 */
#include "Object/Files/FileSystem.h"

#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/BinaryFileWrite.h"
#include "Object/Files/PathWithinRoot.h"
#include "Object/Files/VisitedFolders.h"
#include "Object/Product/ProductBase.h"
#include "Object/Threads/ShutdownSingleton.h"

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Corvane
{

namespace
{

ShutdownSingleton<FileSystem> fileSystemSingleton;

// Checks that a folder exists (creating it when missing) and that files can be created in it.
bool IsUsableRoot(const fs::path& folder)
{
    if (folder.empty())
        return false;

    std::error_code error;
    // A creation error is not checked here; is_directory below decides whether the folder is
    // there.
    if (!fs::exists(folder, error))
        fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error))
        return false;

    // mkstemp turns XXXXXX into a unique name and creates the file, proving files can be made
    // there. The probe must also be removable for the folder to count.
    std::string probe = (folder / ".write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    return ::unlink(probe.c_str()) == 0;
}

fs::path Normalised(const fs::path& folder)
{
    // "/srv/data/./store/" becomes "/srv/data/store/". The check below then drops the empty
    // filename left by the separator, giving "/srv/data/store". A bare "/" has no relative part
    // and stays as it is.
    fs::path result = fs::absolute(folder).lexically_normal();
    if (!result.has_filename() && result.has_relative_path())
        result = result.parent_path(); // no trailing separator
    return result;
}

// Each folder is listed once: a folder reached again (through a link) appears without children.
bool ListResolvedFolder(const fs::path& folder, FileSystemBase::FileList& list, bool recursive,
                        bool foldersOnly, VisitedFolders& visited)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;

    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        // The entry as the system reports it, behind links; one that vanished meanwhile is skipped.
        struct stat status;
        // stat follows links, so a link to a folder is listed as a folder with its target's size.
        if (::stat(entry->path().c_str(), &status) != 0)
            continue;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && !S_ISREG(status.st_mode))
            continue;

        // With foldersOnly set, files are left out of the top level only. The recursive call
        // passes false, so subfolders list both files and folders.
        if (!foldersOnly || isFolder)
            list.push_back({entry->path().string(), isFolder, static_cast<uint64_t>(status.st_size), {}});

        // list.back() is the folder just pushed. If Enter refuses it as already seen, it stays in
        // the list without children; a failed sub-listing fails the whole call.
        if (isFolder && recursive && visited.Enter(entry->path()) &&
            !ListResolvedFolder(entry->path(), list.back().children, true, false, visited))
            return false;
    }
    return !error;
}

uint64_t SumFolderSizes(const fs::path& folder, bool recursive, VisitedFolders& visited)
{
    uint64_t total = 0;
    // This iterator throws on an unreadable folder, unlike the per-entry checks. GetFolderSize
    // catches that exception; GetFolderSizeRecursive lets it through.
    for (const auto& entry : fs::directory_iterator(folder))
    {
        std::error_code error;
        const auto status = entry.status(error);
        if (fs::is_regular_file(status))
        {
            // A file whose size cannot be read adds nothing to the total.
            const auto size = fs::file_size(entry.path(), error);
            if (!error)
                total += size;
        }
        else if (recursive && fs::is_directory(status) && visited.Enter(entry.path()))
        {
            total += SumFolderSizes(entry.path(), true, visited);
        }
    }
    return total;
}

} // namespace

FileSystem* FileSystem::GetInstance()
{
    return fileSystemSingleton.Get([] { return new FileSystem(); });
}

FileSystem::~FileSystem()
{
    fileSystemSingleton.Forget(this);
    Synchronize();
}

bool FileSystem::Initialize(const fs::path& rootFolder, bool createExternal)
{
    try
    {
        // An unusable root is reported rather than replaced: files meant for the storage must not
        // land in whatever folder the process happens to run in.
        if (!IsUsableRoot(rootFolder))
            return false;

        // The root is normalised only after the check, so the stored root is the absolute form of
        // a folder known to be usable.
        const fs::path chosen = Normalised(rootFolder);
        {
            std::lock_guard lock(rootLock);
            root = chosen;
        }

        if (createExternal)
        {
            const fs::path external = chosen / externalFolderName;
            const auto status = fs::symlink_status(external);
            // Nothing is created when the name is taken, even by a dangling link, so an external
            // folder set up as a link is kept.
            if (!fs::exists(status) && !fs::is_symlink(status))
                fs::create_directories(external);
        }

        const fs::path defaults = chosen / internalFolderName / defaultsFolderName;
        // Both default locations are created on every start. An error here throws and makes
        // Initialize return false, though root has already been set.
        fs::create_directories(defaults / factoryLocation);
        fs::create_directories(defaults / userLocation);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

fs::path FileSystem::GetRootPath()
{
    std::lock_guard lock(rootLock);
    return root;
}

fs::path FileSystem::GetInternalFolder()
{
    const fs::path rootPath = GetRootPath();
    // Before a successful Initialize the root is empty, and the derived folders are then empty too
    // rather than relative to the working folder.
    return rootPath.empty() ? fs::path() : rootPath / internalFolderName;
}

fs::path FileSystem::GetExternalFolder()
{
    const fs::path rootPath = GetRootPath();
    return rootPath.empty() ? fs::path() : rootPath / externalFolderName;
}

std::vector<fs::path> FileSystem::GetRemovableMediaFolders()
{
    std::lock_guard lock(rootLock);
    return removableMediaFolders;
}

void FileSystem::SetRemovableMediaFolders(std::vector<fs::path> folders)
{
    std::lock_guard lock(rootLock);
    removableMediaFolders = std::move(folders);
}

fs::path FileSystem::GetDefaultsFolder(const std::string& location)
{
    return GetInternalFolder() / defaultsFolderName / location;
}

fs::path FileSystem::GetDefaultsFilePath(const std::string& location, const std::string& storageTypeName)
{
    fs::path file = GetDefaultsFolder(location) / storageTypeName;
    // replace_extension swaps the last dot part of the type name, if any, for defaultsExtension.
    file.replace_extension(defaultsExtension);
    return file;
}

fs::path FileSystem::GetCollectionsFolder()
{
    const fs::path internal = GetInternalFolder();
    return internal.empty() ? fs::path() : internal / collectionsFolderName;
}

bool FileSystem::ResolvePath(const fs::path& path, fs::path& resolved)
{
    return FileUtil::ResolveWithinRoot(GetRootPath(), path, resolved);
}

//==============================================================================
bool FileSystem::GetFileList(const fs::path& folder, FileList& list, bool recursive)
{
    return ListFolder(folder, list, recursive, false);
}

bool FileSystem::ListFolder(const fs::path& folder, FileList& list, bool recursive, bool foldersOnly)
{
    try
    {
        fs::path resolved;
        VisitedFolders visited;
        // The start folder is marked visited first, so a link inside it that points back to it is
        // not listed again.
        return ResolvePath(folder, resolved) && visited.Enter(resolved) &&
               ListResolvedFolder(resolved, list, recursive, foldersOnly, visited);
    }
    catch (...)
    {
        return false;
    }
}

uint64_t FileSystem::GetFolderSizeRecursive(const fs::path& folder, bool recursive)
{
    fs::path resolved;
    // A path outside the root throws filesystem_error with permission_denied instead of returning
    // a flag.
    if (!ResolvePath(folder, resolved))
        throw fs::filesystem_error("outside the storage root", folder,
                                   std::make_error_code(std::errc::permission_denied));
    VisitedFolders visited;
    visited.Enter(resolved);
    return SumFolderSizes(resolved, recursive, visited);
}

bool FileSystem::Synchronize()
{
    // Nothing is flushed at this level, yet the writing and deleting calls and the destructor all
    // end with it.
    return true;
}

bool FileSystem::WriteFile(const fs::path& path, uint64_t offset, const std::string& bytes)
{
    try
    {
        fs::path file;
        if (!ResolvePath(path, file))
            return false;

        // offset plus the byte count must fit in int64_t for the seek: with offset
        // 9223372036854775800 at most 7 bytes pass. Subtracting first keeps the test itself from
        // overflowing.
        constexpr auto maxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (offset > maxOffset || bytes.size() > maxOffset - offset)
            return false;

        // A write may extend the file but not start beyond its end: a client's offset never makes a
        // file larger than what was sent.
        std::error_code error;
        // A missing file counts as size 0, so a write can create it only at offset 0. A folder or
        // other non-regular entry at the path fails.
        const auto status = fs::status(file, error);
        uint64_t currentSize = 0;
        if (fs::is_regular_file(status))
            currentSize = fs::file_size(file);
        else if (fs::exists(status))
            return false;
        // At offset 100, a write into a 100-byte file appends; at 101 it would leave a gap and is
        // refused.
        if (offset > currentSize)
            return false;

        fs::create_directories(file.parent_path());

        BinaryFileWrite output;
        if (!output.Open(file.string(), false))
            return false;
        const bool written = output.Seek(static_cast<int64_t>(offset), seekFromStart) &&
                             output.Write(bytes.data(), bytes.size());
        // Close runs even after a failed seek or write, so the file is closed in every case; any
        // of the three failures makes the call false.
        if (!output.Close() || !written)
            return false;
        return Synchronize();
    }
    catch (...)
    {
        return false;
    }
}

bool FileSystem::ReadFile(const fs::path& path, uint64_t offset, uint64_t length, std::string& bytes)
{
    // bytes is emptied here and again on every failure, so the caller never sees a partial read.
    bytes.clear();
    try
    {
        fs::path file;
        BinaryFileRead input;
        if (!ResolvePath(path, file) || !input.Open(file.string()))
            return false;

        const auto size = static_cast<uint64_t>(input.GetSize());
        // offset is checked before the subtraction so it cannot wrap. In a 100-byte file, offset
        // 90 with length 20 fails, as only 10 bytes are left; max_size guards the resize.
        if (offset > size || length > size - offset || length > bytes.max_size())
            return false;

        bytes.resize(static_cast<size_t>(length));
        if (input.Seek(static_cast<int64_t>(offset), seekFromStart) && input.Read(bytes.data(), bytes.size()))
            return true;
    }
    catch (...)
    {
    }
    bytes.clear();
    return false;
}

bool FileSystem::DeleteFile(const fs::path& path, bool recursive)
{
    try
    {
        fs::path file;
        // The root itself is never deleted, not even recursively.
        if (!ResolvePath(path, file) || file == GetRootPath())
            return false;

        std::error_code error;
        // symlink_status looks at a link itself, so a link is removed rather than its target, and
        // a dangling link can still be deleted.
        const auto status = fs::symlink_status(file, error);
        if (error || !fs::exists(status))
            return false;
        // A missing owner-write bit refuses the entry; links are exempt. In recursive mode only
        // the top entry is checked.
        const bool readOnly =
            !fs::is_symlink(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
        if (readOnly)
            return false;

        if (recursive)
            fs::remove_all(file, error);
        else
            fs::remove(file, error);
        return !error && Synchronize();
    }
    catch (...)
    {
        return false;
    }
}

bool FileSystem::GetAvailableUserStorageSpace(uint64_t& bytes)
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    if (product == nullptr)
        return false;
    // Without a product, bytes is left as it was.
    bytes = product->GetAvailableUserStorageSpace();
    return true;
}

namespace
{

/** Hands a calibration-data call to the current product; false without one or when it throws. */
template <typename Call> bool CallProduct(Call call)
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    if (product == nullptr)
        return false;
    try
    {
        // Exceptions from the product become false; the product's own answer is passed on
        // unchanged.
        return call(*product);
    }
    catch (...)
    {
        return false;
    }
}

} // namespace

bool FileSystem::GetCalibrationData(ObjectTree* context, std::string& bytes)
{
    return CallProduct([&](ProductBase& product) { return product.ReadCalibrationData(context, bytes); });
}

bool FileSystem::SetCalibrationData(ObjectTree* context, const std::string& bytes)
{
    return CallProduct([&](ProductBase& product) { return product.WriteCalibrationData(context, bytes); });
}

bool FileSystem::GetFolderSize(const fs::path& folder, bool recursive, uint64_t& bytes)
{
    try
    {
        fs::path resolved;
        if (!ResolvePath(folder, resolved) || !fs::is_directory(resolved))
            return false;
        VisitedFolders visited;
        visited.Enter(resolved);
        bytes = SumFolderSizes(resolved, recursive, visited);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool FileSystem::GetFileSize(const fs::path& path, uint64_t& bytes)
{
    try
    {
        fs::path file;
        if (!ResolvePath(path, file) || !fs::is_regular_file(file))
            return false;
        // This overload throws, so a file that vanishes after the check fails through the catch.
        bytes = fs::file_size(file);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool FileSystem::StartSystemUpdate(const std::string&)
{
    // Ignores its argument and always reports failure.
    return false;
}

} // namespace Corvane
