/*
 * Checks the two-word fixed-point type against 128-bit integer arithmetic, then its conversions to
 * 32-bit and 64-bit outputs. A value is its mantissa (high times 2^63 plus a 63-bit low word)
 * divided by 2^exponent, so mantissa 2^30 at exponent 31 reads as 0.5. Random cases build operands
 * with FromInt64 and ShiftLeft and compare Add, Subtract, Negate and Abs with the same operations
 * on wide integers. The conversion tests trace truncation toward zero and saturation. The probe
 * tests check which selector and stage pairs capture an intermediate value, and how
 * SplitProbeValue splits it into four 32-bit words.
 */
#include "Sample/Legacy/FixedPoint/DiagnosticProbe.h"
#include "Sample/Legacy/FixedPoint/ExtendedFixed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using namespace Corvane;

namespace
{

// Used as the reference type, and every mantissa here fits in it: the largest is about 2^119, a
// full int64 shifted by 49 and then aligned by up to 7 more.
__extension__ typedef __int128 Int128;

// Rebuilds the signed mantissa; the low word adds only its 63 low bits, which the asserts on bit
// 63 keep true.
Int128 Mantissa(const ExtendedFixed& x)
{
    return static_cast<Int128>(x.high) * (static_cast<Int128>(1) << 63) + static_cast<Int128>(x.low);
}

} // namespace

TEST(ExtendedFixedTests, ArithmeticMatchesWideIntegers)
{
    // A fixed seed keeps the 2000 cases the same on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i)
    {
        const auto a = static_cast<int64_t>(random());
        const auto b = static_cast<int64_t>(random());
        // Shifts of up to 49 push the mantissa past 64 bits, so the high word carries real digits
        // and not just sign.
        const int32_t shift = static_cast<int32_t>(random() % 50);
        const int32_t ea = static_cast<int32_t>(random() % 8);
        const int32_t eb = static_cast<int32_t>(random() % 8);

        const ExtendedFixed x = ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(a, ea), shift);
        const ExtendedFixed y = ExtendedFixed::FromInt64(b, eb);
        ASSERT_EQ(Mantissa(x), static_cast<Int128>(a) << shift);
        // In normalised form the low word's top bit stays clear, so Mantissa can read it as a
        // plain 63-bit part.
        ASSERT_EQ(x.low >> 63, 0u);

        // Aligned to the larger exponent: the smaller one's mantissa moves up by the difference
        const int32_t e = ea > eb ? ea : eb;
        const Int128 ax = Mantissa(x) << (e - ea);
        const Int128 ay = Mantissa(y) << (e - eb);

        // Example: with ea 2 and eb 5, e is 5, so x's mantissa is multiplied by 8 before y's is
        // added.
        const ExtendedFixed sum = ExtendedFixed::Add(x, y);
        ASSERT_EQ(sum.exponent, e);
        ASSERT_EQ(Mantissa(sum), ax + ay);
        ASSERT_EQ(sum.low >> 63, 0u);

        const ExtendedFixed difference = ExtendedFixed::Subtract(x, y);
        ASSERT_EQ(Mantissa(difference), ax - ay);

        ASSERT_EQ(Mantissa(ExtendedFixed::Negate(x)), -Mantissa(x));
        const Int128 m = Mantissa(x);
        ASSERT_EQ(Mantissa(ExtendedFixed::Abs(x)), m < 0 ? -m : m);
    }

    // Negating zero must give zero, with no stray bits in either word.
    EXPECT_EQ(Mantissa(ExtendedFixed::Negate(ExtendedFixed::FromInt64(0, 0))), 0);
    // A shift of 100 leaves the low word at zero and puts 3 << 37 in the high word.
    const ExtendedFixed big = ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(3, 0), 100);
    EXPECT_EQ(Mantissa(big), static_cast<Int128>(3) << 100);
}

