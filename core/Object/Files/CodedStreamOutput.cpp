/*
 * Writes length-prefixed protocol messages and raw blocks through protobuf's coded output stream,
 * to a file, an attached descriptor or a standard stream. Open prepares the parent folder, opens
 * the file, seeks, and then hands the descriptor to AttachFileDescriptor. Writes collect in a
 * buffer until Flush ends the coded stream, pushes the buffer out and starts a new coded stream,
 * carrying the byte count forward. One failed flag collects errors from writes, flushes, syncs,
 * truncation and close, and it stays set until Reset runs at the next open or attach.
 */
#include "Object/Files/CodedStreamOutput.h"

#include "Object/Files/FileDescriptors.h"
#include "Object/Files/FileOperations.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <filesystem>
#include <limits>
#include <ostream>

#include <unistd.h>

namespace Corvane
{

namespace
{

// Returns whether the parent folder exists, after creating it when asked. A path with no folder
// part needs none. Throwing filesystem calls and allocations are turned into false.
bool PrepareParentFolder(const std::string& path, bool createFolders)
{
    try
    {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (parent.empty())
            return true;
        if (createFolders)
        {
            std::error_code error;
            std::filesystem::create_directories(parent, error);
            return !error && std::filesystem::is_directory(parent);
        }
        return std::filesystem::is_directory(parent);
    }
    catch (...)
    {
        return false;
    }
}

} // namespace

CodedStreamOutput::CodedStreamOutput() = default;

CodedStreamOutput::~CodedStreamOutput()
{
    Close();
}

bool CodedStreamOutput::Open(const std::string& path, int64_t offset, bool truncate, bool createFolders)
{
    Reset();
    if (offset < 0 || !PrepareParentFolder(path, createFolders))
        return false;

    // Truncation happens only at offset 0, because emptying the file would also drop the bytes
    // before a later offset. So Open(path, 100, true) keeps them.
    const int descriptor = FileUtil::OpenForWrite(path, truncate && offset == 0);
    if (descriptor < 0)
        return false;

    if (::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
    {
        ::close(descriptor);
        return false;
    }

    // AttachFileDescriptor calls Reset again; it finds nothing open and only clears the state.
    AttachFileDescriptor(descriptor, true);
    return true;
}

void CodedStreamOutput::AttachFileDescriptor(int fileDescriptor, bool owns)
{
    Reset();
    fd = fileDescriptor;
    ownsDescriptor = owns;
    zeroCopyStream = std::make_unique<google::protobuf::io::FileOutputStream>(fd);
    CreateCodedStream();
}

void CodedStreamOutput::AttachStream(std::ostream* stream)
{
    Reset();
    // A null stream leaves the object closed, so every write then fails.
    if (stream == nullptr)
        return;
    standardStream = stream;
    zeroCopyStream = std::make_unique<google::protobuf::io::OstreamOutputStream>(standardStream);
    CreateCodedStream();
}

void CodedStreamOutput::CreateCodedStream()
{
    codedStream = std::make_unique<google::protobuf::io::CodedOutputStream>(zeroCopyStream.get(), true);
}

bool CodedStreamOutput::WriteMessage(const google::protobuf::MessageLite& message)
{
    if (!IsOk())
        return false;

    const size_t size = message.ByteSizeLong();
    // An oversize message sets failed, so every later write and Close also fail.
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        failed = true;
        return false;
    }

    codedStream->WriteLittleEndian32(static_cast<uint32_t>(size));
    // The size is cached by ByteSizeLong, so the serialisation does not compute it again.
    message.SerializeWithCachedSizes(codedStream.get());
    return IsOk();
}

bool CodedStreamOutput::WriteBlob(const std::string& bytes)
{
    if (!IsOk())
        return false;
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        failed = true;
        return false;
    }
    codedStream->WriteLittleEndian32(static_cast<uint32_t>(bytes.size()));
    codedStream->WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
    return IsOk();
}

