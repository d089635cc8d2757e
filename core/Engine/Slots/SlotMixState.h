#pragma once

#include "Engine/Slots/PerformanceSlotBlock.h"
#include "Engine/Slots/SlotOutputEngine.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The output stage of one of the engine's two performance slots. While a performance occupies the
    slot, it turns the increments of the performance's two common effect LFOs into per-sample phases,
    runs the slot's effect chain and mixes the slot's audio outputs into the engine's output buses,
    ramping the fade gain across the block so that a fade has no steps.

    Activate and Deactivate run from the performance's slot transitions; CutOffWhenAborted and
    MixBlock on the audio threads. One thread at a time touches the state.
*/
class SlotMixState
{
public:
    static constexpr int32_t numFrames = StereoBlock::numFrames;
    static constexpr int32_t numLfos = 2;

    /** The phase of one common effect LFO, one value per sample of the block. */
    struct PhaseGenerator
    {
        int32_t startPhase = 0;
        int32_t increment = 0;
        uint32_t phase = 0;
        uint8_t reset = 0;
        std::array<int32_t, numFrames> phases{};
    };

    SlotMixState(SlotOutputEngine& engine, int32_t slotIndex);

    /** The performance enters the slot: the gain starts at the block's, the phases at 0, every output
        strip is reset from its record.
    */
    void Activate(const PerformanceSlotBlock& block);

    /** The performance leaves the slot. */
    void Deactivate() { active = 0; }

    /** Cuts the stage off once the performance reports its transition aborted; its output is no
        longer mixed until the next Activate.
    */
    void CutOffWhenAborted(uint8_t aborted);

    /** One block of the slot: LFO phases, effect chain, outputs into the buses. Does nothing unless
        active and not cut off.
    */
    void MixBlock(const PerformanceSlotBlock& block);

    bool IsActive() const { return active != 0; }
    bool IsCutOff() const { return cutOff != 0; }
    int32_t GetSlotIndex() const { return slotIndex; }
    float GetGain() const { return gain; }
    const PhaseGenerator& GetPhaseGenerator(int32_t index) const
    {
        return generators[static_cast<size_t>(index)];
    }

private:
    static int32_t GetNumOutputs(const PerformanceSlotBlock& block);
    void AdvancePhases(const PerformanceSlotBlock& block);
    void MixOutput(const PerformanceSlotBlock& block, int32_t output, float step);

    SlotOutputEngine& engine;
    int8_t slotIndex;
    uint8_t active = 0;
    uint8_t cutOff = 0;
    float gain = 0.0f;
    std::array<PhaseGenerator, numLfos> generators;
    StereoBlock buffers[PerformanceSlotBlock::maxAudioPorts] = {};
};

} // namespace Corvane
