#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Corvane
{

/** The storage of an instrument as the framework and its clients see it: a root folder with fixed
    sub-folders, file listings, ranged reads and writes, deletion, sizes and free space.

    FileSystem implements it on the local disk; a remote client implements it over the network. Paths
    given to these operations may come from a client: implementations keep them inside the root.
    Every operation reports failure by returning false.
*/
class FileSystemBase
{
public:
    /** One entry of a file listing. */
    struct FileNode
    {
        std::string name; // the entry's full path: the listed folder's path and its name
        bool isFolder = false;
        uint64_t sizeBytes = 0;         // as the operating system reports it for the entry
        std::vector<FileNode> children; // filled only by a recursive listing
    };

    using FileList = std::vector<FileNode>;

    virtual ~FileSystemBase() = default;

    /** The storage root; empty when there is none. */
    virtual std::filesystem::path GetRootPath() = 0;

    /** Appends the entries of a folder (and with recursive, of every folder below it) to list. */
    virtual bool GetFileList(const std::filesystem::path& folder, FileList& list, bool recursive) = 0;

    /** Makes sure that what was written reaches the storage. */
    virtual bool Synchronize() = 0;

    /** Writes bytes into a file at an offset, creating the file and its folders when missing; the rest
        of the file stays as it was.
    */
    virtual bool WriteFile(const std::filesystem::path& path, uint64_t offset, const std::string& bytes) = 0;

    /** Reads exactly length bytes of a file from an offset. */
    virtual bool ReadFile(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                          std::string& bytes) = 0;

    /** Deletes a file or a folder (with its contents when recursive is set). */
    virtual bool DeleteFile(const std::filesystem::path& path, bool recursive) = 0;

    /** The free space that user files may still take. */
    virtual bool GetAvailableUserStorageSpace(uint64_t& bytes) = 0;

    /** The total size of the files in a folder, and with recursive of those in every folder below. */
    virtual bool GetFolderSize(const std::filesystem::path& folder, bool recursive, uint64_t& bytes) = 0;

    /** The size of a file. */
    virtual bool GetFileSize(const std::filesystem::path& path, uint64_t& bytes) = 0;

    /** Where a client uploads an updater and where it asks the server to start it from. A server
        keeps the folder below its storage root ("Updater"/"CurrentUpdater" there).
    */
    static constexpr const char* updaterPath = "/Updater/CurrentUpdater";
};

} // namespace Corvane
