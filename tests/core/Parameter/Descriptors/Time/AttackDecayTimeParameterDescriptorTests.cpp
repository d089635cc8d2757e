/*
 * Checks the attack and decay time descriptor, whose integers count ticks of an update rate given
 * in ticks per second. It shows and stores them as seconds, spans ten seconds of ticks and uses a
 * piecewise linear taper whose break points scale with the rate.
 */
#include "Parameter/Descriptors/Time/AttackDecayTimeParameterDescriptor.h"

#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(AttackDecayTimeParameterDescriptor, TicksOfTheUpdateRateShownAndStoredInSeconds)
{
    AttackDecayTimeParameterDescriptor time(750.0f);
    EXPECT_STREQ(time.GetName(), "Time");
    EXPECT_EQ(time.GetMinInt(), 0);
    EXPECT_EQ(time.GetMaxInt(), 7500);
    EXPECT_EQ(time.GetModulationIntensityDescriptor(), nullptr) << "smoothing times are not modulated";
    EXPECT_EQ(time.ConvertValueToText(Value(750)), "1.0000");
    EXPECT_EQ(time.GetUnitText(), "sec");
    // 150 ticks at 750 per second is 0.2 seconds, and 0.2 seconds reads back as 150.
    EXPECT_EQ(time.ConvertValueToStorage(Value(150)).GetFloat(), 0.2f);
    Value seconds;
    seconds.SetFloat(0.2f);
    EXPECT_EQ(time.ConvertValueFromStorage(seconds), Value(150));

    // At half the update rate the same times count half the ticks.
    AttackDecayTimeParameterDescriptor slower(375.0f);
    EXPECT_EQ(slower.GetMaxInt(), 3750);
    EXPECT_EQ(slower.ConvertValueFromStorage(seconds), Value(75));
}

TEST(AttackDecayTimeParameterDescriptor, TheTaperSpendsHalfItsTravelBelowAFifthOfASecond)
{
    struct Case
    {
        float ticksPerSecond;
        std::vector<int32_t> points;
    };
    // At 375 ticks per second each break point is about half the one at 750: 146 becomes 73, 1177
    // becomes 588.
    for (const Case& c : {Case{750.0f, {0, 17, 146, 1177, 7500}}, Case{375.0f, {0, 8, 73, 588, 3750}}})
    {
        SCOPED_TRACE(c.ticksPerSecond);
        AttackDecayTimeParameterDescriptor time(c.ticksPerSecond);
        const auto* taper = dynamic_cast<PiecewiseLinearParameterControlTaper*>(time.GetControlTaper());
        ASSERT_NE(taper, nullptr);
        std::vector<int32_t> values;
        for (const auto& point : taper->GetBreakPoints())
            values.push_back(point.value.GetInt());
        EXPECT_EQ(values, c.points);
    }
    AttackDecayTimeParameterDescriptor time(750.0f);
    EXPECT_EQ(time.ControlPositionToValue(0.5f, false, 1.0f), Value(146));
    // The five break points sit a quarter apart: position 0.5 is the third, 146, and 17 lies at
    // 0.25.
    EXPECT_FLOAT_EQ(time.ValueToControlPosition(Value(17)), 0.25f);
}