TEST(ExtendedFixedTests, ToInt32SaturatedScalesFractionsAndSaturatesWholeNumbers)
{
    // The output is the value times 2^31, truncated toward zero and held within ±0x7FFFFFFF;
    // exponents 30 and 64 give 0.
    const struct
    {
        int64_t mantissa;
        int32_t exponent;
        int32_t out;
    } cases[] = {
        {int64_t(1) << 30, 31, 1 << 30},           // 0.5
        {-(int64_t(1) << 39) - 1, 40, -(1 << 30)}, // just below −0.5, toward zero
        {(int64_t(1) << 39) + 1, 40, 1 << 30},     // just above 0.5, toward zero
        {(int64_t(3) << 39), 40, 0x7FFFFFFF},      // 1.5
        {-(int64_t(3) << 39), 40, -0x7FFFFFFF},    // −1.5
        {int64_t(1) << 62, 63, 1 << 30},           // 0.5 at the largest exponent
        {-(int64_t(1) << 61), 63, -(1 << 29)},     // −0.25
        {-(int64_t(1) << 40), 40, -0x7FFFFFFF},    // exactly −1.0
        {-1, 63, 0},                               // −2^−63 rounds toward zero
        {12345, 30, 0},                            // exponent out of range
        {12345, 64, 0},
    };
    // Trace: −(2^39) − 1 at exponent 40 is −2^30 − 2^−9 output steps, and truncation toward zero
    // gives −2^30.
    for (const auto& c : cases)
        EXPECT_EQ(ExtendedFixed::ToInt32Saturated(ExtendedFixed::FromInt64(c.mantissa, c.exponent)), c.out)
            << c.mantissa << " e" << c.exponent;

    // An integer part carried in the high word saturates
    const ExtendedFixed two = ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(1, 63), 64);
    // The value two is 2^−63 shifted by 64, which gives mantissa 2^64, held as high word 2. Its
    // integer part clamps to +0x7FFFFFFF, and its negation clamps to −0x7FFFFFFF.
    EXPECT_EQ(ExtendedFixed::ToInt32Saturated(two), 0x7FFFFFFF);
    EXPECT_EQ(ExtendedFixed::ToInt32Saturated(ExtendedFixed::Negate(two)), -0x7FFFFFFF);
}

TEST(ExtendedFixedTests, ToInt64SaturatedLimitsTheMantissa)
{
    // ToInt64Saturated returns the mantissa itself without scaling by the exponent (−77 at
    // exponent 12 stays −77), clamped to ±(2^62 − 1).
    constexpr int64_t limit = (int64_t(1) << 62) - 1;
    EXPECT_EQ(ExtendedFixed::ToInt64Saturated(ExtendedFixed::FromInt64(-77, 12)), -77);
    EXPECT_EQ(ExtendedFixed::ToInt64Saturated(ExtendedFixed::FromInt64(int64_t(1) << 62, 0)), limit);
    EXPECT_EQ(ExtendedFixed::ToInt64Saturated(ExtendedFixed::FromInt64(-(int64_t(1) << 62), 0)), -limit);
    // 5 << 90 lies far past the limit, in the high word, and clamps just as 2^62 does.
    const ExtendedFixed huge = ExtendedFixed::ShiftLeft(ExtendedFixed::FromInt64(5, 0), 90);
    EXPECT_EQ(ExtendedFixed::ToInt64Saturated(huge), limit);
    EXPECT_EQ(ExtendedFixed::ToInt64Saturated(ExtendedFixed::Negate(huge)), -limit);
}

