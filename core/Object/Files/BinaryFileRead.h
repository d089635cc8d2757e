#pragma once

#include "Object/Files/DataStream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane
{

/** A plain binary file opened for reading, over a file descriptor.

    The size is taken when the file is opened. Sizes, offsets and positions are 64-bit.

    @code
    BinaryFileRead file;
    std::string bytes;
    if (file.Open(path) && file.ReadAll(bytes))
        ...
    @endcode

    When a file cannot be opened, the process-wide ErrorHandler is asked whether to try again (the
    default one never asks), so that a program can, for example, wait for a storage medium to return.
*/
class BinaryFileRead : public DataStreamReadBase
{
public:
    /** Decides what happens when a file cannot be opened. */
    class ErrorHandler
    {
    public:
        virtual ~ErrorHandler() = default;

        /** Returns true to make Open try again. */
        virtual bool OpenFailed(BinaryFileRead& reader, const std::string& path) = 0;
    };

    BinaryFileRead() = default;
    ~BinaryFileRead() override;

    /** Opens a file read-only, closing what was open before. Returns false when it cannot be opened
        and the error handler does not ask for another try.
    */
    bool Open(const std::string& path);

    void Close() override;
    int64_t GetSize() override { return size; }
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    bool Read(void* buffer, size_t size) override;

    /** Reads the whole file, from its start, into bytes; false when fewer than its size arrived. */
    bool ReadAll(std::string& bytes);

    /** Reads length bytes in pieces of at most 8192, calling progress with each piece's size.

        When cancel is given and becomes set, reading stops before the next piece and progress is
        called once more with the number of bytes left unread, so that a progress total still adds up.
        Returns true only when every byte was read and cancel (if given) is not set.
    */
    bool ReadWithProgress(void* buffer, size_t length, std::function<void(int64_t)> progress,
                          const std::atomic<bool>* cancel = nullptr);

    bool IsOpen() const { return fd >= 0; }

    /** The descriptor, -1 while closed, for callers that read it directly. */
    int GetFileDescriptor() const { return fd; }

    /** Installs the process-wide error handler; null restores the one that never retries. */
    static void SetErrorHandler(ErrorHandler* handler);

    static constexpr size_t progressPieceSize = 8192;

private:
    int fd = -1;
    int64_t size = 0;

    BinaryFileRead(const BinaryFileRead&) = delete;
    BinaryFileRead& operator=(const BinaryFileRead&) = delete;
};

} // namespace Corvane
