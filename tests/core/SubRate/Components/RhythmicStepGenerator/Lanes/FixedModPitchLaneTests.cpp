/*
 * Runs the same tests over both fixed mod pitch lane classes, which write a pitch in semitones to
 * a voice. KindOf maps each class to its slot type and message. FixedPitchFixture builds a
 * two-step lane at 0 and 1 semitone, and PitchAt applies the current step, sets the progress
 * towards the next one, updates the voice and reads the target's voicePitch. The tests check the
 * smoothing curves, rests and untriggered voices, shape and scale, lanes without steps or targets,
 * and storage.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModPitchLane.h"

#include "Steps/StepTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoPitchLane.h"
#include "ValueLaneTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;

// Per lane class: the slot type used to add it and the message type it serialises to.
template <typename Lane> struct KindOf;
template <> struct KindOf<FixedModPitchLane>
{
    static constexpr int32_t type = Slot::fixedModPitch;
    using Message = ZelmProtocolMessage::FixedModPitchLane;
};
template <> struct KindOf<FixedModDravoPitchLane>
{
    static constexpr int32_t type = Slot::fixedModPitchDravo;
    using Message = ZelmProtocolMessage::FixedModDravoPitchLane;
};

/** A lane of two steps, 0 and 1 semitone, the voice at step 0 heading for step 1. */
template <typename Lane> struct FixedPitchFixture : ValueLaneFixture
{
    FixedPitchFixture()
    {
        Steps(lane, 2);
        Set(lane.GetStep(1)->GetTranspose(), 1);
    }

    // Sets the lane-wide smoothing and step 0's own transition; the step's transition only counts
    // when the smoothing is 4.
    void Smoothing(int32_t setting, int32_t stepTransition = 0)
    {
        Set(lane.GetStepSmoothingParameter(), setting);
        Set(lane.GetStep(0)->GetStepTransitionType(), stepTransition);
    }

    /** The step applied, then one block at the progress. */
    float PitchAt(float progress)
    {
        lane.UpdateStepOutput(&voices, 0, state);
        Progress(progress);
        lane.UpdateVoice(&voices, 0, state);
        return targets.voicePitch;
    }

    Lane& lane = Add<Lane>(KindOf<Lane>::type);
};

template <typename Lane> class FixedModPitchLanes : public testing::Test
{
};

using PitchKinds = testing::Types<FixedModPitchLane, FixedModDravoPitchLane>;
TYPED_TEST_SUITE(FixedModPitchLanes, PitchKinds);

} // namespace

TYPED_TEST(FixedModPitchLanes, TheGlideToTheNextStepFollowsTheSmoothingCurve)
{
    // At half progress from 0 towards 1 semitone, linear gives 0.5, exponential 0.25 and
    // logarithmic 0.75. Smoothing 0, or smoothing 4 with a step transition of 0, keeps step 0's
    // pitch.
    const struct
    {
        int32_t smoothing;
        int32_t stepTransition;
        float atHalf;
    } cases[] = {
        {0, 2, 0.0f},  // "Step": no glide whatever the step says
        {1, 0, 0.5f},  // linear
        {2, 0, 0.25f}, // exponential
        {3, 0, 0.75f}, // logarithmic
        {4, 0, 0.0f},  // the step's own "Step": no glide
        {4, 2, 0.25f}, // the step's own exponential
        {4, 3, 0.75f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.smoothing << " " << c.stepTransition);
        FixedPitchFixture<TypeParam> f;
        f.Smoothing(c.smoothing, c.stepTransition);
        EXPECT_FLOAT_EQ(f.PitchAt(0.5f), c.atHalf);
        // Progress 0 gives step 0's pitch in every case.
        EXPECT_FLOAT_EQ(f.PitchAt(0.0f), 0.0f);
    }
}

TYPED_TEST(FixedModPitchLanes, AStepWritesItsPitchWithoutGlide)
{
    FixedPitchFixture<TypeParam> f;
    f.Smoothing(1);
    // Step 1 becomes 1 semitone minus 50 cents, which is 0.5.
    Set(f.lane.GetStep(1)->GetTune(), -50);
    f.At(f.lane, 1);
    f.Progress(0.9f);
    // Moving onto step 1 writes its 0.5 at once, although linear smoothing is on and progress is
    // 0.9.
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.targets.voicePitch, 0.5f);
    // Note-on applies the step again, making a second write to the voice pitch.
    f.lane.ApplyStepAtNoteOn(&f.voices, 0, f.state);
    EXPECT_EQ(f.targets.voicePitchWrites, 2);
    EXPECT_EQ(f.targets.sourcePitchWrites, 0) << "the voice's own pitch, not its source's";
}

