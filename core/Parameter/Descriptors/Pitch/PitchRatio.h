#pragma once

#include <cstdint>

namespace Corvane
{

/** The playback ratio of a pitch offset: offset in semitones as signed 16.16 fixed point (clamped
    to -128..+69 semitones), ratio as unsigned 8.24 fixed point (2^24 is 1.0).
*/
uint32_t PitchOffsetToRatio(int32_t offset);

/** The phase increment per sample at 48 kHz (2^32 is one cycle per sample) of a pitch in semitones
    relative to A at 440 Hz, as signed 16.16; at most 2147483647.
*/
uint32_t PitchToPhaseIncrement(int32_t pitch);

} // namespace Corvane
