/*
 * Checks how a pitch lane turns its steps into a source-pitch offset for a voice, and how it
 * stores itself. Each test puts a lane in a fixture slot and sets step and scale parameters
 * through Set. It places the voice on a step with At, then calls UpdateStepOutput,
 * ApplyStepAtNoteOn or UpdateVoice. It then reads the offset and the write count from the
 * fixture's targets. Scale snapping is also checked directly on PitchScaleCorrection, and storage
 * is checked by writing the lane to its message and reading it back.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"

#include "Steps/StepTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchScaleCorrection.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "ValueLaneTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;

// Scale-type values as the lane's parameter takes them; the number stored in a message can differ,
// as the storage test shows for type 2.
constexpr int32_t major = 0;
constexpr int32_t minor = 1;

/** A pitch lane of two steps in the first slot. */
struct PitchLaneFixture : ValueLaneFixture
{
    // Two steps, so that step 1 carries each case while step 0 keeps its defaults.
    PitchLaneFixture() { Steps(lane, 2); }

    void Step(int32_t index, int32_t transpose, int32_t tune)
    {
        Set(lane.GetStep(index)->GetTranspose(), transpose);
        Set(lane.GetStep(index)->GetTune(), tune);
    }

    // The use-scale switch is set here too, so a case only snaps when it calls Scale.
    void Scale(int32_t scaleType, int32_t baseKey)
    {
        Set(lane.GetUseScaleParameter(), 1);
        Set(lane.GetScaleTypeParameter(), scaleType);
        Set(lane.GetBaseKeyParameter(), baseKey);
    }

    PitchLane& lane = Add<PitchLane>(Slot::pitch);
};

} // namespace

TEST(PitchLane, AStepOffsetsTheSourceByItsTransposeAndTuneSnappedToTheScale)
{
    // A snapped case works like this: the offset in semitones is rounded with halves away from
    // zero (1.5 to 2, -0.5 to -1) and added to the note. The base key is subtracted and the result
    // is wrapped into 0 to 11. The correction for that class is then added. For example, 61 plus 2
    // is 63, class 3, which major moves up one, so 1.5 becomes 2.5.
    const struct
    {
        int32_t transpose;
        int32_t tune;
        bool useScale;
        int32_t scaleType;
        int32_t baseKey;
        int32_t note;
        // Tune is in cents on top of transpose, so transpose 1 and tune 50 give 1.5 before any
        // correction.
        float semitones;
    } cases[] = {
        {1, 50, false, major, 0, 60, 1.5f},
        {1, 50, true, major, 0, 60, 1.5f},              // pitch class 2: no correction
        {1, 50, true, major, 0, 61, 2.5f},              // pitch class 3: +1
        {0, 0, true, major, 11, 5, 1.0f},               // 5 - 11 = -6 wraps to class 6: +1
        {0, -50, true, major, 0, 60, -0.5f},            // -0.5 rounds to -1: class 11, no correction
        {-1, 0, true, minor, 0, 60, -2.0f},             // class 11 of minor: -1
        {0, 1, false, major, 0, 60, 655.0f / 65536.0f}, // a cent, truncated to 1/65536
        {-2, -1, false, major, 0, 60, -2.0f - 655.0f / 65536.0f},
        {24, 0, true, 25, 0, 60, 24.0f}, // enigmatic, class 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.transpose << " " << c.tune << " note " << c.note);
        PitchLaneFixture f;
        f.Step(1, c.transpose, c.tune);
        if (c.useScale)
            f.Scale(c.scaleType, c.baseKey);
        // Every entry gets the note, so the case does not depend on which entry the lane reads for
        // voice 0.
        f.voices.notes = {c.note, c.note, c.note, c.note};
        f.At(f.lane, 1);
        f.lane.UpdateStepOutput(&f.voices, 0, f.state);
        EXPECT_FLOAT_EQ(f.targets.sourcePitch, c.semitones);
        // Clearing the target first makes the note-on check show that ApplyStepAtNoteOn writes the
        // offset itself rather than leaving the value from UpdateStepOutput.
        f.targets.sourcePitch = 0.0f;
        f.lane.ApplyStepAtNoteOn(&f.voices, 0, f.state);
        EXPECT_FLOAT_EQ(f.targets.sourcePitch, c.semitones) << "at note-on";
    }
}

