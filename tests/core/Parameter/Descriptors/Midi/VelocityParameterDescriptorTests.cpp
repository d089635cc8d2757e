/*
 * Checks a velocity descriptor fixed to 1..127, whose constructor flag alone decides whether it
 * can be modulated.
 */
#include "Parameter/Descriptors/Midi/VelocityParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(VelocityParameterDescriptor, FixedRangeOneTo127)
{
    const VelocityParameterDescriptor velocity("Test Velocity", true);
    Value low(0);
    velocity.ClipValue(low);
    EXPECT_EQ(low, Value(1));
    Value high(200);
    velocity.ClipValue(high);
    EXPECT_EQ(high, Value(127));
    // Parsed text is clipped as well: "200" gives 127.
    EXPECT_EQ(velocity.ConvertTextToValue("200"), Value(127));
    EXPECT_EQ(velocity.ConvertValueToText(Value(64)), "64");
    EXPECT_FALSE(velocity.IsLinearNumeric());
    EXPECT_TRUE(velocity.CanModulate());
    EXPECT_FALSE(VelocityParameterDescriptor("Test Fixed Velocity", false).CanModulate());
}
