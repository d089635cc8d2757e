/*
 * Checks the EQ coefficient math against hand-worked numbers and against the sections' frequency
 * responses. Prewarp helpers turn a corner frequency into the value the section formulas take, and
 * GainFromTenths turns tenths of a decibel into linear gain. The shelf and peaking formulas
 * combine the two into EqCoefficientBlock sections. PackCoefficients and the Fixed* wrappers turn
 * those float sections into 32-bit integers that share one shift. The allpass shelf builds a
 * second shelf form whose boost is the inverse of its cut. Each stage is tested on its own and
 * through the stage that consumes it.
 */
#include "SubRate/Components/EQ/EQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

using namespace Corvane;

namespace
{

constexpr double pi = 3.14159265358979323846;

/** |H(e^jw)| of a section as the mixer runs it: feedback terms are added. */
double Magnitude(const EqCoefficientBlock::Shelf& shelf, double w)
{
    // z stands for e^-jw, one sample of delay, so b1*z is the previous input's term; f1*z is
    // subtracted because the mixer adds f1 times the previous output, so with b0 = 1 and b1 = -f1
    // numerator and denominator match and the magnitude is 1 at every w.
    const std::complex<double> z = std::polar(1.0, -w);
    const double b0 = shelf.b0, b1 = shelf.b1, f1 = shelf.f1;
    return std::abs((b0 + b1 * z) / (1.0 - f1 * z));
}

// The two-pole form of the same rule: both feedback terms are added by the mixer, so both enter
// the denominator with minus signs.
double Magnitude(const EqCoefficientBlock::Peak& peak, double w)
{
    const std::complex<double> z = std::polar(1.0, -w);
    const double b0 = peak.b0, b1 = peak.b1, b2 = peak.b2, f1 = peak.f1, f2 = peak.f2;
    return std::abs((b0 + b1 * z + b2 * z * z) / (1.0 - f1 * z - f2 * z * z));
}

// Maps hertz to radians per sample at 48000 samples per second: 3200 Hz gives 2*pi*3200/48000,
// about 0.419.
double Angle(double hertz)
{
    return 2.0 * pi * hertz / 48000.0;
}

} // namespace

// The expected values are tangents at the 48000 Hz rate: tan(pi*80/48000) is about 0.0052360 for
// the low shelf, while the high shelf's 1.3032 is the reciprocal of tan(pi*10000/48000), about
// 0.7673; at Q 1 the peaking bandwidth is tan(pi*3200/48000) and its cosine is
// cos(2*pi*3200/48000).
TEST(EQ, PrewarpsAtTheMixersCorners)
{
    EXPECT_NEAR(EQ::LowShelfPrewarp(80.0f), 0.0052360358, 1e-8);
    EXPECT_NEAR(EQ::HighShelfPrewarp(10000.0f), 1.3032255, 1e-5);
    const EQ::PeakingPrewarpPair mid = EQ::PeakingPrewarp(3200.0f, 1.0f);
    EXPECT_NEAR(mid.bandwidth, 0.21255657, 1e-6);
    EXPECT_NEAR(mid.cosine, 0.91354545, 1e-6);
}

// 60 tenths is 6 dB, so 10^(6/20) is about 1.99526; -60 gives the reciprocal 0.501187, and 180
// tenths, 18 dB, gives about 7.943.
TEST(EQ, GainFromTenthsIsTenToTheDecibelsOverTwenty)
{
    EXPECT_NEAR(EQ::GainFromTenths(60.0f), 1.99526, 1e-5);
    EXPECT_NEAR(EQ::GainFromTenths(-60.0f), 0.501187, 1e-6);
    EXPECT_FLOAT_EQ(EQ::GainFromTenths(0.0f), 1.0f);
    EXPECT_NEAR(EQ::GainFromTenths(180.0f), 7.943282, 1e-5);
}

