/*
 * Checks the decibel gain descriptor, which holds signed tenths of a decibel and stores plain
 * decibels. Its modulation intensity shows and stores in the same units, and without modulation
 * the descriptor reports that it cannot modulate.
 */
#include "Parameter/Descriptors/Gain/GainDecibelParameterDescriptor.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(GainDecibelParameterDescriptor, SignedTenthsOfADecibelStoredAsDecibels)
{
    GainDecibelParameterDescriptor trim("Test Trim", -48.0f, 6.0f, true);
    EXPECT_EQ(trim.GetMinInt(), -480);
    EXPECT_EQ(trim.GetMaxInt(), 60);
    EXPECT_EQ(trim.GetUnitText(), "dB");
    EXPECT_EQ(trim.GetRelativeStepSize(), 10);
    EXPECT_TRUE(trim.IsLinearNumeric());
    EXPECT_EQ(trim.ConvertValueToText(Value(35)), "+3.5");
    // Every value keeps one decimal; positive values get a plus sign and negative values a minus
    // sign.
    EXPECT_EQ(trim.ConvertValueToText(Value(-480)), "-48.0");
    // -12.25 dB is -122.5 tenths, which rounds away from zero to -123.
    EXPECT_EQ(trim.ConvertTextToValue("-12.25"), Value(-123));
    EXPECT_EQ(trim.ConvertValueToStorage(Value(35)).GetFloat(), 3.5f);

    // The intensity shows and stores as its target does.
    ASSERT_NE(trim.GetModulationIntensityDescriptor(), nullptr);
    EXPECT_EQ(trim.GetModulationIntensityDescriptor()->ConvertValueToText(Value(125)), "+12.5");
    EXPECT_EQ(trim.GetModulationIntensityDescriptor()->ConvertValueToStorage(Value(-125)).GetFloat(), -12.5f);

    GainDecibelParameterDescriptor fixed("Test Fixed Gain", -18.0f, 18.0f, false);
    EXPECT_FALSE(fixed.CanModulate());
}
