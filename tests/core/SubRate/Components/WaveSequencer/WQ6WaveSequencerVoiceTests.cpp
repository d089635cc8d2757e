#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include "Engine/SoundingVoiceVector.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteState.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

class TestVector;

class TestVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }

    TestVector* vector = nullptr;
    int32_t lane = 0;
};

/** Four voices, one per lane. */
class TestVector : public SoundingVoiceVector
{
public:
    TestVector()
    {
        for (int32_t lane = 0; lane < numLanes; ++lane)
        {
            voices[static_cast<size_t>(lane)].vector = this;
            voices[static_cast<size_t>(lane)].lane = lane;
        }
    }

    Voice* GetVoice(int32_t lane) const override
    {
        return const_cast<TestVoice*>(&voices[static_cast<size_t>(lane & 3)]);
    }

    TestVoice& operator[](int32_t lane) { return voices[static_cast<size_t>(lane)]; }

    std::array<TestVoice, numLanes> voices;
};

ModulationSourceData* TestVoice::GetVoiceVector()
{
    return vector;
}

/** Stands in for the engine's voices and their notes' states: the test gives each voice the state
    of its note and notes what the sequence asks of the voices.
*/
class RecordedVoices : public WaveSequencerVoices
{
public:
    RecordedVoices() { SetInstance(this); }
    ~RecordedVoices() override { SetInstance(nullptr); }

    WaveSequencerNoteState* GetNoteState(Voice& voice) override
    {
        auto found = notes.find(&voice);
        return found != notes.end() ? found->second : nullptr;
    }
    void SetCrossfadeGain(Voice& voice, float gain) override { gains[&voice] = gain; }
    void ShareNoteRandom(Voice& first, Voice& second) override { shared.emplace_back(&first, &second); }
    WaveSequencerNoteState* FindRunningState(Voice&, WQ6WaveSequencer& sequencer) override
    {
        return running != nullptr && running->owner == &sequencer ? running : nullptr;
    }

    std::map<Voice*, WaveSequencerNoteState*> notes;
    std::map<Voice*, float> gains;
    std::vector<std::pair<Voice*, Voice*>> shared;
    WaveSequencerNoteState* running = nullptr;
};

class WaveSequencerVoiceTest : public ::testing::Test
{
protected:
    /** The voices of lanes a and b play one note. */
    WaveSequencerNoteState& Note(int32_t a, int32_t b)
    {
        states.push_back(std::make_unique<WaveSequencerNoteState>());
        voices.notes[&vector[a]] = states.back().get();
        voices.notes[&vector[b]] = states.back().get();
        return *states.back();
    }

    RecordedVoices voices;
    TestVector vector;
    WQ6WaveSequencer sequencer{"Wave Sequence", 0};
    std::vector<std::unique_ptr<WaveSequencerNoteState>> states;
};

} // namespace

TEST_F(WaveSequencerVoiceTest, AVoiceWhoseNoteHasNoStateIsTakenAndNothingChanges)
{
    EXPECT_TRUE(sequencer.AttachVoice(vector[0]));
    EXPECT_TRUE(voices.gains.empty());
    EXPECT_TRUE(voices.shared.empty());
}

TEST_F(WaveSequencerVoiceTest, TwoVoicesOfANoteAreTakenAndAThirdIsRefused)
{
    WaveSequencerNoteState& note = Note(0, 1);
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    EXPECT_EQ(note.attachState, WaveSequencerNoteState::waitingForVoices);
    EXPECT_EQ(voices.gains[&vector[0]], 1.0f);

    ASSERT_TRUE(sequencer.AttachVoice(vector[1]));
    EXPECT_EQ(voices.gains[&vector[1]], 0.0f) << "the second voice fades in with the next step";
    EXPECT_EQ(note.attachState, WaveSequencerNoteState::running);
    EXPECT_EQ(note.numVoicesAttached, 2);
    EXPECT_EQ(note.voices[0], &vector[0]);
    EXPECT_EQ(note.voices[1], &vector[1]);
    EXPECT_EQ(note.activeVoice, 0);
    EXPECT_TRUE(note.started);
    EXPECT_EQ(note.owner, &sequencer);
    ASSERT_EQ(voices.shared.size(), 1u);
    EXPECT_EQ(voices.shared[0],
              std::make_pair(static_cast<Voice*>(&vector[0]), static_cast<Voice*>(&vector[1])));

    voices.notes[&vector[2]] = &note;
    EXPECT_FALSE(sequencer.AttachVoice(vector[2]));
    EXPECT_EQ(note.numVoicesAttached, 2);
}

