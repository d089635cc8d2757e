/*
 * Checks the frame time descriptor, which holds hundredths of its 0 to 1 range, shows two decimals
 * and stores the real number. Stored values below the range are clipped, so -3.0 reads as 0.
 */
#include "Parameter/Descriptors/FrameRateParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(FrameRateParameterDescriptor, HundredthsStoredAsTheRealNumber)
{
    FrameRateParameterDescriptor time("Test Frame Time", 0.0f, 1.0f, true);
    EXPECT_EQ(time.GetMinInt(), 0);
    EXPECT_EQ(time.GetMaxInt(), 100);
    EXPECT_EQ(time.GetRelativeStepSize(), 10);
    EXPECT_EQ(time.ConvertValueToText(Value(25)), "0.25");
    EXPECT_EQ(time.ConvertValueToStorage(Value(25)), FloatValue(0.25f));
    EXPECT_EQ(time.ConvertValueFromStorage(FloatValue(-3.0f)), Value(0));
    EXPECT_EQ(time.ConvertTextToValue("0.5"), Value(50));
    EXPECT_TRUE(time.CanModulate());
    EXPECT_TRUE(time.IsLinearNumeric());
}
