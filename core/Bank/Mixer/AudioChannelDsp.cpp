/*
 * Runs one output strip per block. InsertRackDsp runs the pre-fader effects with the EQ after them
 * into output, and the fader writes scratch. The post-fader effects then bring the signal back
 * into output, whose peaks are measured last.
 */
#include "Bank/Mixer/AudioChannelDsp.h"

#include "Bank/Mixer/InsertRackDsp.h"

namespace Corvane
{

void AudioChannelDsp::Initialize(const AudioOutputMixerRecord& settings)
{
    eq.Initialize(settings.eq);
    // The fader starts at its target, so the first block has no ramp.
    fader = settings.gain;
}

void AudioChannelDsp::Process(EngineContext* context, EffectSlotManager& effectSlots,
                              const AudioOutputMixerRecord& settings, const StereoBlock& input,
                              StereoBlock& output, StereoBlock& scratch)
{
    // The output's EQ follows its pre-fader effects.
    InsertRackDsp::Process(eq, context, effectSlots, settings.preEffects, MixerChannelRecord::eqAfterEffects,
                           settings.eq, input, output, scratch);
    // The faded block is read only by the first post-fader step, so it can be that rack's scratch.
    ApplyGain(settings, output, scratch);
    InsertRackDsp::ProcessEffectSlots(context, effectSlots, settings.postEffects, scratch, output, scratch);
    MeasurePeaks(output, outputPeak[0], outputPeak[1]);
}

void AudioChannelDsp::ApplyGain(const AudioOutputMixerRecord& settings, const StereoBlock& input,
                                StereoBlock& output)
{
    for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
    {
        // One-pole smoothing per frame. Going from 0 towards 1, the first frame gives 1/256 ≈
        // 0.0039, and after 256 frames the fader has covered about 0.63 of the step.
        fader += (settings.gain - fader) / faderTimeConstant;
        const auto gain = static_cast<float>(fader);
        output.frames[frame][0] = input.frames[frame][0] * gain;
        output.frames[frame][1] = input.frames[frame][1] * gain;
    }
}

} // namespace Corvane
