#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSource.h"

#include <cstdint>

namespace Corvane
{

class PcmOsc;
class SoundingVoiceVector;
struct PatchVoiceValues;
struct PcmOscLaneState;
struct PcmOscRenderBuffer;

/** The sound of one voice lane of a sample voice model as a wave sequence plays it: levels, start
    marker and gate go to the patch's values for the lane, and each step's sample restarts the
    lane's voice on the oscillator with the step's overrides (PcmOsc::StartVoiceWithOverrides).

    A sample model's patch keeps one per lane of each voice vector and binds it to the vector's lane
    state, render buffer and values; it hands it out through ProgramPatchBase::GetWaveSequenceSource.
    Synthesis thread of the voice only.
*/
class PcmOscVoiceSource : public WQ6SoundSource
{
public:
    void Bind(PcmOsc& oscillator, SoundingVoiceVector& voices, int32_t lane, PcmOscLaneState& laneState,
              PcmOscRenderBuffer& buffer, PatchVoiceValues& values);

    void SetLevel(float level) override;
    void SetStartMarker(int32_t marker) override;

    /** The first step's sample started with the voice; only its trim is kept. */
    void PrepareMultiSample(const Poco::UUID& multiSample, float trimGain) override;
    void SetStepSoundParams(const WQ6StepSoundParams& params) override;

    /** Restarts the lane's voice with the overrides of the step its note plays, at the trim of the
        step's sound; nothing without a voice, note block or sample lane.
    */
    void StartStepSample(int32_t pitch) override;

    /** Lets the lane's sample go. */
    void Release() override;
    void SetGate(float gate) override;

    /** Whether the last restart plays. */
    bool IsPlaying() const { return playing; }

private:
    PcmOsc* osc = nullptr;
    SoundingVoiceVector* vector = nullptr;
    int32_t laneNumber = 0;
    PcmOscLaneState* state = nullptr;
    PcmOscRenderBuffer* render = nullptr;
    PatchVoiceValues* patchValues = nullptr;
    WQ6StepSoundParams stepParams;
    bool playing = false;
};

} // namespace Corvane
