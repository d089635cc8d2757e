/*
 * Implements the performance's track-slot list. It creates each new slot as a DynamicTrack named
 * by its position and, after any insertion, removal or reordering, restores default names from the
 * first affected position onward. It also provides whole-list counts for resource and capacity
 * checks: each one walks the slots in order and skips any empty slot or any slot without a track.
 * The resource usage and the "Active" counts read only the current sounding data, while the
 * "Enabled" counts look at the track itself.
 */
#include "Bank/Track/TrackList.h"

#include "Bank/Track.pb.h"
#include "Bank/Track/SoundingTrackData.h"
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
    // Called after the base class so the names match the new positions. Inserting at index 2
    // shifts every later slot, so slots 2 to the end are renamed.
    RefreshDefaultNames(firstIndex);
}

void TrackList::ChildrenRemoved(int32_t firstIndex, int32_t count)
{
    PerformanceSignalList::ChildrenRemoved(firstIndex, count);
    // A removal shifts the later slots down, so renaming starts at the first removed position,
    // which now holds the next slot.
    RefreshDefaultNames(firstIndex);
}

void TrackList::ChildrenRearranged(const std::vector<int32_t>& newPositions)
{
    PerformanceSignalList::ChildrenRearranged(newPositions);
    // A reordering can move any slot, so every slot is renamed.
    RefreshDefaultNames(0);
}

void TrackList::RefreshDefaultNames(int32_t firstIndex)
{
    // A negative index is clamped to 0, so the whole list is covered.
    for (int32_t i = std::max(firstIndex, 0); i < GetNumChildren(); ++i)
        if (DynamicTrack* slot = GetEntry(i))
            slot->UpdateDefaultName();
}

//==============================================================================
namespace
{

bool CanSoundEnabled(Track& track)
{
    // A track counts as enabled only when its kind can play and "Enable" is on.
    return track.CanPlay() && track.IsTrackEnabled();
}

} // namespace

CostRecord TrackList::GetResourceUsage()
{
    CostRecord total;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        DynamicTrack* slot = GetEntry(i);
        // An empty slot, a slot with no track, or a track with no current data gives null here and
        // is skipped.
        SoundingTrackData* data =
            slot != nullptr && slot->GetTrack() != nullptr ? slot->GetTrack()->GetCurrentData() : nullptr;
        if (data == nullptr)
            continue;
        CostRecord part;
        data->GetResourceUsage(part);
        total += part;
    }
    return total;
}

int32_t TrackList::CountTracksWithMixerSlot()
{
    return Sum(
        [](Track& track) {
            // Adds one per track whose current data reports a nonzero mixer-slot flag, so the
            // result counts tracks, not slots.
            return track.GetCurrentData() != nullptr && track.GetCurrentData()->IsHoldingMixerSlot() != 0 ? 1
                                                                                                          : 0;
        });
}

int32_t TrackList::CountActiveInsertEffects()
{
    return Sum(
        [](Track& track) {
            return track.GetCurrentData() != nullptr ? track.GetCurrentData()->GetNumActiveInsertEffects()
                                                     : 0;
        });
}

int32_t TrackList::CountActivePatches()
{
    return Sum(
        [](Track& track)
        { return track.GetCurrentData() != nullptr ? track.GetCurrentData()->GetNumActivePatches() : 0; });
}

int32_t TrackList::CountEnabledTracks()
{
    return Sum([](Track& track) { return CanSoundEnabled(track) ? 1 : 0; });
}

int32_t TrackList::CountEnabledInsertEffects()
{
    return Sum([](Track& track) { return CanSoundEnabled(track) ? track.GetNumInsertEffects() : 0; });
}

int32_t TrackList::CountEnabledPatches()
{
    return Sum([](Track& track) { return CanSoundEnabled(track) ? track.GetNumPatches() : 0; });
}

int32_t TrackList::CountInsertEffects()
{
    return Sum([](Track& track) { return track.GetNumInsertEffects(); });
}

int32_t TrackList::CountPatches()
{
    return Sum([](Track& track) { return track.GetNumPatches(); });
}

} // namespace Corvane
