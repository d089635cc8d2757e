#pragma once

#include <cstdint>

/** Reads and writes 32-bit numbers in the little-endian order of the stored binary formats (sample-bank
    and PCM file lengths, sample ids, MD5), whatever the host's order.
*/
namespace Corvane::LittleEndian
{

inline uint32_t Read32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void Write32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace Corvane::LittleEndian