TEST(ExtendedFixedTests, RoundingModes)
{
    // half is 2^39 at exponent 40, which is exactly 2^30 output steps.
    const ExtendedFixed half = ExtendedFixed::FromInt64(int64_t(1) << 39, 40);
    const ExtendedFixed minusHalf = ExtendedFixed::Negate(half);
    const ExtendedFixed zero = ExtendedFixed::FromInt64(0, 40);

    // Mode 0 truncates toward zero. Mode 1 moves a nonzero result one step toward zero and leaves
    // zero at zero.
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(half, 0), 1 << 30);
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(half, 1), (1 << 30) - 1);
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(minusHalf, 1), -(1 << 30) + 1);
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(zero, 1), 0);
    // One mantissa unit (2^−40) toward zero is below one output step and truncates away
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(half, 2), (1 << 30) - 1);
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(minusHalf, 2), -(1 << 30) + 1);
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(zero, 2), 0);
    // Mode 3 turns this half into 0.
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(half, 3), 0);

    // 2^9 units at exponent 40 are one output step: 2^29 + 1.95 steps become 2^29 + 0.95
    DiagnosticProbe probe;
    // Per the table below, selector 44 captures only when the call's last argument is stage 0.
    probe.selector = 44;
    const ExtendedFixed quarterPlus = ExtendedFixed::FromInt64((int64_t(1) << 38) + 1000, 40);
    EXPECT_EQ(ExtendedFixed::ToInt32Rounded(quarterPlus, 0), (1 << 29) + 1);
    // With mode 2 and a third argument of 9, the probe captures the mantissa after 512 units are
    // taken off: 2^38 + 488, stored as low word with exponent 0. Dividing by 512 then leaves 2^29
    // + 0.95 steps, which truncates to 2^29.
    EXPECT_EQ(ExtendedFixed::ToInt32RoundedProbe(quarterPlus, 2, 9, &probe, 0), 1 << 29);
    EXPECT_EQ(probe.capture.exponent, 0);
    EXPECT_EQ(probe.capture.low, (uint64_t(1) << 38) + 1000 - 512);

    const struct
    {
        int32_t selector;
        int32_t stage;
        bool captured;
    } probes[] = {{44, 0, true},  {46, 0, true},  {45, 1, true}, {47, 1, true},
                  {45, 0, false}, {44, 1, false}, {0, 0, false}, {5, 0, false}};
    // In these cases selectors 44 and 46 capture only at stage 0, and 45 and 47 only at stage 1;
    // selectors 0 and 5 capture nothing.
    for (const auto& p : probes)
    {
        DiagnosticProbe other;
        other.selector = p.selector;
        ExtendedFixed::ToInt32RoundedProbe(half, 2, 0, &other, p.stage);
        EXPECT_EQ(!other.capture.IsZero(), p.captured) << p.selector << "/" << p.stage;
    }
    DiagnosticProbe notMode2;
    notMode2.selector = 44;
    // The probe is filled only in mode 2: mode 1 with selector 44 leaves it zero. A null probe
    // still gives the mode 2 result.
    EXPECT_EQ(ExtendedFixed::ToInt32RoundedProbe(half, 1, 9, &notMode2, 0), (1 << 30) - 1);
    EXPECT_TRUE(notMode2.capture.IsZero());
    EXPECT_EQ(ExtendedFixed::ToInt32RoundedProbe(half, 2, 9, nullptr, 0), (1 << 30) - 1);
}

TEST(ExtendedFixedTests, SplitProbeValueGivesFourWords)
{
    DiagnosticProbe probe;
    probe.selector = 3;
    // Capture keeps the value only when its first argument matches the selector.
    probe.Capture(3, int64_t(0x123456789ABCDEF0));
    int32_t w[4] = {9, 9, 9, 9};
    // The capture comes out low word first and sign-extended: the positive value gives zero upper
    // words, and −1 gives four −1s.
    SplitProbeValue(w[0], w[1], w[2], w[3], probe);
    EXPECT_EQ(static_cast<uint32_t>(w[0]), 0x9ABCDEF0u);
    EXPECT_EQ(w[1], 0x12345678);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[3], 0);

    probe.Capture(3, int64_t(-1));
    SplitProbeValue(w[0], w[1], w[2], w[3], probe);
    EXPECT_EQ(w[0], -1);
    EXPECT_EQ(w[1], -1);
    EXPECT_EQ(w[2], -1);
    EXPECT_EQ(w[3], -1);

    probe.Capture(4, int64_t(77)); // not the selected value
    SplitProbeValue(w[0], w[1], w[2], w[3], probe);
    // The Capture that did not match left the earlier −1 in place.
    EXPECT_EQ(w[0], -1);

    DiagnosticProbe off;
    off.Capture(0, int64_t(5));
    EXPECT_TRUE(off.capture.IsZero());
    int32_t untouched[4] = {9, 9, 9, 9};
    // A probe that captured nothing leaves the four outputs as they were.
    SplitProbeValue(untouched[0], untouched[1], untouched[2], untouched[3], off);
    EXPECT_EQ(untouched[0], 9);
}
