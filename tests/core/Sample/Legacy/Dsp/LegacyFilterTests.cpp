/*
 * Tests the legacy state-variable filter pipeline on a parameter scale where 0x40000 is one table
 * entry and 0x7C0000 the last of 32. The tests cover ramps that step a current value toward a
 * target, one- and two-dimensional table interpolation with clamping, and the fourth-power cutoff
 * warp. Coefficient tables are checked per filter type, and coefficients looked up from cutoff and
 * resonance are checked against those tables. LegacyFilterStage's responses at DC are checked for
 * each output select. The dual filter is checked for parallel or series routing, bypass and probe
 * selectors. The swept variant advances its cutoff and resonance ramps each frame and writes the
 * coefficients of each frame into its output columns.
 */
#include "Sample/Legacy/Dsp/LegacyFilter.h"
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace Corvane;

namespace
{

constexpr int32_t halfScale = 1 << 30;

// Widens x, multiplies by legacyUnityGain and shifts with saturation, giving the scaling a
// bypassed section is expected to apply.
int32_t UnityGain(int32_t x)
{
    return ShiftRightSaturated(int64_t(x) * legacyUnityGain, 63);
}

} // namespace

TEST(LegacyFilterTests, RampsLandOnTheirTarget)
{
    // Ramps are braced as step, target, current; each path lists current after every advance.
    const struct
    {
        LegacyRamp ramp;
        std::vector<int32_t> path;
    } cases[] = {
        {{3, 10, 8}, {10, 10}},
        {{-3, 0, 8}, {5, 2, 0, 0}},
        {{0, 10, 8}, {8, 8}},
        {{0x40000, 0x7C0000, 0x780000}, {0x7C0000}},
    };
    for (const auto& c : cases)
    {
        LegacyRamp r = c.ramp;
        for (const int32_t expected : c.path)
        {
            // Trace of the cases: 8 + 3 would pass 10 and stops at 10; 8 − 3 − 3 = 2, then −1
            // stops at 0; step 0 holds 8; 0x780000 + 0x40000 lands exactly on 0x7C0000.
            AdvanceLegacyRamp(r.step, r.target, r.current);
            EXPECT_EQ(r.current, expected) << c.ramp.step << " " << c.ramp.current;
        }
    }
}