TEST(PitchLane, WithUseShapeTheOffsetFollowsTheShapeValueEveryBlock)
{
    PitchLaneFixture f;
    f.Step(0, 1, 50);
    f.At(f.lane, 0);
    // The shape value is set now but only counts once use-shape is switched on.
    f.state.shapeValue = 0.5f;

    // Off: the step's offset at the step, nothing between steps.
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.targets.sourcePitch, 1.5f);
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    // Still one write: while use-shape is off, UpdateVoice writes nothing between steps.
    EXPECT_EQ(f.targets.sourcePitchWrites, 1);

    Set(f.lane.GetUseShapeParameter(), 1);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    // With use-shape on, the step's 1.5 is scaled by the shape value: 1.5 times 0.5 is 0.75.
    EXPECT_FLOAT_EQ(f.targets.sourcePitch, 0.75f);
    f.state.shapeValue = 0.25f;
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    // Each block rescales by the current shape value, 1.5 times 0.25, and adds a write, giving
    // three in all.
    EXPECT_FLOAT_EQ(f.targets.sourcePitch, 0.375f);
    EXPECT_EQ(f.targets.sourcePitchWrites, 3);
}

TEST(PitchLane, AVoiceWhoseSampleStepHasAFixedPitchIsLeftAlone)
{
    const struct
    {
        int32_t fixedPitch;
        // Only the fixedPitchOn value stops the pitch lane; 0, 1 and 3 let it write.
        bool follows;
    } cases[] = {{0, true}, {1, true}, {WQ6Lane::fixedPitchOn, false}, {3, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixedPitch);
        ValueLaneFixture f;
        auto& sample = f.Add<WQ6Lane>(Slot::sample);
        auto& pitch = f.Add<PitchLane>(Slot::pitch);
        ValueLaneFixture::Steps(sample, 1);
        ValueLaneFixture::Steps(pitch, 1);
        Set(sample.GetStep(0)->GetFixedPitch(), c.fixedPitch);
        Set(pitch.GetStep(0)->GetTranspose(), 3);
        // Use-shape makes UpdateVoice write as well, so a voice that follows gets one write from
        // each of the three calls.
        Set(pitch.GetUseShapeParameter(), 1);
        pitch.UpdateStepOutput(&f.voices, 0, f.state);
        pitch.ApplyStepAtNoteOn(&f.voices, 0, f.state);
        pitch.UpdateVoice(&f.voices, 0, f.state);
        EXPECT_EQ(f.targets.sourcePitchWrites, c.follows ? 3 : 0);
    }
}

TEST(PitchLane, WithoutStepsOrTargetsNothingIsWritten)
{
    ValueLaneFixture f;
    auto& lane = f.Add<PitchLane>(Slot::pitch);
    // A lane that has no steps writes nothing.
    lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_EQ(f.targets.sourcePitchWrites, 0);

    // A lane built outside any slot has no targets, so even with a step it writes nothing.
    PitchLane alone(0, false);
    ValueLaneFixture::Steps(alone, 1);
    alone.UpdateStepOutput(&f.voices, 0, f.state);
    alone.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_EQ(alone.GetLaneName(), "Pitch Lane ");
    EXPECT_EQ(f.targets.sourcePitchWrites, 0);
}

TEST(PitchLane, TheSampleLaneAsksForTheTransposeOfTheVoicesStep)
{
    PitchLaneFixture f;
    f.Step(0, -7, 0);
    f.Step(1, 5, 0);
    f.At(f.lane, 1);
    // The voice sits on step 1, so the current transpose is that step's 5.
    EXPECT_EQ(f.lane.GetCurrentTranspose(&f.voices, 0, f.state), 5);

    RhythmicStepGeneratorVoiceContext context;
    context.voices = &f.voices;
    context.state = &f.state;
    // Through the context the lane answers with step 0's -7 even though the voice sits on step 1.
    EXPECT_EQ(f.lane.GetChosenTranspose(context), -7) << "the start step";

    ValueLaneFixture empty;
    auto& lane = empty.Add<PitchLane>(Slot::pitch);
    context.state = &empty.state;
    // With no steps, both queries fall back to 0.
    EXPECT_EQ(lane.GetChosenTranspose(context), 0);
    EXPECT_EQ(lane.GetCurrentTranspose(&f.voices, 0, empty.state), 0);
}

