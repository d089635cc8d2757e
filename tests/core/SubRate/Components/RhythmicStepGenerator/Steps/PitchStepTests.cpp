/*
 * Tests how PitchStep reads and writes its pitch fields. Transpose and tune are rounded and
 * clamped, unknown transition types read as 0, and an empty message resets transpose and tune but
 * leaves the transition type and the probability. Recalling defaults with no defaults file
 * restores the initial values and removes the modulations.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStep.h"

#include "StepTesting.h"

#include "ParameterTesting.h"

#include "Parameter/Static/StepDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

TEST(PitchStep, TheEmptyMessageClearsThePitchButNotTheProbability)
{
    PitchStep step("0");
    step.GetTranspose().SetValue(Value(7), ServerObject::directChangeMode);
    step.GetTune().SetValue(Value(-300), ServerObject::directChangeMode);
    step.GetStepTransitionType().SetValue(Value(3), ServerObject::directChangeMode);
    step.GetProbabilityParameter().SetValue(Value(40), ServerObject::directChangeMode);
    // The empty message zeroes transpose and tune, yet keeps transition type 3 and probability 40,
    // so absence is handled per field.
    ASSERT_TRUE(ReadBytes(step, ZelmProtocolMessage::PitchStep::default_instance()));
    EXPECT_EQ(IntOf(step.GetTranspose()), 0);
    EXPECT_EQ(IntOf(step.GetTune()), 0);
    EXPECT_EQ(IntOf(step.GetStepTransitionType()), 3);
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 40);
}

TEST(PitchStep, StoredPitchesAreRoundedAndKeptInRange)
{
    PitchStep step("0");
    EXPECT_EQ(step.GetTranspose().GetParameterDescriptor(), &StepDescriptors::Get().pitchStepTranspose);
    // Worked cases: tune 12.6 rounds to 13 and 0.4 to 0; transpose clamps to -24..24 and tune to
    // -1200..1200; transition types 1 to 3 are kept, while 4 and -1 read as 0.
    const struct
    {
        int32_t transpose;
        float tune;
        int32_t step;
        int32_t readTranspose;
        int32_t readTune;
        int32_t readStep;
    } cases[] = {
        {12, 12.6f, 2, 12, 13, 2},       {-24, -1200.0f, 1, -24, -1200, 1}, {30, 5000.0f, 3, 24, 1200, 3},
        {-99, -1e20f, 4, -24, -1200, 0}, {1 << 30, 0.4f, -1, 24, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.transpose);
        ZelmProtocolMessage::PitchStep message;
        *message.mutable_transpose() = Int(c.transpose);
        *message.mutable_tune_cents() = Float(c.tune);
        *message.mutable_step_transition_type() = Int(c.step);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetTranspose()), c.readTranspose);
        EXPECT_EQ(IntOf(step.GetTune()), c.readTune);
        EXPECT_EQ(IntOf(step.GetStepTransitionType()), c.readStep);
    }

    step.GetTune().SetValue(Value(-350), ServerObject::directChangeMode);
    step.GetStepTransitionType().SetValue(Value(2), ServerObject::directChangeMode);
    const auto written = Written<ZelmProtocolMessage::PitchStep>(step);
    // Tune is written as float cents.
    EXPECT_EQ(written.tune_cents().value(), -350.0f);
    // Transition type 2 is written as EXP.
    EXPECT_EQ(written.step_transition_type().value(), ZelmProtocolMessage::STEP_TRANSITION_TYPE_EXP);
}

TEST(PitchStep, RecallingDefaultsWithoutAFileDropsThePitchModulations)
{
    // The fixture supplies a performance that the step is added to, so that modulations can be
    // attached.
    ParameterTesting::ParameterFixture fixture;
    PitchStep step("0");
    fixture.performance.AddChild(&step);
    step.GetTranspose().SetValue(Value(5), ServerObject::directChangeMode);
    step.GetTune().SetValue(Value(20), ServerObject::directChangeMode);
    step.GetStepTransitionType().SetValue(Value(1), ServerObject::directChangeMode);
    step.GetProbabilityParameter().SetValue(Value(60), ServerObject::directChangeMode);
    // The transition type gets no modulation, so it is left out of the child-count check below.
    for (IntParameter* parameter : {&step.GetTranspose(), &step.GetTune(), &step.GetProbabilityParameter()})
        ParameterTesting::ParameterFixture::AddModulation(*parameter, 4, 10);

    EXPECT_TRUE(step.RecallDefaultSettings());
    for (IntParameter* parameter : {&step.GetTranspose(), &step.GetTune(), &step.GetStepTransitionType()})
        EXPECT_EQ(IntOf(*parameter), 0) << parameter->GetName();
    // The probability returns to its initial 100, not to 0.
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 100);
    // The recall removes every modulation child.
    for (IntParameter* parameter : {&step.GetTranspose(), &step.GetTune(), &step.GetProbabilityParameter()})
        EXPECT_EQ(parameter->GetNumChildren(), 0) << parameter->GetName();
}
