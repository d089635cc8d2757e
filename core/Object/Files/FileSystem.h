#pragma once

#include "Object/Files/FileSystemBase.h"
#include "Object/Threads/DeletedAtShutdown.h"

#include <mutex>
#include <vector>

namespace Corvane
{

class ObjectTree;

/** The instrument's storage on the local disk: the process-wide FileSystemBase.

    Every framework module that needs a folder asks the instance for it. The engine runtime gives it
    its root once at start-up with Initialize, which creates the fixed folders:

        root/"External"                        external storage offered to clients (when asked for)
        root/"Internal"                        the framework's own files
        root/"Internal"/"Defaults"/"Factory"   factory defaults files
        root/"Internal"/"Defaults"/"User"      user defaults files
        root/"Internal"/"Collections"          collection files (made by their users)

    The operations that take a path (those of FileSystemBase, ListFolder and GetFolderSizeRecursive)
    serve remote clients as well, so they only ever reach below the root: a path is taken from the
    root when relative and must lie below it when absolute; ".." is refused (see ResolveWithinRoot).
    Offsets and lengths are 64-bit and checked against the file.
*/
class FileSystem : public FileSystemBase, public DeletedAtShutdown
{
public:
    /** The instance, created on first use with an empty root and deleted by the shutdown registry;
        after that the next call creates a new one.
    */
    static FileSystem* GetInstance();

    ~FileSystem() override;

    /** Makes a folder the storage root and creates the fixed folders in it.

        The folder is created when missing; it must then be a folder in which files can be created.
        When it is not usable, false is returned and the previous root stays. With createExternal,
        "External" is created unless it exists or is a link (a link to a drive that is not mounted is
        left alone). Returns false when any folder cannot be created.
    */
    bool Initialize(const std::filesystem::path& rootFolder, bool createExternal);

    std::filesystem::path GetRootPath() override;

    /** root/"Internal"; empty while there is no root. */
    std::filesystem::path GetInternalFolder();

    /** root/"External"; empty while there is no root. */
    std::filesystem::path GetExternalFolder();

    /** The folders where removable media are mounted, which the platform layer names; none unless
        set.
    */
    std::vector<std::filesystem::path> GetRemovableMediaFolders();
    void SetRemovableMediaFolders(std::vector<std::filesystem::path> folders);

    /** GetInternalFolder()/"Defaults"/location, location being "User" or "Factory" (relative while
        there is no root).
    */
    std::filesystem::path GetDefaultsFolder(const std::string& location);

    /** The defaults file of a storage type in a defaults folder: its name is the type name with the
        extension "defaults".
    */
    std::filesystem::path GetDefaultsFilePath(const std::string& location,
                                              const std::string& storageTypeName);

    /** GetInternalFolder()/"Collections"; empty while there is no root. The folder is not created. */
    std::filesystem::path GetCollectionsFolder();

    //==============================================================================
    bool GetFileList(const std::filesystem::path& folder, FileList& list, bool recursive) override;

    /** Appends the entries of a folder that exist and are files or folders, in the system's order;
        with foldersOnly only its folders. With recursive, each folder's node holds its own entries
        (files and folders) to any depth; a folder that links lead to again is listed once and
        appears without entries elsewhere. False when the folder is missing, is not a folder, lies
        outside the root or a folder below it cannot be listed (entries appended so far stay).
    */
    bool ListFolder(const std::filesystem::path& folder, FileList& list, bool recursive, bool foldersOnly);

    /** The total size of the files directly in a folder, and with recursive of every folder below
        (each counted once, however many links lead to it). Throws std::filesystem::filesystem_error when the
       folder cannot be read or lies outside the root.
    */
    uint64_t GetFolderSizeRecursive(const std::filesystem::path& folder, bool recursive);

    /** Nothing needs flushing on this platform: every write has reached the system when it returns. */
    bool Synchronize() override;

    /** Writes at an offset up to the file's current end (a write may make the file longer, but never
        leaves a gap); the root itself cannot be written.
    */
    bool WriteFile(const std::filesystem::path& path, uint64_t offset, const std::string& bytes) override;

    /** False (with bytes emptied) when the file holds fewer than offset + length bytes. */
    bool ReadFile(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                  std::string& bytes) override;

    /** Deletes an existing entry that is not marked read-only (the owner may not write it); without
        recursive a folder that is not empty stays. The root itself cannot be deleted.
    */
    bool DeleteFile(const std::filesystem::path& path, bool recursive) override;

    /** The figure of the current product (ProductBase::GetAvailableUserStorageSpace); false only
        when there is no product.
    */
    bool GetAvailableUserStorageSpace(uint64_t& bytes) override;

    /** Hand the call to the current product's calibration-data read or write; false when there is
        no product, or the product's operation fails or throws.
    */
    bool GetCalibrationData(ObjectTree* context, std::string& bytes);
    bool SetCalibrationData(ObjectTree* context, const std::string& bytes);

    bool GetFolderSize(const std::filesystem::path& folder, bool recursive, uint64_t& bytes) override;
    bool GetFileSize(const std::filesystem::path& path, uint64_t& bytes) override;

    /** A system update cannot be started on the local disk: always false. */
    bool StartSystemUpdate(const std::string& updaterPath);

    /** Where a path from outside leads below the root; false when it is refused or there is no root.
        See FileUtil::ResolveWithinRoot.
    */
    bool ResolvePath(const std::filesystem::path& path, std::filesystem::path& resolved);

    static constexpr const char* externalFolderName = "External";
    static constexpr const char* internalFolderName = "Internal";
    static constexpr const char* defaultsFolderName = "Defaults";
    static constexpr const char* factoryLocation = "Factory";
    static constexpr const char* userLocation = "User";
    static constexpr const char* collectionsFolderName = "Collections";
    static constexpr const char* defaultsExtension = "defaults";

private:
    FileSystem() = default;

    std::mutex rootLock;
    std::filesystem::path root; // absolute and normalised; empty until Initialize
    std::vector<std::filesystem::path> removableMediaFolders; // guarded by rootLock
};

} // namespace Corvane
