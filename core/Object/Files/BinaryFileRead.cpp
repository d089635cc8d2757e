/*
 * Reads a file through a raw descriptor. Open retries through the process-wide error handler until
 * the file opens or the handler gives up, then measures the size by seeking to the end and back.
 * Read loops over short and interrupted read() calls. ReadAll and ReadWithProgress both go through
 * Read, so they share its end-of-file rule. The handler pointer is global and shared by every
 * reader.
 */
#include "Object/Files/BinaryFileRead.h"

#include "Object/Files/FileDescriptors.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace Corvane
{

namespace
{

class DummyErrorHandler : public BinaryFileRead::ErrorHandler
{
public:
    // Returning false makes Open give up after the first failed open.
    bool OpenFailed(BinaryFileRead&, const std::string&) override { return false; }
};

DummyErrorHandler dummyErrorHandler;
// Loaded on every failed open, so a handler that SetErrorHandler installs from another thread
// applies from the next try. It never holds null.
std::atomic<BinaryFileRead::ErrorHandler*> errorHandler{&dummyErrorHandler};

// Larger reads are split: a single read() moves at most about 2 GiB.
constexpr size_t maxReadPerCall = size_t{1} << 30;

} // namespace

BinaryFileRead::~BinaryFileRead()
{
    Close();
}

bool BinaryFileRead::Open(const std::string& path)
{
    Close();

    // Open keeps trying for as long as the handler returns true.
    for (;;)
    {
        fd = FileUtil::OpenForRead(path);
        if (fd >= 0)
            break;
        if (!errorHandler.load()->OpenFailed(*this, path))
            return false;
    }

    // A folder opens on this system but has no bytes to read (nor a size that means anything).
    struct stat status;
    int64_t end = -1;
    // A failed fstat or a folder leaves end at -1, so the open is undone below.
    if (::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode))
        end = FileUtil::SeekDescriptor(fd, 0, seekFromEnd);
    // Seeking to the end moved the position, so it is put back at 0. If either seek fails, the
    // file is closed and Open returns false.
    if (end < 0 || FileUtil::SeekDescriptor(fd, 0, seekFromStart) != 0)
    {
        Close();
        return false;
    }
    size = end;
    return true;
}

void BinaryFileRead::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    size = 0;
}

bool BinaryFileRead::Seek(int64_t offset, int origin)
{
    return fd >= 0 && FileUtil::SeekDescriptor(fd, offset, origin) >= 0;
}

int64_t BinaryFileRead::Tell()
{
    return fd >= 0 ? FileUtil::SeekDescriptor(fd, 0, seekFromCurrent) : -1;
}

bool BinaryFileRead::Read(void* buffer, size_t count)
{
    if (fd < 0)
        return false;

    auto* destination = static_cast<char*>(buffer);
    while (count > 0)
    {
        // A short read is normal; the loop advances by whatever arrived.
        const ssize_t got = ::read(fd, destination, std::min(count, maxReadPerCall));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file came before count bytes. The bytes already copied stay in buffer,
        // and the position has moved past them.
        if (got <= 0)
            return false;
        destination += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool BinaryFileRead::ReadAll(std::string& bytes)
{
    // Starting from 0 lets ReadAll follow earlier reads. The size is the one taken at Open, so a
    // file that shrank since then ends early and fails.
    if (!Seek(0, seekFromStart))
        return false;
    if (static_cast<uint64_t>(size) > bytes.max_size())
        return false;

    try
    {
        bytes.resize(static_cast<size_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        // An allocation failure returns false instead of throwing.
        return false;
    }
    return Read(bytes.data(), bytes.size());
}

bool BinaryFileRead::ReadWithProgress(void* buffer, size_t length, std::function<void(int64_t)> progress,
                                      const std::atomic<bool>* cancel)
{
    auto isCancelled = [cancel] { return cancel != nullptr && cancel->load(); };

    auto* destination = static_cast<char*>(buffer);
    size_t remaining = length;
    bool complete = true;
    while (remaining > 0 && !isCancelled())
    {
        const size_t piece = std::min(remaining, progressPieceSize);
        if (!Read(destination, piece))
        {
            // A failed piece reports no further progress, so the reported total then falls short
            // of length.
            complete = false;
            break;
        }
        progress(static_cast<int64_t>(piece));
        destination += piece;
        remaining -= piece;
    }

    // Checked again after the loop, so a cancel that lands after the last piece still returns
    // false and reports 0 left. Example: length 20000 with cancel set after the first piece gives
    // progress 8192, then 11808.
    if (isCancelled())
    {
        progress(static_cast<int64_t>(remaining));
        return false;
    }
    return complete;
}

void BinaryFileRead::SetErrorHandler(ErrorHandler* handler)
{
    // Null maps to the dummy handler, so the loaded pointer is never null.
    errorHandler.store(handler != nullptr ? handler : &dummyErrorHandler);
}

} // namespace Corvane
