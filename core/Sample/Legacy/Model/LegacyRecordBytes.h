/*
 * Reads big-endian 16- and 32-bit fields from record bytes and rewrites them in place in host
 * order, after which ReadHost reads them directly.
 */
#pragma once

#include <cstdint>
#include <cstring>

namespace Corvane::LegacyRecordBytes
{

/** Uploaded legacy records are big-endian; the model keeps them in host order. */
inline uint16_t ReadBigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

inline void SwapToHost16(uint8_t* bytes)
{
    const uint16_t value = ReadBigEndian16(bytes);
    // Swap a field once only: a second swap rereads the host-order bytes as big-endian.
    std::memcpy(bytes, &value, sizeof(value));
}

inline void SwapToHost32(uint8_t* bytes)
{
    const uint32_t value = ReadBigEndian32(bytes);
    std::memcpy(bytes, &value, sizeof(value));
}

template <typename T> T ReadHost(const uint8_t* bytes)
{
    T value;
    // memcpy reads the field at any alignment.
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

} // namespace Corvane::LegacyRecordBytes
