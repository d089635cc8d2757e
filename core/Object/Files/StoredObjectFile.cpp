/*
 * Writes and reads files that hold one object. Each file has a FileInfo header listing payloads by
 * type, version and item count, then the main item (a protobuf message or a blob), and optionally
 * an object info message as the last payload. Template helpers share one body writer and one body
 * reader between file and memory targets, and they turn exceptions into false. Readers that want
 * only the object info read the header and skip every item of the payloads before it. Updates rely
 * on those header counts to find the object info and replace it in place, through SaveFileSafely,
 * or in a new memory image.
 */
#include "Object/Files/StoredObjectFile.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/SafeFileSave.h"

#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace Corvane
{

namespace
{

// A payload is recognised by its type name alone; the callers that need the count check it
// themselves.
bool IsObjectInfoPayload(const ZelmProtocolMessage::PayloadInfo& payload)
{
    return payload.type() == FileInfo::objectInfoType;
}

// Skips every item of the payloads before endPayload.
bool SkipPayloadItems(CodedStreamInput& input, const ZelmProtocolMessage::FileInfo& info, int endPayload)
{
    // The input must stand right after the header. A negative item count is treated as a damaged
    // header and fails.
    for (int payload = 0; payload < endPayload; ++payload)
    {
        const int32_t numItems = info.payload_info(payload).num_items();
        if (numItems < 0)
            return false;
        for (int32_t item = 0; item < numItems; ++item)
            if (!input.SkipBlob())
                return false;
    }
    return true;
}

// The header of a single-object file.
FileInfo MakeHeader(const std::string& type, int32_t version, bool withObjectInfo)
{
    FileInfo header;
    FileInfo::AddPayloads(header.GetHeader(), type, version, withObjectInfo);
    return header;
}

template <typename WriteItem>
bool WriteFileBody(CodedStreamOutput& output, const std::string& type, int32_t version,
                   const ZelmProtocolMessage::ObjectInfo* objectInfo, WriteItem writeItem)
{
    // Writes in the order the header lists. The object info is written exactly when the header
    // announced it, that is, when objectInfo is not null. Any exception thrown while writing
    // becomes false.
    try
    {
        if (!FileInfo::WriteHeader(MakeHeader(type, version, objectInfo != nullptr).GetHeader(), output) ||
            !writeItem())
            return false;
        return objectInfo == nullptr || output.WriteMessage(*objectInfo);
    }
    catch (...)
    {
        return false;
    }
}

template <typename WriteBody>
bool WriteToFile(const std::string& path, bool createFolders, WriteBody writeBody)
{
    // Close runs even after a failed body, and the result is false when either step failed.
    CodedStreamOutput output;
    if (!output.Open(path, 0, true, createFolders))
        return false;
    const bool written = writeBody(output);
    return output.Close() && written;
}

template <typename WriteBody> bool WriteToMemory(std::string& image, WriteBody writeBody)
{
    // image is assigned only when both the body and Close succeed, so a failed write leaves it as
    // it was.
    std::ostringstream stream;
    CodedStreamOutput output;
    output.AttachStream(&stream);
    if (!writeBody(output) || !output.Close())
        return false;
    image = stream.str();
    return true;
}

template <typename ReadItem>
bool ReadFileBody(CodedStreamInput& input, const std::string& type, int32_t version,
                  ZelmProtocolMessage::ObjectInfo* objectInfo, ReadItem readItem)
{
    try
    {
        // When objectInfo is given, the header must list an object info payload last, and it is
        // read straight after the main item. Without it, any object info in the file stays unread.
        ZelmProtocolMessage::FileInfo info;
        if (!ValidateFileHeader(input, info, type, version, objectInfo != nullptr) || !readItem())
            return false;
        // The object info is expected right after the main item.
        if (objectInfo != nullptr && IsObjectInfoPayload(info.payload_info(info.payload_info_size() - 1)))
            return input.ReadMessage(*objectInfo);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Where the object info of a file starts when it is the last payload and a single item, so that it
// can be replaced without touching any other item; -1 otherwise.
int64_t FindReplaceableObjectInfo(const std::string& path)
{
    // A fresh input reads the header and skips all earlier payloads, so GetPosition then gives the
    // byte offset of the object info. Being the last payload with a single item, it can be
    // rewritten and the file cut after it without losing another item.
    CodedStreamInput input;
    ZelmProtocolMessage::FileInfo info;
    if (!input.Open(path, 0) || !FileInfo::ReadHeader(info, input))
        return -1;
    const int count = info.payload_info_size();
    if (count < 1)
        return -1;
    const auto& last = info.payload_info(count - 1);
    if (!IsObjectInfoPayload(last) || last.num_items() != 1 || !SkipPayloadItems(input, info, count - 1))
        return -1;
    return input.GetPosition();
}

} // namespace

// The first payload must match both type and version exactly, so a file written as version 2 fails
// a read that asks for version 3. With requireObjectInfo, at least two payloads are needed: the
// main one, and the object info last.
bool ValidateFileHeader(CodedStreamInput& input, ZelmProtocolMessage::FileInfo& info, const std::string& type,
                        int32_t version, bool requireObjectInfo)
{
    if (!FileInfo::ReadHeader(info, input))
        return false;

    const int count = info.payload_info_size();
    if (count < (requireObjectInfo ? 2 : 1))
        return false;

    const auto& main = info.payload_info(0);
    if (main.type() != type || main.version() != version)
        return false;

    return !requireObjectInfo || IsObjectInfoPayload(info.payload_info(count - 1));
}

// Yields the header's size in bytes, or -1 when writing failed.
int64_t WriteMessageFileHeader(CodedStreamOutput& output, const std::string& type, int32_t version,
                               bool withObjectInfo)
{
    const FileInfo header = MakeHeader(type, version, withObjectInfo);
    return FileInfo::WriteHeader(header.GetHeader(), output) ? FileInfo::GetHeaderSize(header.GetHeader())
                                                             : -1;
}

// Builds the header the same way as the writer and measures it without writing anything.
int64_t GetMessageFileHeaderSize(const std::string& type, int32_t version, bool withObjectInfo)
{
    return FileInfo::GetHeaderSize(MakeHeader(type, version, withObjectInfo).GetHeader());
}

//==============================================================================
bool WriteMessageFileBody(CodedStreamOutput& output, const google::protobuf::MessageLite& message,
                          const std::string& type, int32_t version,
                          const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    // When objectInfo is null, the header announces no object info and none is written.
    return WriteFileBody(output, type, version, objectInfo, [&] { return output.WriteMessage(message); });
}

bool WriteBlobFileBody(CodedStreamOutput& output, const std::string& bytes, const std::string& type,
                       int32_t version, const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    return WriteFileBody(output, type, version, objectInfo, [&] { return output.WriteBlob(bytes); });
}

bool WriteMessageToFile(const std::string& path, const google::protobuf::MessageLite& message,
                        const std::string& type, int32_t version,
                        const ZelmProtocolMessage::ObjectInfo* objectInfo, bool createFolders)
{
    return WriteToFile(path, createFolders,
                       [&](CodedStreamOutput& output)
                       { return WriteMessageFileBody(output, message, type, version, objectInfo); });
}

bool WriteBlobToFile(const std::string& path, const std::string& bytes, const std::string& type,
                     int32_t version, const ZelmProtocolMessage::ObjectInfo* objectInfo, bool createFolders)
{
    return WriteToFile(path, createFolders,
                       [&](CodedStreamOutput& output)
                       { return WriteBlobFileBody(output, bytes, type, version, objectInfo); });
}

bool WriteMessageToMemory(std::string& image, const google::protobuf::MessageLite& message,
                          const std::string& type, int32_t version,
                          const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    return WriteToMemory(image, [&](CodedStreamOutput& output)
                         { return WriteMessageFileBody(output, message, type, version, objectInfo); });
}

bool WriteBlobToMemory(std::string& image, const std::string& bytes, const std::string& type, int32_t version,
                       const ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    return WriteToMemory(image, [&](CodedStreamOutput& output)
                         { return WriteBlobFileBody(output, bytes, type, version, objectInfo); });
}

//==============================================================================
bool ReadMessageFileBody(CodedStreamInput& input, google::protobuf::MessageLite& message,
                         const std::string& type, int32_t version,
                         ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    return ReadFileBody(input, type, version, objectInfo, [&] { return input.ReadMessage(message); });
}

bool ReadBlobFileBody(CodedStreamInput& input, std::string& bytes, const std::string& type, int32_t version,
                      ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    return ReadFileBody(input, type, version, objectInfo, [&] { return input.ReadBlob(bytes); });
}

bool ReadMessageFromFile(const std::string& path, google::protobuf::MessageLite& message,
                         const std::string& type, int32_t version,
                         ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    // A file that cannot be opened gives false, the same answer as a malformed one.
    CodedStreamInput input;
    return input.Open(path, 0) && ReadMessageFileBody(input, message, type, version, objectInfo);
}

bool ReadBlobFromFile(const std::string& path, std::string& bytes, const std::string& type, int32_t version,
                      ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    CodedStreamInput input;
    return input.Open(path, 0) && ReadBlobFileBody(input, bytes, type, version, objectInfo);
}

bool ReadMessageFromMemory(const std::string& image, google::protobuf::MessageLite& message,
                           const std::string& type, int32_t version,
                           ZelmProtocolMessage::ObjectInfo* objectInfo)
{
    CodedStreamInput input;
    return input.OpenMemory(image) && ReadMessageFileBody(input, message, type, version, objectInfo);
}

//==============================================================================
bool FileInfoReadPayloadTypeName(CodedStreamInput& input, std::string& type)
{
    // Reads only the header and reports the first payload's type, leaving the input just after the
    // header.
    ZelmProtocolMessage::FileInfo info;
    if (!FileInfo::ReadHeader(info, input) || info.payload_info_size() < 1)
        return false;
    type = info.payload_info(0).type();
    return true;
}

bool FileInfoReadPayloadTypeNameFromFile(const std::string& path, std::string& type)
{
    CodedStreamInput input;
    return input.Open(path, 0) && FileInfoReadPayloadTypeName(input, type);
}

bool FileInfoReadPayloadTypeNameFromMemory(const std::string& image, std::string& type)
{
    CodedStreamInput input;
    return input.OpenMemory(image) && FileInfoReadPayloadTypeName(input, type);
}

bool ReadObjectInfo(CodedStreamInput& input, ZelmProtocolMessage::ObjectInfo& objectInfo, std::string* type)
{
    try
    {
        ZelmProtocolMessage::FileInfo info;
        if (!FileInfo::ReadHeader(info, input) || info.payload_info_size() < 1)
            return false;
        if (type != nullptr)
            *type = info.payload_info(0).type();

        // The search starts at 1 because payload 0 is the main item, and the first object info
        // payload after it is taken. Example: payloads main, extra and object info give 2, so the
        // items of main and extra are skipped before the message is read.
        int objectInfoPayload = 1;
        while (objectInfoPayload < info.payload_info_size() &&
               !IsObjectInfoPayload(info.payload_info(objectInfoPayload)))
            ++objectInfoPayload;
        if (objectInfoPayload >= info.payload_info_size())
            return false;

        return SkipPayloadItems(input, info, objectInfoPayload) && input.ReadMessage(objectInfo);
    }
    catch (...)
    {
        return false;
    }
}

bool ReadObjectInfoFromFile(const std::string& path, ZelmProtocolMessage::ObjectInfo& objectInfo,
                            std::string* type)
{
    CodedStreamInput input;
    return input.Open(path, 0) && ReadObjectInfo(input, objectInfo, type);
}

bool ReadObjectInfoFromMemory(const std::string& image, ZelmProtocolMessage::ObjectInfo& objectInfo,
                              std::string* type)
{
    CodedStreamInput input;
    return input.OpenMemory(image) && ReadObjectInfo(input, objectInfo, type);
}

bool UpdateObjectInfoInFile(const std::string& path, const ZelmProtocolMessage::ObjectInfo& objectInfo)
{
    try
    {
        // Unlike the Safely variant, this overwrites the file where it lies. end adds 4 bytes
        // ahead of the message's encoded size, and Truncate then cuts away the tail of a longer
        // old object info. Example: an object info at offset 100 whose new encoding takes 20 bytes
        // ends the file at 124.
        const int64_t position = FindReplaceableObjectInfo(path);
        if (position < 0)
            return false;
        CodedStreamOutput output;
        if (!output.Open(path, position, false, true))
            return false;
        const int64_t end = position + 4 + static_cast<int64_t>(objectInfo.ByteSizeLong());
        const bool written = output.WriteMessage(objectInfo) && output.Truncate(end);
        return output.Close() && written;
    }
    catch (...)
    {
        return false;
    }
}

bool UpdateObjectInfoInFileSafely(const std::string& path, const ZelmProtocolMessage::ObjectInfo& objectInfo)
{
    try
    {
        // The temporary file receives the first position bytes of the old file unchanged, followed
        // by the new object info. SaveFileSafely then puts it in place and keeps the old file as
        // the backup.
        const int64_t position = FindReplaceableObjectInfo(path);
        if (position < 0)
            return false;
        return SaveFileSafely(
            path,
            [&](CodedStreamOutput& output)
            {
                // Everything before the object info is copied as it is.
                std::ifstream source(path, std::ios::binary);
                std::vector<char> buffer(65536);
                // Copies in 64 KiB pieces, so count always fits the int that read and WriteRaw
                // take. A file shorter than position makes read fail, and the save fails with it.
                for (int64_t left = position; left > 0;)
                {
                    const auto count =
                        static_cast<int>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
                    if (!source.read(buffer.data(), count) || !output.WriteRaw(buffer.data(), count))
                        return false;
                    left -= count;
                }
                return output.WriteMessage(objectInfo);
            });
    }
    catch (...)
    {
        return false;
    }
}

bool UpdateObjectInfoInMemory(std::string& imageOut, const std::string& imageIn,
                              const ZelmProtocolMessage::ObjectInfo& objectInfo)
{
    try
    {
        // Builds a new image. The header is copied as read, so its payload list and counts still
        // describe the output. Each item of the other payloads is passed through as a blob, and
        // the single object info item is skipped and replaced by the new message.
        CodedStreamInput input;
        ZelmProtocolMessage::FileInfo info;
        if (!input.OpenMemory(imageIn) || !FileInfo::ReadHeader(info, input))
            return false;

        std::ostringstream stream;
        CodedStreamOutput output;
        output.AttachStream(&stream);
        if (!FileInfo::WriteHeader(info, output))
            return false;

        std::string item;
        for (const auto& payload : info.payload_info())
        {
            // A negative count fails the update instead of being taken as zero.
            if (payload.num_items() < 0)
                return false;
            if (IsObjectInfoPayload(payload))
            {
                // An object info payload with more than one item fails the whole update.
                if (payload.num_items() != 1 || !input.SkipBlob() || !output.WriteMessage(objectInfo))
                    return false;
                continue;
            }
            for (int32_t i = 0; i < payload.num_items(); ++i)
                if (!input.ReadBlob(item) || !output.WriteBlob(item))
                    return false;
        }

        if (!output.Close())
            return false;
        // imageOut is set only on full success; on any failure it keeps its old contents.
        imageOut = stream.str();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace Corvane
