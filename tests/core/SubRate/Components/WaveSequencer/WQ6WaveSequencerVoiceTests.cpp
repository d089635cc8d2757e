/*
 * Tests how WQ6WaveSequencer takes the voices of a note. The Notes helper draws each note's block
 * from slot 0 of a real pool and points every voice's note record at that block. A voice binds
 * only once its record names a block: the first voice puts the block in the attaching state, the
 * second makes it running, and any later voice is refused. Once the block is running, its active
 * voice decides which lane reads which output, and SwitchActiveVoice flips it. The tests also
 * cover following another note's block under "Sync All Notes", the source names, and the start
 * overrides taken from a lane step.
 */
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "WaveSequencerTesting.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;
using namespace WaveSequencerTesting;

namespace
{

class WaveSequencerVoiceTest : public ::testing::Test
{
protected:
    // While it lives, notes registers its recorded voice model as the instance, so every attach in
    // these tests writes into its maps.
    Notes notes;
    TestVector vector;
    WQ6WaveSequencer sequencer{"Wave Sequence", 0};
};

} // namespace

// With no block named by the record, the call still reports success. The zero count of finds shows
// that no running block was looked up.
TEST_F(WaveSequencerVoiceTest, AVoiceWhoseNoteHasNoBlockIsTakenAndNothingChanges)
{
    EXPECT_TRUE(sequencer.AttachVoice(vector[0]));
    EXPECT_TRUE(notes.voices.sources.empty());
    EXPECT_EQ(notes.voices.finds, 0);
}

TEST_F(WaveSequencerVoiceTest, TwoVoicesOfANoteAreTakenAndAThirdIsRefused)
{
    // Three voices name the block, but only two can be attached.
    Block& note = notes.Note(sequencer, {&vector[0], &vector[1], &vector[2]});
    vector[0].record->bipolarRandom = 0.25f;
    vector[1].record->bipolarRandom = -0.5f;
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    EXPECT_EQ(note.state, Block::attaching);
    // These values differ from the recorded source's initial -1 level and 0 marker, which shows
    // that AttachVoice set them: the first voice sounds at full level at once.
    EXPECT_EQ(notes.voices.sources[&vector[0]].level, 1.0f);
    EXPECT_EQ(notes.voices.sources[&vector[0]].marker, -1);
    EXPECT_FALSE(note.started) << "the sequence waits for the second voice";

    ASSERT_TRUE(sequencer.AttachVoice(vector[1]));
    EXPECT_EQ(notes.voices.sources[&vector[1]].level, 0.0f) << "the second voice fades in with the next step";
    EXPECT_EQ(notes.voices.sources[&vector[1]].marker, -1);
    EXPECT_EQ(note.state, Block::running);
    EXPECT_EQ(note.numAttachedVoices, 2);
    EXPECT_EQ(note.voiceA, &vector[0]);
    EXPECT_EQ(note.voiceB, &vector[1]);
    EXPECT_EQ(note.activeVoice, 0);
    EXPECT_TRUE(note.started);
    EXPECT_EQ(note.sequencer, &sequencer);
    EXPECT_EQ(note.master, nullptr);
    EXPECT_EQ(vector[1].record->bipolarRandom, 0.25f) << "both voices share the first one's random value";

    // The refused voice has no sound source entry, because GetSoundSource would have inserted one
    // into the map.
    EXPECT_FALSE(sequencer.AttachVoice(vector[2]));
    EXPECT_EQ(note.numAttachedVoices, 2);
    EXPECT_EQ(notes.voices.sources.count(&vector[2]), 0u);
}

TEST_F(WaveSequencerVoiceTest, ABlockThatIsNoLongerWaitingRefusesEveryVoice)
{
    // A fresh vector each round gives the voice a record that names only this round's block.
    for (const int32_t state :
         {static_cast<int32_t>(Block::running), static_cast<int32_t>(Block::oneUserLeft)})
    {
        SCOPED_TRACE(state);
        TestVector other;
        Block& note = notes.Note(sequencer, {&other[0]});
        note.state = state;
        EXPECT_FALSE(sequencer.AttachVoice(other[0]));
        EXPECT_EQ(note.numAttachedVoices, 0);
    }
}

