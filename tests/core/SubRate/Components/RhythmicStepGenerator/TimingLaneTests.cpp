/*
 * Checks a timing lane's speed scaling descriptors, its child parameters and how their enablement
 * follows the mode and crossfade type, the speed and ratio factors with modulations, and the
 * lane's message and buffer storage. The descriptor tests build a bare descriptor. The lane tests
 * either build a lane on a TestGenerator directly or use TimingFixture, which sets Time mode,
 * XFade Type off and a chosen number of steps. No test here runs blocks, so the clock records and
 * the generator's counters stay untouched.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include "ObjectValueTesting.h"
#include "TimingLaneTesting.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

// The stored form and the text divide the integer by 100, so 250 becomes 2.5 and shows as "2.50".
// The control taper is exponential across 1 to 10000: 10000 raised to 0 gives 1, to 0.5 gives 100,
// to 0.75 gives 1000.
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

// The intensity is a factor in hundredths like the speed itself, so 100 reads as 1.00x and is
// marked Off. It cannot be modulated in turn and has no intensity descriptor of its own.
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

    // These points differ from the speed taper: here 100 sits near a third of the travel rather
    // than at the middle.
    EXPECT_EQ(intensity->ControlPositionToValue(0.33f, false, 1.0f), Value(100));
    EXPECT_EQ(intensity->ControlPositionToValue(0.67f, false, 1.0f), Value(1000));
    EXPECT_EQ(intensity->ControlPositionToValue(1.0f, false, 1.0f), Value(10000));
}

//==============================================================================
namespace
{

using TimingLaneTesting::TimingFixture;

using ObjectTesting::ValueOf;

} // namespace

TEST(TimingLane, ChildrenDefaultsAndEnablement)
{
    TimingLaneTesting::TestGenerator generator;
    TimingLane lane("Timing Lane", &generator, false);
    // Expected names and defaults of the seven parameters that follow Sequence Control and Step
    // List, in child order.
    const std::pair<const char*, int32_t> children[] = {
        {"Name", 0},       {"Mode", 1},    {"Swing", 0},      {"Swing Resolution", 5},
        {"XFade Type", 1}, {"Speed", 100}, {"Speed Ratio", 5}};
    ASSERT_EQ(lane.GetNumChildren(), 9);
    EXPECT_STREQ(lane.GetChild(0)->GetName(), "Sequence Control");
    EXPECT_STREQ(lane.GetChild(1)->GetName(), "Step List");
    for (int32_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(children[i].first);
        EXPECT_STREQ(lane.GetChild(i + 2)->GetName(), children[i].first);
        // Name holds a string rather than an integer, so only its name is compared.
        if (i > 0)
        {
            EXPECT_EQ(ValueOf(*lane.GetChild(i + 2)), children[i].second);
        }
    }
    EXPECT_EQ(lane.GetLaneName(), "Timing Lane ");
    EXPECT_EQ(lane.GetSequenceControl().GetLaneIndex(), 7);
    EXPECT_EQ(lane.GetDatabaseTypes()[0], 14);
    EXPECT_STREQ(lane.GetStorageTypeName(), "TimingLane");

    // A bare lane starts in Tempo mode, where swing and speed ratio apply and the free Speed
    // parameter does not.
    EXPECT_TRUE(lane.GetSwingParameter().IsEnabled()) << "Tempo mode";
    EXPECT_TRUE(lane.GetSpeedRatioParameter().IsEnabled());
    EXPECT_FALSE(lane.GetSpeedParameter().IsEnabled());

    // Steps created now pick up the lane's current mode, so their Duration Note is enabled.
    lane.GetSteps().CreateChild(-1, 2, ServerObject::directChangeMode);
    EXPECT_TRUE(lane.GetStep(1)->GetDurationNoteParameter().IsEnabled());
    EXPECT_EQ(&lane.GetStep(1)->GetDurationTimeParameter(), lane.GetStep(1)->FindChild("Duration Time"));

    // Switching to Time mode turns the tempo controls checked here off across the lane, its steps
    // and the generator's master control, and turns the time-based ones on.
    lane.GetModeParameter().SetValue(Value(TimingLane::timeMode), ServerObject::directChangeMode);
    EXPECT_FALSE(lane.GetSwingParameter().IsEnabled());
    EXPECT_FALSE(lane.GetSwingResolutionParameter().IsEnabled());
    EXPECT_FALSE(lane.GetSpeedRatioParameter().IsEnabled());
    EXPECT_TRUE(lane.GetSpeedParameter().IsEnabled());
    EXPECT_FALSE(lane.GetStep(1)->GetDurationNoteParameter().IsEnabled());
    EXPECT_TRUE(lane.GetStep(1)->GetDurationTimeParameter().IsEnabled());
    EXPECT_TRUE(generator.master.GetMasterDurationTimeParameter().IsEnabled());
    EXPECT_FALSE(generator.master.GetMasterDurationNoteParameter().IsEnabled());

    // The crossfade type reaches existing steps too. Tempo enables the note-based crossfade
    // length, and Off disables the fade shapes.
    lane.GetXFadeTypeParameter().SetValue(Value(TimingLane::xfadeTempo), ServerObject::directChangeMode);
    EXPECT_TRUE(lane.GetStep(0)->GetXFadeDurationNoteParameter().IsEnabled());
    EXPECT_FALSE(lane.GetStep(0)->GetXFadeDurationTimeParameter().IsEnabled());
    lane.GetXFadeTypeParameter().SetValue(Value(TimingLane::xfadeOff), ServerObject::directChangeMode);
    EXPECT_FALSE(lane.GetStep(0)->GetFadeInShapeParameter().IsEnabled());

    lane.GetSteps().CreateChild(-1, 1, ServerObject::directChangeMode);
    EXPECT_TRUE(lane.GetStep(2)->GetDurationTimeParameter().IsEnabled())
        << "a new step takes the lane's mode";
}

// GetSpeedScale multiplies the Speed value, read in hundredths, by each modulation's intensity
// factor and clamps the result to 0.01..100. GetSpeedRatioFactor maps the Speed Ratio index to a
// fixed fraction.
TEST(TimingLane, SpeedFactorsWithModulations)
{
    TimingFixture f;
    ModulationDataTesting::FakeVoices voices;
    EXPECT_DOUBLE_EQ(f.lane.GetSpeedScale(&voices, 0), 1.0);

    // Source 4 is "Constant Max" (1.0): an intensity of 1.00x is off, others multiply by their factor.
    Modulation& modulation =
        ParameterTesting::ParameterFixture::AddModulation(f.lane.GetSpeedParameter(), 4, 100);
    EXPECT_DOUBLE_EQ(f.lane.GetSpeedScale(&voices, 0), 1.0);
    modulation.GetIntensityParameter().SetValue(Value(250), ServerObject::directChangeMode);
    EXPECT_DOUBLE_EQ(f.lane.GetSpeedScale(&voices, 0), 2.5);
    modulation.GetIntensityParameter().SetValue(Value(10000), ServerObject::directChangeMode);
    // Speed 2.00 times an intensity of 100.00x would be 200, so the result stops at 100.
    Set(f.lane.GetSpeedParameter(), 200);
    EXPECT_DOUBLE_EQ(f.lane.GetSpeedScale(&voices, 0), 100.0) << "clamped";
    // Speed 0.01 times 0.50x gives 0.005, which is raised to the 0.01 floor.
    modulation.GetIntensityParameter().SetValue(Value(50), ServerObject::directChangeMode);
    Set(f.lane.GetSpeedParameter(), 1);
    EXPECT_DOUBLE_EQ(f.lane.GetSpeedScale(&voices, 0), 0.01) << "clamped";
    EXPECT_DOUBLE_EQ(f.lane.GetSpeedScale(nullptr, 0), 0.01) << "without voices, the plain speed";

    // Index 5, the default Speed Ratio, is the 1.0 factor. Lower indices give fractions below 1,
    // and higher ones give multiples above 1.
    const double factors[] = {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 3.0, 4.0};
    for (int32_t i = 0; i < 11; ++i)
    {
        Set(f.lane.GetSpeedRatioParameter(), i);
        EXPECT_DOUBLE_EQ(f.lane.GetSpeedRatioFactor(nullptr, 0), factors[i]) << i;
    }
}

// Writes a lane with non-default values to a message and copies it through a buffer into a lane
// with a different step count. It then reads partial messages to show which absent fields reset
// and which keep their value.
TEST(TimingLane, StorageRoundTripAndAbsentFields)
{
    TimingFixture f(6);
    TimingLane& lane = f.lane;
    Set(lane.GetSwingParameter(), -150);
    Set(lane.GetSwingResolutionParameter(), 3);
    Set(lane.GetSpeedParameter(), 250);
    Set(lane.GetSpeedRatioParameter(), 9);
    Set(lane.GetStep(4)->GetStepTypeParameter(), TimingStep::gate);
    lane.GetNameParameter().SetValue(Value(std::string("Shuffle")), ServerObject::directChangeMode);
    SequenceTesting::Apply(lane.GetSequenceControl(), {1, 5, 2, 4, 3});

    ZelmProtocolMessage::TimingLane message;
    lane.WriteToMessage(message);
    EXPECT_EQ(message.steps_size(), 6);
    EXPECT_EQ(static_cast<int>(message.steps(4).step_type()), 2);
    // Speed 250 and swing -150 go out as the floats 2.5 and -150.0, while the speed ratio stays an
    // index.
    EXPECT_FLOAT_EQ(message.speed_multiplier().value(), 2.5f);
    EXPECT_FLOAT_EQ(message.swing_signed_percent().value(), -150.0f);
    EXPECT_EQ(message.speed_ratio().value(), 9);

    // The copy starts with two steps. Matching messages after the read show that the steps are
    // replaced rather than merged, and each new step points back at the copy's lane.
    TimingFixture copy(2);
    std::string buffer;
    ASSERT_TRUE(lane.WriteToBuffer(buffer));
    ASSERT_TRUE(copy.lane.ReadFromBuffer(buffer));
    ZelmProtocolMessage::TimingLane reread;
    copy.lane.WriteToMessage(reread);
    EXPECT_EQ(reread.SerializeAsString(), message.SerializeAsString());
    EXPECT_EQ(copy.lane.GetStep(5)->GetLane(), &copy.lane);
    EXPECT_EQ(ValueOf(*copy.lane.GetSequenceControl().GetEndStepParameter()), 5)
        << "read against the new steps";

    // A missing speed ratio falls back to its default of 5, while a missing speed multiplier
    // leaves the current Speed alone.
    auto absent = message;
    absent.clear_speed_ratio();
    absent.clear_speed_multiplier();
    absent.mutable_crossfade_type()->set_value(7);
    Set(copy.lane.GetSpeedParameter(), 300);
    copy.lane.ReadFromMessage(absent);
    EXPECT_EQ(ValueOf(copy.lane.GetSpeedRatioParameter()), 5) << "Normal";
    EXPECT_EQ(ValueOf(copy.lane.GetSpeedParameter()), 300) << "kept";
    EXPECT_EQ(copy.lane.GetXFadeType(), TimingLane::xfadeTime) << "an unknown type reads as Time";

    // An empty message clears all steps and again resets the speed ratio.
    copy.lane.ReadFromMessage(ZelmProtocolMessage::TimingLane::default_instance());
    EXPECT_EQ(copy.lane.GetNumSteps(), 0);
    EXPECT_EQ(ValueOf(copy.lane.GetSpeedRatioParameter()), 5);
}
