/*
 * Checks that LaneArithmetic::Add and Multiply give, for every lane, exactly what the scalar float
 * + and * give for that lane's pair. The rows cover signed zeros, infinities, NaN, tiny values and
 * overflow. Each row is run twice: once with lanes passed straight in, and once with lanes that
 * come back from a non-inlined call. ExpectSameLanes compares lane by lane.
 */
#include "Parameter/Signal/LaneArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Corvane;

namespace
{

// Lanes that come back from a call the way a modulation source's value does: in two registers.
[[gnu::noinline]] FloatLanes Returned(const FloatLanes& lanes)
{
    return lanes;
}

// EXPECT_EQ counts -0.0f and 0.0f as equal, so the sign bit is compared on its own. NaN never
// equals anything, so for a NaN lane only its NaN-ness is checked.
void ExpectSameLanes(const FloatLanes& actual, const FloatLanes& expected)
{
    for (size_t lane = 0; lane < expected.size(); ++lane)
    {
        SCOPED_TRACE(lane);
        if (std::isnan(expected[lane]))
            EXPECT_TRUE(std::isnan(actual[lane]));
        else
        {
            EXPECT_EQ(actual[lane], expected[lane]);
            EXPECT_EQ(std::signbit(actual[lane]), std::signbit(expected[lane]));
        }
    }
}

} // namespace

TEST(LaneArithmetic, EachLaneMeetsOnlyItsOwnCounterpart)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        FloatLanes a;
        FloatLanes b;
    };
    // Worked lanes: in row two, -0.0f + 0.0f gives +0.0f and -0.0f * 0.0f gives -0.0f. In row
    // four, 3e38f + 3e38f overflows to infinity, -3e38f + 3e38f gives +0.0f and 0.0f * infinity
    // gives NaN.
    const std::vector<Row> rows = {
        {{1.0f, 2.0f, 3.0f, 4.0f}, {10.0f, 100.0f, 1000.0f, 10000.0f}},
        {{-0.0f, 0.0f, -1.5f, 0.25f}, {0.0f, -0.0f, 1.5f, -8.0f}},
        {{infinity, -infinity, nan, 1e-38f}, {1.0f, infinity, 2.0f, 1e-3f}},
        {{3e38f, -3e38f, 7.0f, 0.0f}, {3e38f, 3e38f, nan, infinity}},
    };
    for (const Row& row : rows)
    {
        FloatLanes sum;
        FloatLanes product;
        // The expected lanes come from the plain scalar operators on the same pair. A result that
        // mixed in another lane, such as row one's distinct powers of ten, would show as a
        // mismatch.
        for (size_t lane = 0; lane < sum.size(); ++lane)
        {
            sum[lane] = row.a[lane] + row.b[lane];
            product[lane] = row.a[lane] * row.b[lane];
        }
        ExpectSameLanes(LaneArithmetic::Add(row.a, row.b), sum);
        ExpectSameLanes(LaneArithmetic::Multiply(row.a, row.b), product);
        // Returned cannot be inlined, so the operands arrive as real call results rather than
        // values the compiler can fold.
        ExpectSameLanes(LaneArithmetic::Add(Returned(row.a), Returned(row.b)), sum);
        ExpectSameLanes(LaneArithmetic::Multiply(Returned(row.a), Returned(row.b)), product);
    }
}
