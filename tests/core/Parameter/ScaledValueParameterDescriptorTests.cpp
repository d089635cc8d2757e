/*
 * Checks descriptors that show a real-valued range as integers scaled by a fixed factor, such as
 * hundredths of a percent. The percent classes are compared row by row for range, step, text,
 * parsing and float storage. Other tests build exponential control tapers over several scales and
 * ranges and check their break points against worked values. The last tests cover the modulation
 * intensity descriptor that a modulatable percent descriptor carries.
 */
#include "Parameter/ScaledValueParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/PercentParameterDescriptor.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

TEST(ScaledValueParameterDescriptor, PercentClasses)
{
    PercentHundredthsParameterDescriptor hundredths("Test Percent Hundredths", -100.0f, 100.0f, false);
    PercentTenthsParameterDescriptor tenths("Test Percent Tenths", 0.0f, 100.0f, true);
    PercentParameterDescriptor whole("Test Percent Whole", -50, 50, false);

    struct Row
    {
        const char* name;
        const BasicParameterDescriptor& descriptor;
        int32_t minimum, maximum, stepSize;
        int32_t shown;
        const char* text;
        const char* typed;
        int32_t parsed;
        float stored;
    };
    // Hundredths of -100..100 give -10000..10000; 2550 shows as +25.50 and is stored as 25.5. The
    // plus sign appears only in rows whose range goes below zero.
    const std::vector<Row> rows{
        {"hundredths", hundredths, -10000, 10000, 100, 2550, "+25.50", "12.34", 1234, 25.5f},
        {"tenths", tenths, 0, 1000, 10, 255, "25.5", "150", 1000, 25.5f},
        {"whole", whole, -50, 50, 10, 25, "+25", "-7.6", -8, 25.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.descriptor.GetMinInt(), row.minimum);
        EXPECT_EQ(row.descriptor.GetMaxInt(), row.maximum);
        EXPECT_EQ(row.descriptor.GetRelativeStepSize(), row.stepSize);
        EXPECT_EQ(row.descriptor.GetUnitText(), "%");
        EXPECT_EQ(row.descriptor.ConvertValueToText(Value(row.shown)), row.text);
        EXPECT_EQ(row.descriptor.ConvertTextToValue(row.typed), Value(row.parsed));
        EXPECT_EQ(row.descriptor.ConvertValueToStorage(Value(row.shown)), FloatValue(row.stored));
        EXPECT_EQ(row.descriptor.ConvertValueFromStorage(FloatValue(row.stored)), Value(row.shown));
        // Unreadable text gives 0 in all three rows, since no minimum here is above zero.
        EXPECT_EQ(row.descriptor.ConvertTextToValue("lots"), Value(std::max(0, row.minimum)));
    }
    EXPECT_TRUE(tenths.CanModulate());
    EXPECT_EQ(tenths.GetModulationIntensityDescriptor()->GetUnitText(), "%");
}

TEST(ScaledValueParameterDescriptor, RangeRoundsTheRealBounds)
{
    ScaledValueParameterDescriptor<1000> frequency("Test Scaled Frequency", 0.0015f, 32.0f,
                                                   &ScaledFloatParameterStorageConverter<1000>::GetInstance(),
                                                   false, true);
    // 0.0015 times 1000 is 1.5, which rounds to 2; 32 gives 32000.
    EXPECT_EQ(frequency.GetMinInt(), 2);
    EXPECT_EQ(frequency.GetMaxInt(), 32000);
    EXPECT_EQ(frequency.ConvertValueToText(Value(1500)), "1.500");
    EXPECT_FLOAT_EQ(frequency.ConvertValueToStorage(Value(1500)).GetFloat(), 1.5f);
}

