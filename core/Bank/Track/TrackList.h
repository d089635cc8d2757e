#pragma once

#include "Bank/Performance/PerformanceSignalList.h"
#include "Bank/Track/DynamicTrack.h"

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
};

} // namespace Corvane
