/*
 * Holds the default system-call implementations behind a replaceable global instance. GetCurrent
 * returns the instance SetCurrent installed, or the built-in one while none is installed. Failures
 * come back as error codes built from errno right after the failing call.
 */
#include "Object/Files/FileOperations.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace Corvane
{

namespace
{

FileOperations systemOperations;
std::atomic<FileOperations*> current{nullptr};

std::error_code LastError()
{
    return {errno, std::generic_category()};
}

} // namespace

std::error_code FileOperations::SyncDescriptor(int fd)
{
    int result;
    // An fsync interrupted by a signal is retried; any other failure is returned.
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0 ? std::error_code() : LastError();
}

std::error_code FileOperations::Copy(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return error;

    // The copy is reopened read-only only to fsync it. The result is taken from the sync before
    // the descriptor is closed.
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    error = SyncDescriptor(fd);
    ::close(fd);
    return error;
}

std::error_code FileOperations::Rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code FileOperations::Exchange(const std::string& first, const std::string& second)
{
    // Uses renameat2 with RENAME_EXCHANGE; relative names count from the current folder.
    return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0
               ? std::error_code()
               : LastError();
}

bool FileOperations::IsUnsupported(const std::error_code& error)
{
    return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
           error == std::errc::operation_not_supported;
}

FileOperations& FileOperations::GetCurrent()
{
    // The acquire load pairs with the release store in SetCurrent, so an instance fully built
    // before it was installed is seen fully built.
    FileOperations* installed = current.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : systemOperations;
}

void FileOperations::SetCurrent(FileOperations* operations)
{
    current.store(operations, std::memory_order_release);
}

} // namespace Corvane
