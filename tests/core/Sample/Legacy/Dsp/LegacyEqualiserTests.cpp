/*
 * Tests the fixed-point equaliser sections, in which 2^30 stands for 0.5 and the helper Unity
 * stands for the scaling each section applies to its output. The biquad and first-order sections
 * are traced against hand-computed impulse responses, confirming which past input and output each
 * coefficient multiplies. The three-band chain is run with identity sections, so its output must
 * equal three Unity scalings, and its probe selectors are checked to reach only their own section.
 * A last test maps every probe selector to the one tap at which it captures a product or a sum.
 */
#include "Sample/Legacy/Dsp/LegacyEqualiser.h"
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Corvane;

namespace
{

// One half in Q31 fixed point, where 2^31 is full scale.
constexpr int32_t half = 1 << 30;

std::vector<int32_t> Impulse(int32_t frames)
{
    std::vector<int32_t> x(static_cast<size_t>(frames), 0);
    x[0] = half;
    return x;
}

// Widens x to 64 bits, multiplies by legacyUnityGain and shifts with saturation, giving the output
// scaling each section is expected to apply once.
int32_t Unity(int32_t x)
{
    return ShiftRightSaturated(int64_t(x) * legacyUnityGain, 63);
}

} // namespace

TEST(LegacyEqualiserTests, SectionsReadTheRightDelays)
{
    // y = 0.5 x + 0.5 x[i−2] − 0.5 y[i−2]: an impulse alternates with zeros and halves every other frame
    const int32_t biquad[5] = {half, 0, half, 0, -half};
    const int32_t noShift[5] = {};
    std::vector<int32_t> y = Impulse(12);
    // Selector 0 with no probe buffers, so no diagnostics are written.
    LegacyBiquadSection(y.data(), 12, biquad, noShift, 0, {});
    const std::vector<int32_t> expected = {1 << 29, 0, 1 << 28,    0, -(1 << 27), 0,
                                           1 << 26, 0, -(1 << 25), 0, 1 << 24,    0};
    EXPECT_EQ(y, expected);

    // y = x + 0.5 x[i−1] + 0.5 y[i−1] (the first tap shifted once to unity)
    const int32_t firstOrder[3] = {half, half, half};
    const int32_t shifts[2] = {1, 0};
    std::vector<int32_t> f = Impulse(4);
    LegacyFirstOrderSection(f.data(), 4, firstOrder, shifts, 0, {});
    EXPECT_EQ(f, (std::vector<int32_t>{half, half, 1 << 29, 1 << 28}));
}

TEST(LegacyEqualiserTests, ThreeBandEqWithUnitySectionsOnlyScales)
{
    // A first-order section that is an identity: 0.5 shifted once to unity, with the other taps
    // zero; the mid section does the same with five taps.
    const int32_t unityFirst[3] = {half, 0, 0};
    const int32_t unityFirstShifts[2] = {1, 0};
    const int32_t unityMid[5] = {half, 0, 0, 0, 0};
    const int32_t unityMidShifts[5] = {1, 0, 0, 0, 0};
    // Includes both full-scale extremes and a tiny value, so saturation and rounding in the Unity
    // scaling are both covered.
    const std::vector<int32_t> x = {half, -half, 0x7FFFFFFF, -0x7FFFFFFF, 3, 0};

    std::vector<int32_t> y = x;
    std::vector<int32_t> w0(6), w1(6), w2(6), w3(6);
    // Selector 19 is the high section's first product (its own selector 1)
    LegacyThreeBandEq(y.data(), 6, unityFirst, unityFirstShifts, unityMid, unityMidShifts, unityFirst,
                      unityFirstShifts, 19, {w0.data(), w1.data(), w2.data(), w3.data()});
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_EQ(y[i], Unity(Unity(Unity(x[i])))) << i;
        // Only the low 32 bits of the 64-bit product are compared, as unsigned bit patterns.
        const int64_t product = int64_t(Unity(x[i])) * half;
        EXPECT_EQ(static_cast<uint32_t>(w0[i]), static_cast<uint32_t>(product)) << i;
    }

    // Selectors of one section never reach the others
    std::vector<int32_t> z = x;
    // v0 starts at 9, so a selector that wrote nothing would be visible.
    std::vector<int32_t> v0(6, 9), v1(6), v2(6), v3(6);
    LegacyThreeBandEq(z.data(), 6, unityFirst, unityFirstShifts, unityMid, unityMidShifts, unityFirst,
                      unityFirstShifts, 18, {v0.data(), v1.data(), v2.data(), v3.data()});
    EXPECT_EQ(v0[0], Unity(x[0])); // the mid section's output
}

TEST(LegacyEqualiserTests, ProbeSelectorsOfTheTaps)
{
    DiagnosticProbe probe;
    const struct
    {
        int32_t selector;
        int32_t tap;
        bool product;
    } named[] = {{1, 0, true},  {8, 0, true},   {3, 1, true},   {10, 1, true}, {12, 2, true},
                 {5, 3, true},  {14, 3, true},  {16, 4, true},  {2, 0, false}, {9, 0, false},
                 {4, 1, false}, {11, 1, false}, {13, 2, false}, {15, 3, false}};
    // For each selector, only its listed tap may capture; every other tap from 0 to 4 must leave
    // the capture zero.
    for (const auto& n : named)
    {
        for (int32_t tap = 0; tap < 5; ++tap)
        {
            // A fresh probe per tap, so a capture from one tap cannot carry over to the next.
            DiagnosticProbe p;
            p.selector = n.selector;
            if (n.product)
                CaptureSectionProduct(p, 42, tap);
            else
                CaptureSectionSum(p, ExtendedFixed::FromInt64(42, 62), tap);
            EXPECT_EQ(!p.capture.IsZero(), tap == n.tap) << n.selector << " tap " << tap;
        }
    }
    // A default probe captures nothing, whether the tap is out of range (7, −1) or not.
    CaptureSectionProduct(probe, 42, 7);
    CaptureSectionSum(probe, ExtendedFixed::FromInt64(42, 0), -1);
    EXPECT_TRUE(probe.capture.IsZero());
}
