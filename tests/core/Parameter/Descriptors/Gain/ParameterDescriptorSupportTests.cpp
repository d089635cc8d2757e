/*
 * Checks the four-lane fast base-2 exponential. It must give exact results at 0, 1 and -1, a close
 * square root of 2, infinity at or above 128 and at infinity, and 0 at or below -127 and at minus
 * infinity. Over the normal range its relative error against std::exp2 must stay within 1e-5.
 */
#include "Parameter/Descriptors/Gain/ParameterDescriptorSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Corvane;

TEST(ParameterDescriptorSupport, FastExp2x4NamedValues)
{
    const FloatLanes first = ParameterDescriptorSupport::FastExp2x4({0.0f, 1.0f, -1.0f, 0.5f});
    EXPECT_FLOAT_EQ(first[0], 1.0f);
    EXPECT_FLOAT_EQ(first[1], 2.0f);
    EXPECT_FLOAT_EQ(first[2], 0.5f);
    EXPECT_NEAR(first[3], 1.41421f, 1e-5f);

    const float infinity = std::numeric_limits<float>::infinity();
    const FloatLanes ends = ParameterDescriptorSupport::FastExp2x4({200.0f, -200.0f, 128.0f, -127.0f});
    EXPECT_EQ(ends[0], infinity);
    EXPECT_EQ(ends[1], 0.0f);
    EXPECT_EQ(ends[2], infinity);
    EXPECT_EQ(ends[3], 0.0f);

    const FloatLanes nan = ParameterDescriptorSupport::FastExp2x4({infinity, -infinity, 0.0f, 0.0f});
    EXPECT_EQ(nan[0], infinity);
    EXPECT_EQ(nan[1], 0.0f);
}

TEST(ParameterDescriptorSupport, FastExp2x4FollowsExp2AcrossTheNormalRange)
{
    // Below -126.5 the whole part rounds to -127, which gives 0.0 by design.
    // Halves, where the rounding of the whole part changes direction, and points between them.
    for (float x = -125.75f; x < 126.5f; x += 0.0625f)
    {
        // The negated lane covers the mirrored range and the halved lane its middle, so each lane
        // sees different inputs on every pass.
        const FloatLanes lanes = ParameterDescriptorSupport::FastExp2x4({x, -x, x * 0.5f, x + 0.03125f});
        const float inputs[4] = {x, -x, x * 0.5f, x + 0.03125f};
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const double expected = std::exp2(static_cast<double>(inputs[lane]));
            EXPECT_NEAR(lanes[lane] / expected, 1.0, 1e-5) << inputs[lane];
        }
    }
}