TEST_F(WaveSequencerVoiceTest, EachStepSoundsOnTheOtherVoiceOfTheNote)
{
    WaveSequencerNoteState& note = Note(0, 1);
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    ASSERT_TRUE(sequencer.AttachVoice(vector[1]));
    note.generator.outputs[0].values[0] = 0.25f;
    note.generator.outputs[2].values[0] = 0.75f;

    const FloatLanes mask = sequencer.GetActiveVoiceMask(&vector);
    EXPECT_EQ(mask, (FloatLanes{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(sequencer.GetValue(&vector, 0), (FloatLanes{0.25f, 0.75f, 0.0f, 0.0f}));

    EXPECT_EQ(sequencer.SwitchActiveVoice(note), 1);
    EXPECT_EQ(sequencer.GetActiveVoiceMask(&vector), (FloatLanes{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(sequencer.GetValue(&vector, 0), (FloatLanes{0.75f, 0.25f, 0.0f, 0.0f}));
    EXPECT_EQ(sequencer.SwitchActiveVoice(note), 0);

    // Data that is no voice vector has no values.
    EXPECT_EQ(sequencer.GetValue(nullptr, 0), FloatLanes{});
}

TEST_F(WaveSequencerVoiceTest, ASynchronisedNoteFollowsARunningNoteOfTheSameSequence)
{
    WaveSequencerNoteState& first = Note(0, 1);
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    ASSERT_TRUE(sequencer.AttachVoice(vector[1]));
    voices.running = &first;

    // Without "Sync All Notes" a new note starts on its own.
    WaveSequencerNoteState& own = Note(2, 3);
    ASSERT_TRUE(sequencer.AttachVoice(vector[2]));
    ASSERT_TRUE(sequencer.AttachVoice(vector[3]));
    EXPECT_EQ(own.master, nullptr);

    sequencer.GetSyncAllNotes().SetValue(Value(1), ServerObject::directChangeMode);
    TestVector other;
    states.push_back(std::make_unique<WaveSequencerNoteState>());
    WaveSequencerNoteState& synced = *states.back();
    voices.notes[&other[0]] = &synced;
    voices.notes[&other[1]] = &synced;
    ASSERT_TRUE(sequencer.AttachVoice(other[0]));
    ASSERT_TRUE(sequencer.AttachVoice(other[1]));
    EXPECT_EQ(synced.master, &first);
    EXPECT_EQ(synced.owner, &sequencer);
    EXPECT_EQ(synced.attachState, WaveSequencerNoteState::running);
}

TEST_F(WaveSequencerVoiceTest, ItsSourceNameFollowsItsName)
{
    EXPECT_EQ(sequencer.GetSourceName(0), "Wave Sequence 1");
    EXPECT_STREQ(sequencer.ModulationSource::GetName(), "Wave Sequence");
    EXPECT_EQ(sequencer.GetSourceObject(), &sequencer);
}

TEST_F(WaveSequencerVoiceTest, TheStepANotePlaysGivesTheOscillatorItsStartOverrides)
{
    PcmOscInitOverrides overrides;
    overrides.transpose = 99;
    EXPECT_FALSE(sequencer.FillStartOverrides(vector[0], overrides)) << "no note state";

    WQ6Lane& lane = *sequencer.GetSampleLane();
    lane.GetSteps().CreateChild(-1, 1, ServerObject::directChangeMode);
    WQ6Step& step = *lane.GetStep(0);
    step.GetTranspose().SetValue(Value(-5), ServerObject::directChangeMode);
    step.GetTune().SetValue(Value(30), ServerObject::directChangeMode);
    step.GetOctave().SetValue(Value(1), ServerObject::directChangeMode);
    step.GetTrim().SetValue(Value(-60), ServerObject::directChangeMode);
    step.GetFixedPitch().SetValue(Value(3), ServerObject::directChangeMode);
    step.GetChannelSelect().SetValue(Value(2), ServerObject::directChangeMode);
    step.GetChannelSelect().SetEnabled(false);

    Note(0, 1);
    ASSERT_TRUE(sequencer.AttachVoice(vector[0]));
    ASSERT_TRUE(sequencer.FillStartOverrides(vector[0], overrides));
    EXPECT_EQ(overrides.multiSample, nullptr);
    EXPECT_EQ(overrides.startOffset, 0);
    EXPECT_FALSE(overrides.reverse);
    EXPECT_EQ(overrides.octave, 1);
    EXPECT_EQ(overrides.transpose, -5);
    EXPECT_FLOAT_EQ(overrides.tune, 30.0f);
    EXPECT_NEAR(overrides.trim, 0.5012f, 1e-3f) << "-6 dB";
    EXPECT_EQ(overrides.channelSelect, PcmOscInitOverrides::stereo) << "a channel choice that does not apply";
    EXPECT_EQ(overrides.fixedPitchSelect, PcmOscInitOverrides::onPlusPitchLane);
}
