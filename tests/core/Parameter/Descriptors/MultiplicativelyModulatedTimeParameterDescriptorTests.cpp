#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

TEST(MultiplicativelyModulatedTimeParameterDescriptor, RangeUnitsAndLogDomain)
{
    MultiplicativelyModulatedTimeParameterDescriptor attack("Test Attack", 0.001f, 10.0f, 0.001f, 10.0f,
                                                            0.001f, 1000.0f, true);
    EXPECT_EQ(attack.GetMinInt(), 1);
    EXPECT_EQ(attack.GetMaxInt(), 10000);
    EXPECT_EQ(attack.GetModulatedMin(), -997);
    EXPECT_EQ(attack.GetModulatedMax(), 333);
    EXPECT_EQ(attack.GetUnitText(), "sec");
    EXPECT_EQ(attack.ConvertValueToText(Value(1500)), "1.500");
    EXPECT_EQ(attack.ConvertTextToValue("2"), Value(2000));
    EXPECT_EQ(attack.ConvertTextToValue("20"), Value(10000)) << "clipped";
    EXPECT_EQ(attack.ConvertValueToStorage(Value(1500)), FloatValue(1.5f));
    EXPECT_EQ(attack.ConvertValueFromStorage(FloatValue(0.25f)), Value(250));
    EXPECT_FALSE(attack.IsLinearNumeric());
    EXPECT_EQ(attack.GetRelativeStepSize(), 1);
    EXPECT_FLOAT_EQ(attack.GetLogMaximum(), std::log(10000.0f));

    auto* intensity = dynamic_cast<ExponentialModulationIntensityParameterDescriptor<2, 100>*>(
        attack.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->GetMaxInt(), 333 + 997);

    MultiplicativelyModulatedTimeParameterDescriptor shortTime("Test Short Time", 0.0f, 0.5f, 0.001f, 0.5f,
                                                               0.001f, 1000.0f, false);
    EXPECT_EQ(shortTime.GetUnitText(), "ms");
    EXPECT_EQ(shortTime.ConvertValueToText(Value(250)), "250");
    EXPECT_EQ(shortTime.ConvertTextToValue("12"), Value(12));
    EXPECT_EQ(shortTime.GetModulatedMin(), -997) << "0 enters the logarithm as the minimum time";
    EXPECT_FALSE(shortTime.CanModulate());
}

