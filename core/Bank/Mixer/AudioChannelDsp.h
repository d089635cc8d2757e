#pragma once

#include "Engine/Mixer/AudioOutputMixerRecord.h"
#include "Engine/Mixer/MixerBusBuffer.h"
#include "Engine/Mixer/ThreeBandEqDsp.h"

namespace Corvane
{

class EffectSlotManager;
class EngineContext;

/** The strip of one audio output of a performance slot: the pre-fader insert effects and the EQ
    after them, the fader and the post-fader insert effects, from a block into a block.
*/
class AudioChannelDsp
{
public:
    static constexpr double faderTimeConstant = 256.0;

    /** The EQ as its settings say, the fader at its target. */
    void Initialize(const AudioOutputMixerRecord& settings);

    /** One block from the input into the output (not the same block); scratch is a work block. */
    void Process(EngineContext* context, EffectSlotManager& effectSlots,
                 const AudioOutputMixerRecord& settings, const StereoBlock& input, StereoBlock& output,
                 StereoBlock& scratch);

    /** The fader alone. */
    void ApplyGain(const AudioOutputMixerRecord& settings, const StereoBlock& input, StereoBlock& output);

    const ThreeBandEqDsp::State& GetEqState() const { return eq; }
    double GetFaderGain() const { return fader; }
    const float* GetOutputPeak() const { return outputPeak; }

private:
    ThreeBandEqDsp::State eq;
    double fader = 0.0;
    float outputPeak[2] = {};
};

} // namespace Corvane
