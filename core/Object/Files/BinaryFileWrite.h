#pragma once

#include "Object/Files/DataStream.h"

#include <string>

namespace Corvane
{

/** A plain binary file opened for writing, over a file descriptor.

    Writes go straight to the descriptor; nothing is buffered here. Every failure is kept: once a write,
    a seek or Sync has failed, Close returns false as well, so a caller can check the whole file once:

    @code
    BinaryFileWrite file;
    const bool saved = file.Open(path, true) && file.Write(data, size) && file.Sync() && file.Close();
    @endcode

    Offsets and positions are 64-bit.
*/
class BinaryFileWrite : public DataStreamWriteBase
{
public:
    BinaryFileWrite() = default;

    /** Closes an open file; a failure there is lost, so call Close to see it. */
    ~BinaryFileWrite() override;

    /** Opens a file write-only, created when missing and emptied when truncate is set. An open file
        is closed first. Returns false when it cannot be opened.
    */
    bool Open(const std::string& path, bool truncate);

    /** Closes the file. False when the close failed or anything since Open failed; closing a file
        that is not open is harmless and true.
    */
    bool Close() override;

    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    bool Write(const void* bytes, size_t size) override;

    /** Waits until the written bytes are on the storage (fsync); false when that failed. */
    bool Sync();

    bool IsOpen() const { return fd >= 0; }

private:
    int fd = -1;
    bool failed = false;

    BinaryFileWrite(const BinaryFileWrite&) = delete;
    BinaryFileWrite& operator=(const BinaryFileWrite&) = delete;
};

} // namespace Corvane
