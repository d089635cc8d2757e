#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace Corvane
{

/** base x 2^(x/12) for x in semitones as signed 16.16 fixed point, clamped to -128..+69 semitones:
    a table per whole semitone, and the fraction of a semitone in 256 steps interpolated.
*/
class PitchScaleTable
{
public:
    explicit PitchScaleTable(double base);

    int64_t Scale(int32_t x) const
    {
        x = std::clamp(x, lowestSemitone * 65536, highestSemitone * 65536);
        const int32_t f = x & 0xFFFF;
        const int64_t base = semitones[static_cast<size_t>((x >> 16) - lowestSemitone)];
        const size_t k = static_cast<size_t>(f >> 8);
        const int32_t low = fraction[k];
        const int32_t high = fraction[k + 1];
        const int64_t m = (low + (((high - low) * (f & 0xFF)) >> 8)) & 0xFFFF;
        return base + ((base * m) >> 20);
    }

private:
    static constexpr int32_t lowestSemitone = -128;
    static constexpr int32_t highestSemitone = 69;

    std::array<int64_t, highestSemitone - lowestSemitone + 1> semitones{};
    // (2^(k/3072) - 1) x 2^20, rounded down.
    std::array<uint16_t, 257> fraction{};
};

/** The table of playback ratios as unsigned 8.24 fixed point (2^24 is 1.0): a lane that plays many
    pitches a block keeps it in hand instead of asking PitchOffsetToRatio each time.
*/
const PitchScaleTable& PitchOffsetRatios();

/** The playback ratio of a pitch offset: offset in semitones as signed 16.16 fixed point (clamped
    to -128..+69 semitones), ratio as unsigned 8.24 fixed point (2^24 is 1.0).
*/
inline uint32_t PitchOffsetToRatio(int32_t offset)
{
    return static_cast<uint32_t>(PitchOffsetRatios().Scale(offset));
}

/** The phase increment per sample at 48 kHz (2^32 is one cycle per sample) of a pitch in semitones
    relative to A at 440 Hz, as signed 16.16; at most 2147483647.
*/
uint32_t PitchToPhaseIncrement(int32_t pitch);

} // namespace Corvane
