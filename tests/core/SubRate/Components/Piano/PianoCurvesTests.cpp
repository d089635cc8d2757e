/*
 * Pins PianoCurves functions to fixed reference values. These cover four piecewise time curves
 * sampled at their segment ends and beyond, their fixed-point, integer and lane variants, an
 * output routing selector, a level split, a decay pair, and three balance laws in float and fixed
 * point. Control positions for the fixed forms are given in units of 1/16384 through Position.
 */
#include "SubRate/Components/Piano/PianoCurves.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace Corvane;

namespace
{

constexpr int32_t maxQ31 = std::numeric_limits<int32_t>::max();
constexpr int32_t minQ31 = std::numeric_limits<int32_t>::min();

/** A control position in 1/16384. */
constexpr int32_t Position(double x)
{
    // Truncates toward zero, so Position(0.5) is 8192 and Position(-1) is -16384.
    return static_cast<int32_t>(x * 16384.0);
}

} // namespace

TEST(PianoCurves, TimeCurvesAtTheirSegmentEnds)
{
    const struct
    {
        float x;
        float a;
        float b;
        float c;
        float d;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {39.0f, 66.857150f, 0.13928571f, 167.14287f, 100.28572f},
        {40.0f, 68.571434f, 0.14285714f, 171.42859f, 102.71429f},
        {79.0f, 202.28573f, 0.42142856f, 505.71432f, 303.28574f},
        {80.0f, 205.71436f, 0.42857143f, 514.28590f, 308.71440f},
        {100.0f, 480.0001f, 1.0f, 1200.0002f, 720.1430f},
        {101.0f, 493.7144f, 1.0285714f, 1234.2860f, 799.2005f},
    };
    // Rows straddle 40, 80 and 100, so the end of each segment and the start of the next are both
    // checked. Curve B reaches exactly 1 at 100 and keeps rising past it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(PianoCurves::TimeCurveA(c.x), c.a, 1e-3f);
        EXPECT_NEAR(PianoCurves::TimeCurveB(c.x), c.b, 1e-6f);
        EXPECT_NEAR(PianoCurves::TimeCurveC(c.x), c.c, 1e-3f);
        EXPECT_NEAR(PianoCurves::TimeCurveD(c.x), c.d, 1e-3f);
    }
}

TEST(PianoCurves, FixedPointFormsSaturateToThirtyTwoBits)
{
    EXPECT_EQ(PianoCurves::TimeCurveAFixed(0), 0);
    // At 100 curve A is about 480, far outside Q31, so the result saturates to the maximum; -1
    // saturates to the minimum.
    EXPECT_EQ(PianoCurves::TimeCurveAFixed(Position(100)), maxQ31);
    EXPECT_EQ(PianoCurves::TimeCurveAFixed(Position(-1)), minQ31);
    // Expectations are the float result scaled by 2^31, with a tolerance of 256 counts.
    EXPECT_NEAR(PianoCurves::TimeCurveBFixed(Position(50)), 0.21428571 * 2147483648.0, 256.0);
    EXPECT_EQ(PianoCurves::TimeCurveBFixed(Position(100)), maxQ31); // 1.0 does not fit
    EXPECT_NEAR(PianoCurves::TimeCurveBFixed(Position(0.5)), 0.5 * 0.0035714286 * 2147483648.0, 256.0);
    EXPECT_EQ(PianoCurves::TimeCurveCFixed(Position(100)), maxQ31);

    // The integer D form gives 720 at 100 and 100 at 39, which are the float values 720.14 and
    // 100.29 without their fractions.
    EXPECT_EQ(PianoCurves::TimeCurveDInteger(Position(100)), 720);
    EXPECT_EQ(PianoCurves::TimeCurveDInteger(Position(39)), 100);
    EXPECT_NEAR(PianoCurves::TimeCurveDFloat(Position(80)), 308.7144f, 1e-3f);
    // The lane form evaluates four positions at once and matches the float table row by row.
    const FloatLanes lanes = PianoCurves::TimeCurveDLanes({0, Position(40), Position(80), Position(101)});
    const FloatLanes expected{0.0f, 102.71429f, 308.7144f, 799.2005f};
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        EXPECT_NEAR(lanes[lane], expected[lane], 1e-3f) << lane;
}

