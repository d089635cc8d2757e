/*
 * Binds a common modulator list to a channel and unbinds it again, and runs its slots each block.
 * The channel data and track are held in atomics, and a non-null channel data is what marks the
 * list as bound. Slots read both back through the list while they reserve cost and run.
 * Deactivation is sent to the engine thread, and it is clamped to the slots that exist when it
 * runs.
 */
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"

#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <algorithm>
#include <mutex>

namespace Corvane
{

DynamicCommonModulator* CommonModulatorList::CreateModulator(int32_t index)
{
    // Each slot is named after its index and shares the list's scope and update interval.
    return new DynamicCommonModulator(GetIndexName(index), GetModulationScope(), GetUpdateInterval(), this);
}

bool CommonModulatorList::AllocateFixedCosts(const ModulationSourceData* data,
                                             CommonModulatorTrack* soundingTrack)
{
    // Stored before any slot allocates, because a slot reads the track and channel data back
    // through the list when it reserves or is refused.
    track.store(soundingTrack);
    channelData.store(data);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (DynamicCommonModulator* slot = GetSlot(i); slot != nullptr && !slot->AllocateFixedCost())
            return false;
    return true;
}

void CommonModulatorList::ReleaseFixedCosts()
{
    if (!IsBound())
        return;
    // Slots are stopped while the list is still bound; the channel data and track are cleared only
    // afterwards.
    DeactivateOnEngineThread(0, GetNumChildren());
    channelData.store(nullptr);
    track.store(nullptr);
}

int32_t CommonModulatorList::GetHeldFixedCost()
{
    // Cost states change under the same global mutex, so the total reflects a consistent set of
    // states.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    int32_t total = 0;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (const DynamicCommonModulator* slot = GetSlot(i);
            slot != nullptr && slot->GetCostState() != FixedCostAllocationTrackerBase::none)
            total += slot->GetCostAmount();
    return total;
}

void CommonModulatorList::ProcessDelayedActivations()
{
    // Loaded once, so the whole block uses one pointer; an unbound list processes nothing.
    const ModulationSourceData* data = channelData.load();
    if (data == nullptr)
        return;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (DynamicCommonModulator* slot = GetSlot(i))
            slot->ProcessDelayedActivation(data);
}

void CommonModulatorList::DeactivateSlots(int32_t firstIndex, int32_t count)
{
    // An unbound list has no running slots to stop.
    if (IsBound())
        DeactivateOnEngineThread(firstIndex, count);
}

void CommonModulatorList::DeactivateOnEngineThread(int32_t firstIndex, int32_t count)
{
    const auto deactivate = [this, firstIndex, count]
    {
        // Clamped when the lambda runs, against the child count at that moment; e.g. first -1 and
        // count 3 with one slot stop only slot 0.
        for (int32_t i = std::max(firstIndex, 0); i < std::min(firstIndex + count, GetNumChildren()); ++i)
            if (DynamicCommonModulator* slot = GetSlot(i))
                slot->DeactivateNow();
    };
    DynamicModulator::RunOnEngineThread(*this, deactivate);
}

} // namespace Corvane
