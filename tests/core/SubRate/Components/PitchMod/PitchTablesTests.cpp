/*
 * Tests the unison curve lookup and the random pitch table. It checks which voice and count pairs
 * have curves, the bounds and known points of those curves, interpolated reads between points, and
 * the range of the 256-entry random pitch table. Points copies the first ten entries of a curve so
 * whole curves can be compared as arrays.
 */
#include "SubRate/Components/PitchMod/PitchTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace Corvane;

namespace
{

// Reads exactly ten entries, so the curve must hold at least ten points.
std::array<int16_t, 10> Points(const int16_t* curve)
{
    std::array<int16_t, 10> points{};
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = curve[i];
    return points;
}

std::array<int16_t, 10> Constant(int16_t value)
{
    std::array<int16_t, 10> points{};
    points.fill(value);
    return points;
}

} // namespace

TEST(UnisonCurve, OnlyVoicesOfStacksOfTwoToSixteenHaveCurves)
{
    const struct
    {
        int32_t voice, count;
    } none[] = {{2, 2}, {0, 1}, {-1, 4}, {0, 17}, {16, 16}, {0, 0}, {0, -3}};
    // Null comes back for counts outside 2 to 16, for negative voices, and for voices at or past
    // the count.
    for (const auto& c : none)
    {
        SCOPED_TRACE(testing::Message() << c.voice << " of " << c.count);
        EXPECT_EQ(GetUnisonCurve(c.voice, c.count), nullptr);
    }
}

TEST(UnisonCurve, OuterVoicesKeepTheirSidesAndInnerVoicesFollowTheGivenPoints)
{
    for (int32_t n = 2; n <= 16; ++n)
    {
        SCOPED_TRACE(n);
        ASSERT_NE(GetUnisonCurve(0, n), nullptr);
        // The first and last voice of each stack sit at the constant edges -8192 and 8192, and
        // every point of every voice stays within those bounds.
        EXPECT_EQ(Points(GetUnisonCurve(0, n)), Constant(-8192));
        EXPECT_EQ(Points(GetUnisonCurve(n - 1, n)), Constant(8192));
        for (int32_t j = 0; j < n; ++j)
            for (int16_t point : Points(GetUnisonCurve(j, n)))
            {
                EXPECT_GE(point, -8192);
                EXPECT_LE(point, 8192);
            }
    }
    EXPECT_EQ(Points(GetUnisonCurve(1, 3)),
              (std::array<int16_t, 10>{0, 1405, 2730, 3912, 4915, 5730, 6371, 6861, 7228, 7498}));
    // With four voices, the two inner curves start at mirrored values.
    EXPECT_EQ(GetUnisonCurve(1, 4)[0], -2730);
    EXPECT_EQ(GetUnisonCurve(2, 4)[0], 2730);
}

TEST(UnisonCurve, ReadsBetweenPointsAndNeverPastTheLastOne)
{
    const int16_t* middle = GetUnisonCurve(1, 3);
    const struct
    {
        float position, expected;
    } cases[] = {
        {0.0f, 0.0f},
        {1.0f / 9.0f, 1405.0f},
        {0.5f, 4915.0f + (5730.0f - 4915.0f) * 0.5f},
        {1.0f, 7498.0f},
        {2.0f, 7498.0f},
        {-1.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    // Positions from 0 to 1 cross the ten points in steps of 1/9 with linear interpolation, so 0.5
    // lands halfway between the fifth and sixth points. Positions below 0, above 1, or NaN clamp
    // to the first or last point.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(ReadUnisonCurve(middle, c.position), c.expected, 0.01f);
    }
    // The very last curve of the table read at its end stays inside it.
    EXPECT_EQ(ReadUnisonCurve(GetUnisonCurve(15, 16), 1.0f), 8192.0f);
    // A null curve reads as 0.
    EXPECT_EQ(ReadUnisonCurve(nullptr, 0.5f), 0.0f);
}

TEST(RandomPitchTable, StartsWithTheGivenValuesAndStaysInItsRange)
{
    EXPECT_FLOAT_EQ(GetRandomPitchTableValue(0), 0.353291f);
    EXPECT_FLOAT_EQ(GetRandomPitchTableValue(1), 0.240563f);
    EXPECT_FLOAT_EQ(GetRandomPitchTableValue(2), -0.121648f);
    EXPECT_FLOAT_EQ(GetRandomPitchTableValue(3), 0.450994f);
    float lowest = 1.0f;
    float highest = -1.0f;
    // All 256 keys are scanned to find the table's extremes.
    for (int32_t key = 0; key < 256; ++key)
    {
        lowest = std::min(lowest, GetRandomPitchTableValue(static_cast<uint8_t>(key)));
        highest = std::max(highest, GetRandomPitchTableValue(static_cast<uint8_t>(key)));
    }
    EXPECT_FLOAT_EQ(lowest, -0.9952f);
    EXPECT_FLOAT_EQ(highest, 0.8538f);
}
