/*
 * Thin wrappers over the POSIX open and lseek calls; every open goes through OpenFileWithMode.
 */
#include "Object/Files/FileDescriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Corvane::FileUtil
{

int OpenForRead(const std::string& path)
{
    return OpenFile(path, O_RDONLY);
}

int OpenForWrite(const std::string& path, bool truncate)
{
    return OpenFile(path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0));
}

int OpenFile(const std::string& path, int flags)
{
    return OpenFileWithMode(path, flags, 0666);
}

int OpenFileWithMode(const std::string& path, int flags, int mode)
{
    // An empty path fails at once, without a system call.
    if (path.empty())
        return -1;

    int fd = -1;
    // O_CLOEXEC keeps the descriptor out of programs the process executes. An open cut short by a
    // signal (EINTR) is retried rather than reported.
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t SeekDescriptor(int fd, int64_t offset, int origin)
{
    // Origin 0 maps to SEEK_SET and 1 to SEEK_CUR; every other value, negative ones included, maps
    // to SEEK_END.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

} // namespace Corvane::FileUtil