TEST(PianoCurves, OutputRoutingIsOneHotWithEveryOtherChoiceOnTheLast)
{
    const struct
    {
        int32_t selection;
        std::array<float, 4> gains;
    } cases[] = {
        {0, {1, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {2, {0, 0, 1, 0}},
        {3, {0, 0, 0, 1}}, {7, {0, 0, 0, 1}}, {-1, {0, 0, 0, 1}},
    };
    // Selections 0 to 3 each pick one output, and any other value, such as 7 or -1, routes to the
    // last.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.selection);
        EXPECT_EQ(PianoCurves::OutputRoutingGains(c.selection), c.gains);
    }
}

TEST(PianoCurves, ALevelSplitPutsTheMoveOnTheChosenOutput)
{
    const struct
    {
        int32_t selection;
        std::array<float, 3> outputs;
    } cases[] = {
        {0, {0.3f, 0.0f, 0.0f}},
        {1, {0.0f, 0.3f, 0.0f}},
        {2, {0.0f, 0.0f, 0.3f}},
        {9, {0.0f, 0.0f, 0.3f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.selection);
        // With arguments 20 and 50, the base is 0.8 times a factor just under one, and 0.3 goes to
        // the chosen output. Selections past 2 fall to the last output.
        const PianoCurves::LevelSplit split = PianoCurves::SplitLevel(20.0f, 50.0f, c.selection);
        EXPECT_NEAR(split.base, 0.8f * 0.99993896484f, 1e-6f);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(split.outputs[i], c.outputs[i], 1e-6f) << i;
    }
    EXPECT_NEAR(PianoCurves::SplitLevel(0.0f, 0.0f, 0).base, 0.99993896484f, 1e-7f);
}

TEST(PianoCurves, TheDecayPairBendsFromFifty)
{
    const struct
    {
        bool enabled;
        int32_t a;
        float k;
        float first;
        float second;
    } cases[] = {
        {true, 10, 10.0f / 32768.0f, 1.0f - 10.0f / 32768.0f, 0.99990845f},
        {false, 10, 10.0f / 32768.0f, 1.0f - 10.0f / 65536.0f, 0.99990845f},
        {true, 49, 49.0f / 32768.0f, 1.0f - 49.0f / 32768.0f, 0.99990845f},
        {true, 50, 50.0f / 32768.0f, 1.0f - 50.0f / 32768.0f, 0.99990844773f - 1.5258789e-7f},
        {true, 60, 100.0f / 32768.0f, 1.0f - 100.0f / 32768.0f, 0.99990844773f - 121.0f * 1.5258789e-7f},
        {false, 60, 100.0f / 32768.0f, 1.0f - 60.0f / 65536.0f, 0.99990844773f - 121.0f * 1.5258789e-7f},
    };
    // Below 50, k is a/32768 and the second value stays at its base. At 60, k is 100/32768, and
    // the second value drops by (60-49)^2 = 121 steps of 1.5258789e-7. When disabled, the first
    // value uses a/65536 instead of k.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.a);
        float first = 0.0f;
        float second = 0.0f;
        EXPECT_FLOAT_EQ(PianoCurves::DecayPair(c.enabled, c.a, first, second), c.k);
        EXPECT_FLOAT_EQ(first, c.first);
        EXPECT_FLOAT_EQ(second, c.second);
    }
}

TEST(PianoCurves, BalanceLawsAtTheirSegmentEndsAndBeyond)
{
    using Pair = std::pair<float, float>;
    const struct
    {
        float x;
        Pair linear;
        Pair threeSegment;
        Pair squareLaw;
    } cases[] = {
        {-2.0f, {-1.0f, 0.0f}, {-1.0f, 0.0f}, {-4.0f, -3.0f}},
        {-1.0f, {-1.0f, 0.0f}, {-1.0f, 0.0f}, {-1.0f, 0.0f}},
        {-0.75f, {-0.75f, 0.25f}, {-0.875f, 0.375f}, {-0.5625f, 0.4375f}},
        {-0.5f, {-0.5f, 0.5f}, {-0.75f, 0.75f}, {-0.25f, 0.75f}},
        {-0.25f, {-0.25f, 0.75f}, {-0.375f, 0.875f}, {-0.0625f, 0.9375f}},
        {0.0f, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}},
        {0.25f, {0.25f, 0.75f}, {0.375f, 0.875f}, {0.0625f, 0.9375f}},
        {0.5f, {0.5f, 0.5f}, {0.75f, 0.75f}, {0.25f, 0.75f}},
        {0.75f, {0.75f, 0.25f}, {0.875f, 0.375f}, {0.5625f, 0.4375f}},
        {1.0f, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}},
        {3.0f, {1.0f, 0.0f}, {1.0f, 0.0f}, {9.0f, -8.0f}},
    };
    // Linear returns (x, 1-|x|) clamped at ±1. Three-segment moves the first value at 1.5x up to
    // |x| = 0.5, then more slowly to reach 1. Square law returns (x|x|, 1-x^2) unclamped, so 3
    // gives (9, -8).
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(PianoCurves::LinearBalance(c.x), c.linear);
        EXPECT_EQ(PianoCurves::ThreeSegmentBalance(c.x), c.threeSegment);
        EXPECT_EQ(PianoCurves::SquareLawBalance(c.x), c.squareLaw);
    }
}

TEST(PianoCurves, FixedPointBalancesTakeQ30AndGiveSaturatedQ31)
{
    // Inputs are Q30, so 1.0 is 1<<30, and outputs are Q31. An input of 0.5 gives 1<<30 (0.5) on
    // each side, and 1.0 saturates to the Q31 maximum.
    constexpr int32_t half = 1 << 29; // 0.5 in Q30
    constexpr int32_t one = 1 << 30;
    using Pair = std::pair<int32_t, int32_t>;
    EXPECT_EQ(PianoCurves::LinearBalanceFixed(half), (Pair{1 << 30, 1 << 30}));
    EXPECT_EQ(PianoCurves::LinearBalanceFixed(-half), (Pair{-(1 << 30), 1 << 30}));
    EXPECT_EQ(PianoCurves::LinearBalanceFixed(one), (Pair{maxQ31, 0}));
    // minQ31 as a Q30 input is -2.0, which clamps to full left.
    EXPECT_EQ(PianoCurves::LinearBalanceFixed(minQ31), (Pair{minQ31, 0}));
    EXPECT_EQ(PianoCurves::LinearBalanceFixed(0), (Pair{0, maxQ31}));
    // 1610612736 is 0.75 in Q31, which matches the float three-segment value at 0.5.
    EXPECT_EQ(PianoCurves::ThreeSegmentBalanceFixed(half), (Pair{1610612736, 1610612736}));
    EXPECT_EQ(PianoCurves::ThreeSegmentBalanceFixed(-one), (Pair{minQ31, 0}));
}
