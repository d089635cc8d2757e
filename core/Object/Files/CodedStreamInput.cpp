/*
 * Wraps protobuf's coded input stream over one of three sources and reads length-prefixed items
 * from it. The sources are a file opened at an offset, an attached descriptor, or a memory block.
 * File and memory inputs push a limit at the input's size, and FitsInRemainingInput checks a
 * length against it before an item is read. An attached descriptor gets no such limit. Every Open
 * variant calls Reset first, which tears down the coded stream before the zero-copy stream it
 * reads from and then closes an owned descriptor.
 */
#include "Object/Files/CodedStreamInput.h"

#include "Object/Files/FileDescriptors.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>

#include <unistd.h>

namespace Corvane
{

CodedStreamInput::CodedStreamInput() = default;

CodedStreamInput::~CodedStreamInput()
{
    Reset();
}

bool CodedStreamInput::Open(const std::string& path, int64_t offset)
{
    Reset();
    if (offset < 0)
        return false;

    const int descriptor = FileUtil::OpenForRead(path);
    if (descriptor < 0)
        return false;

    // The end offset gives the file size. The second seek places the descriptor at offset, so the
    // streams start reading there.
    const off_t end = ::lseek(descriptor, 0, SEEK_END);
    if (end < 0 || ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
    {
        ::close(descriptor);
        return false;
    }

    fd = descriptor;
    ownsDescriptor = true;
    fileSize = end;
    startOffset = offset;
    zeroCopyStream = std::make_unique<google::protobuf::io::FileInputStream>(fd);
    codedStream = std::make_unique<google::protobuf::io::CodedInputStream>(zeroCopyStream.get());

    // The limit counts from offset, because the stream starts there. Example: a 100-byte file
    // opened at 40 gets a limit of 60; opened at 150, it gets 0 and every read fails.
    const int64_t remaining = std::max<int64_t>(0, fileSize - offset);
    const int limit = static_cast<int>(std::min<int64_t>(remaining, maxInputSize));
    codedStream->SetTotalBytesLimit(limit);
    codedStream->PushLimit(limit);
    return true;
}

bool CodedStreamInput::OpenMemory(const void* bytes, int length)
{
    Reset();
    if (bytes == nullptr || length < 0)
        return false;

    // Reads the caller's bytes in place. fd stays -1, so Reset has no descriptor to close.
    codedStream =
        std::make_unique<google::protobuf::io::CodedInputStream>(static_cast<const uint8_t*>(bytes), length);
    codedStream->SetTotalBytesLimit(length);
    codedStream->PushLimit(length);
    ownsDescriptor = false;
    fileSize = length;
    return true;
}

bool CodedStreamInput::OpenMemory(const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(maxInputSize))
        return false;
    return OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
}

bool CodedStreamInput::AttachFileDescriptor(int fileDescriptor, bool owns)
{
    Reset();
    fd = fileDescriptor;
    ownsDescriptor = owns;
    zeroCopyStream = std::make_unique<google::protobuf::io::FileInputStream>(fd);

    // Fill the first buffer now, to tell the caller whether there is anything to read.
    const void* data = nullptr;
    int size = 0;
    // Next fails on an empty or unreadable descriptor. A filled buffer is handed back with BackUp,
    // so the coded stream still sees those bytes.
    const bool refilled = zeroCopyStream->Next(&data, &size);
    if (refilled)
        zeroCopyStream->BackUp(size);

    // No limit is pushed here, so BytesUntilLimit cannot bound an item length against the
    // descriptor's remaining data.
    codedStream = std::make_unique<google::protobuf::io::CodedInputStream>(zeroCopyStream.get());
    return refilled;
}

bool CodedStreamInput::ReadLength(int32_t& length, int32_t* lengthOut)
{
    uint32_t raw = 0;
    if (codedStream == nullptr || !codedStream->ReadLittleEndian32(&raw))
        return false;
    // Prefixes of 0x80000000 and up turn negative here, and FitsInRemainingInput then refuses
    // them. The four prefix bytes are consumed either way.
    length = static_cast<int32_t>(raw);
    if (lengthOut != nullptr)
        *lengthOut = length;
    return true;
}

bool CodedStreamInput::FitsInRemainingInput(int32_t length) const
{
    if (length < 0)
        return false;
    // A negative answer means that limit is not set, so it does not bound the length.
    const int untilLimit = codedStream->BytesUntilLimit();
    if (untilLimit >= 0 && length > untilLimit)
        return false;
    const int untilTotal = codedStream->BytesUntilTotalBytesLimit();
    return untilTotal < 0 || length <= untilTotal;
}

bool CodedStreamInput::ReadMessage(google::protobuf::MessageLite& message, int32_t* lengthOut)
{
    int32_t length = 0;
    return ReadLength(length, lengthOut) && ReadMessageOfLength(length, message);
}

bool CodedStreamInput::ReadMessageOfLength(int32_t length, google::protobuf::MessageLite& message)
{
    if (codedStream == nullptr)
        return false;

    message.Clear();
    if (!FitsInRemainingInput(length))
        return false;

    const auto limit = codedStream->PushLimit(length);
    const bool parsed = message.ParseFromCodedStream(codedStream.get());
    // An input that ends inside the item leaves part of the limit unread: the item was cut short.
    const bool complete = parsed && codedStream->BytesUntilLimit() == 0;
    // Popping restores the outer limit, so the next item is checked against the whole input again.
    codedStream->PopLimit(limit);
    return complete;
}

bool CodedStreamInput::ReadBlob(std::string& bytes, int32_t* lengthOut)
{
    int32_t length = 0;
    return ReadLength(length, lengthOut) && FitsInRemainingInput(length) &&
           codedStream->ReadString(&bytes, length);
}

bool CodedStreamInput::SkipBlob(int32_t* lengthOut)
{
    int32_t length = 0;
    return ReadLength(length, lengthOut) && FitsInRemainingInput(length) && codedStream->Skip(length);
}

bool CodedStreamInput::ReadRaw(void* buffer, int size)
{
    return codedStream != nullptr && size >= 0 && codedStream->ReadRaw(buffer, size);
}

bool CodedStreamInput::Skip(int64_t count)
{
    // Bounding count by maxInputSize keeps the cast to int in range.
    return codedStream != nullptr && count >= 0 && count <= maxInputSize &&
           codedStream->Skip(static_cast<int>(count));
}

int64_t CodedStreamInput::GetPosition() const
{
    // CurrentPosition counts from where the stream began, so adding startOffset turns it into a
    // file position.
    return startOffset + (codedStream != nullptr ? codedStream->CurrentPosition() : 0);
}

void CodedStreamInput::Reset()
{
    // The coded stream goes first because it reads through the zero-copy stream. The descriptor is
    // closed only after both are gone, and only if it is owned.
    codedStream.reset();
    zeroCopyStream.reset();
    if (fd >= 0 && ownsDescriptor)
        ::close(fd);
    fd = -1;
    ownsDescriptor = true;
    fileSize = 0;
    startOffset = 0;
}

} // namespace Corvane
