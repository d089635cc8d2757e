/*
 * Drives WQ6WaveSequencer note blocks through the component pool, one sub-rate block at a time,
 * and records which sample each voice starts. SequenceFixture builds a timing lane and a sample
 * lane whose step i transposes by i. Start creates a note on a two-voice TestVector and attaches
 * both voices, and RunBlock advances the pool one block and turns each newly recorded start into
 * text such as "20 A2". A test builds, optionally adjusts lanes, starts the note and then plays
 * blocks, so blocking, alternation between voices, crossfade levels, tempo timing, loop
 * directions, gating, sync and row-pool use can all be read off the start list.
 */
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include "../RhythmicStepGenerator/SequenceTesting.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VolumeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/VolumeStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"
#include "TestEngine.h"
#include "WaveSequencerTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Corvane;
using namespace WaveSequencerTesting;
using SequenceTesting::Apply;

namespace
{

using Steps = std::vector<int32_t>;
using Strings = std::vector<std::string>;

// Short aliases for the loop types used in the sequence-control settings tables.
constexpr int32_t F = SequenceControl::forward;
constexpr int32_t BF = SequenceControl::backwardForward;
constexpr int32_t B = SequenceControl::backward;
// Used as the loop repeat count for loops the tests treat as never ending.
constexpr int32_t endless = 101;

void Set(IntParameter& parameter, int32_t value)
{
    parameter.SetValue(Value(value), ServerObject::directChangeMode);
}

/** A sequence whose sample steps transpose by their index, so that a started sample names its
    step, played by a note on voices 0 (A) and 1 (B) of one vector; the pool runs the blocks.
*/
class SequenceFixture
{
public:
    // The context may be null; the tempo and randomised tests pass an engine context so that the
    // pool can reach the tempo clocks and the row pool.
    explicit SequenceFixture(EngineContext* context = nullptr)
        : notes(context)
    {
    }

    /** numSamples sample steps and numTimingSteps timing steps of duration blocks (or eighths in
        Tempo mode), the timing lane looping through all of them without end.
    */
    void Build(int32_t numSamples, int32_t numTimingSteps, int32_t duration,
               int32_t mode = TimingLane::timeMode)
    {
        TimingLane& timing = sequencer.GetTimingLane();
        Set(timing.GetModeParameter(), mode);
        // The crossfade is switched off so that each step change moves the level to the other
        // voice at once; the crossfade test turns it back on.
        Set(timing.GetXFadeTypeParameter(), TimingLane::xfadeOff);
        timing.GetSteps().CreateChild(-1, numTimingSteps, ServerObject::directChangeMode);
        for (int32_t i = 0; i < numTimingSteps; ++i)
            Set(timing.GetStep(i)->GetDurationTimeParameter(), duration);
        // The settings are start step, end step, loop start, loop end and repeat count, so the
        // timing lane loops over all its steps without end.
        Apply(timing.GetSequenceControl(), {0, numTimingSteps - 1, 0, numTimingSteps - 1, endless});

        WQ6Lane& samples = *sequencer.GetSampleLane();
        samples.GetSteps().CreateChild(-1, numSamples, ServerObject::directChangeMode);
        for (int32_t i = 0; i < numSamples; ++i)
            Set(samples.GetStep(i)->GetTranspose(), i);
        // With no samples there is no valid end step, so an empty lane keeps its default sequence
        // control.
        if (numSamples > 0)
            Apply(samples.GetSequenceControl(), {0, numSamples - 1, 0, numSamples - 1, endless});
    }

    /** The note's two voices attach, as the oscillator starts them. */
    Block& Start()
    {
        // The note's block must exist before either voice attaches; the pool runs it only once
        // both have attached.
        Block& block = notes.Note(sequencer, {&vector[0], &vector[1]});
        EXPECT_TRUE(sequencer.AttachVoice(vector[0]));
        EXPECT_TRUE(sequencer.AttachVoice(vector[1]));
        return block;
    }

