/*
 * Writes a PCM file in the Zelm format: a header listing the PCM, padding and object-info
 * payloads, padding, a PCM byte count at pcmLengthPosition, then PCM and object info. WriteHeader
 * must come first, since it opens the stream and records where the count lies. AddPcmBytes marks
 * the count as changed, and the destructor then patches it in place through a second stream.
 * ReadMonolithicPcmLength reads the count back from that same position.
 */
#include "Sample/Format/MonolithicPcmFile.h"

#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/LittleEndian.h"
#include "Storage/ObjectInfo.pb.h"

#include <algorithm>
#include <filesystem>

namespace Corvane
{

namespace
{
void WriteLittleEndian32(CodedStreamOutput& stream, uint32_t value)
{
    uint8_t bytes[4] = {};
    // The byte order is little-endian on any host.
    LittleEndian::Write32(bytes, value);
    stream.WriteRaw(bytes, 4);
}
} // namespace

MonolithicPcmFile::MonolithicPcmFile(const std::string& folder, const std::string& name, uint8_t origin,
                                     uint16_t bankNumber, uint32_t index, int32_t byteCount)
    : collectionName(name)
    , fileId(SampleObjectId::MakePcmFileId(origin, bankNumber, index))
    , path((std::filesystem::path(folder) / fileId.ToString()).string())
    , pcmByteCount(byteCount)
{
}

MonolithicPcmFile::~MonolithicPcmFile()
{
    // The writing stream is closed before a second stream reopens the file at the count's
    // position.
    stream.Close();
    if (!lengthChanged)
        return;
    // The count is known only once every piece is written; patch it in place.
    CodedStreamOutput patch;
    if (patch.Open(path, pcmLengthPosition_, false, false))
    {
        WriteLittleEndian32(patch, static_cast<uint32_t>(pcmByteCount));
        patch.Close();
    }
}

bool MonolithicPcmFile::WriteHeader(bool truncate)
{
    if (!stream.Open(path, 0, truncate, true))
        return false;

    ZelmProtocolMessage::FileInfo info;
    info.set_zelm_file_version(ZelmProtocolMessage::FileInfo::ZELM_FILE_FORMAT_CURRENT_VERSION);
    FileInfo::AddPayloadInfo(info, "PCM", 0, 1);
    FileInfo::AddPayloadInfo(info, "padding", 0, 1);
    FileInfo::AddPayloadInfo(info, FileInfo::objectInfoType, 0, 1);
    FileInfo::WriteHeader(info, stream);

    // The padding payload puts the PCM length at byte 60 for any header of up to 48 bytes.
    const int32_t padding = 56 - static_cast<int32_t>(FileInfo::GetHeaderSize(info));
    WriteLittleEndian32(stream, static_cast<uint32_t>(padding));
    static const uint8_t zeros[256] = {};
    // The zeros are written in pieces of at most 256 bytes.
    for (int32_t left = padding; left > 0;)
    {
        const int32_t piece = std::min<int32_t>(left, sizeof(zeros));
        stream.WriteRaw(zeros, piece);
        left -= piece;
    }
    WriteLittleEndian32(stream, static_cast<uint32_t>(pcmByteCount));
    pcmLengthPosition_ = pcmLengthPosition;
    // The header already holds the current count, so no patch is needed until AddPcmBytes changes
    // it.
    lengthChanged = false;
    return true;
}

bool MonolithicPcmFile::OpenAt(int64_t offset)
{
    // The file is opened at the offset without truncation, so bytes already written are kept.
    return stream.Open(path, offset, false, true);
}

void MonolithicPcmFile::AddPcmBytes(int32_t count)
{
    pcmByteCount += count;
    lengthChanged = true;
}

void MonolithicPcmFile::WriteObjectInfo()
{
    // Nothing is written when the stream did not open or has failed.
    if (!stream.IsOk())
        return;
    ZelmProtocolMessage::ObjectInfo info;
    info.set_uuid(fileId.ToByteString());
    info.set_author("Zelm");
    info.set_collection_name(collectionName);
    stream.WriteMessage(info);
}

int32_t ReadMonolithicPcmLength(const std::string& path)
{
    BinaryFileRead file;
    uint32_t length = 0;
    // Any failure to open, seek or read gives 0, the same as an empty PCM payload.
    if (!file.Open(path) || !file.Seek(MonolithicPcmFile::pcmLengthPosition, 0) ||
        !file.ReadLittleEndian32(length))
        return 0;
    return static_cast<int32_t>(length);
}

} // namespace Corvane
