#pragma once

#include <cstdint>

namespace Corvane
{

/** Factory and uploaded legacy PCM is stored with every 16-bit little-endian word XOR-ed with this
    mask; every writer and reader of such PCM uses the same value.
*/
constexpr uint16_t pcmScrambleMask = 0x5AC3;

} // namespace Corvane
