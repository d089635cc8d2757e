/*
 * Tests PulseWidthStep's gate value: a new step starts at 100, a message without the value field
 * reads as 0, and stored percents are rounded and clamped to 0..100 while the value stays
 * modulatable.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PulseWidthStep.h"

#include "StepTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

TEST(PulseWidthStep, AMessageWithOnlyAProbabilityGivesAShutGate)
{
    PulseWidthStep step("0");
    EXPECT_EQ(IntOf(step.GetStepValue()), 100);
    ZelmProtocolMessage::PulseWidthStep message;
    *message.mutable_probability_unsigned_percent() = Float(30.0f);
    ASSERT_TRUE(ReadBytes(step, message));
    // Unlike the probability, an absent gate value is not left alone but reads as 0.
    EXPECT_EQ(IntOf(step.GetStepValue()), 0);
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 30);
}

TEST(PulseWidthStep, TheGateTimeStaysAPercentOfTheStep)
{
    PulseWidthStep step("0");
    const struct
    {
        float stored;
        int32_t read;
    } cases[] = {{62.0f, 62}, {-10.0f, 0}, {180.0f, 100}};
    for (const auto& c : cases)
    {
        ZelmProtocolMessage::PulseWidthStep message;
        *message.mutable_value_unsigned_percent() = Float(c.stored);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetStepValue()), c.read) << c.stored;
    }
    // The last case clamped 180 to 100, and that is what gets written.
    EXPECT_EQ(Written<ZelmProtocolMessage::PulseWidthStep>(step).value_unsigned_percent().value(), 100.0f);
    EXPECT_TRUE(step.GetStepValue().IsModulatable());
}
