#pragma once

#include <string>
#include <system_error>

namespace Corvane
{

/** The system calls by which written files are made durable and put in place: fsync, copy and
    rename.

    Safe save and the synchronised writes go through the current instance, which calls the system.
    A test installs an instance of its own to make a chosen step fail and see that no data is lost.
*/
class FileOperations
{
public:
    virtual ~FileOperations() = default;

    /** Waits until what was written to the descriptor is on the storage (fsync, retried when
        interrupted).
    */
    virtual std::error_code SyncDescriptor(int fd);

    /** Copies a file's contents into a new file (replacing one of that name) and waits until the copy
        is on the storage.
    */
    virtual std::error_code Copy(const std::string& from, const std::string& to);

    /** Gives a file a new name in the same file system, replacing what had that name in one step. */
    virtual std::error_code Rename(const std::string& from, const std::string& to);

    /** Swaps the names of two existing files in one step. File systems that cannot answer
        IsUnsupported; the caller then falls back to renames.
    */
    virtual std::error_code Exchange(const std::string& first, const std::string& second);

    /** True for the errors by which a file system says it cannot exchange names. */
    static bool IsUnsupported(const std::error_code& error);

    /** The instance in use. */
    static FileOperations& GetCurrent();

    /** Installs an instance (not owned); null returns to the system's. */
    static void SetCurrent(FileOperations* operations);
};

} // namespace Corvane
