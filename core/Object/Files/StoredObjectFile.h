#pragma once

#include <cstdint>
#include <string>

namespace google::protobuf
{
class MessageLite;
}

namespace ZelmProtocolMessage
{
class FileInfo;
class ObjectInfo;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class CodedStreamInput;
class CodedStreamOutput;

/** Single-object stored files: the header, one main item (a message or raw bytes) under the stored
    kind's type name and version, and optionally an "ObjectInfo" payload with the object's metadata.

    Every function reports failure by returning false; nothing is printed. A write succeeds only when
    every byte reached the file (the file is closed and the close checked). Wherever an ObjectInfo
    pointer is taken, null means none.
*/

/** Reads the header and checks payload 0's type (byte for byte) and version (exactly); with
    requireObjectInfo the last of at least two payloads must be "ObjectInfo".
*/
bool ValidateFileHeader(CodedStreamInput& input, ZelmProtocolMessage::FileInfo& info, const std::string& type,
                        int32_t version, bool requireObjectInfo);

/** Writes the header of a single-object file; returns its size on disk, or -1 when the write
    failed.
*/
int64_t WriteMessageFileHeader(CodedStreamOutput& output, const std::string& type, int32_t version,
                               bool withObjectInfo);

/** The size on disk of such a header, without writing it. */
int64_t GetMessageFileHeaderSize(const std::string& type, int32_t version, bool withObjectInfo);

//==============================================================================
/** Writes the header (listing "ObjectInfo" exactly when objectInfo is given), the item and the
    object info.
*/
bool WriteMessageFileBody(CodedStreamOutput& output, const google::protobuf::MessageLite& message,
                          const std::string& type, int32_t version,
                          const ZelmProtocolMessage::ObjectInfo* objectInfo);
bool WriteBlobFileBody(CodedStreamOutput& output, const std::string& bytes, const std::string& type,
                       int32_t version, const ZelmProtocolMessage::ObjectInfo* objectInfo);

/** Writes a whole file, replacing what was there. */
bool WriteMessageToFile(const std::string& path, const google::protobuf::MessageLite& message,
                        const std::string& type, int32_t version,
                        const ZelmProtocolMessage::ObjectInfo* objectInfo, bool createFolders);
bool WriteBlobToFile(const std::string& path, const std::string& bytes, const std::string& type,
                     int32_t version, const ZelmProtocolMessage::ObjectInfo* objectInfo, bool createFolders);

/** Builds a file image in memory; image is left unchanged on failure. */
bool WriteMessageToMemory(std::string& image, const google::protobuf::MessageLite& message,
                          const std::string& type, int32_t version,
                          const ZelmProtocolMessage::ObjectInfo* objectInfo);
bool WriteBlobToMemory(std::string& image, const std::string& bytes, const std::string& type, int32_t version,
                       const ZelmProtocolMessage::ObjectInfo* objectInfo);

//==============================================================================
/** Validates the header and reads the main item and, when asked for (then required), the object
    info that follows it.
*/
bool ReadMessageFileBody(CodedStreamInput& input, google::protobuf::MessageLite& message,
                         const std::string& type, int32_t version,
                         ZelmProtocolMessage::ObjectInfo* objectInfo);
bool ReadBlobFileBody(CodedStreamInput& input, std::string& bytes, const std::string& type, int32_t version,
                      ZelmProtocolMessage::ObjectInfo* objectInfo);

bool ReadMessageFromFile(const std::string& path, google::protobuf::MessageLite& message,
                         const std::string& type, int32_t version,
                         ZelmProtocolMessage::ObjectInfo* objectInfo);
bool ReadBlobFromFile(const std::string& path, std::string& bytes, const std::string& type, int32_t version,
                      ZelmProtocolMessage::ObjectInfo* objectInfo);
bool ReadMessageFromMemory(const std::string& image, google::protobuf::MessageLite& message,
                           const std::string& type, int32_t version,
                           ZelmProtocolMessage::ObjectInfo* objectInfo);

//==============================================================================
/** Payload 0's type: what kind of object a file holds. */
bool FileInfoReadPayloadTypeName(CodedStreamInput& input, std::string& type);
bool FileInfoReadPayloadTypeNameFromFile(const std::string& path, std::string& type);
bool FileInfoReadPayloadTypeNameFromMemory(const std::string& image, std::string& type);

/** Reads the first "ObjectInfo" item after payload 0, skipping the items of the payloads before it;
    type, when given, receives payload 0's type.
*/
bool ReadObjectInfo(CodedStreamInput& input, ZelmProtocolMessage::ObjectInfo& objectInfo,
                    std::string* type = nullptr);
bool ReadObjectInfoFromFile(const std::string& path, ZelmProtocolMessage::ObjectInfo& objectInfo,
                            std::string* type = nullptr);
bool ReadObjectInfoFromMemory(const std::string& image, ZelmProtocolMessage::ObjectInfo& objectInfo,
                              std::string* type = nullptr);

/** Replaces the object info of a file whose last payload is a single "ObjectInfo" item, in place;
    the file ends right after the new item.
*/
bool UpdateObjectInfoInFile(const std::string& path, const ZelmProtocolMessage::ObjectInfo& objectInfo);

/** The same through the safe save (see SaveFileSafely): the file is replaced by a copy with the new
    object info, and the old file becomes its backup. False, with file and backup as they were, when
    the file has no such payload or any step fails.
*/
bool UpdateObjectInfoInFileSafely(const std::string& path, const ZelmProtocolMessage::ObjectInfo& objectInfo);

/** The same on a file image. An image without an "ObjectInfo" payload is copied unchanged. */
bool UpdateObjectInfoInMemory(std::string& imageOut, const std::string& imageIn,
                              const ZelmProtocolMessage::ObjectInfo& objectInfo);

} // namespace Corvane
