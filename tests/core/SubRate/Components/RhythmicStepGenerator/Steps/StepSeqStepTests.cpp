/*
 * Checks that a StepSeqStep round-trips through ZelmProtocolMessage::StepSeqStep. The value mode
 * is stored as its list position, and unknown stored modes or transition types read as the first
 * item. The step value travels as a signed percent that is clipped at -100 and read as zero when
 * absent. RecallDefaultSettings brings back the values of a new step and removes modulations.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/StepSeqStep.h"

#include "StepTesting.h"

#include "ParameterTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

namespace
{

// Builds a message that holds only the value mode. The cast lets the tests store numbers the enum
// does not name, such as 7 or 1 << 30.
ZelmProtocolMessage::StepSeqStep WithMode(int32_t mode)
{
    ZelmProtocolMessage::StepSeqStep message;
    message.set_value_mode(static_cast<ZelmProtocolMessage::StepSeqStep::ValueMode>(mode));
    return message;
}

} // namespace

TEST(StepSeqStep, TheValueModeTravelsAsItsListPosition)
{
    StepSeqStep step("0");
    EXPECT_STREQ(step.GetChild(1)->GetName(), "Value Mode");
    EXPECT_STREQ(step.GetChild(2)->GetName(), "Step Value");
    EXPECT_STREQ(step.GetChild(3)->GetName(), "Step Transition Type");
    // Each mode is written, the parameter is reset to 0, and then the message is read back. The
    // reset shows that the read really sets the value rather than leaving the old one.
    for (const int32_t mode : {0, 1, 2, 3})
    {
        step.GetValueMode().SetValue(Value(mode), ServerObject::directChangeMode);
        const auto written = Written<ZelmProtocolMessage::StepSeqStep>(step);
        EXPECT_EQ(written.value_mode(), mode) << "not the enum's own numbering";
        step.GetValueMode().SetValue(Value(0), ServerObject::directChangeMode);
        ASSERT_TRUE(ReadBytes(step, written));
        EXPECT_EQ(IntOf(step.GetValueMode()), mode);
    }
    // Position 2 of the list shows as "Value * Random +", which ties the stored number to the list
    // order and not to any enum value.
    EXPECT_EQ(step.GetValueMode().GetParameterDescriptor()->ConvertValueToText(Value(2)), "Value * Random +");
}

TEST(StepSeqStep, UnknownStoredNumbersReadAsTheFirstItem)
{
    StepSeqStep step("0");
    for (const int32_t mode : {4, 7, -1, 1 << 30})
    {
        // The mode is set to 3 before each read, so the expected 0 can only come from the read
        // falling back to the first item.
        step.GetValueMode().SetValue(Value(3), ServerObject::directChangeMode);
        ASSERT_TRUE(ReadBytes(step, WithMode(mode)));
        EXPECT_EQ(IntOf(step.GetValueMode()), 0) << mode;
    }

    // The transition type is taken only when stored; a number outside the table reads as "Step".
    step.GetStepTransitionType().SetValue(Value(2), ServerObject::directChangeMode);
    // This message has no transition field, so the 2 set just before survives the read.
    ASSERT_TRUE(ReadBytes(step, WithMode(1)));
    EXPECT_EQ(IntOf(step.GetStepTransitionType()), 2);
    for (const int32_t stored : {9, -3})
    {
        auto message = WithMode(1);
        *message.mutable_step_transition_type() = Int(stored);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetStepTransitionType()), 0) << stored;
    }
}

TEST(StepSeqStep, TheValueIsASignedPercentThatAbsentReadsAsZero)
{
    StepSeqStep step("0");
    // A new step holds 100. A message without the value field reads as 0, not as "keep the current
    // value".
    EXPECT_EQ(IntOf(step.GetStepValue()), 100);
    ASSERT_TRUE(ReadBytes(step, WithMode(0)));
    EXPECT_EQ(IntOf(step.GetStepValue()), 0);
    // The value is stored in percent, not as a fraction: -250 clips to -100 and -100 stays as it
    // is.
    for (const float stored : {-250.0f, -100.0f})
    {
        ZelmProtocolMessage::StepSeqStep message;
        *message.mutable_value_signed_percent() = Float(stored);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetStepValue()), -100) << stored;
    }
}

TEST(StepSeqStep, RecallingDefaultsWithoutAFileRestoresTheNewStep)
{
    ParameterTesting::ParameterFixture fixture;
    StepSeqStep step("0");
    fixture.performance.AddChild(&step);
    step.GetValueMode().SetValue(Value(3), ServerObject::directChangeMode);
    step.GetStepValue().SetValue(Value(-20), ServerObject::directChangeMode);
    step.GetStepTransitionType().SetValue(Value(1), ServerObject::directChangeMode);
    step.GetProbabilityParameter().SetValue(Value(10), ServerObject::directChangeMode);
    ParameterTesting::ParameterFixture::AddModulation(step.GetStepValue(), 4, 30);
    ParameterTesting::ParameterFixture::AddModulation(step.GetProbabilityParameter(), 4, 30);

    // After the recall, mode 0, value 100, transition 0 and probability 100 are back, and both
    // modulated parameters have lost their modulation children.
    EXPECT_TRUE(step.RecallDefaultSettings());
    EXPECT_EQ(IntOf(step.GetValueMode()), 0);
    EXPECT_EQ(IntOf(step.GetStepValue()), 100);
    EXPECT_EQ(IntOf(step.GetStepTransitionType()), 0);
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 100);
    EXPECT_EQ(step.GetStepValue().GetNumChildren(), 0);
    EXPECT_EQ(step.GetProbabilityParameter().GetNumChildren(), 0);
}
