/*
 * Tests for the sample lane (WQ6Lane), which turns each of its steps into sound on two recording
 * sound sources: "current" gets the step's parameters and a start, and "previous" carries the
 * fading sound. SampleLaneFixture puts a two-step timing lane, with step 1 a rest, into a lane
 * list. It adds a three-step sample lane in the first slot whose transpose equals each step's
 * index, so a recorded transpose names the step that was applied. Tests set the voice's position
 * with At and the rest with Resting, then call the lane's note-on, step-change, per-block, choose
 * and sound-parameter methods. They check the counters and fields the sources recorded. The
 * voice's stepCounter decides whether a note-on starts the sample (1) or only prepares it (0).
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"

#include "LaneTesting.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;
using namespace LaneTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;
using ObjectTesting::direct;

/** A sample lane of three steps in the first slot, a timing lane whose step 1 is a rest, and a
    voice that has begun its first timing step.
*/
struct SampleLaneFixture : LaneFixture
{
    using State = RhythmicStepGeneratorSubRateParams;

    // The timing lane joins the performance and gets its steps before the list points at it. The
    // sample lane's sequence {0, 2, 0, 2} is start, end, loop start and loop end, so it plays
    // steps 0 to 2.
    SampleLaneFixture()
    {
        performance.AddChild(&timing);
        timing.GetSteps().CreateChild(-1, 2, direct);
        Set(timing.GetStep(1)->GetStepTypeParameter(), TimingStep::rest);
        list.SetTimingLane(&timing);
        lane.GetSteps().CreateChild(-1, 3, direct);
        SequenceTesting::Apply(lane.GetSequenceControl(), {0, 2, 0, 2});
        for (int32_t i = 0; i < 3; ++i)
            Set(lane.GetStep(i)->GetTranspose(), i);
        // With stepCounter 1 the voice is inside its first timing step, so a note-on starts the
        // sound. A test that sets it back to 0 sees only a prepare.
        voice.state.stepCounter = 1;
    }

    // Sequence record 0 belongs to the sample lane because it is the list's first slot.
    void At(int32_t step) { voice.state.GetSequence(0).position = step; }
    // Timing step 1 is the rest made in the constructor, so Resting(true) makes the voice play a
    // rest.
    void Resting(bool rest) { voice.state.timing.playingStep = rest ? 1 : 0; }

    TimingLane timing{"Timing Lane", nullptr, false};
    // AddSlot with the sample kind gives a WQ6Lane, and the reference dynamic_cast throws
    // std::bad_cast if it does not.
    WQ6Lane& lane = dynamic_cast<WQ6Lane&>(*AddSlot(Slot::sample).GetLane());
    RecordingSoundSource& current = sources.current;
    RecordingSoundSource& previous = sources.previous;
    State& state = voice.state;
};

} // namespace

// A lane with no steps leaves both sources untouched on every path, and by default it still
// follows the pitch lane.
TEST(WQ6Lane, WithoutStepsAStepChangesNothing)
{
    LaneFixture fixture;
    auto& lane = dynamic_cast<WQ6Lane&>(*fixture.AddSlot(Slot::sample).GetLane());
    lane.UpdateStepOutput(nullptr, 0, fixture.voice.state);
    lane.ApplyStepAtNoteOn(nullptr, 0, fixture.voice.state);
    lane.ChooseCurrentStep(nullptr, 0, fixture.voice.state);
    EXPECT_TRUE(fixture.sources.current.Untouched());
    EXPECT_TRUE(fixture.sources.previous.Untouched());
    EXPECT_TRUE(lane.FollowsPitchLane(nullptr, 0, fixture.voice.state));
}

