/*
 * Tests the polyphase coefficient sets used for resampling. A step of 8192 is the recorded pitch,
 * set 0 lies below it, and each later set spans 1024 steps. Sets are chosen by step and family,
 * with a fallback family, or by an interval in cents. Family 0's sets are checked tap by tap, and
 * every family's sets must be symmetric across their 28 taps, with each of their four phases
 * summing near unity. The 28 taps are split into four interleaved 7-tap phases for the FIR tap,
 * which reads zero outside the signal and saturates. Resampling by cents or by rate must read the
 * phase that matches its fractional position.
 */
#include "Sample/Legacy/Dsp/LegacyPolyphase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace Corvane;

namespace
{

// Index 0 gives set 0 (step 0), and index n ≥ 1 gives the first step of set n, 8192 + (n −
// 1)·1024; index 3, for example, is step 10240.
const PolyphaseSet& Family0(int32_t index)
{
    return GetPolyphaseSet(index == 0 ? 0 : 8192 + (index - 1) * 1024, 0);
}

// A sawtooth with a period of 17 frames, running from −80,000,000 to +80,000,000 in steps of
// 10,000,000.
std::vector<int32_t> Ramp(int32_t length)
{
    std::vector<int32_t> x(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] = (i % 17 - 8) * 10000000;
    return x;
}

} // namespace

