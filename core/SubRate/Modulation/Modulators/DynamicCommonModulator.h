#pragma once

#include "SubRate/Modulation/Costs/FixedSynthesisCostAllocationTracker.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"
#include "SubRate/Modulation/Modulators/DynamicModulator.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

class CommonModulatorList;
class FixedCostBudgets;

/** A modulator slot of a performance, program, patch or track list: one instance that runs once per
    block on the owner's channel data while the list is bound.

    Before it runs, the slot reserves its modulator's fixed synthesis cost. When the engine can give
    the cost at once the slot activates at once; when it must first free cycles, the slot activates
    a block later. When there is no cost to be had, the slot asks its track to give up, or, without
    a track, switches its own "Enable" off. A slot that no selector refers to holds its cost but is
    not computed, and reads 0.

    Its block lives in a buffer of its own, so processing never allocates. Activation, processing
    and deactivation run on the engine thread; changes from other threads reach it through the
    engine call queue.
*/
class DynamicCommonModulator : public DynamicModulator,
                               public DelayedActivationBase,
                               public FixedSynthesisCostAllocationTracker
{
public:
    /** list: the list the slot belongs to, which gives it the channel data while bound. */
    DynamicCommonModulator(const char* name, ModulationContext* context, int32_t updateInterval,
                           CommonModulatorList* list);

    /** Gives back any cost still held. */
    ~DynamicCommonModulator() override;

    /** The slot's one block, whatever the data. */
    ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData* data) override;

    /** For data that asks for the previous block's values, lane 0 of the output as it was before
        this block, on all lanes; otherwise the block's output.
    */
    std::array<FloatLanes, 2> GetValueBlock(const ModulationSourceData* data, int32_t outputIndex) override;

    //==============================================================================
    /** Reserves the modulator's cost (nothing to do while "Enable" is off) and activates at once or
        a block later; false when the cost was refused. Engine thread.
    */
    bool AllocateFixedCost();

    /** One block: due activations and deactivations, a reservation when the slot is inactive and
        enabled, and the computation of the modulator when it is active and referred to. Engine
        thread.
    */
    void ProcessDelayedActivation(const ModulationSourceData* channelData);

    /** Builds the block, resets lane 0 and commits the cost. */
    void Activate() override;

    /** Drops the block and gives the cost back. */
    void Deactivate() override;

    /** Commits the reserved cost; due once it is allocated. */
    bool IsActivationDue() override;

    /** Deactivates now, unless inactive. Engine thread. */
    void DeactivateNow();

    /** The state of the activation (inactive, pending, active, deactivation pending). */
    int32_t GetActivationState() const { return DelayedActivationBase::GetState(); }

    /** The state of the cost (none, reserved, allocated). */
    int32_t GetCostState() const { return FixedSynthesisCostAllocationTracker::GetState(); }

    bool IsDisabledByCost() const { return disabledByCost.load() != 0; }
    int32_t GetBuiltType() const { return builtType; }

    static constexpr const char* insufficientCostWarning = "Insufficient Fixed Cost For Common Modulator";

protected:
    /** The old modulator's block and cost go before the new modulator takes over. */
    void EngineModulatorReplacing() override;

    /** Switched off: deactivates on the engine thread. Switched on: the next block reserves. */
    void EnableChanged() override;

private:
    FixedCostBudgets* GetSystemCost();
    const ModulationSourceData* GetChannelData();
    void BuildBlock(ModulatorBase& modulator, int32_t type, const ModulationSourceData* data);

    CommonModulatorList* list;
    int32_t builtType = -1;
    ModulatorBaseSubRateParams* block = nullptr;
    alignas(std::max_align_t) std::byte buffer[ModulatorBaseSubRateParams::bufferSize];
    std::array<float, numOutputs> outputSnapshot{};
    std::atomic<uint8_t> disabledByCost{0};
};

} // namespace Corvane