TYPED_TEST(FixedModPitchLanes, ARestOrAnUntriggeredVoiceGets0)
{
    FixedPitchFixture<TypeParam> f;
    f.Smoothing(1);
    f.At(f.lane, 1);
    // A rest writes 0 in place of the step's pitch.
    f.Resting(true);
    EXPECT_FLOAT_EQ(f.PitchAt(0.5f), 0.0f);
    f.Resting(false);
    EXPECT_FLOAT_EQ(f.PitchAt(0.5f), 1.0f);
    // Clearing lane 0's trigger flag also writes 0.
    f.state.trigger.triggered[0] = 0;
    EXPECT_FLOAT_EQ(f.PitchAt(0.5f), 0.0f);
}

TYPED_TEST(FixedModPitchLanes, ThePitchFollowsTheShapeAndSnapsToTheScale)
{
    FixedPitchFixture<TypeParam> f;
    f.Smoothing(0);
    Set(f.lane.GetStep(1)->GetTranspose(), 3);
    f.At(f.lane, 1);
    // Step 1 transposes 3 semitones; with the shape switched on, the shape value 0.5 scales this
    // to 1.5.
    f.state.shapeValue = 0.5f;
    Set(f.lane.GetUseShapeParameter(), 1);
    EXPECT_FLOAT_EQ(f.PitchAt(0.0f), 1.5f);

    // 1.5 rounds to 2, class 2 of major above C for note 60: no correction; for note 61 class 3: +1.
    Set(f.lane.GetUseScaleParameter(), 1);
    EXPECT_FLOAT_EQ(f.PitchAt(0.0f), 1.5f);
    f.voices.notes = {61, 61, 61, 61};
    EXPECT_FLOAT_EQ(f.PitchAt(0.0f), 2.5f);
    // Base key 1 moves the scale so that note 61 needs no correction, giving 1.5 again.
    Set(f.lane.GetBaseKeyParameter(), 1);
    EXPECT_FLOAT_EQ(f.PitchAt(0.0f), 1.5f);
}

TYPED_TEST(FixedModPitchLanes, WithoutStepsOrTargetsNothingIsWritten)
{
    ValueLaneFixture f;
    auto& lane = f.Add<TypeParam>(KindOf<TypeParam>::type);
    // A lane with no steps writes no pitch.
    lane.UpdateStepOutput(&f.voices, 0, f.state);
    lane.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_EQ(f.targets.voicePitchWrites, 0);

    // A lane built outside the fixture has steps but no targets, so nothing is written either;
    // both classes share this lane name.
    TypeParam alone(0, false);
    ValueLaneFixture::Steps(alone, 2);
    alone.UpdateStepOutput(&f.voices, 0, f.state);
    alone.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_EQ(f.targets.voicePitchWrites, 0);
    EXPECT_EQ(alone.GetLaneName(), "Fixed Mod Pitch Lane ");
}

TYPED_TEST(FixedModPitchLanes, EverySettingIsStoredAndAnAbsentOneReadsAs0)
{
    using Message = typename KindOf<TypeParam>::Message;
    FixedPitchFixture<TypeParam> f;
    EXPECT_EQ(IntOf(f.lane.GetStepSmoothingParameter()), 4) << "a new lane uses the steps' setting";
    f.Smoothing(3);
    Set(f.lane.GetUseShapeParameter(), 1);
    Set(f.lane.GetUseScaleParameter(), 1);
    Set(f.lane.GetBaseKeyParameter(), 5);
    Set(f.lane.GetScaleTypeParameter(), 3); // stored as 2
    const Message written = Written<Message>(f.lane);
    EXPECT_EQ(written.lane_level_step_transition_type().value(), 3);
    EXPECT_EQ(written.scale_type().value(), 2);
    EXPECT_EQ(written.steps_size(), 2);

    FixedPitchFixture<TypeParam> copy;
    ASSERT_TRUE(ReadBytes(copy.lane, written));
    // The copy writes the same bytes as the original.
    EXPECT_EQ(Written<Message>(copy.lane).SerializeAsString(), written.SerializeAsString());
    EXPECT_EQ(IntOf(copy.lane.GetScaleTypeParameter()), 3);

    // A message with one bare step leaves every lane setting absent. Each reads as 0, smoothing
    // included, although a new lane starts at 4.
    Message bare;
    bare.add_steps();
    ASSERT_TRUE(ReadBytes(copy.lane, bare));
    EXPECT_EQ(IntOf(copy.lane.GetUseShapeParameter()), 0);
    EXPECT_EQ(IntOf(copy.lane.GetStepSmoothingParameter()), 0);
    EXPECT_EQ(IntOf(copy.lane.GetUseScaleParameter()), 0);
    EXPECT_EQ(IntOf(copy.lane.GetBaseKeyParameter()), 0);
    EXPECT_EQ(IntOf(copy.lane.GetScaleTypeParameter()), 0);
    EXPECT_EQ(copy.lane.GetNumSteps(), 1);
}
