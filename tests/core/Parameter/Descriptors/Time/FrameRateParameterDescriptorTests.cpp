/*
 * Checks a frame time from 0 to 1 counted in hundredths: the maximum is 100, steps are 10, 25
 * shows as "0.25" with no unit and stores as 0.25.
 */
#include "Parameter/Descriptors/Time/FrameRateParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(FrameRateParameterDescriptor, HundredthsSteppingByTenths)
{
    const FrameRateParameterDescriptor time("Test Frame Time", 0.0f, 1.0f, true);
    EXPECT_EQ(time.GetMaxInt(), 100);
    EXPECT_EQ(time.GetRelativeStepSize(), 10);
    EXPECT_EQ(time.GetUnitText(), "");
    EXPECT_EQ(time.ConvertValueToText(Value(25)), "0.25");
    EXPECT_EQ(time.ConvertValueToStorage(Value(25)).GetFloat(), 0.25f);
    EXPECT_EQ(time.ConvertValueFromStorage(time.ConvertValueToStorage(Value(37))), Value(37));
}
