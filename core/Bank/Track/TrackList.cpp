#include "Bank/Track/TrackList.h"

#include "Bank/Track.pb.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>

namespace Corvane
{

TrackList::TrackList(const char* name, ServerObject* owningPerformance)
    : PerformanceSignalList(name, owningPerformance)
{
}

TrackList::~TrackList()
{
    // Here, with the notifications, while the list is whole: the selectors that follow the list let
    // go of the entries before they go. Its owner stops listening first.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

const char* TrackList::GetChildStorageTypeName()
{
    return ZelmProtocolMessage::Track::descriptor()->name().c_str();
}

int32_t TrackList::GetMaxNumChildren()
{
    return SynthLimits::GetNominalMaxTracks();
}

ServerObject* TrackList::CreateNewChild(int32_t index)
{
    return new DynamicTrack(GetIndexName(index), GetPerformance());
}

void TrackList::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    PerformanceSignalList::ChildrenAdded(firstIndex, count);
    RefreshDefaultNames(firstIndex);
}

void TrackList::ChildrenRemoved(int32_t firstIndex, int32_t count)
{
    PerformanceSignalList::ChildrenRemoved(firstIndex, count);
    RefreshDefaultNames(firstIndex);
}

void TrackList::ChildrenRearranged(const std::vector<int32_t>& newPositions)
{
    PerformanceSignalList::ChildrenRearranged(newPositions);
    RefreshDefaultNames(0);
}

void TrackList::RefreshDefaultNames(int32_t firstIndex)
{
    for (int32_t i = std::max(firstIndex, 0); i < GetNumChildren(); ++i)
        if (DynamicTrack* slot = GetEntry(i))
            slot->UpdateDefaultName();
}

} // namespace Corvane
