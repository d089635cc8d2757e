#pragma once

#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorList.h"

#include <atomic>

namespace Corvane
{

class CommonModulatorTrack;
class ModulationSourceData;

/** The "Modulators" of a performance, program, patch or audio track: common slots that run once
    per block on the owner's channel data.

    The list is bound while its owner plays: AllocateFixedCosts binds it to the owner's channel data
    (and track, when the owner sounds on one) and reserves every slot's cost; the owner then calls
    ProcessDelayedActivations once per block; ReleaseFixedCosts gives every cost back and unbinds.
    Slots removed from a bound list stop on the engine thread before they go.
*/
class CommonModulatorList : public DynamicModulatorList<DynamicCommonModulator>
{
public:
    using DynamicModulatorList::DynamicModulatorList;

    DynamicCommonModulator* CreateModulator(int32_t index) override;

    /** Binds the list, then reserves each slot's cost in order; false at the first refusal (the
        slots after it are not tried, those before keep their cost). Engine thread.
    */
    bool AllocateFixedCosts(const ModulationSourceData* channelData, CommonModulatorTrack* track = nullptr);

    /** When bound: deactivates every slot, on the engine thread, and unbinds. */
    void ReleaseFixedCosts();

    /** One block of every slot, in list order, while bound. Engine thread. */
    void ProcessDelayedActivations();

    /** The synthesis cost the slots hold (reserved or committed), read under the cost mutex. */
    int32_t GetHeldFixedCost();

    bool IsBound() const { return channelData.load() != nullptr; }
    const ModulationSourceData* GetChannelData() const { return channelData.load(); }
    CommonModulatorTrack* GetTrack() const { return track.load(); }

protected:
    /** Slots that go from a bound list stop first, on the engine thread. */
    void DeactivateSlots(int32_t firstIndex, int32_t count) override;

private:
    void DeactivateOnEngineThread(int32_t firstIndex, int32_t count);

    std::atomic<const ModulationSourceData*> channelData{nullptr};
    std::atomic<CommonModulatorTrack*> track{nullptr};
};

} // namespace Corvane
