#include "Engine/Slots/SlotMixState.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// The gain moves by one 64th of its change before each frame, so the last frame has the new gain.
constexpr float perFrameShare = 1.0f / static_cast<float>(SlotMixState::numFrames);

} // namespace

SlotMixState::SlotMixState(SlotOutputEngine& owner, int32_t index)
    : engine(owner)
    , slotIndex(static_cast<int8_t>(index))
{
}

int32_t SlotMixState::GetNumOutputs(const PerformanceSlotBlock& block)
{
    // The count comes from the performance's block; never past the records the block has.
    return std::clamp<int32_t>(block.outputCount, 0, PerformanceSlotBlock::maxAudioPorts);
}

void SlotMixState::Activate(const PerformanceSlotBlock& block)
{
    gain = block.gain;
    for (PhaseGenerator& generator : generators)
    {
        generator.startPhase = 0;
        generator.increment = 0;
        generator.phase = 0;
        // On, so that a reset the performance already holds does not restart the phase again.
        generator.reset = 1;
    }
    for (int32_t output = 0; output < GetNumOutputs(block); ++output)
        engine.ResetOutputStrip(slotIndex, output, block.outputs[static_cast<size_t>(output)]);
    active = 1;
    cutOff = 0;
}

void SlotMixState::CutOffWhenAborted(uint8_t aborted)
{
    if (aborted != 0)
        cutOff = 1;
}

void SlotMixState::MixBlock(const PerformanceSlotBlock& block)
{
    if (active == 0 || cutOff != 0)
        return;
    AdvancePhases(block);
    engine.ProcessEffectChain(slotIndex);
    const float step = (block.gain - gain) * perFrameShare;
    for (int32_t output = 0; output < GetNumOutputs(block); ++output)
        MixOutput(block, output, step);
    gain = block.gain;
}

void SlotMixState::AdvancePhases(const PerformanceSlotBlock& block)
{
    for (size_t index = 0; index < generators.size(); ++index)
    {
        PhaseGenerator& generator = generators[index];
        const CommonFxLfo::Output& lfo = block.lfo[index];
        // Only a reset that turns on restarts the phase; one that stays on lets it run.
        if (generator.reset == 0 && lfo.reset != 0)
            generator.phase = 0;
        generator.reset = lfo.reset;
        generator.startPhase = static_cast<int32_t>(generator.phase);
        generator.increment = lfo.increment;
        // Unsigned, so that the phase wraps around its 32 bits as a cycle does.
        const auto increment = static_cast<uint32_t>(lfo.increment);
        for (uint32_t frame = 0; frame < numFrames; ++frame)
            generator.phases[frame] = static_cast<int32_t>(generator.phase + (frame + 1) * increment);
        generator.phase += numFrames * increment;
    }
}

void SlotMixState::MixOutput(const PerformanceSlotBlock& block, int32_t output, float step)
{
    StereoBlock& strip = buffers[output];
    engine.ProcessOutputStrip(slotIndex, output, block.outputs[static_cast<size_t>(output)], strip);
    MixerBusBuffer* bus = engine.GetOutputBus(output);
    if (bus == nullptr)
        return;
    const auto& buffer = strip.frames;
    float running = gain;
    if (bus->written == 0)
        for (int32_t frame = 0; frame < numFrames; ++frame)
        {
            running += step;
            bus->frames[frame][0] = buffer[frame][0] * running;
            bus->frames[frame][1] = buffer[frame][1] * running;
        }
    else
        for (int32_t frame = 0; frame < numFrames; ++frame)
        {
            running += step;
            bus->frames[frame][0] += buffer[frame][0] * running;
            bus->frames[frame][1] += buffer[frame][1] * running;
        }
    bus->written = 1;
}

} // namespace Corvane