TEST(PitchLane, AbsentScaleSettingsKeepTheirValuesWhileAnAbsentShapeSwitchTurnsOff)
{
    PitchLaneFixture f;
    f.Scale(6, 4);
    Set(f.lane.GetUseShapeParameter(), 1);

    ZelmProtocolMessage::PitchLane message;
    // The message holds only one step and a base key; use-scale, scale type and use-shape are
    // absent.
    message.add_steps();
    *message.mutable_base_key() = Int(9);
    ASSERT_TRUE(ReadBytes(f.lane, message));
    // The absent use-shape switch reads as off, while the absent scale settings keep 1 and 6 and
    // the key takes the new 9.
    EXPECT_EQ(IntOf(f.lane.GetUseShapeParameter()), 0);
    EXPECT_EQ(IntOf(f.lane.GetUseScaleParameter()), 1);
    EXPECT_EQ(IntOf(f.lane.GetBaseKeyParameter()), 9);
    EXPECT_EQ(IntOf(f.lane.GetScaleTypeParameter()), 6);
    // The step list is replaced by the message's single step.
    EXPECT_EQ(f.lane.GetNumSteps(), 1);

    // An empty message keeps every scale setting and leaves no steps.
    ASSERT_TRUE(ReadBytes(f.lane, ZelmProtocolMessage::PitchLane()));
    EXPECT_EQ(IntOf(f.lane.GetBaseKeyParameter()), 9);
    EXPECT_EQ(IntOf(f.lane.GetUseScaleParameter()), 1);
    EXPECT_EQ(f.lane.GetNumSteps(), 0);
}

TEST(PitchLane, TheScaleTypeIsStoredAsItsScaleNumber)
{
    PitchLaneFixture f;
    f.Scale(2, 7); // "Hrmnic Maj", stored as 20
    f.Step(1, 12, -99);
    const auto written = Written<ZelmProtocolMessage::PitchLane>(f.lane);
    EXPECT_EQ(written.scale_type().value(), 20);
    EXPECT_EQ(written.base_key().value(), 7);
    EXPECT_TRUE(written.use_scale().value());
    ASSERT_EQ(written.steps_size(), 2);

    PitchLaneFixture copy;
    // Reading maps the stored 20 back to parameter value 2, and the rewritten message matching the
    // first one shows that the round trip loses nothing.
    ASSERT_TRUE(ReadBytes(copy.lane, written));
    EXPECT_EQ(IntOf(copy.lane.GetScaleTypeParameter()), 2);
    EXPECT_EQ(IntOf(copy.lane.GetStep(1)->GetTranspose()), 12);
    EXPECT_EQ(IntOf(copy.lane.GetStep(1)->GetTune()), -99);
    EXPECT_EQ(Written<ZelmProtocolMessage::PitchLane>(copy.lane).SerializeAsString(),
              written.SerializeAsString());
}

TEST(PitchScaleCorrection, EveryScaleKeepsItsRootAndMovesNoClassFurtherThanTwo)
{
    // Every scale type leaves the root class 0 unmoved and moves any class by at most two
    // semitones.
    for (int32_t scale = 0; scale < PitchScaleCorrection::numScaleTypes; ++scale)
    {
        EXPECT_EQ(PitchScaleCorrection::GetCorrection(scale, 0), 0) << scale;
        for (int32_t pitchClass = 0; pitchClass < 12; ++pitchClass)
            EXPECT_LE(std::abs(PitchScaleCorrection::GetCorrection(scale, pitchClass)), 2);
    }
    // Scale 10 moves class 11 down by the full two semitones.
    EXPECT_EQ(PitchScaleCorrection::GetCorrection(10, 11), -2);
    // Scale types -1 and 26 lie outside the table and class 12 outside the octave; each of them
    // gets no correction.
    EXPECT_EQ(PitchScaleCorrection::GetCorrection(-1, 3), 0);
    EXPECT_EQ(PitchScaleCorrection::GetCorrection(26, 3), 0);
    EXPECT_EQ(PitchScaleCorrection::GetCorrection(0, 12), 0);
    // Far below and above the notes, the class still wraps into the octave.
    EXPECT_DOUBLE_EQ(PitchScaleCorrection::Snap(-100 * 65536.0, 0, 0, major), -100 * 65536.0 + 65536.0);
    // In the line above, -100 semitones with note and key 0 wraps to class 8, since -100 is -9
    // times 12 plus 8, and major moves it up one semitone of 65536 units. Here 127 and 7 differ by
    // 120, a whole number of octaves, so the class is the root and nothing moves.
    EXPECT_DOUBLE_EQ(PitchScaleCorrection::Snap(0.0, 127, 7, major), 0.0);
}
