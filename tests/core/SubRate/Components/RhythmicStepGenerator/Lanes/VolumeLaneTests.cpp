/*
 * Tests VolumeLane, which writes a voice's gain through the targets' GetVolumeLaneGain pointer. In
 * the double, that gain starts at -1, so an untouched value stays visible. Two writes happen at
 * every step shown: note-on through ApplyStepAtNoteOn, and a step change through UpdateStepOutput.
 * Block updates through UpdateVoice rewrite the gain only while the shape switch is on,
 * multiplying the step gain by the state's shape value. The tests also cover a reset writing 0,
 * EvaluateForVoice, the null-gain case and the empty lane, and reading a shorter stored list.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VolumeLane.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "ValueLaneTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;
using namespace LaneTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;

// The amplitude of -6 dB, about 0.501.
const float volumeAtMinus6dB = std::pow(10.0f, -6.0f / 20.0f);

/** A volume lane whose two steps are at 0.0 and -6.0 dB. */
struct VolumeLaneFixture : ValueLaneFixture
{
    VolumeLaneFixture()
    {
        Steps(lane, 2);
        // The parameter counts tenths of a dB, so -60 is -6.0 dB.
        Set(lane.GetStep(1)->GetVolume(), -60);
    }

    void UseShape(bool on) { Set(lane.GetUseShapeParameter(), on ? 1 : 0); }

    RhythmicStepGeneratorVoiceContext Context()
    {
        RhythmicStepGeneratorVoiceContext voiceContext;
        voiceContext.voices = &voices;
        voiceContext.state = &state;
        return voiceContext;
    }

    VolumeLane& lane = Add<VolumeLane>(Slot::volume);
    // Writes through the targets' gain show up here; -1 means nothing was written.
    float& gain = targets.volumeGain;
};

} // namespace

// With the switch off, the shape value 0.5 has no effect: step 0 writes 1.0, which is 0 dB.
TEST(VolumeLane, WithoutShapeEachStepWritesItsGainAndUpdatesLeaveIt)
{
    VolumeLaneFixture f;
    f.state.shapeValue = 0.5f;
    f.At(f.lane, 0);
    f.lane.ApplyStepAtNoteOn(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.gain, 1.0f);

    f.At(f.lane, 1);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_NEAR(f.gain, volumeAtMinus6dB, 1e-4f);

    f.gain = 0.25f;
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.gain, 0.25f) << "only a step change writes";

    f.lane.ResetOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.gain, 0.0f);
}

// Step 0 is 0 dB, so the gain equals each shape value. Step 1 writes 0.501 · 0.5.
TEST(VolumeLane, WithShapeTheGainFollowsTheShapeValue)
{
    VolumeLaneFixture f;
    f.UseShape(true);
    f.state.shapeValue = 0.5f;
    f.At(f.lane, 0);
    f.lane.ApplyStepAtNoteOn(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.gain, 0.5f);

    for (const float shape : {0.75f, 0.0f, 1.0f})
    {
        f.state.shapeValue = shape;
        f.lane.UpdateVoice(&f.voices, 0, f.state);
        EXPECT_FLOAT_EQ(f.gain, shape);
    }

    f.At(f.lane, 1);
    f.state.shapeValue = 0.5f;
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_NEAR(f.gain, volumeAtMinus6dB * 0.5f, 1e-4f);
}

// The range puts the voice on step 1 only. Its gain is written without the shape value of 0.5,
// even with the switch on.
TEST(VolumeLane, TheFirstStepOfAVoiceSoundsUnshaped)
{
    VolumeLaneFixture f;
    f.UseShape(true);
    f.state.shapeValue = 0.5f;
    SequenceTesting::Apply(f.lane.GetSequenceControl(), {1, 1, 1, 1});
    f.lane.EvaluateForVoice(f.Context());
    EXPECT_TRUE(f.state.GetSequence(0).chosen);
    EXPECT_EQ(f.state.GetSequence(0).position, 1);
    EXPECT_NEAR(f.gain, volumeAtMinus6dB, 1e-4f);
}

// With no steps, none of the three calls writes. A null gain pointer makes note-on, evaluation and
// reset all skip the write.
TEST(VolumeLane, WritesNothingWithoutStepsOrAValueBlock)
{
    VolumeLaneFixture empty;
    empty.lane.GetSteps().SetNumChildren(0);
    empty.lane.ApplyStepAtNoteOn(&empty.voices, 0, empty.state);
    empty.lane.UpdateStepOutput(&empty.voices, 0, empty.state);
    empty.lane.EvaluateForVoice(empty.Context());
    EXPECT_FLOAT_EQ(empty.gain, -1.0f);

    VolumeLaneFixture noBlock;
    noBlock.targets.hasValueBlock = false;
    noBlock.lane.ApplyStepAtNoteOn(&noBlock.voices, 0, noBlock.state);
    noBlock.lane.EvaluateForVoice(noBlock.Context());
    noBlock.lane.ResetOutput(&noBlock.voices, 0, noBlock.state);
    EXPECT_FLOAT_EQ(noBlock.gain, -1.0f);
}

// The lane has five steps before reading three, so the read has to shrink the list and the
// sequence control's count.
TEST(VolumeLane, ReadingFewerStepsShrinksTheListAndItsRanges)
{
    VolumeLaneFixture f;
    VolumeLaneFixture::Steps(f.lane, 5);
    ZelmProtocolMessage::VolumeLane message;
    for (int i = 0; i < 3; ++i)
        message.add_steps()->mutable_volume_db()->set_value(-1.0f * static_cast<float>(i));
    message.mutable_use_shape()->set_value(true);
    ASSERT_TRUE(f.lane.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(f.lane.GetNumSteps(), 3);
    EXPECT_EQ(f.lane.GetSequenceControl().GetNumSteps(), 3);
    EXPECT_EQ(f.lane.GetUseShapeParameter().GetValue().GetInt(), 1);
    EXPECT_STREQ(f.lane.GetStorageTypeName(), "VolumeLane");
    EXPECT_EQ(f.lane.GetLaneName(), "Volume Lane ");
}