    /** One sub-rate block; every sample started in it as "<block> <voice><step>". */
    void RunBlock(Strings& started)
    {
        // The counter is raised before the pool runs, so a start in the nth call is labelled with
        // block n.
        ++blockNumber;
        notes.pool.ProcessRunning(0);
        for (int32_t index = 0; index < 2; ++index)
        {
            RecordedSource& source = Source(index);
            // seen holds how many starts each voice had already reported, so each start is listed
            // once even though the sources keep every start.
            for (size_t i = seen[static_cast<size_t>(index)]; i < source.started.size(); ++i)
                started.push_back(std::to_string(blockNumber) + (index == 0 ? " A" : " B") +
                                  std::to_string(source.started[i] / 65536));
            seen[static_cast<size_t>(index)] = source.started.size();
        }
    }

    Strings Play(int32_t count)
    {
        Strings started;
        for (int32_t i = 0; i < count; ++i)
            RunBlock(started);
        return started;
    }

    /** The steps of the first count samples started, whichever voice started them. */
    Steps PlaySteps(int32_t count, int32_t limit = 2000)
    {
        Strings started;
        // The limit stops the loop when the sequence stalls, so a short result fails the
        // comparison instead of hanging the test.
        for (int32_t i = 0; i < limit && static_cast<int32_t>(started.size()) < count; ++i)
            RunBlock(started);
        Steps steps;
        for (const std::string& entry : started)
            steps.push_back(std::stoi(entry.substr(entry.find(' ') + 2)));
        return steps;
    }

    RecordedSource& Source(int32_t index) { return notes.voices.sources[&vector[index]]; }

    Notes notes;
    TestVector vector;
    WQ6WaveSequencer sequencer{"Wave Sequence", 0};
    int32_t blockNumber = 0;
    // One count per voice of starts already reported by RunBlock.
    std::array<size_t, 2> seen{};
};

} // namespace

TEST(WQ6WaveSequencerBlocks, EachStepStartsItsSampleOnTheOtherVoiceOfTheNote)
{
    SequenceFixture f;
    // Four samples and four timing steps of 10 blocks each, so a step changes every 10 blocks.
    f.Build(4, 4, 10);
    Block& block = f.Start();
    EXPECT_EQ(f.Source(0).level, 1.0f);
    EXPECT_EQ(f.Source(1).level, 0.0f);

    // Each change starts the next step on the voice that was silent: B1 at block 10, A2 at 20, B3
    // at 30, and A0 at 40, where the lane wraps from 3 back to 0. After four changes voice 0 is
    // active again.
    EXPECT_EQ(f.Play(45), (Strings{"10 B1", "20 A2", "30 B3", "40 A0"}));
    EXPECT_EQ(block.activeVoice, 0);
    EXPECT_EQ(f.sequencer.GetActiveVoiceMask(&f.vector), (FloatLanes{1.0f, 0.0f, 0.0f, 0.0f}));

    // Without a crossfade the playing voice sounds alone.
    EXPECT_EQ(f.Source(0).level, 1.0f);
    EXPECT_EQ(f.Source(1).level, 0.0f);
    EXPECT_EQ(f.Source(0).marker, -1) << "each step starts from its sample's start";
}

TEST(WQ6WaveSequencerBlocks, ACrossfadeMovesTheLevelFromOneVoiceToTheOther)
{
    SequenceFixture f;
    // Two steps of 20 blocks, each with an 8-block crossfade.
    f.Build(2, 2, 20);
    TimingLane& timing = f.sequencer.GetTimingLane();
    Set(timing.GetXFadeTypeParameter(), TimingLane::xfadeTime);
    for (int32_t i = 0; i < 2; ++i)
        Set(timing.GetStep(i)->GetXFadeDurationTimeParameter(), 8);
    f.Start();

    Strings started;
    float rising = 0.0f;
    int32_t fading = 0;
    for (int32_t i = 0; i < 30; ++i)
    {
        f.RunBlock(started);
        // Levels are checked only from the first step change on; before that voice A plays alone.
        if (started.empty())
            continue;
        // Linear shapes: what one voice loses the other gains.
        const float a = f.Source(0).level;
        const float b = f.Source(1).level;
        SCOPED_TRACE(testing::Message() << "block " << f.blockNumber);
        EXPECT_NEAR(a + b, 1.0f, 1e-5f);
        EXPECT_GE(b, rising);
        rising = b;
        if (a > 0.0f)
            ++fading;
    }
    // The first change lands at block 16, which is 20 − 8/2, because the crossfade is centred on
    // the step boundary.
    ASSERT_EQ(started, (Strings{"16 B1"})) << "half of the crossfade comes off the first step";
    // Voice A still has some level in 7 of the checked blocks, before it reaches 0 at the end of
    // the fade.
    EXPECT_EQ(fading, 7) << "the first voice fades out over the crossfade";
    EXPECT_EQ(f.Source(0).level, 0.0f);
    EXPECT_EQ(f.Source(1).level, 1.0f);
}