TEST_F(WaveSequencerVoiceTest, EachStepSoundsOnTheOtherVoiceOfTheNote)
{
    Block& note = notes.Note(sequencer, {&vector[0], &vector[1]});
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    ASSERT_TRUE(sequencer.AttachVoice(vector[1]));
    // The active voice's lane reads outputs[0] and the other voice's lane reads outputs[2], as the
    // swapped values after the switch show.
    note.outputs[0].values[0] = 0.25f;
    note.outputs[2].values[0] = 0.75f;

    // With voiceA on lane 0 active, only lane 0 is marked. Lanes 2 and 3 hold no voice of the note
    // and read 0.
    EXPECT_EQ(sequencer.GetActiveVoiceMask(&vector), (FloatLanes{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(sequencer.GetValue(&vector, 0), (FloatLanes{0.25f, 0.75f, 0.0f, 0.0f}));

    // SwitchActiveVoice returns the new index and toggles between 0 and 1, so a second call
    // returns to voiceA.
    EXPECT_EQ(sequencer.SwitchActiveVoice(note), 1);
    EXPECT_EQ(sequencer.GetActiveVoiceMask(&vector), (FloatLanes{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(sequencer.GetValue(&vector, 0), (FloatLanes{0.75f, 0.25f, 0.0f, 0.0f}));
    EXPECT_EQ(sequencer.SwitchActiveVoice(note), 0);

    // Data that is no voice vector has no values.
    EXPECT_EQ(sequencer.GetValue(nullptr, 0), FloatLanes{});
}

TEST_F(WaveSequencerVoiceTest, ASynchronisedNoteFollowsARunningNoteOfTheSameSequence)
{
    Block& first = notes.Note(sequencer, {&vector[0], &vector[1]});
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    ASSERT_TRUE(sequencer.AttachVoice(vector[1]));

    // Without "Sync All Notes" a new note starts on its own.
    Block& own = notes.Note(sequencer, {&vector[2], &vector[3]});
    // The same sequencer drives a second note. With sync off, no running block is searched for, so
    // finds stays 0.
    ASSERT_TRUE(sequencer.AttachVoice(vector[2]));
    ASSERT_TRUE(sequencer.AttachVoice(vector[3]));
    EXPECT_EQ(own.master, nullptr);
    EXPECT_EQ(notes.voices.finds, 0);

    sequencer.GetSyncAllNotes().SetValue(Value(1), ServerObject::directChangeMode);
    TestVector other;
    Block& synced = notes.Note(sequencer, {&other[0], &other[1]});
    ASSERT_TRUE(sequencer.AttachVoice(other[0]));
    ASSERT_TRUE(sequencer.AttachVoice(other[1]));
    // With sync on, the search asks slot 0 for this sequencer's block. first comes earliest in the
    // list, so it becomes master rather than own.
    EXPECT_EQ(synced.master, &first);
    EXPECT_EQ(synced.partner, &first) << "the generator continues the master's position";
    EXPECT_EQ(synced.sequencer, &sequencer);
    EXPECT_EQ(synced.state, Block::running);
}

TEST_F(WaveSequencerVoiceTest, ItsSourceNameFollowsItsName)
{
    // The name is followed by the constructor's number plus one: 0 gives "Wave Sequence 1" and 1
    // gives "Wave Sequence 2".
    EXPECT_EQ(sequencer.GetSourceName(0), "Wave Sequence 1");
    EXPECT_STREQ(sequencer.ModulationSource::GetName(), "Wave Sequence");
    EXPECT_EQ(sequencer.GetSourceObject(), &sequencer);
    EXPECT_EQ(WQ6WaveSequencer("Wave Sequence", 1).GetSourceName(0), "Wave Sequence 2");
}

TEST_F(WaveSequencerVoiceTest, TheStepANotePlaysGivesTheOscillatorItsStartOverrides)
{
    PcmOscInitOverrides overrides;
    overrides.transpose = 99;
    // Without a block, the overrides keep what the caller put in, as transpose staying 99 shows.
    EXPECT_FALSE(sequencer.FillStartOverrides(vector[0], overrides)) << "no note block";
    EXPECT_EQ(overrides.transpose, 99);

    WQ6Lane& lane = *sequencer.GetSampleLane();
    // Adds a single step, so the lane has a step 0 for the note to play.
    lane.GetSteps().CreateChild(-1, 1, ServerObject::directChangeMode);
    WQ6Step& step = *lane.GetStep(0);
    step.GetTranspose().SetValue(Value(-5), ServerObject::directChangeMode);
    step.GetTune().SetValue(Value(30), ServerObject::directChangeMode);
    step.GetOctave().SetValue(Value(1), ServerObject::directChangeMode);
    step.GetTrim().SetValue(Value(-60), ServerObject::directChangeMode);
    step.GetFixedPitch().SetValue(Value(3), ServerObject::directChangeMode);
    step.GetChannelSelect().SetValue(Value(2), ServerObject::directChangeMode);
    step.GetChannelSelect().SetEnabled(false);

    notes.Note(sequencer, {&vector[0], &vector[1]});
    // One attached voice is enough for FillStartOverrides to read the block's step.
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    ASSERT_TRUE(sequencer.FillStartOverrides(vector[0], overrides));
    EXPECT_EQ(overrides.multiSample, nullptr);
    EXPECT_EQ(overrides.startOffset, 0);
    EXPECT_FALSE(overrides.reverse);
    EXPECT_EQ(overrides.octave, 1);
    EXPECT_EQ(overrides.transpose, -5);
    EXPECT_FLOAT_EQ(overrides.tune, 30.0f);
    // The trim value -60 becomes a linear gain: 10^(-60/200) ≈ 0.5012.
    EXPECT_NEAR(overrides.trim, 0.5012f, 1e-3f) << "-6 dB";
    EXPECT_EQ(overrides.channelSelect, PcmOscInitOverrides::stereo) << "a channel choice that does not apply";
    EXPECT_EQ(overrides.fixedPitchSelect, PcmOscInitOverrides::onPlusPitchLane);
}
