/*
 * Computes the mixer's filter coefficients at a fixed 48000 Hz rate: the pre-warp functions turn a
 * frequency into tangent terms, the shelf and peaking functions combine those with a linear gain,
 * and the Fixed variants pass the same values through PackCoefficients into shared-shift 32-bit
 * integers.
 */
#include "SubRate/Components/EQ/EQ.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

float EQ::LowShelfPrewarp(float frequency)
{
    // For 1000 Hz, k is about 0.0655.
    return std::tan(frequency * halfAnglePerHertz);
}

float EQ::HighShelfPrewarp(float frequency)
{
    // 1.5707964 is pi/2 as a float, so k is the cotangent: about 15.3 for 1000 Hz.
    return std::tan(1.5707964f - frequency * halfAnglePerHertz);
}

EQ::PeakingPrewarpPair EQ::PeakingPrewarp(float frequency, float q)
{
    const float w = frequency * anglePerHertz;
    // With Q 1 and 1000 Hz: w is about 0.1309, the bandwidth term about 0.0655 and the cosine
    // about 0.9914.
    const float angle = q > 0.0f ? w * 0.5f / q : maxHalfBandwidthAngle;
    // Written so that a NaN angle takes the limit as well.
    return {std::tan(angle < maxHalfBandwidthAngle ? angle : maxHalfBandwidthAngle), std::cos(w)};
}

float EQ::GainFromTenths(float tenths)
{
    return std::exp(tenths * lnGainPerTenth);
}

//==============================================================================
EQ::ShelfTerms EQ::FirstOrderShelf(float k, float gain)
{
    // At gain 1 both branches give 1, (1 - k)/(1 + k) and (1 - k)/(1 + k), so boost and cut meet
    // without a jump at 0 dB.
    if (gain >= 1.0f)
    {
        const float n = 1.0f / (k + 1.0f);
        return {(k * gain + 1.0f) * n, (1.0f - k * gain) * n, (1.0f - k) * n};
    }
    const float d = 1.0f / (k / gain + 1.0f);
    return {(k + 1.0f) * d, (1.0f - k) * d, (1.0f - k / gain) * d};
}

EqCoefficientBlock::Shelf EQ::LowShelf(float k, float gain)
{
    const ShelfTerms terms = FirstOrderShelf(k, gain);
    // At gain 1 this is b0 = 1, b1 = -a, f1 = a with a = (1 - k)/(1 + k), a flat response.
    return {terms.p0, -terms.p1, terms.p2};
}

EqCoefficientBlock::Shelf EQ::HighShelf(float k, float gain)
{
    const ShelfTerms terms = FirstOrderShelf(k, gain);
    return {terms.p0, terms.p1, -terms.p2};
}

EqCoefficientBlock::Peak EQ::Peaking(const PeakingPrewarpPair& prewarp, float gain)
{
    const float bw = prewarp.bandwidth;
    const float c2 = 2.0f * prewarp.cosine;
    // The cut branch divides bw by the gain where the boost multiplies by it; at gain 1 both
    // branches give identical values.
    if (gain >= 1.0f)
    {
        const float n = 1.0f / (bw + 1.0f);
        return {(bw * gain + 1.0f) * n, -c2 * n, (1.0f - bw * gain) * n, c2 * n, -(1.0f - bw) * n};
    }
    const float d = 1.0f / (bw / gain + 1.0f);
    return {(bw + 1.0f) * d, -c2 * d, (1.0f - bw) * d, c2 * d, -(1.0f - bw / gain) * d};
}

//==============================================================================
EQ::PackedCoefficients EQ::PackCoefficients(const float* values, int32_t count)
{
    PackedCoefficients packed;
    // A rejected pointer or count leaves count 0 and every value 0.
    if (values == nullptr || (count != 3 && count != 5))
        return packed;
    packed.count = count;

    float largest = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
            return packed; // silence rather than an undefined conversion
        largest = std::max(largest, std::fabs(values[i]));
    }

    int exponent = 0;
    // frexp writes largest as m x 2^exponent with 0.5 <= m < 1: for 1.5 the shift is 1 and 1.5
    // packs as 1.5 x 2^30 = 1610612736; for 0.4 the exponent -1 clamps to 0, so values scale by
    // 2^31.
    std::frexp(largest, &exponent);
    const int shift = std::max(exponent, 0);
    packed.shift = static_cast<uint8_t>(shift);
    // |value| < 2^shift, so every scaled value stays inside int32.
    for (int32_t i = 0; i < count; ++i)
        packed.values[static_cast<size_t>(i)] =
            static_cast<int32_t>(std::ldexp(static_cast<double>(values[i]), 31 - shift));
    return packed;
}

EQ::PackedCoefficients EQ::FixedLowShelf(float k, float gain)
{
    const EqCoefficientBlock::Shelf shelf = LowShelf(k, gain);
    const float values[] = {shelf.b0, shelf.b1, shelf.f1};
    return PackCoefficients(values, 3);
}

EQ::PackedCoefficients EQ::FixedHighShelf(float k, float gain)
{
    const EqCoefficientBlock::Shelf shelf = HighShelf(k, gain);
    const float values[] = {shelf.b0, shelf.b1, shelf.f1};
    return PackCoefficients(values, 3);
}

EQ::PackedCoefficients EQ::FixedPeaking(const PeakingPrewarpPair& prewarp, float gain)
{
    const EqCoefficientBlock::Peak peak = Peaking(prewarp, gain);
    const float values[] = {peak.b0, peak.b1, peak.b2, peak.f1, peak.f2};
    return PackCoefficients(values, 5);
}

//==============================================================================
EQ::AllpassPrewarp EQ::AllpassCoefficient(float frequency)
{
    const float w = frequency * anglePerHertz;
    const float cosine = std::cos(w);
    const float sine = std::sin(w);
    return {(sine - 1.0f) / cosine, cosine, sine};
}

EQ::AllpassShelfCoefficients EQ::AllpassShelf(float p, float gain, bool highShelf)
{
    const bool boost = gain > 1.0f;
    // A boost is built as the cut of 1/gain and then inverted, so a is never above 1.
    const float a = boost ? 1.0f / gain : gain;
    const float e = highShelf ? (p + 1.0f) - (p - 1.0f) * a : (p + 1.0f) * a - (p - 1.0f);
    const float h = e * 0.5f;
    const float q = highShelf ? ((p - 1.0f) * a + (p + 1.0f)) / e : ((p + 1.0f) * a + (p - 1.0f)) / e;
    // At gain 1, e is 2, h is 1 and q equals p in either shelf, so {1, p, -p} passes the signal
    // unchanged.
    if (!boost)
        return {h, h * q, -p};
    // Inverting (h + h q z^-1)/(1 + p z^-1) gives (1/h)(1 + p z^-1)/(1 + q z^-1), the terms
    // returned here.
    return {1.0f / h, p / h, -q};
}

EQ::PackedCoefficients EQ::FixedAllpassShelf(float p, float gain, bool highShelf)
{
    const AllpassShelfCoefficients shelf = AllpassShelf(p, gain, highShelf);
    const float values[] = {shelf.g0, shelf.g1, shelf.f1};
    return PackCoefficients(values, 3);
}

} // namespace Corvane