// Pins every coefficient of all three sections at +6 and -6 dB with the mixer's corners to within
// 2e-6, so a change to any formula or to its float rounding shows up here.
TEST(EQ, CoefficientsOfPlusAndMinusSixDecibels)
{
    const float k = EQ::LowShelfPrewarp(80.0f);
    const float kHigh = EQ::HighShelfPrewarp(10000.0f);
    const EQ::PeakingPrewarpPair mid = EQ::PeakingPrewarp(3200.0f, 1.0f);
    struct Case
    {
        float tenths;
        EqCoefficientBlock::Shelf low;
        EqCoefficientBlock::Shelf high;
        EqCoefficientBlock::Peak peak;
    };
    // Worked out from the formulas in double precision.
    const Case cases[] = {
        {60.0f,
         {1.0051841f, -0.9843984f, 0.9895825f},
         {1.5631457f, -0.6947982f, 0.1316525f},
         {1.1744657f, -1.5068088f, 0.4749418f, 1.5068088f, -0.6494076f}},
        {-60.0f,
         {0.9948427f, -0.9844789f, 0.9793215f},
         {0.6397356f, -0.0842228f, 0.4444872f},
         {0.8514510f, -1.2829738f, 0.5529387f, 1.2829738f, -0.4043897f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tenths);
        // All three sections are built from the same linear gain, so the trace's tenths name the
        // case that failed.
        const float gain = EQ::GainFromTenths(c.tenths);
        const EqCoefficientBlock::Shelf low = EQ::LowShelf(k, gain);
        EXPECT_NEAR(low.b0, c.low.b0, 2e-6);
        EXPECT_NEAR(low.b1, c.low.b1, 2e-6);
        EXPECT_NEAR(low.f1, c.low.f1, 2e-6);
        const EqCoefficientBlock::Shelf high = EQ::HighShelf(kHigh, gain);
        EXPECT_NEAR(high.b0, c.high.b0, 2e-6);
        EXPECT_NEAR(high.b1, c.high.b1, 2e-6);
        EXPECT_NEAR(high.f1, c.high.f1, 2e-6);
        const EqCoefficientBlock::Peak peak = EQ::Peaking(mid, gain);
        EXPECT_NEAR(peak.b0, c.peak.b0, 2e-6);
        EXPECT_NEAR(peak.b1, c.peak.b1, 2e-6);
        EXPECT_NEAR(peak.b2, c.peak.b2, 2e-6);
        EXPECT_NEAR(peak.f1, c.peak.f1, 2e-6);
        EXPECT_NEAR(peak.f2, c.peak.f2, 2e-6);
    }
}

// What the formulas are for: each band reaches its gain where it acts and leaves the other end flat,
// boosts and cuts alike.
TEST(EQ, SectionsReachTheirGainAndLeaveTheFarEndFlat)
{
    // The sweep runs from -18 to +18 dB, takes in the half-decibel steps and 0 dB, and keeps the
    // gain as a double so each magnitude is compared in double precision with a tolerance relative
    // to the gain.
    const float kLow = EQ::LowShelfPrewarp(80.0f);
    const float kHigh = EQ::HighShelfPrewarp(10000.0f);
    const EQ::PeakingPrewarpPair mid = EQ::PeakingPrewarp(3200.0f, 1.0f);
    for (const float tenths : {-180.0f, -60.0f, -5.0f, 0.0f, 5.0f, 60.0f, 180.0f})
    {
        SCOPED_TRACE(tenths);
        const double gain = EQ::GainFromTenths(tenths);
        const EqCoefficientBlock::Shelf low = EQ::LowShelf(kLow, static_cast<float>(gain));
        // A low shelf acts at DC (w = 0) and must be flat at Nyquist (w = pi); the high shelf
        // checks the mirror case.
        EXPECT_NEAR(Magnitude(low, 0.0), gain, gain * 1e-4);
        EXPECT_NEAR(Magnitude(low, pi), 1.0, 1e-4);
        const EqCoefficientBlock::Shelf high = EQ::HighShelf(kHigh, static_cast<float>(gain));
        EXPECT_NEAR(Magnitude(high, 0.0), 1.0, 1e-4);
        EXPECT_NEAR(Magnitude(high, pi), gain, gain * 1e-4);
        const EqCoefficientBlock::Peak peak = EQ::Peaking(mid, static_cast<float>(gain));
        // The peak must reach its gain at its centre, 3200 Hz, and be flat at both ends.
        EXPECT_NEAR(Magnitude(peak, Angle(3200.0)), gain, gain * 1e-4);
        EXPECT_NEAR(Magnitude(peak, 0.0), 1.0, 1e-4);
        EXPECT_NEAR(Magnitude(peak, pi), 1.0, 1e-4);
    }
}

// A gain of exactly 1 must give b0 of 1 and feed-forward terms equal to the negated feedback
// terms, which by the Magnitude rule above passes the signal unchanged.
TEST(EQ, UnitGainIsFlatInEverySection)
{
    const EqCoefficientBlock::Shelf low = EQ::LowShelf(EQ::LowShelfPrewarp(80.0f), 1.0f);
    EXPECT_FLOAT_EQ(low.b0, 1.0f);
    EXPECT_FLOAT_EQ(low.b1, -low.f1);
    const EqCoefficientBlock::Shelf high = EQ::HighShelf(EQ::HighShelfPrewarp(10000.0f), 1.0f);
    EXPECT_FLOAT_EQ(high.b0, 1.0f);
    EXPECT_FLOAT_EQ(high.b1, -high.f1);
    const EqCoefficientBlock::Peak peak = EQ::Peaking(EQ::PeakingPrewarp(3200.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(peak.b0, 1.0f);
    EXPECT_FLOAT_EQ(peak.b1, -peak.f1);
    EXPECT_FLOAT_EQ(peak.b2, -peak.f2);
}

// A frequency at or past the limit, a Q of zero, a negative Q, a tiny Q, or a NaN in either input
// must land on tan(maxHalfBandwidthAngle) instead of a tangent near its pole or a NaN.
TEST(EQ, PeakingBandwidthStaysFiniteForAnyFrequencyAndQ)
{
    const float limit = std::tan(EQ::maxHalfBandwidthAngle);
    struct Case
    {
        float frequency;
        float q;
    };
    const Case clamped[] = {{23000.0f, 1.0f},
                            {100000.0f, 1.0f},
                            {1000.0f, 0.0f},
                            {1000.0f, -2.0f},
                            {1000.0f, std::numeric_limits<float>::quiet_NaN()},
                            {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                            {1000.0f, 0.001f}};
    for (const Case& c : clamped)
    {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, Q " << c.q);
        EXPECT_FLOAT_EQ(EQ::PeakingPrewarp(c.frequency, c.q).bandwidth, limit);
    }
    // Just below the clamp the bandwidth still follows the frequency.
    EXPECT_LT(EQ::PeakingPrewarp(22000.0f, 1.0f).bandwidth, limit);
    // At Q 1 the bandwidth is tan(pi*f/48000), the same form the prewarp test checks at 3200 Hz.
    EXPECT_NEAR(EQ::PeakingPrewarp(22000.0f, 1.0f).bandwidth, std::tan(22000.0 * pi / 48000.0), 1e-3);
}

// Packed values decode as value * 2^(shift - 31); the largest magnitude, 1.5, needs one bit of
// headroom, so shift is 1 and 1.5 packs as 1.5 * 2^30 = 1610612736, with -0.25 and 0.75 giving
// -2^28 and 0.75 * 2^30.
TEST(EQ, PackingScalesByTheLargestMagnitudesExponent)
{
    const float big[] = {1.5f, -0.25f, 0.75f};
    const EQ::PackedCoefficients packed = EQ::PackCoefficients(big, 3);
    EXPECT_EQ(packed.count, 3);
    EXPECT_EQ(packed.shift, 1);
    EXPECT_EQ(packed.values[0], 1610612736);
    EXPECT_EQ(packed.values[1], -268435456);
    EXPECT_EQ(packed.values[2], 805306368);

    // Below one half the shift stays 0: full 31-bit fractions.
    const float small[] = {0.25f, -0.125f, 0.0f, 0.0f, 0.1f};
    // With shift 0 each value is scaled by 2^31: 0.25 gives 536870912 and -0.125 gives -268435456.
    const EQ::PackedCoefficients fine = EQ::PackCoefficients(small, 5);
    EXPECT_EQ(fine.shift, 0);
    EXPECT_EQ(fine.values[0], 536870912);
    EXPECT_EQ(fine.values[1], -268435456);
    EXPECT_EQ(fine.values[4], static_cast<int32_t>(0.1f * 2147483648.0));

    // The largest magnitude just below a power of two still fits.
    const float edge[] = {-1.9999999f, 1.0f, 0.0f};
    // -1.9999999 still takes shift 1 and packs as a negative number without wrapping, while 1.0
    // becomes exactly 2^30.
    const EQ::PackedCoefficients tight = EQ::PackCoefficients(edge, 3);
    EXPECT_EQ(tight.shift, 1);
    EXPECT_LT(tight.values[0], 0);
    EXPECT_EQ(tight.values[1], 1073741824);

    const float zeros[] = {0.0f, 0.0f, 0.0f};
    // All zeros have no largest magnitude to follow and keep shift 0.
    EXPECT_EQ(EQ::PackCoefficients(zeros, 3).shift, 0);
}

// A NaN or an infinity anywhere gives shift 0 and all five value slots zero; a count of 4 and a
// null pointer give count 0.
TEST(EQ, PackingRefusesWhatItCannotRepresent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float withNan[] = {1.0f, nan, 0.5f};
    const float withInf[] = {1.0f, 0.5f, -inf};
    for (const float* values : {withNan, withInf})
    {
        const EQ::PackedCoefficients packed = EQ::PackCoefficients(values, 3);
        EXPECT_EQ(packed.shift, 0);
        EXPECT_EQ(packed.values, (std::array<int32_t, 5>{}));
    }
    const float four[] = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(EQ::PackCoefficients(four, 4).count, 0);
    EXPECT_EQ(EQ::PackCoefficients(nullptr, 3).count, 0);
}

TEST(EQ, FixedFormsPackTheFloatCoefficients)
{
    // The fixed forms must equal the float formulas packed: decoding with ldexp(value, shift - 31)
    // gives b0 and f1 back to within 1e-8.
    const float k = EQ::LowShelfPrewarp(80.0f);
    const float gain = EQ::GainFromTenths(60.0f);
    const EqCoefficientBlock::Shelf low = EQ::LowShelf(k, gain);
    const EQ::PackedCoefficients packed = EQ::FixedLowShelf(k, gain);
    ASSERT_EQ(packed.count, 3);
    EXPECT_NEAR(std::ldexp(static_cast<double>(packed.values[0]), packed.shift - 31), low.b0, 1e-8);
    EXPECT_NEAR(std::ldexp(static_cast<double>(packed.values[2]), packed.shift - 31), low.f1, 1e-8);

    const EQ::PeakingPrewarpPair mid = EQ::PeakingPrewarp(3200.0f, 1.0f);
    const EQ::PackedCoefficients peak = EQ::FixedPeaking(mid, gain);
    ASSERT_EQ(peak.count, 5);
    EXPECT_EQ(peak.shift, 1); // |b1| is about 1.5
    EXPECT_NEAR(std::ldexp(static_cast<double>(peak.values[4]), peak.shift - 31), EQ::Peaking(mid, gain).f2,
                1e-8);
    EXPECT_EQ(EQ::FixedHighShelf(EQ::HighShelfPrewarp(10000.0f), gain).count, 3);
}

TEST(EQ, AllpassShelfBoostIsTheInverseOfTheCut)
{
    // At 1000 Hz the coefficient is (sin w - 1) / cos w with w = 2*pi*1000/48000, and the result
    // also carries cos w and sin w.
    const EQ::AllpassPrewarp prewarp = EQ::AllpassCoefficient(1000.0f);
    const double w = Angle(1000.0);
    EXPECT_NEAR(prewarp.coefficient, (std::sin(w) - 1.0) / std::cos(w), 1e-6);
    EXPECT_NEAR(prewarp.cosine, std::cos(w), 1e-6);
    EXPECT_NEAR(prewarp.sine, std::sin(w), 1e-6);

    const float p = prewarp.coefficient;
    for (const bool highShelf : {false, true})
    {
        SCOPED_TRACE(highShelf ? "high" : "low");
        // At unity gain each direction reduces to g0 of 1, g1 of p and f1 of -p.
        const EQ::AllpassShelfCoefficients unity = EQ::AllpassShelf(p, 1.0f, highShelf);
        EXPECT_FLOAT_EQ(unity.g0, 1.0f);
        EXPECT_FLOAT_EQ(unity.g1, p);
        EXPECT_FLOAT_EQ(unity.f1, -p);

        const EQ::AllpassShelfCoefficients cut = EQ::AllpassShelf(p, 0.5f, highShelf);
        const EQ::AllpassShelfCoefficients boost = EQ::AllpassShelf(p, 2.0f, highShelf);
        EXPECT_FLOAT_EQ(cut.f1, -p);
        // Boost and cut by the same factor (2.0 and 0.5) are inverses: the cut keeps f1 at -p, and
        // the boost divides by cut.g0, so its g0 is 1/cut.g0, its g1 is p/cut.g0 and its f1 is
        // -cut.g1/cut.g0.
        EXPECT_FLOAT_EQ(boost.g0, 1.0f / cut.g0);
        EXPECT_FLOAT_EQ(boost.g1, p / cut.g0);
        EXPECT_FLOAT_EQ(boost.f1, -cut.g1 / cut.g0);
        EXPECT_EQ(EQ::FixedAllpassShelf(p, 2.0f, highShelf).count, 3);
    }
}
