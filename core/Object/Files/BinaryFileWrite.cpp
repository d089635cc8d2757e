/*
 * Writes straight through a descriptor and keeps one sticky failed flag. Write, Seek and Sync set
 * the flag, and Close reports it and then clears it, so a sequence of calls can be checked once at
 * the end.
 */
#include "Object/Files/BinaryFileWrite.h"

#include "Object/Files/FileDescriptors.h"
#include "Object/Files/FileOperations.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace Corvane
{

namespace
{

// Larger writes are split: a single write() moves at most about 2 GiB.
constexpr size_t maxWritePerCall = size_t{1} << 30;

} // namespace

BinaryFileWrite::~BinaryFileWrite()
{
    Close();
}

bool BinaryFileWrite::Open(const std::string& path, bool truncate)
{
    Close();
    fd = FileUtil::OpenForWrite(path, truncate);
    // A newly opened file starts without the failure left by the previous one.
    failed = false;
    return fd >= 0;
}

bool BinaryFileWrite::Close()
{
    if (fd < 0)
        return true;

    // On Linux the descriptor is released even when close reports an error, so it is never retried.
    const bool closed = ::close(fd) == 0;
    fd = -1;
    const bool ok = closed && !failed;
    // Cleared so a later Open on this object starts clean. A second Close finds fd at -1 and
    // returns true, so the failure is reported only once.
    failed = false;
    return ok;
}

bool BinaryFileWrite::Seek(int64_t offset, int origin)
{
    if (fd < 0)
        return false;
    if (FileUtil::SeekDescriptor(fd, offset, origin) < 0)
    {
        failed = true;
        return false;
    }
    return true;
}

int64_t BinaryFileWrite::Tell()
{
    return fd >= 0 ? FileUtil::SeekDescriptor(fd, 0, seekFromCurrent) : -1;
}

bool BinaryFileWrite::Write(const void* bytes, size_t size)
{
    if (fd < 0)
        return false;

    const auto* source = static_cast<const char*>(bytes);
    while (size > 0)
    {
        // A short write is continued from where it stopped; EINTR retries the same piece.
        const ssize_t written = ::write(fd, source, std::min(size, maxWritePerCall));
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure, so the loop cannot spin forever.
        if (written <= 0)
        {
            failed = true;
            return false;
        }
        source += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool BinaryFileWrite::Sync()
{
    if (fd < 0)
        return false;

    // A true result from SyncDescriptor marks the file failed, so Close reports it too.
    if (FileOperations::GetCurrent().SyncDescriptor(fd))
    {
        failed = true;
        return false;
    }
    return true;
}

} // namespace Corvane