// A note-on at step 2 silences previous and starts current at level 1 with one parameter set:
// transpose 2 and a trim gain of 1.0 for the default trim. The later step change to step 1 hands
// level 1.0 to previous and gives current the timing fadeInGain of 0.25, with a second start.
TEST(WQ6Lane, ANoteStartsAtFullLevelAndAStepChangeCrossfades)
{
    SampleLaneFixture f;
    f.At(2);
    f.lane.ApplyStepAtNoteOn(nullptr, 0, f.state);
    EXPECT_EQ(f.previous.level, 0.0f);
    EXPECT_EQ(f.current.level, 1.0f);
    EXPECT_EQ(f.current.startMarker, -1);
    EXPECT_EQ(f.current.paramsSet, 1);
    EXPECT_EQ(f.current.params.transpose, 2);
    EXPECT_FLOAT_EQ(f.current.params.trimGain, 1.0f);
    EXPECT_EQ(f.current.starts, 1);

    f.state.timing.fadeInGain = 0.25f;
    f.At(1);
    f.lane.UpdateStepOutput(nullptr, 0, f.state);
    EXPECT_EQ(f.previous.level, 1.0f);
    EXPECT_EQ(f.current.level, 0.25f);
    EXPECT_EQ(f.current.params.transpose, 1);
    EXPECT_EQ(f.current.starts, 2);

    // A rest in the timing lane: the previous sound stops and the new one has no level.
    f.Resting(true);
    // On a rest the step change still updates current, but the previous source drops to 0 and the
    // new trim gain is 0.
    f.lane.UpdateStepOutput(nullptr, 0, f.state);
    EXPECT_EQ(f.previous.level, 0.0f);
    EXPECT_EQ(f.current.params.trimGain, 0.0f);
}

TEST(WQ6Lane, TheStepsPitchReachesThePlayerIn65536thsOfASemitone)
{
    // The pitch is (12 * octave + transpose + tune / 100) semitones times 65536, truncated toward
    // zero. For example, octave -1 and tune -1 give -12.01 * 65536 = -787087.36, which becomes
    // -787087. Octave and tune also reach the source's params unchanged.
    const struct
    {
        int32_t octave;
        int32_t transpose;
        int32_t tune;
        int32_t pitch;
    } cases[] = {
        {0, 0, 0, 0},
        {1, -3, -50, 557056},    // 8.5 semitones
        {-1, 0, -1, -787087},    // -12.01, truncated toward zero
        {2, 12, 99, 2424176},    // 36.99
        {-2, -12, -99, -2424176} // -36.99
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        SampleLaneFixture f;
        WQ6Step& step = *f.lane.GetStep(0);
        Set(step.GetOctave(), c.octave);
        Set(step.GetTranspose(), c.transpose);
        Set(step.GetTune(), c.tune);
        f.At(0);
        f.lane.UpdateStepOutput(nullptr, 0, f.state);
        EXPECT_EQ(f.current.startedPitch, c.pitch);
        EXPECT_EQ(f.current.params.octave, c.octave);
        EXPECT_EQ(f.current.params.tune, c.tune);
    }
}

