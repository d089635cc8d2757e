/*
 * Checks a single timing step held by a StepLane helper: its ten child parameters and their
 * defaults, and how SetTimingMode, SetXFadeType and UpdateEnablement switch parameters on and off.
 * It also covers the step's message and buffer storage, including the legacy millisecond fields,
 * and RecallDefaultSettings.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"

#include "ObjectValueTesting.h"
#include "SequenceTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace SequenceTesting;

namespace
{

using ObjectTesting::ValueOf;

} // namespace

TEST(TimingStep, ChildrenAndDefaults)
{
    StepLane lane(1);
    TimingStep& step = lane.Step(0);
    const std::pair<const char*, int32_t> children[] = {
        {"Probability", 100},
        {"Step Type", 0},
        {"Duration Note", 9},
        {"Duration Note Multiplier", 1},
        {"Duration Time", 250},
        {"XFade Duration Note", 6},
        {"XFade Duration Note Multiplier", 1},
        {"XFade Duration Time", 50},
        {"Fade-in Shape", 0},
        {"Fade-out Shape", 0},
    };
    ASSERT_EQ(step.GetNumChildren(), 10);
    for (int32_t i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(children[i].first);
        EXPECT_STREQ(step.GetChild(i)->GetName(), children[i].first);
        EXPECT_EQ(ValueOf(*step.GetChild(i)), children[i].second);
    }
    // Duration Note may not go below 1, unlike the crossfade note length, which allows 0. Without
    // voices, GetDurationTime returns the plain stored value.
    EXPECT_EQ(step.GetDurationNoteParameter().GetParameterDescriptor()->GetMinInt(), 1) << "no Off";
    EXPECT_EQ(step.GetXFadeDurationNoteParameter().GetParameterDescriptor()->GetMinInt(), 0);
    EXPECT_EQ(step.GetDurationTime(nullptr, 0), 250);
}

TEST(TimingStep, EnablementFollowsTheModeAndTheCrossfadeType)
{
    StepLane lane(1);
    TimingStep& step = lane.Step(0);
    // A new step begins in Tempo mode with XFade Type Time, so its duration uses the note
    // parameters and its crossfade uses the time one.
    EXPECT_TRUE(step.GetDurationNoteParameter().IsEnabled()) << "Tempo mode first";
    EXPECT_FALSE(step.GetDurationTimeParameter().IsEnabled());
    EXPECT_TRUE(step.GetXFadeDurationTimeParameter().IsEnabled()) << "XFade Type Time first";
    EXPECT_FALSE(step.GetXFadeDurationNoteParameter().IsEnabled());

    step.SetTimingMode(TimingStep::timeMode);
    EXPECT_FALSE(step.GetDurationNoteParameter().IsEnabled());
    EXPECT_FALSE(step.GetDurationNoteMultiplierParameter().IsEnabled());
    EXPECT_TRUE(step.GetDurationTimeParameter().IsEnabled());

    // Type 0 turns off both crossfade lengths and the shapes. Type 2 turns on the note-based
    // length, its multiplier and the shapes.
    step.SetXFadeType(0);
    EXPECT_FALSE(step.GetXFadeDurationTimeParameter().IsEnabled());
    EXPECT_FALSE(step.GetXFadeDurationNoteParameter().IsEnabled());
    EXPECT_FALSE(step.GetFadeInShapeParameter().IsEnabled());
    step.SetXFadeType(2);
    EXPECT_TRUE(step.GetXFadeDurationNoteParameter().IsEnabled());
    EXPECT_TRUE(step.GetXFadeDurationNoteMultiplierParameter().IsEnabled());
    EXPECT_TRUE(step.GetFadeOutShapeParameter().IsEnabled());

    // UpdateEnablement takes the mode and crossfade type together. Unlike SetXFadeType(0), this
    // call leaves the note length and the shapes enabled.
    step.UpdateEnablement(TimingStep::tempoMode, 0);
    EXPECT_TRUE(step.GetXFadeDurationNoteParameter().IsEnabled()) << "any type but Time uses the note";
    EXPECT_TRUE(step.GetFadeOutShapeParameter().IsEnabled()) << "the shapes keep their state";
}

// Duration Time 375 is written as 0.5 seconds, so one unit is 1/750 s. Only the seconds field is
// set; the legacy millisecond fields and the pulse width are not written.
TEST(TimingStep, StoresGateAsTwoAndTimesInSeconds)
{
    StepLane lane(2);
    TimingStep& step = lane.Step(0);
    step.GetStepTypeParameter().SetValue(Value(TimingStep::gate), ServerObject::directChangeMode);
    step.GetDurationTimeParameter().SetValue(Value(375), ServerObject::directChangeMode);
    step.GetProbabilityParameter().SetValue(Value(40), ServerObject::directChangeMode);
    step.GetFadeInShapeParameter().SetValue(Value(-30), ServerObject::directChangeMode);

    ZelmProtocolMessage::TimingStep message;
    step.WriteToMessage(message);
    EXPECT_EQ(static_cast<int>(message.step_type()), 2);
    EXPECT_FLOAT_EQ(message.step_time_duration_seconds().value(), 0.5f);
    EXPECT_FLOAT_EQ(message.probability_unsigned_percent().value(), 40.0f);
    EXPECT_FALSE(message.has_step_time_duration());
    EXPECT_FALSE(message.has_crossfade_time_duration());
    EXPECT_FALSE(message.has_pulse_width_unsigned_percent());

    TimingStep& copy = lane.Step(1);
    std::string buffer;
    ASSERT_TRUE(step.WriteToBuffer(buffer));
    // Reading the buffer into the second step restores the type, duration, probability and shape.
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetStepType(), TimingStep::gate);
    EXPECT_EQ(ValueOf(copy.GetDurationTimeParameter()), 375);
    EXPECT_EQ(ValueOf(copy.GetProbabilityParameter()), 40);
    EXPECT_EQ(ValueOf(copy.GetFadeInShapeParameter()), -30);
}

TEST(TimingStep, LegacyMillisecondTimesConvertToBlocks)
{
    StepLane lane(1);
    TimingStep& step = lane.Step(0);
    ZelmProtocolMessage::TimingStep message;
    message.mutable_step_time_duration()->set_value(250);
    message.mutable_step_time_duration_seconds()->set_value(2.0f);
    message.mutable_crossfade_time_duration()->set_value(40);
    step.ReadFromMessage(message);
    EXPECT_EQ(ValueOf(step.GetDurationTimeParameter()), 187) << "trunc(187500 x 0.001)";
    EXPECT_EQ(ValueOf(step.GetXFadeDurationTimeParameter()), 30);
    EXPECT_EQ(ValueOf(step.GetProbabilityParameter()), 100) << "an absent probability stays";

    // With neither duration field present, the stored time becomes 0 rather than staying at 187.
    step.ReadFromMessage(ZelmProtocolMessage::TimingStep::default_instance());
    EXPECT_EQ(ValueOf(step.GetDurationTimeParameter()), 0) << "the default message holds no legacy field";
    EXPECT_EQ(ValueOf(step.GetProbabilityParameter()), 100);
}

// RecallDefaultSettings returns true and restores each changed value to its default. It also
// removes the child added under Duration Time.
TEST(TimingStep, RecallingDefaultsResetsValuesAndModulations)
{
    StepLane lane(1);
    TimingStep& step = lane.Step(0);
    step.GetStepTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    step.GetDurationNoteParameter().SetValue(Value(12), ServerObject::directChangeMode);
    step.GetDurationTimeParameter().SetValue(Value(700), ServerObject::directChangeMode);
    step.GetProbabilityParameter().SetValue(Value(5), ServerObject::directChangeMode);
    step.GetFadeOutShapeParameter().SetValue(Value(80), ServerObject::directChangeMode);
    // Adds one child under Duration Time so the recall can be seen removing it.
    step.GetDurationTimeParameter().CreateChild(-1, 1, ServerObject::directChangeMode);
    ASSERT_EQ(step.GetDurationTimeParameter().GetNumChildren(), 1);

    EXPECT_TRUE(step.RecallDefaultSettings());
    EXPECT_EQ(step.GetStepType(), TimingStep::note);
    EXPECT_EQ(ValueOf(step.GetDurationNoteParameter()), 9);
    EXPECT_EQ(ValueOf(step.GetDurationTimeParameter()), 250);
    EXPECT_EQ(ValueOf(step.GetProbabilityParameter()), 100);
    EXPECT_EQ(ValueOf(step.GetFadeOutShapeParameter()), 0);
    EXPECT_EQ(step.GetDurationTimeParameter().GetNumChildren(), 0);
}
