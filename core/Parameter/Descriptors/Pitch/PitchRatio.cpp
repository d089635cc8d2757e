/*
 * Builds the two tables. The ratio table has base 2^24, so 0 semitones gives 1.0 in 8.24. The
 * increment table has base 440/48000 × 2^32.
 */
#include "Parameter/Descriptors/Pitch/PitchRatio.h"

#include <cmath>

namespace Corvane
{

PitchScaleTable::PitchScaleTable(double base)
{
    // base x 2^(s/12) for each whole semitone s, rounded down.
    for (size_t i = 0; i < semitones.size(); ++i)
        semitones[i] = static_cast<int64_t>(std::floor(
            base * std::exp2(static_cast<double>(static_cast<int32_t>(i) + lowestSemitone) / 12.0)));
    // Entry k covers k/256 of a semitone, since 2^(k/3072) = 2^((k/256)/12). k runs to 256, so
    // Scale can read k + 1.
    for (size_t k = 0; k < fraction.size(); ++k)
        fraction[k] =
            static_cast<uint16_t>(std::floor((std::exp2(static_cast<double>(k) / 3072.0) - 1.0) * 1048576.0));
}

const PitchScaleTable& PitchOffsetRatios()
{
    static const PitchScaleTable ratios(16777216.0);
    return ratios;
}

uint32_t PitchToPhaseIncrement(int32_t pitch)
{
    // 440 / 48000 x 2^32 for A itself.
    static const PitchScaleTable increments(440.0 / 48000.0 * 4294967296.0);
    // Capped at the signed 32-bit maximum, which is half a cycle per sample.
    return static_cast<uint32_t>(std::min<int64_t>(increments.Scale(pitch), 2147483647));
}

} // namespace Corvane
