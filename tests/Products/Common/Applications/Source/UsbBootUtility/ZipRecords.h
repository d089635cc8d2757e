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

inline void PutLittleEndian(juce::MemoryBlock& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (std::size_t)i] = (char)((value >> (8 * i)) & 0xff);
}

/** An archive's bytes with one entry's central-directory size changed: a zip entry that claims more
    than it holds. */
inline juce::MemoryBlock WithDeclaredSize(juce::MemoryBlock archive, int entryIndex, std::uint32_t size)
{
    PutLittleEndian(archive, FindSignature(archive, centralHeaderSignature, entryIndex) + 24, size);
    return archive;
}

} // namespace Corvane::Common::Testing
