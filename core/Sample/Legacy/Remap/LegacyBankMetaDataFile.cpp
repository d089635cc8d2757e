/*
 * Reads a little-endian metadata file one section at a time. The constructor opens the file at its
 * end to learn its size. ReadHeader then checks the magic and version and loads the eleven section
 * counts. After that, each Read call consumes the next section from the stream's current position,
 * so the calls must come in the file's order and each only after ReadHeader succeeded. Every
 * section's byte size is checked against what remains before anything is allocated, and pair
 * members are checked against the counts of their records.
 */
#include "Sample/Legacy/Remap/LegacyBankMetaDataFile.h"

#include <cstring>

namespace Corvane
{

namespace
{
constexpr char magic[] = "NUVIAMTD";
constexpr uint16_t minimumVersion = 3;
constexpr size_t bankNameSize = 24;

// Builds the value from the highest byte down, so {0x34, 0x12} with size 2 gives 0x1234.
uint32_t ReadLittleEndian(const uint8_t* bytes, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

LegacyBankMetaDataFile::LegacyBankMetaDataFile(const std::string& path)
    : stream(path, std::ios::binary | std::ios::ate)
{
    if (stream.is_open())
    {
        // The position after opening with ate is the end, so tellg gives the size; seekg(0) then
        // rewinds for the header.
        fileSize = static_cast<int64_t>(stream.tellg());
        stream.seekg(0);
    }
}

bool LegacyBankMetaDataFile::ReadHeader(std::string& problem)
{
    uint8_t header[10];
    // Only the first 8 bytes are compared against the magic; the 16-bit version after them must be
    // at least 3.
    if (!stream.read(reinterpret_cast<char*>(header), sizeof(header)) || std::memcmp(header, magic, 8) != 0 ||
        ReadLittleEndian(header + 8, 2) < minimumVersion)
    {
        problem = "Bad metadata file";
        return false;
    }
    // Eleven counts of 4 bytes each.
    uint8_t countBytes[44];
    if (!stream.read(reinterpret_cast<char*>(countBytes), sizeof(countBytes)))
    {
        problem = "Read array sizes failed";
        return false;
    }
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = ReadLittleEndian(countBytes + 4 * i, 4);
    return true;
}

bool LegacyBankMetaDataFile::ReadSection(std::vector<uint8_t>& bytes, uint32_t count, int recordSize)
{
    // A count the rest of the file cannot hold is refused before anything is allocated for it.
    const int64_t size = static_cast<int64_t>(count) * recordSize;
    // A stream that has failed, or never opened, gives -1 here and the section is refused.
    const int64_t position = stream ? static_cast<int64_t>(stream.tellg()) : -1;
    // Size is 64-bit, so a count of 0xFFFFFFFF times 62 cannot overflow. Subtracting from fileSize
    // keeps the comparison from adding to position.
    if (position < 0 || size > fileSize - position)
        return false;
    bytes.resize(static_cast<size_t>(size));
    // A zero count gives an empty vector and true without reading.
    return size == 0 || static_cast<bool>(stream.read(reinterpret_cast<char*>(bytes.data()), size));
}

bool LegacyBankMetaDataFile::ReadPairSection(std::vector<Pair>& pairs, uint32_t count, uint32_t memberCount)
{
    std::vector<uint8_t> bytes;
    if (!ReadSection(bytes, count, 4))
        return false;
    pairs.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each pair is 4 bytes: left at 4i, right at 4i+2. With 10 member records, a member of 10
        // or more fails the section.
        pairs[i].left = static_cast<uint16_t>(ReadLittleEndian(&bytes[4 * i], 2));
        pairs[i].right = static_cast<uint16_t>(ReadLittleEndian(&bytes[4 * i + 2], 2));
        if (pairs[i].left >= memberCount || pairs[i].right >= memberCount)
            return false;
    }
    return true;
}

bool LegacyBankMetaDataFile::ReadPairs()
{
    // The && stops before the drum pairs when the multisample pairs fail.
    return ReadPairSection(multiSamplePairs, counts[multiSamplePairSection], counts[multiSampleSection]) &&
           ReadPairSection(drumSamplePairs, counts[drumSamplePairSection], counts[drumSampleSection]);
}

bool LegacyBankMetaDataFile::ReadMultiSampleRecords()
{
    return ReadSection(multiSampleRecords, counts[multiSampleSection], multiSampleRecordSize);
}

bool LegacyBankMetaDataFile::ReadKeyZoneRecords()
{
    return ReadSection(keyZoneRecords, counts[keyZoneSection], keyZoneRecordSize);
}

bool LegacyBankMetaDataFile::ReadSampleRecords()
{
    return ReadSection(sampleRecords, counts[sampleSection], sampleRecordSize);
}

bool LegacyBankMetaDataFile::ReadDrumSampleRecords()
{
    return ReadSection(drumSampleRecords, counts[drumSampleSection], drumSampleRecordSize);
}

std::string LegacyBankMetaDataFile::GetMultiSampleName(uint32_t index) const
{
    // The name is the record's first 24 bytes, taken raw with any padding. Index 2 gives offset 56
    // and needs at least 80 bytes; out of range gives an empty string.
    const size_t offset = static_cast<size_t>(index) * multiSampleRecordSize;
    if (offset + bankNameSize > multiSampleRecords.size())
        return {};
    return {reinterpret_cast<const char*>(&multiSampleRecords[offset]), bankNameSize};
}

std::string LegacyBankMetaDataFile::GetDrumSampleName(uint32_t index) const
{
    const size_t offset = static_cast<size_t>(index) * drumSampleRecordSize;
    if (offset + bankNameSize > drumSampleRecords.size())
        return {};
    return {reinterpret_cast<const char*>(&drumSampleRecords[offset]), bankNameSize};
}

} // namespace Corvane
