/*
 * Checks the shape offset and level descriptor, which stores hundredths, so -2 to 2 becomes -200
 * to 200 with steps of 25. Text is signed with two decimals, and storage divides back by 100. It
 * can always modulate without any flag, and its intensity descriptor formats values the same way.
 */
#include "Parameter/Descriptors/Shape/ShapeOffsetAndLevelParameterDescriptor.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(ShapeOffsetAndLevelParameterDescriptor, HundredthsAlwaysModulatable)
{
    const ShapeOffsetAndLevelParameterDescriptor level("Test Shape Level", -2.0f, 2.0f);
    EXPECT_EQ(level.GetMinInt(), -200);
    EXPECT_EQ(level.GetMaxInt(), 200);
    EXPECT_EQ(level.GetRelativeStepSize(), 25);
    EXPECT_TRUE(level.CanModulate());
    EXPECT_TRUE(level.IsLinearNumeric());
    EXPECT_EQ(level.ConvertValueToText(Value(125)), "+1.25");
    EXPECT_EQ(level.ConvertValueToStorage(Value(-75)).GetFloat(), -0.75f);
    EXPECT_EQ(level.GetModulationIntensityDescriptor()->ConvertValueToText(Value(50)), "+0.50");
}