// With stepCounter 0 the note-on only prepares the step's multisample, with its trim as a gain of
// 10^(trim / 200). A trim of -60 gives about 0.501. Nothing is set or started.
TEST(WQ6Lane, BeforeTheFirstTimingStepTheSourceOnlyPreparesTheSample)
{
    SampleLaneFixture f;
    Poco::UUID multiSample;
    // tryParse must succeed, or the expected multisample would be a default UUID.
    ASSERT_TRUE(multiSample.tryParse("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    Value uuid;
    uuid.SetUuid(multiSample);
    f.lane.GetStep(0)->GetMultiSample().SetValue(uuid, direct);
    Set(f.lane.GetStep(0)->GetTrim(), -60);
    f.state.stepCounter = 0;
    f.At(0);

    f.lane.ApplyStepAtNoteOn(nullptr, 0, f.state);
    EXPECT_EQ(f.current.prepares, 1);
    EXPECT_EQ(f.current.prepared, multiSample);
    EXPECT_NEAR(f.current.preparedTrim, std::pow(10.0, -60.0 / 200.0), 1e-4);
    EXPECT_EQ(f.current.paramsSet, 0);
    EXPECT_EQ(f.current.starts, 0);

    f.Resting(true);
    f.lane.ApplyStepAtNoteOn(nullptr, 0, f.state);
    // A rest at note-on makes no second prepare, so the count stays at 1.
    EXPECT_EQ(f.current.prepares, 1) << "a rest prepares nothing";
}

// FollowsPitchLane reads the fixed-pitch value of the voice's current step. Only
// WQ6Lane::fixedPitchOn returns false. Step 0 keeps its default and still follows.
TEST(WQ6Lane, OnlyAFixedPitchOfOnLeavesThePitchLanesOut)
{
    const struct
    {
        int32_t fixedPitch;
        bool follows;
    } cases[] = {{0, true}, {1, true}, {WQ6Lane::fixedPitchOn, false}, {3, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixedPitch);
        SampleLaneFixture f;
        Set(f.lane.GetStep(1)->GetFixedPitch(), c.fixedPitch);
        f.At(1);
        EXPECT_EQ(f.lane.FollowsPitchLane(nullptr, 0, f.state), c.follows);
        f.At(0);
        EXPECT_TRUE(f.lane.FollowsPitchLane(nullptr, 0, f.state));
    }
}

// With "Use Pitch Lane For Sample Select" on and no pitch slot, the pitch-lane value is 0. A pitch
// slot with no steps also gives 0, and paramsSet reaching 2 shows the second update still set the
// parameters.
TEST(WQ6Lane, WithoutAPitchLaneThePitchLaneValueIs0)
{
    SampleLaneFixture f;
    Set(f.lane.GetUsePitchLaneForSampleSelectParameter(), 1);
    f.At(2);
    f.lane.UpdateStepOutput(nullptr, 0, f.state);
    EXPECT_EQ(f.current.params.pitchLaneValue, 0);

    // A pitch slot whose lane has no pitch steps gives none either.
    f.AddSlot(Slot::pitch);
    f.lane.UpdateStepOutput(nullptr, 0, f.state);
    EXPECT_EQ(f.current.paramsSet, 2);
    EXPECT_EQ(f.current.params.pitchLaneValue, 0);
}

// The pitch-lane value is the pitch lane's transpose at the pitch lane's own record position (1,
// giving 7), not at the sample lane's position 2. It is used only while the switch is on.
TEST(WQ6Lane, WithUsePitchLaneTheStepTakesThePitchLanesTransposeAtTheVoicesPitchStep)
{
    SampleLaneFixture f;
    DynamicRhythmicStepGeneratorLane& slot = f.AddSlot(Slot::pitch);
    auto& pitch = dynamic_cast<PitchLane&>(*slot.GetLane());
    pitch.GetSteps().CreateChild(-1, 3, direct);
    SequenceTesting::Apply(pitch.GetSequenceControl(), {0, 2, 0, 2});
    Set(pitch.GetStep(1)->GetTranspose(), 7);
    // The pitch slot's lane index selects the record in the voice state that holds the pitch
    // lane's position.
    f.state.GetSequence(slot.GetLaneIndex()).position = 1;
    f.At(2);

    f.lane.UpdateStepOutput(nullptr, 0, f.state);
    EXPECT_EQ(f.current.params.pitchLaneValue, 0) << "only with \"Use Pitch Lane For Sample Select\"";
    Set(f.lane.GetUsePitchLaneForSampleSelectParameter(), 1);
    f.lane.UpdateStepOutput(nullptr, 0, f.state);
    EXPECT_EQ(f.current.params.pitchLaneValue, 7);
    EXPECT_EQ(f.current.params.pitchLaneValue, pitch.GetCurrentTranspose(nullptr, 0, f.state));
}

// UpdateVoice copies the timing fadeInGain to current and fadeOutGain to previous. SilenceVoice
// releases only current, once, and zeroes both levels.
TEST(WQ6Lane, EachBlockTheCrossfadeGainsBecomeTheSourcesLevels)
{
    SampleLaneFixture f;
    f.state.timing.fadeInGain = 0.75f;
    f.state.timing.fadeOutGain = 0.125f;
    f.lane.UpdateVoice(nullptr, 0, f.state);
    EXPECT_EQ(f.current.level, 0.75f);
    EXPECT_EQ(f.previous.level, 0.125f);

    f.lane.SilenceVoice(nullptr, 0);
    EXPECT_EQ(f.current.releases, 1);
    EXPECT_EQ(f.current.level, 0.0f);
    EXPECT_EQ(f.previous.level, 0.0f);
    EXPECT_EQ(f.previous.releases, 0);
}

// GetStepSoundParams fills params for a source and returns true only when the lane has steps and
// the context has a state; otherwise it returns false and leaves params unchanged. In
// chooseStepMode it chooses the start step, marks the record chosen and applies the step's trim. A
// rest gives trim gain 0.
TEST(WQ6Lane, ASourceAsksForTheSoundOfTheVoicesStep)
{
    SampleLaneFixture f;
    Set(f.lane.GetStep(0)->GetTrim(), -60);
    Set(f.lane.GetStep(2)->GetTrim(), -60);
    RhythmicStepGeneratorVoiceContext context;
    context.state = &f.state;
    context.sequencingMode = RhythmicStepGeneratorVoiceContext::chooseStepMode;

    // The lane chooses the start step, with its trim.
    WQ6StepSoundParams params;
    ASSERT_TRUE(f.lane.GetStepSoundParams(context, params));
    EXPECT_EQ(params.transpose, 0);
    EXPECT_NEAR(params.trimGain, std::pow(10.0, -60.0 / 200.0), 1e-4);
    EXPECT_TRUE(f.state.GetSequence(0).chosen);

    f.Resting(true);
    ASSERT_TRUE(f.lane.GetStepSoundParams(context, params));
    EXPECT_EQ(params.trimGain, 0.0f);

    // Otherwise the voice's step, without trim.
    f.Resting(false);
    // Outside chooseStepMode the voice's current position is used and the trim gain stays 0,
    // whatever the step's trim.
    context.sequencingMode = 0;
    f.At(2);
    ASSERT_TRUE(f.lane.GetStepSoundParams(context, params));
    EXPECT_EQ(params.transpose, 2);
    EXPECT_EQ(params.trimGain, 0.0f);

    LaneFixture empty;
    auto& lane = dynamic_cast<WQ6Lane&>(*empty.AddSlot(Slot::sample).GetLane());
    WQ6StepSoundParams untouched;
    untouched.transpose = 77;
    context.state = &empty.voice.state;
    EXPECT_FALSE(lane.GetStepSoundParams(context, untouched));
    EXPECT_EQ(untouched.transpose, 77);
    context.state = nullptr;
    EXPECT_FALSE(f.lane.GetStepSoundParams(context, untouched));
}

// With the sequence starting at step 1, ChooseCurrentStep marks the record chosen and applies step
// 1 as a note start: current at level 1 and previous at 0.
TEST(WQ6Lane, ANoteStartTakesTheVoicesStepAndAppliesItAsANoteStart)
{
    SampleLaneFixture f;
    SequenceTesting::Apply(f.lane.GetSequenceControl(), {1, 2, 1, 2});
    f.state.GetSequence(0).chosen = false;
    f.lane.ChooseCurrentStep(nullptr, 0, f.state);
    EXPECT_TRUE(f.state.GetSequence(0).chosen);
    EXPECT_EQ(f.current.params.transpose, 1);
    EXPECT_EQ(f.current.level, 1.0f);
    EXPECT_EQ(f.previous.level, 0.0f);
}

// A stored message with one step and no switch field reads the switch as 0, overriding the 1 set
// before reading.
TEST(WQ6Lane, AStoredLaneWithoutTheSwitchTurnsItOff)
{
    SampleLaneFixture f;
    Set(f.lane.GetUsePitchLaneForSampleSelectParameter(), 1);
    ZelmProtocolMessage::WQ6Lane message;
    message.add_steps();
    ASSERT_TRUE(f.lane.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(f.lane.GetUsePitchLaneForSampleSelectParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(f.lane.GetNumSteps(), 1);
    EXPECT_STREQ(f.lane.GetStorageTypeName(), "WQ6Lane");
}

// A lane built outside any list has no list, and its step calls run without sources to drive.
TEST(WQ6Lane, ALaneOutsideAListDrivesNoSound)
{
    WQ6Lane lane(0, false);
    lane.GetSteps().CreateChild(-1, 2, direct);
    SequenceTesting::SequenceVoice voice;
    voice.state.stepCounter = 1;
    lane.ApplyStepAtNoteOn(nullptr, 0, voice.state);
    lane.UpdateStepOutput(nullptr, 0, voice.state);
    lane.UpdateVoice(nullptr, 0, voice.state);
    lane.SilenceVoice(nullptr, 0);
    EXPECT_EQ(lane.GetLaneList(), nullptr);
    EXPECT_EQ(lane.GetLaneName(), "Sample Lane ");
}
