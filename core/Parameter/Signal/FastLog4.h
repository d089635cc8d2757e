#pragma once

// Four-lane logarithms for four-voice code: a rational approximation of ln on the mantissa plus the
// exponent, in place of four library calls.

#include "Parameter/Signal/ModulationSourceData.h"

#include <cstdint>
#include <cstring>

namespace Corvane
{

namespace FastLogDetail
{

/** ln of the mantissa (1 <= m < 2) and the unbiased exponent of one lane. Inputs at or below the
    smallest normal float, zero and negatives among them, count as 2^-126.
*/
inline void Split(float x, float& lnMantissa, float& exponent)
{
    constexpr float smallestNormal = 1.17549435e-38f;
    if (!(x > smallestNormal))
        x = smallestNormal;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    exponent = static_cast<float>(static_cast<int32_t>((bits >> 23) & 0xFFu) - 127);
    bits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &bits, sizeof(m));

    // s = (m - 1) / (m + 1) doubled, so that ln m = s + s^3 P(s^2) / Q(s^2). The divisions are exact:
    // the figures need not agree bit for bit with a reciprocal estimate.
    const float s = (2.0f * m - 2.0f) / (m + 1.0f);
    const float z = s * s;
    const float p = (-0.7895803f * z + 16.386665f) * z - 64.141f;
    const float q = (-35.67228f * z + 312.09378f) * z - 769.69196f;
    lnMantissa = s + s * z * p / q;
}

} // namespace FastLogDetail

/** log2 of each lane. */
inline FloatLanes FastLog4(const FloatLanes& x)
{
    FloatLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
    {
        float r, e;
        FastLogDetail::Split(x[lane], r, e);
        result[lane] = r * 1.442695f + e;
    }
    return result;
}

/** ln of each lane. */
inline FloatLanes FastLn4(const FloatLanes& x)
{
    FloatLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
    {
        float r, e;
        FastLogDetail::Split(x[lane], r, e);
        result[lane] = r + e * 0.6931472f;
    }
    return result;
}

} // namespace Corvane
