/*
 * Tests the pitch sequencer step's step type, a value kept by the step beside its four child
 * parameters and carried in its stored message. Reading leaves an absent type alone and keeps
 * unknown numbers, and recalling defaults keeps the type. DefaultsReset points the kind's defaults
 * at an empty file when it goes out of scope, so that a registered file does not reach later
 * tests.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchSequencerStep.h"

#include "StepTesting.h"

#include "ObjectFileTesting.h"

#include "Object/Storable/DefaultsManager.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

namespace
{

// A message whose only field is the step type.
ZelmProtocolMessage::PitchSequencerStep WithStepType(int32_t type)
{
    ZelmProtocolMessage::PitchSequencerStep message;
    *message.mutable_step_type() = Int(type);
    return message;
}

/** Leaves the kind with defaults that do not read, so that later recalls use the initial values. */
class DefaultsReset
{
public:
    explicit DefaultsReset(std::string emptyFile)
        : file(std::move(emptyFile))
    {
    }

    // As a destructor this also runs when an ASSERT leaves the test early, so the registration is
    // reset either way.
    ~DefaultsReset()
    {
        ObjectTesting::WriteFileBytes(file, "");
        DefaultsManager::GetInstance()->RegisterDefaultsFile("PitchSequencerStep", file);
    }

private:
    std::string file;
};

} // namespace

TEST(PitchSequencerStep, TheStepTypeIsNoChildButTravelsWithTheStep)
{
    PitchSequencerStep step("0");
    // Four children, and the step type is not among them.
    EXPECT_EQ(step.GetNumChildren(), 4);
    EXPECT_STREQ(step.GetChild(3)->GetName(), "Step Transition Type");
    EXPECT_EQ(step.GetStepType(), ZelmProtocolMessage::PITCH_SEQUENCER_STEP_TYPE_NOTE);
    const auto fresh = Written<ZelmProtocolMessage::PitchSequencerStep>(step);
    ASSERT_TRUE(fresh.has_step_type());
    // A fresh step writes the NOTE type as 0.
    EXPECT_EQ(fresh.step_type().value(), 0);

    ASSERT_TRUE(ReadBytes(step, WithStepType(ZelmProtocolMessage::PITCH_SEQUENCER_STEP_TYPE_TIE)));
    // TIE reads back as 2.
    EXPECT_EQ(step.GetStepType(), 2);
    ASSERT_TRUE(ReadBytes(step, ZelmProtocolMessage::PitchSequencerStep()));
    EXPECT_EQ(step.GetStepType(), 2) << "an absent step type is left alone";

    // A number the lanes do not know is kept as stored, so that the step is written back unchanged.
    ASSERT_TRUE(ReadBytes(step, WithStepType(-17)));
    // The unknown -17 survives the write unchanged.
    EXPECT_EQ(Written<ZelmProtocolMessage::PitchSequencerStep>(step).step_type().value(), -17);
}

TEST(PitchSequencerStep, RecallingDefaultsKeepsTheStepType)
{
    PitchSequencerStep step("0");
    ASSERT_TRUE(ReadBytes(step, WithStepType(1)));
    step.GetTune().SetValue(Value(900), ServerObject::directChangeMode);
    // Tune returns to its initial 0, while step type 1 survives the recall.
    EXPECT_TRUE(step.RecallDefaultSettings());
    EXPECT_EQ(IntOf(step.GetTune()), 0);
    EXPECT_EQ(step.GetStepType(), 1);
}

TEST(PitchSequencerStep, ADefaultsFileOfTheKindIsReadInsteadOfTheInitialValues)
{
    ObjectTesting::TempFolder folder;
    PitchSequencerStep model("0");
    model.GetTranspose().SetValue(Value(-5), ServerObject::directChangeMode);
    model.GetProbabilityParameter().SetValue(Value(55), ServerObject::directChangeMode);
    const std::string file = folder.File("PitchSequencerStep.defaults");
    ObjectTesting::WriteFileBytes(file, ObjectFileTesting::ObjectFileImage(model));
    const DefaultsReset reset(folder.File("empty.defaults"));
    ASSERT_TRUE(DefaultsManager::GetInstance()->RegisterDefaultsFile("PitchSequencerStep", file));

    PitchSequencerStep step("1");
    step.GetTune().SetValue(Value(100), ServerObject::directChangeMode);
    EXPECT_TRUE(step.RecallDefaultSettings());
    EXPECT_EQ(IntOf(step.GetTranspose()), -5);
    EXPECT_EQ(IntOf(step.GetTune()), 0);
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 55);
    // The type is 0, the model's type, so the recall takes the type from the file.
    EXPECT_EQ(step.GetStepType(), 0);
}
