/*
 * Reads the two forms of a bank file. A plain file is loaded whole, checked for the "ZBnk"
 * identifier at bytes 4 to 7 and, when asked, verified as a SampleBankTable buffer. A packaged
 * file is read in two passes: the stored-file header is parsed and its payload list checked, then
 * a second handle seeks to the first byte after the header and walks the length-prefixed blocks in
 * order: metadata, precache, then one block per PCM item. ReadBankFileLayout supplies the offsets
 * that ReadPackagedMetadata needs, and GetRoot is meant only for buffers that have passed
 * verification.
 */
#include "Sample/Format/SampleBankFile.h"

#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/FileInfo.h"
#include "Sample/Format/SampleBank_generated.h"

#include <cstring>

namespace Corvane
{

namespace
{
bool HasIdentifier(const uint8_t* buffer, size_t size)
{
    // The size test comes first, so the comparison never reads past a buffer shorter than 8 bytes.
    return size >= 8 && std::memcmp(buffer + 4, "ZBnk", 4) == 0;
}

// Reads one length-prefixed block's position and skips it; the block must end inside the file.
bool ReadBlock(BinaryFileRead& file, int64_t& offset, int64_t& length)
{
    uint32_t storedLength = 0;
    if (!file.ReadLittleEndian32(storedLength))
        return false;
    length = storedLength;
    // The offset is the position just after the 4-byte prefix. For a prefix at byte 100 holding
    // 20, the offset is 104 and the next read starts at 124; the block is refused when 124 lies
    // past the file's end, and a negative position is refused too.
    offset = file.Tell();
    if (offset < 0 || offset + length > file.GetSize())
        return false;
    return file.Seek(offset + length, 0);
}
} // namespace

std::optional<std::vector<uint8_t>> SampleBankFile::ReadBankMetadata(const std::string& path, bool verify)
{
    BinaryFileRead file;
    if (!file.Open(path))
        return std::nullopt;
    const int64_t size = file.GetSize();
    // Below 8 bytes the identifier cannot be present, and above the input limit the file is not
    // loaded at all.
    if (size < 8 || size > CodedStreamInput::maxInputSize)
        return std::nullopt;
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    if (!file.Read(buffer.data(), buffer.size()) || !HasIdentifier(buffer.data(), buffer.size()))
        return std::nullopt;
    if (verify && !VerifySampleBankMetadata(buffer.data(), buffer.size()))
        return std::nullopt;
    return buffer;
}

bool SampleBankFile::VerifySampleBankMetadata(const uint8_t* buffer, size_t size)
{
    if (buffer == nullptr || !HasIdentifier(buffer, size))
        return false;
    flatbuffers::Verifier verifier(buffer, size, maxTableDepth, maxTables, true);
    return SampleBankFormat::VerifySampleBankTableBuffer(verifier);
}

bool SampleBankFile::ReadBankFileLayout(const std::string& path, SampleBankFileLayout& layout)
{
    // The caller's layout is cleared first and is filled from the local copy only at the end, so
    // any failure leaves it zeroed rather than half filled.
    layout = SampleBankFileLayout();
    SampleBankFileLayout found;

    CodedStreamInput input;
    ZelmProtocolMessage::FileInfo info;
    if (!input.Open(path, 0) || !FileInfo::ReadHeader(info, input))
        return false;
    if (info.payload_info_size() != 4 && info.payload_info_size() != 5)
        return false;
    if (!FileInfo::CheckPayload(info, 0, "Metadata", 0, 0, 1, 1) ||
        !FileInfo::CheckPayload(info, 1, "Precache", 0, 0, 1, 1) ||
        !FileInfo::CheckPayload(info, 2, "PCM", 0, 0, 1, 2) ||
        !FileInfo::CheckPayload(info, 3, FileInfo::objectInfoType, 0, 0, 1, 2))
        return false;

    BinaryFileRead file;
    // A second handle reads the blocks, starting where the header parsing stopped.
    if (!file.Open(path) || !file.Seek(input.GetPosition(), 0))
        return false;
    if (!ReadBlock(file, found.metadataOffset, found.metadataLength) ||
        !ReadBlock(file, found.precacheOffset, found.precacheLength))
        return false;
    // The loop reads as many PCM blocks as the third payload entry counts items; the ObjectInfo
    // block after them is not walked.
    for (int32_t i = 0; i < info.payload_info(2).num_items(); ++i)
    {
        int64_t offset = 0;
        int64_t length = 0;
        if (!ReadBlock(file, offset, length))
            return false;
        found.pcmOffsets.push_back(offset);
        found.pcmLengths.push_back(length);
    }
    layout = std::move(found);
    return true;
}

std::optional<std::vector<uint8_t>> SampleBankFile::ReadPackagedMetadata(const std::string& path,
                                                                         const SampleBankFileLayout& layout)
{
    BinaryFileRead file;
    // The 8-byte minimum and the end-of-file test come before the buffer is allocated, so a bad
    // layout neither allocates nor reads past the file.
    if (!file.Open(path) || layout.metadataLength < 8 ||
        layout.metadataOffset + layout.metadataLength > file.GetSize() ||
        !file.Seek(layout.metadataOffset, 0))
        return std::nullopt;
    std::vector<uint8_t> buffer(static_cast<size_t>(layout.metadataLength));
    if (!file.Read(buffer.data(), buffer.size()) || !VerifySampleBankMetadata(buffer.data(), buffer.size()))
        return std::nullopt;
    return buffer;
}

const SampleBankFormat::SampleBankTable* SampleBankFile::GetRoot(const std::vector<uint8_t>& buffer)
{
    // No verification happens here, and the returned pointer points into the buffer, so it is
    // valid only while that buffer lives.
    return SampleBankFormat::GetSampleBankTable(buffer.data());
}

} // namespace Corvane
