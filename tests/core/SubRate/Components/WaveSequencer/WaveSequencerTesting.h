#pragma once

// The voices of one voice vector with their note records, the sound and volume gain that a voice model
// keeps for each voice, and notes whose blocks come from a real block pool.

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSource.h"
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <array>
#include <deque>
#include <map>
#include <vector>

namespace WaveSequencerTesting
{

using namespace Corvane;
using Block = WaveSequencerSubRateParams;

class TestVector;

class TestVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }
    VoiceNoteRecord* GetNoteRecord() const override { return record; }
    bool IsReleased() const override { return released; }

    TestVector* vector = nullptr;
    int32_t lane = 0;
    VoiceNoteRecord* record = nullptr;
    bool released = false;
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

inline ModulationSourceData* TestVoice::GetVoiceVector()
{
    return vector;
}

/** A voice's sound as the voice model keeps it: what the lanes last set, and the pitch of every
    step's sample that it started.
*/
struct RecordedSource : WQ6SoundSource
{
    void SetLevel(float value) override { level = value; }
    void SetStartMarker(int32_t value) override { marker = value; }
    void PrepareMultiSample(const Poco::UUID& multiSample, float) override { prepared = multiSample; }
    void SetStepSoundParams(const WQ6StepSoundParams& value) override { params = value; }
    void StartStepSample(int32_t pitch) override { started.push_back(pitch); }
    void Release() override { ++releases; }
    void SetGate(float value) override { gate = value; }

    float level = -1.0f;
    int32_t marker = 0;
    Poco::UUID prepared;
    WQ6StepSoundParams params;
    std::vector<int32_t> started;
    int releases = 0;
    float gate = 1.0f;
};

/** Stands in for the voice model: every voice has a recorded sound and volume gain, and a new note
    finds the running blocks of the pool's slot 0.
*/
class RecordedVoices : public WaveSequencerVoices
{
public:
    explicit RecordedVoices(WaveSequencerSubRateParamsPool& blockPool)
        : pool(blockPool)
    {
        SetInstance(this);
    }
    ~RecordedVoices() override { SetInstance(nullptr); }

    WQ6SoundSource* GetSoundSource(Voice& voice) override { return &sources[&voice]; }
    float* GetVolumeLaneGain(Voice& voice) override { return &volumes[&voice]; }
    void SetPitchLaneOffset(Voice& voice, float semitones) override { pitches[&voice] = semitones; }
    WaveSequencerSubRateParams* FindRunningBlock(Voice&, const WaveSequencerBlockOwner& sequencer) override
    {
        ++finds;
        return pool.FindForOwner(0, &sequencer);
    }

    WaveSequencerSubRateParamsPool& pool;
    std::map<Voice*, RecordedSource> sources;
    std::map<Voice*, float> volumes;
    std::map<Voice*, float> pitches;
    int finds = 0;
};

/** Notes whose blocks come from the pool's slot 0: each voice of a note gets a note record of its
    own that names the note's block.
*/
struct Notes
{
    explicit Notes(EngineContext* context = nullptr)
        : pool(context)
    {
    }

    /** A block for a note of the sequencer, named by the records of the voices. */
    Block& Note(WaveSequencerBlockOwner& sequencer, std::initializer_list<TestVoice*> noteVoices)
    {
        Block* block = pool.Acquire(0, &sequencer);
        for (TestVoice* voice : noteVoices)
        {
            records.emplace_back();
            records.back().randomStateBlock = block;
            voice->record = &records.back();
        }
        return *block;
    }

    WaveSequencerSubRateParamsPool pool;
    RecordedVoices voices{pool};
    std::deque<VoiceNoteRecord> records;
};

} // namespace WaveSequencerTesting
