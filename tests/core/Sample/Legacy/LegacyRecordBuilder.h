#pragma once

// Big-endian legacy upload records, built field by field so that each case states only what it tests.

#include <array>
#include <cstdint>
#include <string>

namespace LegacyTesting
{

template <size_t Size> struct Record
{
    std::array<uint8_t, Size> bytes{};

    Record& U8(size_t offset, int value)
    {
        bytes[offset] = static_cast<uint8_t>(value);
        return *this;
    }
    Record& U16(size_t offset, uint32_t value)
    {
        bytes[offset] = static_cast<uint8_t>(value >> 8);
        bytes[offset + 1] = static_cast<uint8_t>(value);
        return *this;
    }
    Record& U32(size_t offset, uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        return *this;
    }
    Record& Text(size_t offset, const std::string& text)
    {
        for (size_t i = 0; i < text.size(); ++i)
            bytes[offset + i] = static_cast<uint8_t>(text[i]);
        return *this;
    }
    const uint8_t* data() const { return bytes.data(); }
    std::string ToString() const { return {reinterpret_cast<const char*>(bytes.data()), Size}; }
};

/** A plain 16-bit mono sample of the given length, rate 48000, no link. */
inline Record<86> SampleRecord(uint32_t length)
{
    Record<86> record;
    record.U32(0, 48000).U8(6, 1).U8(7, 2).U32(20, length).U16(84, 0xFFFF);
    return record;
}

/** A key zone over a sample with a top key; everything else neutral (bipolar centre 64). */
inline Record<22> KeyZoneRecord(uint16_t sampleIndex, int topKey)
{
    Record<22> record;
    record.U16(0, sampleIndex).U8(3, topKey).U8(4, 60).U8(9, 64);
    return record;
}

/** Names are padded with blanks, as the uploading program does. */
inline Record<28> MultiSampleRecord(uint16_t firstZone, int zoneCount, const std::string& name)
{
    Record<28> record;
    record.U16(0, firstZone).U8(2, zoneCount).Text(4, std::string(24, ' ')).Text(4, name);
    return record;
}

inline Record<28> DrumRecord(uint16_t sampleIndex, int attribute, const std::string& name)
{
    Record<28> record;
    record.U16(0, sampleIndex).U8(3, attribute).Text(4, std::string(24, ' ')).Text(4, name);
    return record;
}

} // namespace LegacyTesting
