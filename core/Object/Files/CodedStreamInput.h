#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace google::protobuf
{
class MessageLite;
namespace io
{
class CodedInputStream;
class ZeroCopyInputStream;
} // namespace io
} // namespace google::protobuf

namespace Corvane
{

/** Reads length-prefixed protocol messages (a 4-byte little-endian length, then the message) and raw
    byte blocks from a file, a file descriptor or bytes in memory.

    An item whose length is negative, or longer than what remains of the input, fails to read and
    leaves the following bytes alone. An input never reads more than 0x7FFFFFFE bytes from where it
    started, so files and items stay below 2 GiB.

    @code
    CodedStreamInput input;
    if (input.Open(path, 0) && input.ReadMessage(message))
        ...
    @endcode
*/
class CodedStreamInput
{
public:
    CodedStreamInput();
    virtual ~CodedStreamInput();

    /** Opens a file for reading from an offset. Returns false when it cannot be opened or
        positioned.
    */
    bool Open(const std::string& path, int64_t offset);

    /** Reads bytes in memory in place; they must outlive the stream. */
    bool OpenMemory(const void* bytes, int length);
    bool OpenMemory(const std::string& bytes);

    /** Reads an open descriptor from its current position. Returns whether any data could be read. */
    bool AttachFileDescriptor(int fileDescriptor, bool ownsDescriptor);

    /** Reads one length-prefixed message. The message is cleared first; after a failure it holds
        whatever the parser reached, so parse into a fresh message when all or nothing matters.
    */
    bool ReadMessage(google::protobuf::MessageLite& message, int32_t* lengthOut = nullptr);

    /** Reads a message of a known length that has no prefix. */
    bool ReadMessageOfLength(int32_t length, google::protobuf::MessageLite& message);

    /** Reads a length, then that many bytes. */
    bool ReadBlob(std::string& bytes, int32_t* lengthOut = nullptr);

    /** Reads a length and skips that many bytes. */
    bool SkipBlob(int32_t* lengthOut = nullptr);

    /** Reads exactly size bytes as they are. */
    bool ReadRaw(void* buffer, int size);

    /** Passes over count bytes; false when fewer remain (or count is negative). */
    bool Skip(int64_t count);

    /** The position in the file (or memory) of the next byte to be read. */
    int64_t GetPosition() const;

    /** The size of the file taken by Open, or the length given to OpenMemory. */
    int64_t GetFileSize() const { return fileSize; }

    /** The longest input a stream reads from its start. */
    static constexpr int maxInputSize = 0x7FFFFFFE;

private:
    bool ReadLength(int32_t& length, int32_t* lengthOut);
    bool FitsInRemainingInput(int32_t length) const;
    void Reset();

    int fd = -1;
    bool ownsDescriptor = true;
    int64_t fileSize = 0;
    int64_t startOffset = 0;
    std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> zeroCopyStream;
    std::unique_ptr<google::protobuf::io::CodedInputStream> codedStream;

    CodedStreamInput(const CodedStreamInput&) = delete;
    CodedStreamInput& operator=(const CodedStreamInput&) = delete;
};

} // namespace Corvane
