/*
 * Tests the 32-bit saturation helpers, the 256-entry mu-law expansion table, MuLawCompress and
 * Abs64. MuLawCompress's second argument selects compression (0) or expansion (1). Saturation
 * clamps to ±0x7FFFFFFF, so int32's minimum never appears as a result.
 */
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Corvane;

namespace
{
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
} // namespace

TEST(FixedPointMathTests, SaturateToInt32NeverGivesTheMostNegativeValue)
{
    // Values beyond either end clamp symmetrically, so −0x80000000 becomes −0x7FFFFFFF.
    const struct
    {
        int64_t in;
        int32_t out;
    } cases[] = {{0, 0},
                 {0x7FFFFFFF, 0x7FFFFFFF},
                 {0x80000000, 0x7FFFFFFF},
                 {-0x7FFFFFFF, -0x7FFFFFFF},
                 {-0x80000000LL, -0x7FFFFFFF},
                 {int64Max, 0x7FFFFFFF},
                 {int64Min, -0x7FFFFFFF},
                 {-5, -5}};
    for (const auto& c : cases)
        EXPECT_EQ(SaturateToInt32(c.in), c.out) << c.in;
}

TEST(FixedPointMathTests, ShiftRightSaturatedRoundsTowardZeroAndSaturates)
{
    // For n above 32 the input is shifted by n − 32 toward zero, then saturated: −3 with n 33 is
    // −1.5, giving −1, and 2^62 with n 63 is 2^31, one past the limit. The cases at 32 and 0 keep
    // just the low 32 bits.
    const struct
    {
        int64_t a;
        int32_t n;
        int32_t out;
    } cases[] = {
        {-3, 33, -1},
        {3, 33, 1},
        {-4, 33, -2},
        {int64_t(1) << 62, 63, 0x7FFFFFFF},
        {-(int64_t(1) << 62), 63, -0x7FFFFFFF},
        {(int64_t(1) << 62) - 1, 63, 0x7FFFFFFF},
        {-((int64_t(1) << 62) - 1), 63, -0x7FFFFFFF},
        {int64_t(1) << 61, 63, 1 << 30},
        {int64Min, 63, -0x7FFFFFFF},
        {int64Min, 64, -0x7FFFFFFF},
        {int64Max, 64, 0x7FFFFFFF},
        {int64_t(-(3LL << 15)) - 1, 47, -3}, // -3.00003 toward zero
        {0x123456789LL, 32, 0x23456789},
        {0x1FFFFFFFFLL, 0, -1}, // the low 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftRightSaturated(c.a, c.n), c.out) << c.a << " >> " << c.n;
}

TEST(FixedPointMathTests, ExpansionTableFollowsTheMuLawCurveAndMirrors)
{
    // The table is indexed by a code byte, and entries 129 to 255 mirror entries 127 down to 1
    // with the opposite sign.
    const auto& t = GetMuLawExpansionTable();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[127], 31378);
    EXPECT_EQ(t[128], -32763);
    for (int k = 1; k < 128; ++k)
    {
        EXPECT_EQ(t[static_cast<size_t>(256 - k)], -t[static_cast<size_t>(k)]) << k;
        EXPECT_GT(t[static_cast<size_t>(k)], t[static_cast<size_t>(k - 1)]) << k;
        // For k = 64 the curve is 32768 × 15 / 255 ≈ 1928, and the entry must lie within 5 of it.
        const double curve = 32768.0 * (std::pow(256.0, k / 128.0) - 1.0) / 255.0;
        EXPECT_NEAR(t[static_cast<size_t>(k)], curve, 5.0) << k;
    }
}

TEST(FixedPointMathTests, MuLawCompressionAndExpansion)
{
    EXPECT_EQ(MuLawCompress(0, 0), 0);
    // Compressing full scale puts code 127 in the top byte and fills the lower bits.
    const int32_t top = MuLawCompress(0x7FFFFFFF, 0);
    EXPECT_GT(top, 0x7FFFFF00);
    EXPECT_LE(top, 0x7FFFFFFF);
    EXPECT_EQ(top >> 24, 127);
    EXPECT_EQ(MuLawCompress(-0x7FFFFFFF, 0), -top);
    // int32's minimum compresses like −0x7FFFFFFF.
    EXPECT_EQ(MuLawCompress(int32Min, 0), -0x7FFFFFFF);

    // Expansion uses the top byte as the table index and scales the entry by 65536: byte 0x80 is
    // entry 128, and byte 0xFF is entry 255, the mirror of entry 1.
    EXPECT_EQ(MuLawCompress(127 << 24, 1), 31378 * 65536);
    EXPECT_EQ(MuLawCompress(int32Min, 1), -32763 * 65536);
    EXPECT_EQ(MuLawCompress(-1 * (1 << 24), 1), -6 * 65536);
    EXPECT_EQ(MuLawCompress(0x00FFFFFF, 1), 0); // only the top byte counts
    // Any mode other than 0 or 1 gives 0.
    EXPECT_EQ(MuLawCompress(12345, 2), 0);
    EXPECT_EQ(MuLawCompress(12345, -1), 0);

    // Compressing an expanded step lands on that step's code or the one below it
    for (int code = -127; code <= 127; ++code)
    {
        // The code's low byte goes to the top byte, so −1 becomes 0xFF000000.
        const int32_t expanded = MuLawCompress(static_cast<int32_t>(static_cast<uint32_t>(code) << 24), 1);
        const int32_t again = MuLawCompress(expanded, 0) >> 24;
        EXPECT_LE(std::abs(again - code), 1) << code;
    }
}

TEST(FixedPointMathTests, Abs64)
{
    EXPECT_EQ(Abs64(-5), 5);
    EXPECT_EQ(Abs64(5), 5);
    EXPECT_EQ(Abs64(0), 0);
    // The most negative value has no positive counterpart and comes back unchanged.
    EXPECT_EQ(Abs64(int64Min), int64Min);
}
