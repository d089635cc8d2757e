/*
 * Checks an LFO descriptor that holds whole units from -100 to +100, steps by ten, shows signed
 * text and stores plain floats.
 */
#include "Parameter/Descriptors/LfoParamDesc.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(LfoParamDesc, WholeUnitsStoredAsFloatsSteppingByTen)
{
    LfoParamDesc offset("Test LFO Offset", -100.0f, 100.0f, true);
    EXPECT_EQ(offset.GetMinInt(), -100);
    EXPECT_EQ(offset.GetMaxInt(), 100);
    EXPECT_EQ(offset.GetRelativeStepSize(), 10);
    EXPECT_EQ(offset.ConvertValueToText(Value(25)), "+25");
    EXPECT_EQ(offset.ConvertValueToStorage(Value(-40)), FloatValue(-40.0f));
    // 12.6 comes back as 13, so reading from storage rounds rather than truncates.
    EXPECT_EQ(offset.ConvertValueFromStorage(FloatValue(12.6f)), Value(13));
    EXPECT_TRUE(offset.CanModulate());
}
