#pragma once

#include <cstdint>

namespace Corvane
{

/** The spread curve of voice j in a unison stack of n voices: ten points from the start to the end
    of the spread position, in 1/16384 (within -8192 to 8192), or null when j is not a voice of the
    stack or n is outside 2 to 16. The outer voices keep their side; the inner ones start evenly
    spaced between them and move toward the upper side as the spread position grows.
*/
const int16_t* GetUnisonCurve(int32_t voiceIndex, int32_t voiceCount);

/** The points of a unison curve and what one point unit is worth. */
constexpr int32_t unisonCurvePoints = 10;
constexpr float unisonCurveUnit = 1.0f / 16384.0f;

/** A unison curve read at a spread position (0 to 1, clamped), in 1/16384. */
float ReadUnisonCurve(const int16_t* curve, float position);

/** The constant random value (-1 to 1) that pitch variation gives a voice of a variation key. */
float GetRandomPitchTableValue(uint8_t variationKey);

} // namespace Corvane
