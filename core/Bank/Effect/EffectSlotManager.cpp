/*
 * Builds the pool of effect DSP slots once, sized from the performance-wide effect limit, and
 * hands out each slot's control and DSP block by index. Reserving before the loop keeps the
 * vectors from reallocating while the blocks are added.
 */
#include "Bank/Effect/EffectSlotManager.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"

namespace Corvane
{

EffectSlotManager::EffectSlotManager()
    : SlotAllocator(GetSlotCountFor(SynthLimits::GetMaxNumPerformanceEffects()))
{
    const auto count = static_cast<size_t>(capacity);
    slotMarkers.assign(count, 0);
    controlBlocks.reserve(count);
    dspBlocks.reserve(count);
    for (int32_t slot = 0; slot < capacity; ++slot)
    {
        controlBlocks.push_back(std::make_unique<EffectSlotControlBlock>());
        controlBlocks.back()->SetAlgorithm(0);
        dspBlocks.push_back(std::make_unique<EffectDspBlock>(slot));
    }
}

EffectSlotManager::~EffectSlotManager() = default;

int32_t EffectSlotManager::GetSlotCountFor(int32_t maxPerformanceEffects)
{
    // Doubling in 64 bits cannot overflow. A limit of 32 gives 64 slots, while 0, or a doubled
    // value above numSlots such as 100 giving 200, falls back to numSlots.
    const int64_t count = 2 * static_cast<int64_t>(maxPerformanceEffects);
    return count <= 0 || count > numSlots ? numSlots : static_cast<int32_t>(count);
}

void EffectSlotManager::SlotsChanged()
{
    changed.store(true);
}

void EffectSlotManager::ClearUsedFlags()
{
    // Only the markers of taken slots are reset, and free slots keep theirs.
    for (int32_t slot = 0; slot < capacity; ++slot)
        if (IsTaken(slot))
            slotMarkers[static_cast<size_t>(slot)] = 0;
}

EffectSlotControlBlock* EffectSlotManager::GetControlBlock(int32_t slot)
{
    // A negative or out-of-range slot gives null instead of indexing the vector.
    return slot >= 0 && slot < capacity ? controlBlocks[static_cast<size_t>(slot)].get() : nullptr;
}

EffectDspBlock* EffectSlotManager::GetDspBlock(int32_t slot)
{
    return slot >= 0 && slot < capacity ? dspBlocks[static_cast<size_t>(slot)].get() : nullptr;
}

} // namespace Corvane