TEST(WQ6WaveSequencerBlocks, StepsFollowTheTempoOfThePerformancesSlot)
{
    // An eighth is 12 MIDI clocks, and a tempo of B BPM moves B / 1875 clocks a block.
    for (const float bpm : {60.0f, 120.0f, 150.0f, 240.0f})
    {
        SCOPED_TRACE(testing::Message() << bpm << " BPM");
        EngineTesting::TestEngine engine;
        // Tempo is set on sync slot 0, which the pool's tempo clock 0 follows.
        engine.sync.SetTempo(0, bpm);
        SequenceFixture f(engine.GetContextPointer());
        f.Build(4, 4, 10, TimingLane::tempoMode);
        f.Start();

        std::vector<int32_t> changes;
        Strings started;
        // The 2000-block limit leaves room at the slowest tempo: at 60 BPM an eighth is 12 × 1875
        // / 60 = 375 blocks, so four changes take about 1500.
        while (changes.size() < 4 && f.blockNumber < 2000)
        {
            // The sync clock is advanced before each block, so the block sees the tempo position
            // for its own time.
            engine.sync.Advance();
            const size_t before = started.size();
            f.RunBlock(started);
            if (started.size() != before)
                changes.push_back(f.blockNumber);
        }
        ASSERT_EQ(changes.size(), 4u);
        // At 120 BPM this gives 12 × 1875 / 120 = 187.5 blocks per eighth, so the kth change must
        // fall within one block of 187.5 × (k + 1).
        const double blocksPerEighth = 12.0 * MidiSyncClocks::bpmPerTicksPerBlock / bpm;
        for (size_t k = 0; k < changes.size(); ++k)
            EXPECT_NEAR(changes[k], (static_cast<double>(k) + 1.0) * blocksPerEighth, 1.0) << "change " << k;
        EXPECT_EQ(f.notes.pool.GetTempoClocks()[0].clocksPerBlock, MidiSyncClocks::GetIncrementForTempo(bpm));
    }
}

