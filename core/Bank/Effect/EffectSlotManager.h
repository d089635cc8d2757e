#pragma once

#include "Engine/Mixer/EffectSlotDsp.h"
#include "Engine/Slots/SlotAllocator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

/** The engine's pool of effect DSP slots: twice the performance-wide effect limit (so that two
    performances can sound across a transition), each slot with a control block that the model
    writes and a DSP block that the mixer processes.

    The allocator's counts are the slots in use, the slots that held (transitioning) performances
    will give back soon, and the claims of insert effects waiting for a slot. All of it, and the
    slot bits, change only under the fixed-cost mutex (FixedCostAllocationTrackerBase).

    Every block is built once, here, 64-byte aligned, so that claiming and releasing never
    allocates.
*/
class alignas(64) EffectSlotManager : public SlotAllocator<136, -1>
{
public:
    /** Twice SynthLimits::GetMaxNumPerformanceEffects, or 136 when that is 0 or above 136. */
    EffectSlotManager();
    ~EffectSlotManager() override;

    /** The slot count for a performance-wide effect limit. */
    static int32_t GetSlotCountFor(int32_t maxPerformanceEffects);

    /** Sets the changed flag. */
    void SlotsChanged() override;

    /** Sets the marker of every slot in use to 0. */
    void ClearUsedFlags();

    int32_t GetNumSlots() const { return capacity; }

    /** The slot's blocks; null outside the slots. */
    EffectSlotControlBlock* GetControlBlock(int32_t slot);
    EffectDspBlock* GetDspBlock(int32_t slot);

    /** The slot's marker; the manager's own marker is `marker`. */
    uint8_t& GetSlotMarker(int32_t slot) { return slotMarkers.at(static_cast<size_t>(slot)); }

    std::atomic<bool> changed{false};
    uint8_t marker = 0;

private:
    std::vector<uint8_t> slotMarkers;
    std::vector<std::unique_ptr<EffectSlotControlBlock>> controlBlocks;
    std::vector<std::unique_ptr<EffectDspBlock>> dspBlocks;
};

} // namespace Corvane