bool CodedStreamOutput::WriteMessageUnprefixed(const google::protobuf::MessageLite& message)
{
    if (!IsOk())
        return false;
    if (!message.SerializeToCodedStream(codedStream.get()))
        failed = true;
    return IsOk();
}

bool CodedStreamOutput::WriteRaw(const void* data, int size)
{
    if (!IsOk() || size < 0)
        return false;
    codedStream->WriteRaw(data, size);
    return IsOk();
}

bool CodedStreamOutput::Flush()
{
    if (!IsOpen())
        return false;

    if (codedStream != nullptr)
    {
        // Trim hands the unused part of the coded buffer back. The coded stream's count is added
        // to bytesBeforeCodedStream before the stream is dropped, so GetBytesWritten keeps
        // counting across flushes.
        codedStream->Trim();
        failed = failed || codedStream->HadError();
        bytesBeforeCodedStream += codedStream->ByteCount();
        codedStream.reset();
    }

    if (auto* fileStream = dynamic_cast<google::protobuf::io::FileOutputStream*>(zeroCopyStream.get()))
    {
        failed = failed || !fileStream->Flush();
        // A new coded stream replaces the one destroyed above, so writing can continue.
        CreateCodedStream();
    }
    else if (standardStream != nullptr)
    {
        // The adaptor hands its buffer to the standard stream when it goes.
        zeroCopyStream.reset();
        standardStream->flush();
        // failed is only ever raised here, so an earlier error survives a successful flush.
        failed = failed || !standardStream->good();
        zeroCopyStream = std::make_unique<google::protobuf::io::OstreamOutputStream>(standardStream);
        CreateCodedStream();
    }
    return !failed;
}

bool CodedStreamOutput::Sync()
{
    // Only descriptor targets can be synced, so a standard-stream target returns false. Flushing
    // first moves the buffered bytes into the descriptor before SyncDescriptor runs.
    if (fd < 0 || !Flush())
        return false;
    if (FileOperations::GetCurrent().SyncDescriptor(fd))
        failed = true;
    return !failed;
}

bool CodedStreamOutput::Truncate(int64_t size)
{
    // Flushing first puts buffered bytes into the file before it is cut, so they cannot land
    // afterwards at the old position. ftruncate does not move the descriptor's position.
    if (fd < 0 || size < 0 || !Flush())
        return false;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        failed = true;
        return false;
    }
    return true;
}

bool CodedStreamOutput::Close()
{
    // Returns true only when a stream was closed since the last Reset and nothing failed. So a
    // never-opened object returns false, and a second Close repeats the first answer.
    if (!IsOpen())
        return closedAfterUse && !failed;

    // The flush result is not checked here, because any failure is already recorded in failed.
    Flush();
    codedStream.reset();
    zeroCopyStream.reset();
    // A borrowed descriptor is left open for its owner.
    if (fd >= 0 && ownsDescriptor && ::close(fd) != 0)
        failed = true;
    fd = -1;
    standardStream = nullptr;
    closedAfterUse = true;
    return !failed;
}

bool CodedStreamOutput::IsOk() const
{
    // A null coded stream means the object is closed or was never attached.
    return codedStream != nullptr && !failed && !codedStream->HadError();
}

int64_t CodedStreamOutput::GetBytesWritten() const
{
    // Counts bytes given to the stream since it was attached, not the file position; the offset
    // passed to Open is not included.
    return bytesBeforeCodedStream + (codedStream != nullptr ? codedStream->ByteCount() : 0);
}

bool CodedStreamOutput::IsOpen() const
{
    return zeroCopyStream != nullptr;
}

void CodedStreamOutput::Reset()
{
    // Closing first writes out anything buffered. The state is cleared afterwards, so the failure
    // from the previous use does not carry into the next open.
    if (IsOpen())
        Close();
    fd = -1;
    ownsDescriptor = true;
    standardStream = nullptr;
    failed = false;
    closedAfterUse = false;
    bytesBeforeCodedStream = 0;
}

} // namespace Corvane
