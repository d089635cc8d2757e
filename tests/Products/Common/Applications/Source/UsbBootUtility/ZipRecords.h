// Changes to a zip archive's own records, for tests of archives that lie about their entries.

#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>

namespace Corvane::Common::Testing
{

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;

/** The offset of the n-th (from 0) occurrence of a 4-byte zip signature. */
inline std::size_t FindSignature(const juce::MemoryBlock& bytes, std::uint32_t signature, int n)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes.getData());
    for (std::size_t offset = 0; offset + 4 <= bytes.getSize(); ++offset)
        if (juce::ByteOrder::littleEndianInt(data + offset) == signature && n-- == 0)
            return offset;
    ADD_FAILURE() << "no such zip record";
    return 0;
}

inline void PutLittleEndian(juce::MemoryBlock& bytes, std::size_t offset, std::uint32_t value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + (std::size_t)i] = (char)((value >> (8 * i)) & 0xff);
}

constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::size_t endRecordSize = 22;

/** The offset of the end record of an archive without a comment, as the toolkit's zip writer makes it. */
inline std::size_t EndRecordOf(const juce::MemoryBlock& archive)
{
    return archive.getSize() - endRecordSize;
}

/** The offset of an entry's central-directory header, found through the archive's end record (no
    comment), so that the records of an archive stored inside are not taken for the archive's own. */
inline std::size_t CentralHeaderOf(const juce::MemoryBlock& archive, int entryIndex)
{
    const auto* data = static_cast<const std::uint8_t*>(archive.getData());
    std::size_t offset = juce::ByteOrder::littleEndianInt(data + EndRecordOf(archive) + 16);
    for (; entryIndex > 0; --entryIndex)
        offset += 46u + juce::ByteOrder::littleEndianShort(data + offset + 28) +
                  juce::ByteOrder::littleEndianShort(data + offset + 30) +
                  juce::ByteOrder::littleEndianShort(data + offset + 32);
    return offset;
}

/** An archive's bytes with one entry's central-directory size changed: a zip entry that claims more
    than it holds. */
inline juce::MemoryBlock WithDeclaredSize(juce::MemoryBlock archive, int entryIndex, std::uint32_t size)
{
    PutLittleEndian(archive, FindSignature(archive, centralHeaderSignature, entryIndex) + 24, size);
    return archive;
}

} // namespace Corvane::Common::Testing