TEST(WQ6WaveSequencerBlocks, TheSampleLanePlaysItsLoopInEachDirection)
{
    const struct
    {
        const char* name;
        SequenceTesting::Settings settings;
        Steps expected; // after the note's first step 0
    } cases[] = {
        {"forward loop 2..5 repeated twice",
         {0, 7, 2, 5, 2, F},
         {1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7, 7}},
        {"backward/forward", {0, 7, 2, 5, 2, BF}, {1, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 6, 7}},
        {"backward", {0, 7, 2, 5, 2, B}, {1, 2, 3, 4, 5, 4, 3, 2, 5, 4, 3, 2, 6, 7, 7}},
        {"endless forward loop", {0, 7, 6, 7, endless, F}, {1, 2, 3, 4, 5, 6, 7, 6, 7, 6, 7}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceFixture f;
        // Eight samples, and two timing steps of 5 blocks, so a new sample starts every 5 blocks.
        f.Build(8, 2, 5);
        Apply(f.sequencer.GetSampleLane()->GetSequenceControl(), c.settings);
        f.Start();
        EXPECT_EQ(f.PlaySteps(static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST(WQ6WaveSequencerBlocks, EdgesOfTheSequence)
{
    // The sample lane's stored sequence names steps that its three steps do not have.
    ZelmProtocolMessage::WaveSequencer stored;
    {
        SequenceFixture source;
        source.Build(3, 2, 5);
        source.sequencer.WriteToMessage(stored);
        // Value lane 0 holds the stored control of the sample lane. Every index set below lies
        // outside its three steps, and the repeat count and loop type are out of range too.
        auto& control =
            *stored.mutable_rhythmic_step_generator()->mutable_value_lanes(0)->mutable_sequence_control();
        control.mutable_start_step()->set_value(40);
        control.mutable_end_step()->set_value(99);
        control.mutable_loop_start_step()->set_value(-5);
        control.mutable_loop_end_step()->set_value(70);
        control.mutable_loop_repeat_count()->set_value(-3);
        control.mutable_loop_type()->set_value(17);
    }

    const struct
    {
        const char* name;
        int32_t numSamples;
        bool fromStorage;
        Strings expected;
    } cases[] = {
        {"an empty sequence starts no sample", 0, false, {}},
        {"one step sounds again on each voice in turn", 1, false, {"5 B0", "10 A0", "15 B0", "20 A0"}},
        {"stored indices out of range stay within the steps", 3, true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceFixture f;
        f.Build(c.numSamples, 2, 5);
        if (c.fromStorage)
        {
            // Reading the stored message replaces the built sequence with the out-of-range one.
            ASSERT_TRUE(f.sequencer.ReadFromBuffer(stored.SerializeAsString()));
        }
        Block& block = f.Start();
        PcmOscInitOverrides overrides;
        // Start overrides are only filled when the sample lane has steps.
        EXPECT_EQ(f.sequencer.FillStartOverrides(f.vector[0], overrides), c.numSamples > 0);

        const Strings started = f.Play(22);
        // For stored out-of-range settings the test only requires that starts happen and stay
        // within the steps, not a fixed order.
        if (!c.fromStorage)
        {
            // One step still alternates voices every 5 blocks, restarting step 0 each time.
            EXPECT_EQ(started, c.expected);
        }
        else
        {
            EXPECT_FALSE(started.empty());
            for (const std::string& entry : started)
            {
                const int32_t step = std::stoi(entry.substr(entry.find(' ') + 2));
                EXPECT_TRUE(step >= 0 && step < c.numSamples) << entry;
            }
        }
        // The block keeps running in every case, even one with no sample.
        EXPECT_EQ(block.state, Block::running);
    }
}

TEST(WQ6WaveSequencerBlocks, ANoteRunsOnlyOnceItsTwoVoicesAttached)
{
    SequenceFixture f;
    f.Build(4, 4, 10);
    Block& block = f.notes.Note(f.sequencer, {&f.vector[0], &f.vector[1]});
    ASSERT_TRUE(f.sequencer.AttachVoice(f.vector[0]));
    // With only one voice attached, 30 blocks start nothing, and the block numbers still advance.
    EXPECT_TRUE(f.Play(30).empty()) << "the pool runs no block that is still attaching";

    // Even a block run by hand does nothing before its sequence started.
    f.sequencer.UpdateSequence(block);
    // The step counter stays 0 because UpdateSequence does nothing before the sequence has
    // started.
    EXPECT_EQ(block.stepCounter, 0);

    ASSERT_TRUE(f.sequencer.AttachVoice(f.vector[1]));
    // Numbering continues from the 30 blocks already run, so "40 B1" is the first change, 10
    // blocks after the second voice attached.
    EXPECT_EQ(f.Play(10), (Strings{"40 B1"}));
}

TEST(WQ6WaveSequencerBlocks, TheNoteIsReleasedWithItsFirstVoice)
{
    SequenceFixture f;
    f.Build(2, 2, 10);
    Block& block = f.Start();
    EXPECT_FALSE(f.sequencer.IsNoteReleased(block));
    f.vector[1].released = true;
    EXPECT_FALSE(f.sequencer.IsNoteReleased(block)) << "the second voice does not decide";
    f.vector[0].released = true;
    EXPECT_TRUE(f.sequencer.IsNoteReleased(block));

    RhythmicStepGeneratorSubRateParams plain;
    // A plain parameter set is not a note's block, so it never counts as released.
    EXPECT_FALSE(f.sequencer.IsNoteReleased(plain)) << "a state that is no note's block";
}

TEST(WQ6WaveSequencerBlocks, TheVolumeLaneWritesTheLevelOfTheVoiceThatPlaysTheStep)
{
    SequenceFixture f;
    f.Build(2, 2, 10);
    auto& volume = dynamic_cast<VolumeLane&>(*f.sequencer.FindLaneByType(WQ6WaveSequencer::volumeLane));
    volume.GetSteps().CreateChild(-1, 2, ServerObject::directChangeMode);
    // Two volumes are set so that the steps differ; the ASSERT_NE below checks that their gains
    // really differ.
    Set(volume.GetStep(0)->GetVolume(), -60);
    Set(volume.GetStep(1)->GetVolume(), -120);
    Apply(volume.GetSequenceControl(), {0, 1, 0, 1, endless});
    const float first = volume.GetStep(0)->GetGain(&f.vector, 0);
    const float second = volume.GetStep(1)->GetGain(&f.vector, 0);
    ASSERT_NE(first, second);

    f.Start();
    PcmOscInitOverrides overrides;
    f.sequencer.FillStartOverrides(f.vector[0], overrides);
    EXPECT_EQ(f.notes.voices.volumes[&f.vector[0]], first) << "the first step's level at the start";

    // Seeding voice B with -1 makes a later write of the second step's gain visible.
    f.notes.voices.volumes[&f.vector[1]] = -1.0f;
    EXPECT_EQ(f.Play(10), (Strings{"10 B1"}));
    EXPECT_EQ(f.notes.voices.volumes[&f.vector[1]], second);
    EXPECT_EQ(f.notes.voices.volumes[&f.vector[0]], first) << "the voice that fades out keeps its level";
}

TEST(WQ6WaveSequencerBlocks, ASynchronisedNoteContinuesFromTheRunningNotesStep)
{
    for (const bool sync : {false, true})
    {
        SCOPED_TRACE(sync ? "Sync All Notes" : "each note on its own");
        SequenceFixture f;
        f.Build(4, 4, 10);
        f.sequencer.GetSyncAllNotes().SetValue(Value(sync ? 1 : 0), ServerObject::directChangeMode);
        f.Start();
        // By block 25 the first note has played steps 1 and 2 and is 5 blocks into step 2.
        EXPECT_EQ(f.Play(25), (Strings{"10 B1", "20 A2"}));

        TestVector other;
        Block& second = f.notes.Note(f.sequencer, {&other[0], &other[1]});
        ASSERT_TRUE(f.sequencer.AttachVoice(other[0]));
        ASSERT_TRUE(f.sequencer.AttachVoice(other[1]));
        // The pool is run directly, so these 10 blocks leave blockNumber and the recorded lists of
        // the first note alone.
        for (int32_t i = 0; i < 10; ++i)
            f.notes.pool.ProcessRunning(0);

        // The new note's first step change: its voice B starts the step after the one it joined at.
        const RecordedSource& source = f.notes.voices.sources[&other[1]];
        ASSERT_EQ(source.started.size(), 1u);
        // When synced, the new note follows the running note, which is on step 2 and changes to
        // step 3 within these blocks. On its own, the new note starts at 0 and changes to 1. Only
        // the synced note gets a master.
        EXPECT_EQ(source.started[0] / 65536, sync ? 3 : 1);
        EXPECT_EQ(second.master != nullptr, sync);
    }
}

TEST(WQ6WaveSequencerBlocks, TheFirstVoiceStartsAtTheSampleLanesStartStep)
{
    const struct
    {
        const char* name;
        SequenceTesting::Settings settings;
        int32_t first;
        Steps next;
    } cases[] = {
        {"from the first step", {0, 3, 0, 3, endless, F}, 0, {1, 2, 3}},
        {"from step 2", {2, 3, 0, 3, endless, F}, 2, {3, 0, 1}},
        {"backward from the loop end", {3, 3, 0, 3, endless, B}, 3, {2, 1, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceFixture f;
        f.Build(4, 2, 5);
        Apply(f.sequencer.GetSampleLane()->GetSequenceControl(), c.settings);
        // The note is created without Start so that each voice's start overrides can be checked
        // right after it attaches.
        f.notes.Note(f.sequencer, {&f.vector[0], &f.vector[1]});

        // As the oscillator starts the note: each voice attaches and asks for its start overrides.
        PcmOscInitOverrides first;
        ASSERT_TRUE(f.sequencer.AttachVoice(f.vector[0]));
        ASSERT_TRUE(f.sequencer.FillStartOverrides(f.vector[0], first));
        EXPECT_EQ(first.transpose, c.first);
        PcmOscInitOverrides second;
        ASSERT_TRUE(f.sequencer.AttachVoice(f.vector[1]));
        ASSERT_TRUE(f.sequencer.FillStartOverrides(f.vector[1], second));
        EXPECT_EQ(second.transpose, c.first) << "the note plays one step until the first change";

        // The later changes follow the loop direction: forward from 2 wraps to 0, and backward
        // from 3 runs down to 0.
        EXPECT_EQ(f.PlaySteps(3), c.next);
    }
}

TEST(WQ6WaveSequencerBlocks, ThePitchLaneTunesTheVoiceThatPlaysTheStep)
{
    SequenceFixture f;
    f.Build(2, 2, 10);
    auto& pitch = *f.sequencer.FindLaneByType(WQ6WaveSequencer::pitchLane);
    auto& steps = dynamic_cast<PitchLane&>(pitch);
    steps.GetSteps().CreateChild(-1, 2, ServerObject::directChangeMode);
    Set(steps.GetStep(0)->GetTranspose(), 0);
    Set(steps.GetStep(1)->GetTranspose(), 5);
    Apply(steps.GetSequenceControl(), {0, 1, 0, 1, endless});
    f.Start();

    std::map<Voice*, float>& pitches = f.notes.voices.pitches;
    // Clearing the map means only pitch writes made after the note started are counted.
    pitches.clear();
    EXPECT_EQ(f.Play(10), (Strings{"10 B1"}));
    EXPECT_EQ(pitches.count(&f.vector[0]), 0u) << "the voice that fades out keeps its pitch";
    ASSERT_EQ(pitches.count(&f.vector[1]), 1u);
    EXPECT_FLOAT_EQ(pitches[&f.vector[1]], 5.0f);
}

TEST(WQ6WaveSequencerBlocks, AGateStepHoldsTheSequenceUntilTheNoteIsReleased)
{
    SequenceFixture f;
    f.Build(4, 4, 10);
    // Timing step 1 becomes a gate, so the sequence holds on it while the note is held.
    Set(f.sequencer.GetTimingLane().GetStep(1)->GetStepTypeParameter(), TimingStep::gate);
    f.Start();

    EXPECT_EQ(f.Play(100), (Strings{"10 B1"})) << "the second step holds while the key is down";
    f.vector[1].released = true;
    EXPECT_TRUE(f.Play(20).empty()) << "the note's second voice does not release it";
    f.vector[0].released = true;
    const Strings after = f.Play(20);
    ASSERT_FALSE(after.empty()) << "the first voice's release lets the sequence go on";
    // The text after the block number names voice A, which starts step 2, the step after the gated
    // one.
    EXPECT_EQ(after[0].substr(after[0].find(' ') + 1), "A2");
}

TEST(WQ6WaveSequencerBlocks, ARandomisedSampleLaneShufflesFromTheRootsRowsAndGivesThemBack)
{
    EngineTesting::TestEngine engine;
    SequenceRowPool* rows = SequenceRowPoolOf(&engine.GetContext());
    ASSERT_NE(rows, nullptr) << "the root makes the row pool";
    const int32_t freeRows = rows->GetNumFreeRows();

    SequenceFixture f(engine.GetContextPointer());
    f.Build(8, 8, 10);
    // The full lane 0..7 loops forward without end; the two further settings turn on what this
    // test relies on for a shuffled order.
    Apply(f.sequencer.GetSampleLane()->GetSequenceControl(), {0, 7, 0, 7, endless, F, false, true});
    Block& block = f.Start();
    EXPECT_EQ(block.rowPool, rows);

    // The note's first round ends with the seven steps after its start step; then every step plays
    // once a round, in an order of the row's own.
    const Steps played = f.PlaySteps(15);
    ASSERT_EQ(played.size(), 15u);
    // The first seven entries finish the note's opening round (steps 1..7 after its start step 0),
    // so entries 7..14 form one full shuffled round.
    Steps round(played.begin() + 7, played.end());
    EXPECT_NE(round, (Steps{0, 1, 2, 3, 4, 5, 6, 7})) << "not in linear order";
    std::sort(round.begin(), round.end());
    EXPECT_EQ(round, (Steps{0, 1, 2, 3, 4, 5, 6, 7}));
    // The running block holds a row taken from the root's pool.
    EXPECT_LT(rows->GetNumFreeRows(), freeRows);

    // Releasing the block hands its row back, so the free count returns to where it started.
    f.notes.pool.Release(0, &block);
    EXPECT_EQ(rows->GetNumFreeRows(), freeRows) << "a free block keeps no row";
}
