#pragma once

#include "Bank/Performance/PerformanceSignalList.h"
#include "Bank/Track/DynamicTrack.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

namespace Corvane
{

/** The track slots of a performance ("Tracks"), as many as the nominal instrument and aux tracks
    of the installed capacities. After every change of the list, the slots from the first changed
    position on that the user has not named take their default names again.
*/
class TrackList : public PerformanceSignalList<DynamicTrack>
{
public:
    TrackList(const char* name, ServerObject* owningPerformance);

    /** Deletes the slots, telling the listeners. */
    ~TrackList() override;

    /** The track message's storage type name. */
    const char* GetChildStorageTypeName() override;

    /** The nominal instrument and aux tracks. */
    int32_t GetMaxNumChildren() override;

    /** An "Off" slot named by its position, run by this list's performance. */
    ServerObject* CreateNewChild(int32_t index) override;

    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    /** Gives every slot from the index on that the user has not named its default name again. */
    void RefreshDefaultNames(int32_t firstIndex);

    //==============================================================================
    // Counts over all slots, in list order, for the performance and the capacities.

    /** The sum of the current sounding data's usage; tracks without current data add nothing. */
    CostRecord GetResourceUsage();

    /** Tracks whose current data holds or has counted a mixer slot. */
    int32_t CountTracksWithMixerSlot();

    /** The current data's insert effects in use. */
    int32_t CountActiveInsertEffects();

    /** The current data's patches in use. */
    int32_t CountActivePatches();

    /** Tracks that can play and have "Enable" on. */
    int32_t CountEnabledTracks();
    int32_t CountEnabledInsertEffects();
    int32_t CountEnabledPatches();

    /** Over all tracks, enabled or not; new patches are clamped against it. */
    int32_t CountInsertEffects();
    int32_t CountPatches();

private:
    template <typename Function> int32_t Sum(Function function)
    {
        int32_t sum = 0;
        for (int32_t i = 0; i < GetNumChildren(); ++i)
            if (DynamicTrack* slot = GetEntry(i); slot != nullptr && slot->GetTrack() != nullptr)
                sum += function(*slot->GetTrack());
        return sum;
    }
};

} // namespace Corvane
