/*
 * Checks that the slope descriptor stores hundredths, so -1 to 2 becomes -100 to 200. It steps by
 * 100, one whole unit, and shows 150 as +1.50.
 */
#include "Parameter/Descriptors/Pitch/SlopeParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(SlopeParameterDescriptor, HundredthsSteppingByWholes)
{
    const SlopeParameterDescriptor slope("Test Pitch Slope", -1.0f, 2.0f, true);
    EXPECT_EQ(slope.GetMinInt(), -100);
    EXPECT_EQ(slope.GetMaxInt(), 200);
    EXPECT_EQ(slope.GetRelativeStepSize(), 100);
    EXPECT_EQ(slope.ConvertValueToText(Value(150)), "+1.50");
    EXPECT_EQ(slope.ConvertValueToStorage(Value(150)).GetFloat(), 1.5f);
}