TEST(LegacyFilterTests, TableInterpolation)
{
    std::array<int32_t, 32> t{};
    for (size_t i = 0; i < 32; ++i)
        t[i] = static_cast<int32_t>(i * 1000 + (i == 31 ? 500 : 0));

    // Entry i holds 1000·i, and entry 31 holds 31500. Addresses below 0 read entry 0, and
    // addresses at or past 0x7C0000 read entry 31. A fraction of 0x20000 is half way, so 30.5
    // entries gives (30000 + 31500) / 2 = 30750.
    const struct
    {
        int32_t a;
        int32_t out;
    } cases[] = {
        {-1, 0},
        {0, 0},
        {0x40000 * 5, 5000},
        {0x40000 * 5 + 0x20000, 5500},
        {0x40000 * 30 + 0x20000, 30750},
        {0x7C0000, 31500},
        {0x7C0000 + 0x20000, 31500},
        {0x800000, 31500},
        {0x7FFFFFFF, 31500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InterpolateTable32(c.a, t.data()), c.out) << c.a;

    std::array<std::array<int32_t, 32>, 32> grid{};
    for (size_t r = 0; r < 32; ++r)
        for (size_t col = 0; col < 32; ++col)
            grid[r][col] = static_cast<int32_t>(r * 100000 + col * 10);
    // The first address selects the column and the second the row: column 2 and row 3 give 300000
    // + 20.
    EXPECT_EQ(InterpolateTable32x32(0x40000 * 2, 0x40000 * 3, grid), 300020);
    // Half way between rows 3 and 4: 350000 + 20.
    EXPECT_EQ(InterpolateTable32x32(0x40000 * 2, 0x40000 * 3 + 0x20000, grid), 350020);
    // Column 2.5 gives 25, row 31 gives 3100000.
    EXPECT_EQ(InterpolateTable32x32(0x40000 * 2 + 0x20000, 0x7C0000, grid), 3100025);
    // A row address far past the end clamps to row 31.
    EXPECT_EQ(InterpolateTable32x32(0, 0x7FFFFFFF, grid), 3100000);
    // Below zero: row 0, leaning toward row 1 by the low bits
    EXPECT_EQ(InterpolateTable32x32(0, -0x40000, grid), 0);
    // −0x20000 keeps a fraction of 0x20000 in its low bits, half of row 1's 100000.
    EXPECT_EQ(InterpolateTable32x32(0, -0x20000, grid), 50000);
}

TEST(LegacyFilterTests, WarpAndTables)
{
    // The warp maps the top of the range to itself and half of it to one sixteenth, as (a /
    // 0x7C0000)^4 scaled back to the range; 0 and 0x7FFFFFFF pass unchanged.
    EXPECT_EQ(WarpFourthPower(0x7C0000), 0x7C0000);
    EXPECT_EQ(WarpFourthPower(0x3E0000), 0x7C0000 / 16);
    EXPECT_EQ(WarpFourthPower(0), 0);
    EXPECT_EQ(WarpFourthPower(0x7FFFFFFF), 0x7FFFFFFF);
    // The fourth root undoes the warp to within one unit, and negative input gives 0.
    EXPECT_EQ(UnwarpFourthRoot(0x7C0000), 0x7C0000);
    EXPECT_NEAR(UnwarpFourthRoot(0x7C0000 / 16), 0x3E0000, 1);
    EXPECT_EQ(UnwarpFourthRoot(-5), 0);

    // Types 1, 0, 11, 12 and the out-of-range −3 all show the same anchor entries, and the same
    // trends along k0's first row and k1's first column.
    for (const int32_t type : {1, 0, 11, 12, -3})
    {
        const LegacyFilterTables& t = GetLegacyFilterTables(type);
        EXPECT_EQ(t.k0[0][0], 1792) << type;
        EXPECT_EQ(t.k0[0][31], 1073741824) << type;
        EXPECT_EQ(t.k1[0][0], 2147479296) << type;
        EXPECT_EQ(t.k1[0][31], 1073741568) << type;
        EXPECT_EQ(t.k1[31][0], 67108096) << type;
        EXPECT_EQ(t.k2[0], 2147483392) << type;
        EXPECT_EQ(t.k2[7], 2147483392) << type;
        EXPECT_EQ(t.k2[31], 307593984) << type;
        for (size_t i = 1; i < 32; ++i)
        {
            EXPECT_GT(t.k0[0][i], t.k0[0][i - 1]);
            EXPECT_LT(t.k1[i][0], t.k1[i - 1][0]);
        }
    }
    // Types 5 and 7 share their k0 table and 6 and 8 their k1, yet 5 and 7 still differ in k2.
    EXPECT_EQ(GetLegacyFilterTables(5).k0, GetLegacyFilterTables(7).k0);
    EXPECT_EQ(GetLegacyFilterTables(6).k1, GetLegacyFilterTables(8).k1);
    EXPECT_NE(GetLegacyFilterTables(5).k2, GetLegacyFilterTables(7).k2);

    // Filter 0 sits at cutoff entry 4 with no resonance and low-pass select; filter 1 sits at
    // cutoff and resonance entry 31 with notch select.
    const int32_t cutoffs[2] = {0x40000 * 4, 0x40000 * 31};
    const int32_t resonances[2] = {0, 0x40000 * 31};
    const int32_t selects[2] = {3, 0};
    const int32_t types[2] = {1, 1};
    int32_t k0[2], k1[2], k2[2];
    EXPECT_EQ(ComputeLegacyFilterCoefficientsFixed(cutoffs, resonances, k0, k1, k2, selects, types), 0);
    const LegacyFilterTables& t = GetLegacyFilterTables(1);
    // Tables are indexed [resonance][cutoff], so zero resonance and cutoff 4 read row 0, column 4.
    EXPECT_EQ(k0[0], t.k0[0][4]);
    EXPECT_EQ(k1[0], t.k1[0][4]);
    EXPECT_EQ(k2[0], 2147483392);
    EXPECT_EQ(k0[1], t.k0[31][31]);
    EXPECT_EQ(k2[1], 0x7FFFFFFF); // the notch takes the input unscaled

    // Types 9 and 10 warp the cutoff
    const int32_t warped[2] = {9, 10};
    const int32_t mid[2] = {0x3E0000, 0x3E0000};
    EXPECT_EQ(ComputeLegacyFilterCoefficientsFixed(mid, resonances, k0, k1, k2, selects, warped), 0);
    // The expected value looks up type 1's k0 table at the warped cutoff, so the warped types read
    // that table after warping.
    EXPECT_EQ(k0[0], InterpolateTable32x32(WarpFourthPower(0x3E0000), 0, t.k0));
}

TEST(LegacyFilterTests, StateVariableResponsesAtSteadyDc)
{
    // At DC the low-pass passes, high-pass and band-pass block, the notch passes
    const struct
    {
        int32_t select;
        int32_t expected;
        int32_t tolerance;
    } cases[] = {{3, halfScale, 64}, {1, 0, 64}, {2, 0, 64}, {0, halfScale, 64}};
    for (const auto& c : cases)
    {
        LegacyFilterSection section;
        section.k0 = 214748364;  // 0.1
        section.k1 = 1073741824; // 0.5
        section.k2 = 0x7FFFFFFF;
        section.outputSelect = c.select;
        section.inputGain = section.gain2 = section.gain3 = 0x7FFFFFFF;
        int32_t y = 0;
        // 3000 frames of constant half-scale input let the states settle before the output is
        // read.
        for (int i = 0; i < 3000; ++i)
            y = LegacyFilterStage(halfScale, section, nullptr, false);
        EXPECT_NEAR(y, c.expected, c.tolerance) << c.select;
    }

    // Without a frequency coefficient the states stay and the notch gives x × k2
    LegacyFilterSection still;
    // k0 is left at its default, and the test expects the states to stay at 0.
    still.k2 = halfScale;
    still.k1 = halfScale;
    still.outputSelect = 0;
    for (const int32_t x : {12345, -12345, 0x7FFFFFFF})
    {
        // For each input, including full scale, the notch output is x scaled by k2 in the test's
        // own saturating shift.
        EXPECT_EQ(LegacyFilterCore(x, still, nullptr), ShiftRightSaturated(int64_t(x) * halfScale, 63));
        EXPECT_EQ(still.s1, 0);
        EXPECT_EQ(still.s2, 0);
    }
}

TEST(LegacyFilterTests, DualFilterRoutingBypassAndProbe)
{
    const int32_t k0[2] = {214748364, 214748364};
    const int32_t k1[2] = {halfScale, halfScale};
    const int32_t k2[2] = {0x7FFFFFFF, 0x7FFFFFFF};
    const int16_t gains[2] = {0x7FFF, 0x7FFF};
    const int32_t lowPass[2] = {3, 3};
    const bool bypassBoth[2] = {true, true};
    const bool noBypass[2] = {false, false};

    // Both bypassed, in parallel: gain 3 once, plus the first section's output when mixed
    std::vector<int32_t> x = {halfScale, -halfScale, 0x7FFFFFFF, 7};
    for (const bool mixFirst : {false, true})
    {
        std::vector<int32_t> y = x;
        // Arguments after the selects: mix-first flag, series flag, two zeros, probe selector,
        // probe buffers and per-section bypass flags.
        LegacyDualFilter(y.data(), 4, k0, k1, k2, gains, lowPass, mixFirst, false, 0, 0, 0, {}, bypassBoth);
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(y[i], SaturateToInt32(int64_t(UnityGain(x[i])) * (mixFirst ? 2 : 1))) << i;
    }
    // In series, both bypassed: gain 3 twice
    std::vector<int32_t> serial = x;
    LegacyDualFilter(serial.data(), 4, k0, k1, k2, gains, lowPass, false, true, 0, 0, 0, {}, bypassBoth);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(serial[i], UnityGain(UnityGain(x[i])));

    // Low-pass DC through both in series settles near the input
    std::vector<int32_t> dc(3000, halfScale);
    std::vector<int32_t> w0(3000), w1(3000), w2(3000), w3(3000);
    // Series low-pass with probe selector 43 and four probe columns as long as the signal.
    LegacyDualFilter(dc.data(), 3000, k0, k1, k2, gains, lowPass, false, true, 0, 0, 43,
                     {w0.data(), w1.data(), w2.data(), w3.data()}, noBypass);
    // A tolerance of 0.1 % of the input.
    EXPECT_NEAR(dc.back(), halfScale, halfScale / 1000);
    EXPECT_EQ(w0.back(), dc.back()); // selector 43: the sum before saturation
    // The test expects probe column 2 to hold 0 at the last frame.
    EXPECT_EQ(w2.back(), 0);

    // Selector 2 names the first section's gained input; 23 the second's
    for (const int32_t selector : {2, 23})
    {
        std::vector<int32_t> one = {halfScale};
        std::vector<int32_t> a(1), b(1), c(1), d(1);
        LegacyDualFilter(one.data(), 1, k0, k1, k2, gains, lowPass, false, false, 0, 0, selector,
                         {a.data(), b.data(), c.data(), d.data()}, noBypass);
        // The 16-bit gain 0x7FFF is widened to 0x7FFF << 16 before scaling the input, so both
        // selectors expect the same gained value.
        EXPECT_EQ(a[0], ShiftRightSaturated(int64_t(halfScale) * (0x7FFF << 16), 63)) << selector;
    }
}

TEST(LegacyFilterTests, SweptFilterFollowsItsRamps)
{
    const int16_t gains[2] = {0x7FFF, 0x7FFF};
    const int32_t selects[2] = {3, 2};
    const int32_t types[2] = {1, 1};
    const bool noBypass[2] = {false, false};
    int32_t cutoffSteps[2] = {0x40000, 0};
    int32_t cutoffTargets[2] = {0x7FFFFFF, -20}; // limited to the parameter range
    // Filter 0's cutoff starts just below zero and steps one entry per frame; filter 1's cutoff
    // starts at entry 3 with step 0, and its resonance sits on entry 2.
    int32_t cutoffCurrents[2] = {-5, 0x40000 * 3};
    int32_t resonanceSteps[2] = {0, 0};
    int32_t resonanceTargets[2] = {0, 0x40000 * 2};
    int32_t resonanceCurrents[2] = {0, 0x40000 * 2};

    constexpr int32_t frames = 40;
    std::vector<int32_t> values(frames, 1000);
    // Each output column is prefilled with −1, so frames that were never written stay visible.
    std::array<std::vector<int32_t>, 6> out;
    std::array<int32_t*, 6> outPointers{};
    for (size_t i = 0; i < 6; ++i)
    {
        out[i].assign(frames, -1);
        outPointers[i] = out[i].data();
    }
    LegacyDualFilterSwept(values.data(), frames, gains, selects, false, true, 0, 0, 0, {}, cutoffSteps,
                          cutoffTargets, cutoffCurrents, resonanceSteps, resonanceTargets, resonanceCurrents,
                          outPointers, types, noBypass);
    // The targets are clamped in place: 0x7FFFFFF becomes the top 0x7C0000 and −20 becomes 0.
    EXPECT_EQ(cutoffTargets[0], 0x7C0000);
    EXPECT_EQ(cutoffTargets[1], 0);
    // Forty frames at one entry per frame carry the first cutoff to the top and hold it there.
    EXPECT_EQ(cutoffCurrents[0], 0x7C0000);

    // The first frame runs with zero coefficients: nothing comes through
    EXPECT_EQ(values[0], 0);
    const LegacyFilterTables& t = GetLegacyFilterTables(1);
    for (size_t c = 0; c < 6; ++c)
        EXPECT_EQ(out[c][0], -1) << c;
    // The columns as the test reads them: 0, 1 and 2 are filter 0's k1, k0 and k2; column 4 is
    // filter 1's k0.
    for (size_t i = 1; i < 31; ++i)
    {
        // After frame i the first cutoff stands on entry i + 1
        EXPECT_EQ(out[1][i], t.k0[0][i + 1]) << i;
        EXPECT_EQ(out[0][i], t.k1[0][i + 1]) << i;
        EXPECT_EQ(out[2][i], 2147483392) << i;
        // The second ramp had its step 0 and its target limited to 0: it stays on entry 3
        EXPECT_EQ(out[4][i], t.k0[2][3]) << i;
    }
    // By the last frame the first cutoff has reached the top entry of row 0.
    EXPECT_EQ(out[1][frames - 1], t.k0[0][31]);
}
