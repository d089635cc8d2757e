/*
 * Checks the pan-law helpers against fixed expected gains. PanLaw handles one source position,
 * PanLaw4 handles four lanes at once, and UnisonSpreadSide gives each unison voice its side.
 * Matrices are written as four entries: mono-left fills entries 0 and 1, mono-right fills entries
 * 2 and 3, and stereo balance is compared directly with ComputePanGains. The cases include
 * out-of-range and NaN positions, which pins down clamping.
 */
#include "SubRate/Components/PanOutput/PanLaws.h"

#include "SubRate/Components/PanOutput/PanGains.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <vector>

using namespace Corvane;

namespace
{

// Compares entry by entry with a tolerance, so the equal-power square-root values need not match
// bit for bit.
void ExpectMatrix(const StereoGainMatrix& actual, const StereoGainMatrix& expected)
{
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1.2e-4) << "entry " << i;
}

} // namespace

TEST(PanLaw, MonoSourcesPanWithEqualPowerFromTheirInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float g = 0.5f;
    struct Case
    {
        float p;
        float towardLeft;
        float towardRight;
    };
    // Each row is a position, then the gain toward the left and the gain toward the right. At
    // centre each side gets g divided by sqrt2, e.g. 0.5/1.4142 ≈ 0.3536, so the squares sum to g
    // squared. Positions beyond ±1 saturate, and NaN lands on full left.
    const Case cases[] = {
        {0.0f, g / std::numbers::sqrt2_v<float>, g / std::numbers::sqrt2_v<float>},
        {1.0f, 0.0f, g},
        {-1.0f, g, 0.0f},
        {2.5f, 0.0f, g},
        {-1.5f, g, 0.0f},
        {nan, g, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.p);
        ExpectMatrix(PanLaw(monoLeftPanLaw, c.p, g), {c.towardLeft, c.towardRight, 0.0f, 0.0f});
        // The same case is reused for the right mono input, which must write only the second pair
        // of entries.
        ExpectMatrix(PanLaw(monoRightPanLaw, c.p, g), {0.0f, 0.0f, c.towardLeft, c.towardRight});
    }
}

TEST(PanLaw, StereoIsTheBalanceAndUnknownTypesAreSilent)
{
    for (const float p : {-1.0f, -0.4f, 0.0f, 0.7f, 1.0f})
    {
        SCOPED_TRACE(p);
        ExpectMatrix(PanLaw(stereoBalancePanLaw, p, 0.9f), ComputePanGains(p, 0.9f));
        // Law codes outside the known ones, 3 and -1 here, must give an all-zero matrix.
        ExpectMatrix(PanLaw(3, p, 0.9f), {0.0f, 0.0f, 0.0f, 0.0f});
        ExpectMatrix(PanLaw(-1, p, 0.9f), {0.0f, 0.0f, 0.0f, 0.0f});
    }
}

TEST(PanLaw4, EachLaneOnItsOwnAndPositionsLimitedInPlace)
{
    // Positions are passed by non-const reference, and PanLaw4 clamps them in place to [-1, 1], as
    // the next check shows.
    FloatLanes positions{-3.0f, 0.0f, 0.5f, 4.0f};
    const FloatLanes gains{1.0f, 0.5f, 0.25f, 2.0f};
    const PanMatrixLanes stereo = PanLaw4(stereoBalancePanLaw, positions, gains);
    EXPECT_EQ(positions, (FloatLanes{-1.0f, 0.0f, 0.5f, 1.0f}));
    for (size_t lane = 0; lane < 4; ++lane)
    {
        SCOPED_TRACE(lane);
        // The expectation uses the already-clamped position, so lane 0 (-3) is compared against
        // ComputePanGains(-1, 1).
        const StereoGainMatrix expected = ComputePanGains(positions[lane], gains[lane]);
        for (size_t entry = 0; entry < 4; ++entry)
            EXPECT_FLOAT_EQ(stereo[entry][lane], expected[entry]) << "entry " << entry;
    }

    // Lane 3 is NaN and is rewritten to -1, which matches the scalar PanLaw sending NaN to full
    // left.
    FloatLanes monoPositions{0.0f, 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    const PanMatrixLanes mono = PanLaw4(monoLeftPanLaw, monoPositions, AllLanes(1.0f));
    EXPECT_EQ(monoPositions[3], -1.0f);
    // The result is indexed [entry][lane]. Lane 0 at centre gives 1/sqrt2 on both left entries,
    // and lanes at ±1 give 0 and 1 or 1 and 0.
    EXPECT_NEAR(mono[0][0], 1 / std::numbers::sqrt2_v<float>, 1.2e-4);
    EXPECT_NEAR(mono[1][0], 1 / std::numbers::sqrt2_v<float>, 1.2e-4);
    EXPECT_NEAR(mono[0][1], 0.0f, 1e-6);
    EXPECT_NEAR(mono[1][1], 1.0f, 1e-6);
    EXPECT_NEAR(mono[0][3], 1.0f, 1e-6);
    // Mono-left leaves entries 2 and 3 zero in every lane.
    EXPECT_EQ(mono[2], FloatLanes{});
    EXPECT_EQ(mono[3], FloatLanes{});
}

TEST(UnisonSpreadSide, SidesAlternateAroundACentredMiddleVoice)
{
    struct Case
    {
        int32_t n;
        std::vector<int32_t> sides;
    };
    // Sides alternate -1, 1 from the first voice. For odd counts the middle voice at index n/2
    // gets 0, e.g. n = 5 gives -1, 1, 0, -1, 1, with index 2 centred.
    const Case cases[] = {
        {1, {0}},
        {2, {-1, 1}},
        {3, {-1, 0, 1}},
        {4, {-1, 1, -1, 1}},
        {5, {-1, 1, 0, -1, 1}},
        {6, {-1, 1, -1, 1, -1, 1}},
        {7, {-1, 1, -1, 0, 1, -1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        for (int32_t j = 0; j < c.n; ++j)
            EXPECT_EQ(UnisonSpreadSide(j, c.n), c.sides[static_cast<size_t>(j)]) << j;
    }
    // A zero or negative count yields side 0.
    EXPECT_EQ(UnisonSpreadSide(0, 0), 0);
    EXPECT_EQ(UnisonSpreadSide(3, -4), 0);
}
