#pragma once

#include "Engine/Mixer/MixerChannelRecord.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The coefficient formulas of the mixer's equalisers, for a sample rate of 48000 Hz.

    Shelves are first order and the peaking band second order, all from the bilinear transform with
    the usual pre-warp. Gains are linear amplitudes: a cut (A < 1) uses the mirrored form of the
    boost, so that a cut is the exact inverse of the boost of the same size. Feedback terms carry the
    sign with which the mixer adds them (y[n] = b0 x[n] + b1 x[n-1] + f1 y[n-1] ...).

    Besides the float forms that the mixer applies, the fixed-point and allpass-form variants are
    kept for DSP code that wants them.
*/
struct EQ
{
    /** The pre-warp of the peaking band: the bandwidth term and cos w. */
    struct PeakingPrewarpPair
    {
        float bandwidth = 0.0f;
        float cosine = 1.0f;
    };

    /** The three terms that both shelves are built from. */
    struct ShelfTerms
    {
        float p0 = 1.0f;
        float p1 = 0.0f;
        float p2 = 0.0f;
    };

    /** Three or five coefficients as 32-bit fractions, all scaled by 2^(31 - shift). */
    struct PackedCoefficients
    {
        uint8_t shift = 0;
        int32_t count = 0;
        std::array<int32_t, 5> values{};
    };

    /** The allpass coefficient of a corner frequency, with the cosine and sine it came from. */
    struct AllpassPrewarp
    {
        float coefficient = 0.0f;
        float cosine = 1.0f;
        float sine = 0.0f;
    };

    /** An allpass-form shelf: the gains of the direct and delayed input, and the feedback term. */
    struct AllpassShelfCoefficients
    {
        float g0 = 1.0f;
        float g1 = 0.0f;
        float f1 = 0.0f;
    };

    //==============================================================================
    /** tan(pi f / fs). */
    static float LowShelfPrewarp(float frequency);

    /** tan(pi/2 - pi f / fs): the low shelf's pre-warp of the mirrored frequency. */
    static float HighShelfPrewarp(float frequency);

    /** The bandwidth term tan(w / 2Q), kept below tan(1.4922565) so that it stays finite (a Q that
        is not above 0 takes that limit too), and cos w, with w = 2 pi f / fs.
    */
    static PeakingPrewarpPair PeakingPrewarp(float frequency, float q);

    /** The linear gain of a level in tenths of a decibel: 10^(tenths / 200). */
    static float GainFromTenths(float tenths);

    //==============================================================================
    static ShelfTerms FirstOrderShelf(float k, float gain);
    static EqCoefficientBlock::Shelf LowShelf(float k, float gain);
    static EqCoefficientBlock::Shelf HighShelf(float k, float gain);
    static EqCoefficientBlock::Peak Peaking(const PeakingPrewarpPair& prewarp, float gain);

    //==============================================================================
    /** Packs the values (three or five; any other count packs nothing) with the shift of the largest
        magnitude's binary exponent, never below 0. Values that are not finite pack as silence.
    */
    static PackedCoefficients PackCoefficients(const float* values, int32_t count);
    static PackedCoefficients FixedLowShelf(float k, float gain);
    static PackedCoefficients FixedHighShelf(float k, float gain);
    static PackedCoefficients FixedPeaking(const PeakingPrewarpPair& prewarp, float gain);

    //==============================================================================
    /** p = (sin w - 1) / cos w, w = 2 pi f / fs. */
    static AllpassPrewarp AllpassCoefficient(float frequency);

    /** The shelf in allpass form; a boost is the inverse of the matching cut. */
    static AllpassShelfCoefficients AllpassShelf(float p, float gain, bool highShelf);
    static PackedCoefficients FixedAllpassShelf(float p, float gain, bool highShelf);

    //==============================================================================
    /** pi / 48000 and 2 pi / 48000, as the mixer's formulas have them. */
    static constexpr float halfAnglePerHertz = 6.544985e-5f;
    static constexpr float anglePerHertz = 0.0001308997f;

    /** The largest half bandwidth angle; tan of it is about 12.7. */
    static constexpr float maxHalfBandwidthAngle = 1.4922565f;

    /** ln(10) / 200: tenths of a decibel to the exponent of a linear gain. */
    static constexpr float lnGainPerTenth = 0.011512927f;
};

} // namespace Corvane
