/*
 * Tests FastSin4, a four-lane polynomial approximation of sin(x · π/2), and ComputePanGains, which
 * turns a pan position and a gain into a four-entry stereo gain matrix. The sine is checked in
 * every quadrant, for oddness, for exact zeros and peaks, and for NaN, infinite and huge inputs.
 * The pan cases cover the centre, both ends, the halves, positions out of range and NaN, and equal
 * power on the pair that fades. Every tolerance is derived from the polynomial's error bound,
 * sineTolerance.
 */
#include "SubRate/Components/PanOutput/PanGains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Corvane;

namespace
{

// π/2: both functions take x in quarter periods, so x = 1 gives a sine of 1 and the period is 4.
constexpr double halfPi = 1.57079632679489661923;

// The polynomial's own error: its coefficients fit the quarter period to about 1.34e-4.
constexpr double sineTolerance = 1.4e-4;

void ExpectMatrix(const StereoGainMatrix& actual, const StereoGainMatrix& expected, double tolerance)
{
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
}

} // namespace

TEST(FastSin4, FollowsTheSineInEveryQuadrantAndForNegativeArguments)
{
    const float arguments[] = {0.0f,  0.3f,  0.5f,  1.0f,    1.25f,    1.5f,   2.0f,  2.7f,
                               3.0f,  3.2f,  3.99f, 4.9f,    -0.3f,    -1.0f,  -1.5f, -2.25f,
                               -3.5f, -4.0f, -7.3f, 100.25f, -100.75f, 1001.0f};
    // The 22 arguments go in groups of four; the last group has only 2 real entries, so its spare
    // lanes repeat the final argument.
    for (size_t first = 0; first < std::size(arguments); first += 4)
    {
        FloatLanes lanes{};
        for (size_t lane = 0; lane < 4; ++lane)
            lanes[lane] = arguments[std::min(first + lane, std::size(arguments) - 1)];
        const FloatLanes result = FastSin4(lanes);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            SCOPED_TRACE(lanes[lane]);
            EXPECT_NEAR(result[lane], std::sin(static_cast<double>(lanes[lane]) * halfPi), sineTolerance);
        }
    }
}

TEST(FastSin4, SweepStaysWithinThePolynomialsErrorAndIsOdd)
{
    double worst = 0.0;
    // Steps of 0.005 from -1600 to 1600 cover x from -8 to 8, which is four full periods.
    for (int32_t step = -1600; step <= 1600; ++step)
    {
        const float x = static_cast<float>(step) * 0.005f;
        const float y = FastSin4FromScalar(x)[0];
        worst = std::max(worst, std::fabs(y - std::sin(static_cast<double>(x) * halfPi)));
        // Oddness must hold exactly, not within a tolerance, and ASSERT stops at the first point
        // where it breaks.
        ASSERT_EQ(FastSin4FromScalar(-x)[0], -y) << x;
    }
    EXPECT_LT(worst, sineTolerance);

    // Even quarter periods are exact zeros; odd ones the polynomial's peak.
    for (const float x : {0.0f, 2.0f, -2.0f, 4.0f, 6.0f, -8.0f})
        EXPECT_EQ(std::fabs(FastSin4FromScalar(x)[0]), 0.0f) << x;
    EXPECT_NEAR(FastSin4FromScalar(1.0f)[0], 1.0f, 1e-6);
    EXPECT_NEAR(FastSin4FromScalar(3.0f)[0], -1.0f, 1e-6);
    EXPECT_NEAR(FastSin4FromScalar(-1.0f)[0], -1.0f, 1e-6);
}

TEST(FastSin4, FromScalarFillsAllLanesAndOddInputsStayDefined)
{
    // x = 0.5 is a phase of π/4, so every lane should hold 1/√2.
    const FloatLanes lanes = FastSin4FromScalar(0.5f);
    for (const float value : lanes)
        EXPECT_NEAR(value, 1 / std::numbers::sqrt2_v<float>, sineTolerance);

    // As the library sine: no number and infinity give no number; huge arguments stay defined.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and -infinity must give NaN; 1e30 and -3e9 must give finite values within the sine's
    // range, with 1e-4 allowed over 1.
    const FloatLanes odd = FastSin4({nan, -inf, 1.0e30f, -3.0e9f});
    EXPECT_TRUE(std::isnan(odd[0]));
    EXPECT_TRUE(std::isnan(odd[1]));
    for (size_t lane = 2; lane < 4; ++lane)
    {
        EXPECT_FALSE(std::isnan(odd[lane])) << lane;
        EXPECT_LE(std::fabs(odd[lane]), 1.0001f) << lane;
    }
}

TEST(ComputePanGains, StereoBalanceAtTheEndsTheCentreAndBeyond)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float g = 0.8f;
    struct Case
    {
        float p;
        StereoGainMatrix expected;
    };
    // Entries 0 and 1 form one pair and entries 2 and 3 the other. A positive pan moves the first
    // pair's gain from entry 0 to entry 1, and a negative pan moves the second pair's gain from
    // entry 3 to entry 2, while the other pair stays as at the centre. Positions past ±1 clamp,
    // and NaN reads as -1.
    const Case cases[] = {
        {0.0f, {g, 0.0f, 0.0f, g}},
        {1.0f, {0.0f, g, 0.0f, g}},
        {-1.0f, {g, 0.0f, g, 0.0f}},
        {0.5f, {g / std::numbers::sqrt2_v<float>, g / std::numbers::sqrt2_v<float>, 0.0f, g}},
        {-0.5f, {g, 0.0f, g / std::numbers::sqrt2_v<float>, g / std::numbers::sqrt2_v<float>}},
        {1.5f, {0.0f, g, 0.0f, g}},
        {inf, {0.0f, g, 0.0f, g}},
        {-1.0001f, {g, 0.0f, g, 0.0f}},
        {-7.0f, {g, 0.0f, g, 0.0f}},
        {-inf, {g, 0.0f, g, 0.0f}},
        {nan, {g, 0.0f, g, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.p);
        // The tolerance covers the sine's error scaled by g: 0.8 × 1.34e-4 ≈ 1.07e-4.
        ExpectMatrix(ComputePanGains(c.p, g), c.expected, 1.2e-4);
    }
    // Equal power on the side that fades.
    const StereoGainMatrix quarter = ComputePanGains(0.3f, 1.0f);
    // Both gains may carry the polynomial's error: the power twice over.
    EXPECT_NEAR(quarter[0] * quarter[0] + quarter[1] * quarter[1], 1.0f, 4 * sineTolerance);
    // At p = 0.3 the fading entry is cos(0.3 · π/2) ≈ 0.891.
    EXPECT_NEAR(quarter[0], std::cos(0.3 * halfPi), 1.4e-4);
}
