#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(TimingLaneSpeedScale, RangeStorageAndTaper)
{
    TimingLane::SpeedScaleParameterDescriptor speed;
    EXPECT_STREQ(speed.GetName(), "Speed Scaling");
    EXPECT_EQ(speed.GetMinInt(), 1);
    EXPECT_EQ(speed.GetMaxInt(), 10000);
    EXPECT_EQ(speed.GetRelativeStepSize(), 100);
    EXPECT_EQ(speed.ConvertValueToText(Value(250)), "2.50");
    EXPECT_EQ(speed.ConvertValueToStorage(Value(250)), FloatValue(2.5f));
    EXPECT_EQ(speed.ConvertValueFromStorage(FloatValue(2.5f)), Value(250));
    EXPECT_EQ(speed.ControlPositionToValue(0.0f, false, 1.0f), Value(1));
    EXPECT_EQ(speed.ControlPositionToValue(0.5f, false, 1.0f), Value(100));
    EXPECT_EQ(speed.ControlPositionToValue(0.75f, false, 1.0f), Value(1000));
    EXPECT_EQ(speed.ControlPositionToValue(1.0f, false, 1.0f), Value(10000));
}

TEST(TimingLaneSpeedScale, ModulationsTakeTheFactorIntensity)
{
    TimingLane::SpeedScaleParameterDescriptor speed;
    auto* intensity =
        dynamic_cast<TimingLane::SpeedScaleParameterIntensity*>(speed.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    EXPECT_STREQ(intensity->GetName(), "Speed Scaling Modulation Intensity");
    EXPECT_EQ(intensity->GetMinInt(), 0);
    EXPECT_EQ(intensity->GetMaxInt(), 10000);
    EXPECT_EQ(intensity->GetDefaultIntensity(), 100);
    EXPECT_EQ(intensity->GetType(), ParameterDescriptor::NumericInt);
    EXPECT_FALSE(intensity->CanModulate());
    EXPECT_EQ(intensity->GetModulationIntensityDescriptor(), nullptr);
    EXPECT_EQ(intensity->GetRelativeStepSize(), 100);

    const struct
    {
        int32_t value;
        const char* text;
    } cases[] = {{100, "1.00x (Off)"}, {250, "2.50x"}, {0, "0.00x"}, {10000, "100.00x"}};
    for (const auto& c : cases)
        EXPECT_EQ(intensity->ConvertValueToText(Value(c.value)), c.text) << c.value;

    EXPECT_EQ(intensity->ControlPositionToValue(0.33f, false, 1.0f), Value(100));
    EXPECT_EQ(intensity->ControlPositionToValue(0.67f, false, 1.0f), Value(1000));
    EXPECT_EQ(intensity->ControlPositionToValue(1.0f, false, 1.0f), Value(10000));
}
