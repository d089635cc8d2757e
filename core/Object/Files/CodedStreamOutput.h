#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace google::protobuf
{
class MessageLite;
namespace io
{
class CodedOutputStream;
class ZeroCopyOutputStream;
} // namespace io
} // namespace google::protobuf

namespace Corvane
{

/** Writes length-prefixed protocol messages (a 4-byte little-endian length, then the message) and
    raw byte blocks to a file, a file descriptor or a standard stream.

    Output is buffered. Every write reports failure, and so does Close, which hands the buffered
    bytes to the file or stream and closes an owned descriptor: a full disk or a failing descriptor
    is never taken for success. Once a write has failed the stream stays failed.

    @code
    CodedStreamOutput output;
    const bool saved = output.Open(path, 0, true, true) && output.WriteMessage(message) && output.Close();
    @endcode
*/
class CodedStreamOutput
{
public:
    CodedStreamOutput();

    /** Flushes and closes what is still open; a failure there is lost, so call Close to see it. */
    virtual ~CodedStreamOutput();

    /** Opens a file for writing at an offset from its start. Truncates only when truncate is set and
        the offset is 0. With createFolders, missing parent folders are created; without, a missing
        parent fails. Returns false when the file cannot be opened or positioned.
    */
    bool Open(const std::string& path, int64_t offset, bool truncate, bool createFolders);

    /** Writes to an open descriptor from its current position; closes it at the end when owned. */
    void AttachFileDescriptor(int fileDescriptor, bool ownsDescriptor);

    /** Writes to a standard stream (for example a string stream that builds a file image). */
    void AttachStream(std::ostream* stream);

    /** Writes the message's size as a signed 32-bit little-endian number, then the message. */
    bool WriteMessage(const google::protobuf::MessageLite& message);

    /** Writes the byte count as a signed 32-bit little-endian number, then the bytes. */
    bool WriteBlob(const std::string& bytes);

    /** Writes the message bytes without a length. */
    bool WriteMessageUnprefixed(const google::protobuf::MessageLite& message);

    /** Writes bytes as they are. */
    bool WriteRaw(const void* data, int size);

    /** Hands every buffered byte to the descriptor or stream; the stream stays open. */
    bool Flush();

    /** Hands every buffered byte to the file and waits until they are on the storage (fsync).
        False when a write or the sync failed, or when the output is not a file.
    */
    bool Sync();

    /** Sets the length of the underlying file; buffered bytes are written first. */
    bool Truncate(int64_t size);

    /** Flushes, then closes an owned descriptor (or flushes the standard stream). Returns false when
        any write, the flush or the close failed. Closing twice is harmless.
    */
    bool Close();

    /** True while the stream is open and nothing has failed. */
    bool IsOk() const;

    /** The number of bytes written since the stream was opened or attached. */
    int64_t GetBytesWritten() const;

private:
    bool IsOpen() const;
    void Reset();
    void CreateCodedStream();

    int fd = -1;
    bool ownsDescriptor = true;
    std::ostream* standardStream = nullptr;
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> zeroCopyStream;
    std::unique_ptr<google::protobuf::io::CodedOutputStream> codedStream;
    bool failed = false;
    bool closedAfterUse = false;
    int64_t bytesBeforeCodedStream = 0;

    CodedStreamOutput(const CodedStreamOutput&) = delete;
    CodedStreamOutput& operator=(const CodedStreamOutput&) = delete;
};

} // namespace Corvane