TEST(LegacyPolyphaseTests, SetChoiceByStepAndCents)
{
    // Each row names two step and family pairs that must resolve to the same set object, compared
    // by address.
    const struct
    {
        int64_t step;
        int32_t family;
        int32_t family2;
        int64_t step2;
    } same[] = {
        {8192, 3, 3, 9215},              // set 1 spans steps 8192 to 9215
        {0, 3, 3, 8191},                 // below the recorded pitch: set 0
        {-100000, 2, 2, 100},            //
        {30000, 4, 4, 8192 + 14 * 1024}, // set 15
        {30000, 0, 0, 8192 + 7 * 1024},  // family 0 stops at set 8
        {9000, 10, 1, 9000},             // unknown families use family 1
        {9000, -1, 1, 9000},
    };
    for (const auto& s : same)
        EXPECT_EQ(&GetPolyphaseSet(s.step, s.family), &GetPolyphaseSet(s.step2, s.family2)) << s.step;
    // Step 9216 starts set 2, so it differs from 9215 in set 1.
    EXPECT_NE(&GetPolyphaseSet(9216, 3), &GetPolyphaseSet(9215, 3));
    EXPECT_NE(&GetPolyphaseSet(9000, 3), &GetPolyphaseSet(9000, 4));

    // The cents bounds: below 0 gives set 0, from 0 to below 203 set 1, 203–384 set 2, 385 set 3,
    // 550–700 set 4, 701–839 set 5, 840 set 6, 968–1086 set 7 and 1087–2400 set 8. Above 2400, or
    // NaN, falls back to set 0.
    const struct
    {
        double cents;
        int32_t set;
    } cents[] = {{-1, 0},
                 {0, 1},
                 {202.9, 1},
                 {203, 2},
                 {384, 2},
                 {385, 3},
                 {550, 4},
                 {700, 4},
                 {701, 5},
                 {839, 5},
                 {840, 6},
                 {968, 7},
                 {1086, 7},
                 {1087, 8},
                 {2400, 8},
                 {2401, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cents)
        EXPECT_EQ(&ChoosePolyphaseSetForCents(c.cents), &Family0(c.set)) << c.cents;
}

TEST(LegacyPolyphaseTests, FamilyZeroFigures)
{
    const PolyphaseSet& s0 = Family0(0);
    const std::vector<int32_t> begin0 = {4063232,  17760256,  40632320,  60948480,
                                         51380224, -13762560, -133103616};
    EXPECT_EQ(std::vector<int32_t>(s0.begin(), s0.begin() + 7), begin0);
    // The two centre taps are equal, as the symmetry checked below requires.
    EXPECT_EQ(s0[13], 1942618112);
    EXPECT_EQ(s0[14], 1942618112);
    EXPECT_EQ(Family0(1)[0], 4849664);
    EXPECT_EQ(Family0(1)[2], 22872064);
    EXPECT_EQ(Family0(1)[13], 1738866688);
    EXPECT_EQ(Family0(2)[1], 2097152);
    EXPECT_EQ(Family0(2)[14], 1531838464);
    for (int32_t family = 0; family < 10; ++family)
        for (int64_t step : {0, 8192, 20000, 40000})
        {
            const PolyphaseSet& set = GetPolyphaseSet(step, family);
            // Tap i mirrors tap 27 − i in every family and at every step tried.
            for (size_t i = 0; i < 14; ++i)
                EXPECT_EQ(set[i], set[27 - i]) << family << " " << step << " " << i;
            // Each phase passes DC at roughly unity
            const PolyphaseTaps taps = SplitPolyphaseSet(set);
            for (const auto& phase : taps)
            {
                double sum = 0;
                for (const int32_t t : phase)
                    sum += t / 2147483648.0;
                EXPECT_NEAR(sum, 1.0, 0.15) << family << " " << step;
            }
        }
}

TEST(LegacyPolyphaseTests, SplitAndTaps)
{
    PolyphaseSet set{};
    for (size_t i = 0; i < 28; ++i)
        set[i] = static_cast<int32_t>(i);
    // Phase p's tap k is set entry 4k + p: taps[3][6] is entry 27 and taps[2][3] is entry 14.
    const PolyphaseTaps taps = SplitPolyphaseSet(set);
    EXPECT_EQ(taps[0][0], 0);
    EXPECT_EQ(taps[1][0], 1);
    EXPECT_EQ(taps[3][6], 27);
    EXPECT_EQ(taps[2][3], 14);

    const int32_t values[3] = {1 << 30, -(1 << 30), 0x7FFFFFFF};
    const int32_t half[7] = {1 << 30, 1 << 30, 0, 0, 0, 0, 0};
    // FirTap7 at position n sums tap k × values[n − k], with indices outside the values reading
    // zero. At 0 only 0.5·2^30 remains. At 1, 0.5·(−2^30) + 0.5·2^30 = 0. At 3, only
    // 0.5·0x7FFFFFFF from values[2] remains, which is 0x3FFFFFFF.
    EXPECT_EQ(FirTap7(values, 3, half, 0), 1 << 29);
    EXPECT_EQ(FirTap7(values, 3, half, 1), 0);
    EXPECT_EQ(FirTap7(values, 3, half, 4), 0); // both terms beyond the values
    EXPECT_EQ(FirTap7(values, 3, half, 3), 0x3FFFFFFF);
    EXPECT_EQ(FirTap7(values, 3, half, -1), 0);
    const int32_t full[7] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF,
                             0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    // Seven full-scale products overflow 64 bits, and the result saturates to full scale.
    EXPECT_EQ(FirTap7(full, 7, full, 6), 0x7FFFFFFF); // beyond 64 bits: saturates
}

TEST(LegacyPolyphaseTests, ResamplingByCents)
{
    const std::vector<int32_t> x = Ramp(100);
    const PolyphaseSet& set = Family0(0);
    const PolyphaseTaps taps = SplitPolyphaseSet(set);

    // 0 cents: one source frame per output frame, through phase 0
    std::vector<int32_t> y(50);
    double phase = 0.0;
    // Output j is expected to read position j + 1 through phase 0.
    ASSERT_EQ(ResampleByCents(x.data(), y.data(), 100, 50, 0.0, phase, set), 0);
    for (int32_t j = 0; j < 50; ++j)
        EXPECT_EQ(y[static_cast<size_t>(j)], FirTap7(x.data(), 100, taps[0].data(), j + 1)) << j;
    // After whole-frame steps the carried phase comes back as 0.0.
    EXPECT_EQ(phase, 0.0);

    // An octave up reads every second frame
    phase = 0.0;
    ASSERT_EQ(ResampleByCents(x.data(), y.data(), 100, 50, 1200.0, phase, set), 0);
    // With a rate of 2, output 9 reads position 2·(9 + 1) = 20.
    EXPECT_EQ(y[9], FirTap7(x.data(), 100, taps[0].data(), 20));

    // A quarter frame on: phase 1 of the same frame
    phase = 0.25;
    ASSERT_EQ(ResamplePolyphase(x.data(), y.data(), 100, 10, taps, 1.0, phase), 0);
    // A quarter-frame phase selects the second of the four phases, still at position 1.
    EXPECT_EQ(y[0], FirTap7(x.data(), 100, taps[1].data(), 1));

    // Positions past the filtered copies, before them or not a number read as silence
    std::vector<int32_t> far(10, 5);
    phase = 1000.0;
    // far was filled with 5, so each of these calls must actively write zeros.
    ASSERT_EQ(ResamplePolyphase(x.data(), far.data(), 100, 10, taps, 1.0, phase), 0);
    EXPECT_EQ(far, std::vector<int32_t>(10, 0));
    phase = -50.5;
    ASSERT_EQ(ResamplePolyphase(x.data(), far.data(), 100, 10, taps, 1.0, phase), 0);
    EXPECT_EQ(far, std::vector<int32_t>(10, 0));
    phase = 0.0;
    ASSERT_EQ(ResamplePolyphase(x.data(), far.data(), 100, 10, taps, std::numeric_limits<double>::quiet_NaN(),
                                phase),
              0);
    EXPECT_EQ(far, std::vector<int32_t>(10, 0));
}