TEST(ScaledValueParameterDescriptor, ExponentialTaperPoints)
{
    ScaledValueParameterDescriptor<1000> positive("Test Exp Positive", 0.0f, 9.0f, nullptr, false, true);
    // All three curves are expected to give the same points over 0..9.
    for (const float curve : {1.0f, 3.0f, 0.5f})
    {
        ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper taper(positive, 0.0f, 9.0f,
                                                                                    curve);
        const auto& points = taper.GetBreakPoints();
        ASSERT_EQ(points.size(), 5u);
        // One plus the value rises evenly in powers from 1 to 10, less 1, in thousandths: 10^0.25
        // - 1 is 0.778, giving 778.
        const int32_t expected[] = {0, 778, 2162, 4623, 9000};
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_FLOAT_EQ(points[i].controlPosition, 0.25f * static_cast<float>(i));
            EXPECT_NEAR(points[i].value.GetInt(), expected[i], 1) << "curve " << curve << " point " << i;
        }
    }

    // Across 0: each side gets its linear share of travel and 0 sits at its linear position.
    ScaledValueParameterDescriptor<1000> across("Test Exp Across", -3.0f, 9.0f, nullptr, false, true);
    // Of the 12 units of range, the 3 below zero take a quarter of travel, so 0 falls at position
    // 0.25 with four points on each side.
    ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper crossing(across, -3.0f, 9.0f, 3.0f);
    const auto& points = crossing.GetBreakPoints();
    ASSERT_EQ(points.size(), 9u);
    EXPECT_FLOAT_EQ(points[4].controlPosition, 0.25f);
    EXPECT_EQ(points[4].value, Value(0));
    EXPECT_EQ(points[0].value, Value(-3000));
    EXPECT_EQ(points[8].value, Value(9000));
    // (1 - value/1000) halves from 4 to 2 to 1 across the negative side: 4^(3/4) - 1 at its first quarter.
    EXPECT_NEAR(points[1].value.GetInt(),
                -static_cast<int32_t>(std::lround((std::pow(4.0, 0.75) - 1) * 1000)), 1);
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_GT(points[i].value.GetInt(), points[i - 1].value.GetInt());

    ScaledValueParameterDescriptor<1000> below("Test Exp Below", -9.0f, -1.0f, nullptr, false, true);
    ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper negative(below, -9.0f, -1.0f, 1.0f);
    ASSERT_EQ(negative.GetBreakPoints().size(), 5u);
    // Mirrored below zero, 1 + |x| runs from 10 to 2, so the middle point is sqrt(20) - 1, about
    // 3.472, giving -3472.
    EXPECT_EQ(negative.GetBreakPoints()[2].value, Value(-std::lround((std::sqrt(20.0) - 1) * 1000)));

    // Other scales count the same real points in their own steps, and stay inside the range.
    ScaledValueParameterDescriptor<10> tenths("Test Exp Tenths", 0.0f, 9.0f, nullptr, false, true);
    ScaledValueParameterDescriptorSupport<10>::ExpPiecewiseControlTaper coarse(tenths, 0.0f, 9.0f, 3.0f);
    // The same real points as above counted in tenths: 0.778 becomes 8, 2.162 becomes 22 and 4.623
    // becomes 46.
    const int32_t expectedTenths[] = {0, 8, 22, 46, 90};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(coarse.GetBreakPoints()[i].value, Value(expectedTenths[i])) << i;
    ScaledValueParameterDescriptor<1> hertz("Test Exp Hertz", 100.0f, 10000.0f, nullptr, false, true);
    ScaledValueParameterDescriptorSupport<1>::ExpPiecewiseControlTaper wide(hertz, 100.0f, 10000.0f, 3.0f);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_GT(wide.GetBreakPoints()[i].value.GetInt(), wide.GetBreakPoints()[i - 1].value.GetInt());
    // For 100..10000 in whole units, 1 + x runs from 101 to 10001, and the middle point is their
    // geometric mean less 1, about 1004.
    EXPECT_EQ(wide.GetBreakPoints()[2].value,
              Value(static_cast<int32_t>(std::lround(std::sqrt(101.0 * 10001.0) - 1))));
}

TEST(ScaledValueParameterDescriptor, IntensityShowsAndStoresLikeItsTarget)
{
    PercentHundredthsParameterDescriptor percent("Test Percent Intensity", -50.0f, 50.0f, true);
    ModulationIntensityParameterDescriptor* intensity = percent.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    // 125 hundredths shows as +1.25 and stores as 1.25, as the percent target itself would.
    EXPECT_EQ(intensity->ConvertValueToText(Value(125)), "+1.25");
    EXPECT_FLOAT_EQ(intensity->ConvertValueToStorage(Value(125)).GetFloat(), 1.25f);
}

// The break points count the descriptor's own units, so a taper never leaves its range.
TEST(ScaledValueParameterDescriptor, ExponentialTaperPointsFollowTheScale)
{
    ScaledValueParameterDescriptor<1> hertz("Test Exp Hertz", 0.0f, 9.0f, nullptr, false, true);
    ScaledValueParameterDescriptorSupport<1>::ExpPiecewiseControlTaper wholeHertz(hertz, 0.0f, 9.0f, 3.0f);
    // Whole units round 0.778, 2.162 and 4.623 to 1, 2 and 5.
    const int32_t expected[] = {0, 1, 2, 5, 9};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(wholeHertz.GetBreakPoints()[i].value, Value(expected[i])) << i;

    ScaledValueParameterDescriptor<1> wide("Test Exp Wide", 10.0f, 24000.0f, nullptr, false, true);
    ScaledValueParameterDescriptorSupport<1>::ExpPiecewiseControlTaper wideTaper(wide, 10.0f, 24000.0f, 3.0f);
    for (const auto& point : wideTaper.GetBreakPoints())
    {
        EXPECT_GE(point.value.GetInt(), 10);
        EXPECT_LE(point.value.GetInt(), 24000);
    }

    ScaledValueParameterDescriptor<10> tenths("Test Exp Tenths", -10.0f, 10.0f, nullptr, false, true);
    ScaledValueParameterDescriptorSupport<10>::ExpPiecewiseControlTaper crossing(tenths, -10.0f, 10.0f, 3.0f);
    const auto& points = crossing.GetBreakPoints();
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[4].value, Value(0));
    // Point 6 is the middle of the positive side 0..10, so sqrt(11) - 1 in tenths, about 23.
    EXPECT_EQ(points[6].value, Value(static_cast<int32_t>(std::lround((std::sqrt(11.0) - 1) * 10))));
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_GT(points[i].value.GetInt(), points[i - 1].value.GetInt());
}

TEST(ScaledValueParameterDescriptor, FreshIntensityDescriptor)
{
    PercentTenthsParameterDescriptor percent("Test Percent Renewed", -50.0f, 50.0f, false);
    EXPECT_FALSE(percent.CanModulate());
    percent.CreateModulationIntensityDescriptor();
    ASSERT_TRUE(percent.CanModulate());
    ModulationIntensityParameterDescriptor* first = percent.GetModulationIntensityDescriptor();
    // 1000 here, with the target spanning -500..500 in tenths.
    EXPECT_EQ(first->GetMaxInt(), 1000);
    EXPECT_EQ(first->GetDefaultIntensity(), 0);
    // The intensity descriptor's name is the target's with " Modulation Intensity" appended.
    EXPECT_STREQ(first->GetName(), "Test Percent Renewed Modulation Intensity");
    // Creating a second time still leaves an intensity descriptor in place.
    percent.CreateModulationIntensityDescriptor();
    EXPECT_NE(percent.GetModulationIntensityDescriptor(), nullptr);
}
