/*
 * Connects one lane of a PCM oscillator to a wave sequencer's step calls: level, start marker and
 * gate go into the patch's lane values, step sound params are kept, and steps start or release the
 * lane's sample. Bind must run first; before it the setters do nothing and StartStepSample returns
 * with playing false.
 */
#include "VoiceComponents/PcmOsc/PcmOscVoiceSource.h"

#include "Bank/Program/PatchVoiceValues.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "VoiceComponents/PcmOsc/PcmOsc.h"

namespace Corvane
{

void PcmOscVoiceSource::Bind(PcmOsc& oscillator, SoundingVoiceVector& voices, int32_t lane,
                             PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, PatchVoiceValues& values)
{
    osc = &oscillator;
    vector = &voices;
    laneNumber = lane;
    state = &laneState;
    render = &buffer;
    patchValues = &values;
}

void PcmOscVoiceSource::SetLevel(float level)
{
    if (patchValues != nullptr)
        patchValues->crossfadeGain[LaneIndex(laneNumber)] = level;
}

void PcmOscVoiceSource::SetStartMarker(int32_t marker)
{
    if (patchValues != nullptr)
        patchValues->startMarker[LaneIndex(laneNumber)] = marker;
}

void PcmOscVoiceSource::PrepareMultiSample(const Poco::UUID&, float trimGain)
{
    stepParams.trimGain = trimGain;
}

void PcmOscVoiceSource::SetStepSoundParams(const WQ6StepSoundParams& params)
{
    stepParams = params;
}

void PcmOscVoiceSource::StartStepSample(int32_t)
{
    // Set false first, so every early return leaves the lane reported as not playing.
    playing = false;
    Voice* voice = vector != nullptr ? vector->GetVoice(laneNumber) : nullptr;
    WaveSequencerSubRateParams* block = voice != nullptr ? WQ6WaveSequencer::GetNoteBlock(*voice) : nullptr;
    auto* sequencer = block != nullptr ? dynamic_cast<WQ6WaveSequencer*>(block->sequencer) : nullptr;
    WQ6Lane* samples = sequencer != nullptr ? sequencer->GetSampleLane() : nullptr;
    Voice* first = block != nullptr ? block->voiceA : nullptr;
    if (samples == nullptr || first == nullptr || osc == nullptr)
        return;

    // The lanes run for the note's first voice: the step is the one it stands at.
    PcmOscInitOverrides overrides;
    if (!samples->FillStartOverrides(first->GetVoiceVector(), first->GetLane(), *block, overrides))
        return;
    overrides.trim = stepParams.trimGain; // 0 while the timing lane rests
    overrides.pitchLaneOffset = static_cast<float>(stepParams.pitchLaneValue);
    const size_t lane = LaneIndex(laneNumber);
    // Without a pitch component the note number serves as lookup pitch.
    const float lookupPitch = state->pitch != nullptr ? state->pitch->lookupPitch[lane]
                                                      : static_cast<float>(voice->GetNoteNumber());
    playing = osc->StartVoiceWithOverrides(*voice, *state, *render, lookupPitch, overrides);
}

void PcmOscVoiceSource::Release()
{
    playing = false;
    // Releases the start cache and stream but keeps the lane's data pointer.
    if (osc != nullptr)
        osc->ReleaseLane(EngineContextOf(osc->GetObjectTree()), *state, *render, laneNumber);
}

void PcmOscVoiceSource::SetGate(float gate)
{
    if (patchValues != nullptr)
        patchValues->gate[LaneIndex(laneNumber)] = gate;
}

} // namespace Corvane