TEST(MultiplicativelyModulatedTimeParameterDescriptor, Tapers)
{
    RhythmicStepGeneratorDurationParameterDescriptor duration("Test Duration", 0.0f, 10, 0.001f, 10.0f,
                                                              0.001f, 750.0f, false);
    const auto* taper = dynamic_cast<PiecewiseLinearParameterControlTaper*>(duration.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    std::vector<int32_t> values;
    for (const auto& point : taper->GetBreakPoints())
        values.push_back(point.value.GetInt());
    EXPECT_EQ(values, (std::vector<int32_t>{0, 45, 247, 1275, 7500}));

    AnalogAdsrTimeParameterDescriptor decay("Test Decay", 0.0f, 20.0f, 0.001f, 20.0f, 0.001f, 1000.0f, false);
    EXPECT_EQ(decay.ControlPositionToValue(0.25f, false, 1.0f), Value(100));
    EXPECT_EQ(decay.ControlPositionToValue(0.5f, false, 1.0f), Value(1000));
    EXPECT_EQ(decay.ControlPositionToValue(0.75f, false, 1.0f), Value(5000));
    EXPECT_EQ(decay.ControlPositionToValue(1.0f, false, 1.0f), Value(20000));
    EXPECT_FLOAT_EQ(decay.ValueToControlPosition(Value(3000)), 0.625f);
}

TEST(ExponentialModulationIntensityParameterDescriptor, TextsAndStorage)
{
    MultiplicativelyModulatedTimeParameterDescriptor time("Test Intensity Time", 0.001f, 10.0f, 0.001f, 10.0f,
                                                          0.001f, 1000.0f, true);
    const ParameterDescriptor& intensity = *time.GetModulationIntensityDescriptor();
    struct Row
    {
        int32_t value;
        const char* text;
    };
    for (const Row& row :
         std::vector<Row>{{100, "x2.000"}, {0, "x1.0000 (Off)"}, {-100, "x0.5000"}, {1000, "x1024.0"}})
        EXPECT_EQ(intensity.ConvertValueToText(Value(row.value)), row.text);

    struct Parse
    {
        const char* text;
        int32_t value;
    };
    for (const Parse& row : std::vector<Parse>{
             {"x2", 100}, {"2", 100}, {"xyz", 0}, {"x0.5", -100}, {"0", 0}, {"-2", 0}, {"", 0}, {"x", 0}})
        EXPECT_EQ(intensity.ConvertTextToValue(row.text), Value(row.value)) << row.text;

    EXPECT_EQ(intensity.ConvertValueToStorage(Value(100)), FloatValue(2.0f));
    EXPECT_EQ(intensity.ConvertValueFromStorage(FloatValue(0.5f)), Value(-100));
    EXPECT_EQ(intensity.ConvertValueFromStorage(Value(7)), Value(0));
    EXPECT_EQ(intensity.ConvertValueFromStorage(FloatValue(-1.0f)), Value(0));
    EXPECT_EQ(intensity.GetRelativeStepSize(), 100);
    EXPECT_EQ(intensity.GetUnitText(), "");
}

TEST(ExponentialModulationIntensityParameterDescriptor, DecimalsForResolution)
{
    struct Row
    {
        float x;
        int32_t decimals;
    };
    for (const Row& row : std::vector<Row>{{1.0f, 0},
                                           {-3.0f, 0},
                                           {0.5f, 1},
                                           {0.01f, 2},
                                           {0.0069f, 3},
                                           {2e-5f, 5},
                                           {1.5e-8f, 8},
                                           {1e-10f, 9},
                                           {0.0f, 9}})
        EXPECT_EQ(DecimalsForResolution(row.x), row.decimals) << row.x;
}

TEST(MultiplicativelyModulatedTimeParameterDescriptor, StepGeneratorDurationsInBlocks)
{
    RhythmicStepGeneratorDurationParameterDescriptor stepTime("Test Step Time", 0.0f, 10, 0.0f, 10.0f, 0.001f,
                                                              750.0f, true);
    EXPECT_EQ(stepTime.GetMinInt(), 0);
    EXPECT_EQ(stepTime.GetMaxInt(), 7500);
    EXPECT_FLOAT_EQ(stepTime.GetMinimumTimeSteps(), 0.75f);
    EXPECT_EQ(stepTime.GetUnitText(), "sec");
    EXPECT_EQ(stepTime.ConvertValueToText(Value(750)), "1.0000");
    EXPECT_EQ(stepTime.ConvertValueToText(Value(45)), "0.0600");
    EXPECT_FLOAT_EQ(stepTime.ValueToControlPosition(Value(45)), 0.25f);
    EXPECT_FLOAT_EQ(stepTime.ValueToControlPosition(Value(1275)), 0.75f);
    EXPECT_NE(stepTime.GetModulationIntensityDescriptor(), nullptr);

    // A range below zero keeps its display unsigned; the range reaches floor(-s).
    MultiplicativelyModulatedTimeParameterDescriptor offset("Test Offset Time", -1.0f, 2.0f, 0.0f, 2.0f, 0.001f,
                                                            750.0f, false);
    EXPECT_EQ(offset.GetMinInt(), -750);
    EXPECT_EQ(offset.GetMaxInt(), 1500);
    EXPECT_EQ(offset.ConvertValueToText(Value(375)), "0.5000");
    EXPECT_EQ(offset.ConvertValueToStorage(Value(-375)), FloatValue(-0.5f));
}
