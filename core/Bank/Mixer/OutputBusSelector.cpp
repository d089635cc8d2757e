/*
 * Selects the target of a track's output or send. The values run in this order: the off value, the
 * engine output ports, the buses, and the aux tracks of the performance other than the selector's
 * own track. The aux group keeps an ascending list of the track-list indices of aux tracks, and
 * each track-list notification either rebuilds it or searches it. The selection is then shifted by
 * the number of aux entries gained or lost before it, or set to 0 when its own entry goes, and
 * descriptor listeners are told. The entries are stored by track-list index, so a stored selection
 * follows the track and not its entry.
 */
#include "Bank/Mixer/OutputBusSelector.h"

#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Bank/Track/TrackList.h"
#include "Engine/EngineContext.h"

#include <algorithm>

namespace Corvane
{

namespace
{
// A track whose GetType returns this value counts as an aux entry.
constexpr int32_t auxTrackType = 3;

MixerSlots* FindMixer(ServerObject* ownTrack, MixerSignalSources* sources)
{
    // The engine is looked up through the own track's object tree first and through the followed
    // performance's tree otherwise, so a selector that follows no performance still finds the
    // output ports.
    EngineContext* context = ownTrack != nullptr ? EngineContextOf(ownTrack->GetObjectTree()) : nullptr;
    if (context == nullptr && sources != nullptr)
        context = EngineContextOf(sources->GetObjectTree());
    return MixerSlotsOf(context);
}
} // namespace

//==============================================================================
OutputBusSelector::AuxTrackSourceGroup::AuxTrackSourceGroup(OutputBusSelector& selector,
                                                            int32_t indexInGroups)
    : SourceGroup(indexInGroups)
    , owner(selector)
{
    Refresh();
}

void OutputBusSelector::AuxTrackSourceGroup::Refresh()
{
    // The list is rebuilt in ascending index order, which FindAuxEntry and GetAuxRange rely on for
    // their binary searches. Without a performance it stays empty and count is 0.
    auxList.clear();
    if (owner.performance != nullptr)
    {
        TrackList& tracks = owner.performance->GetTrackList();
        for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
            if (DynamicTrack* slot = tracks.GetEntry(i);
                slot != nullptr && slot->GetType() == auxTrackType && !owner.IsOwnTrack(slot))
                auxList.push_back(i);
    }
    count = static_cast<int32_t>(auxList.size());
}

DynamicTrack* OutputBusSelector::AuxTrackSourceGroup::GetAuxTrack(int32_t entry) const
{
    const int32_t index = GetAuxTrackIndex(entry);
    return index >= 0 && owner.performance != nullptr ? owner.performance->GetTrackList().GetEntry(index)
                                                      : nullptr;
}

int32_t OutputBusSelector::AuxTrackSourceGroup::GetAuxTrackIndex(int32_t entry) const
{
    return entry >= 0 && entry < static_cast<int32_t>(auxList.size()) ? auxList[static_cast<size_t>(entry)]
                                                                      : -1;
}

int32_t OutputBusSelector::AuxTrackSourceGroup::FindAuxEntry(int32_t trackIndex) const
{
    // The list is sorted, so lower_bound finds an index in logarithmic time; a hit that is not
    // equal to the index means the track is not an aux entry.
    const auto found = std::lower_bound(auxList.begin(), auxList.end(), trackIndex);
    return found != auxList.end() && *found == trackIndex ? static_cast<int32_t>(found - auxList.begin())
                                                          : -1;
}

std::pair<int32_t, int32_t> OutputBusSelector::AuxTrackSourceGroup::GetAuxRange(int32_t firstTrack,
                                                                                int32_t numTracks) const
{
    // For example, with the list {2, 5, 7} and tracks 4 and 5: first is entry 1, and the search
    // for 6 stops at entry 2, which gives {1, 1}.
    const auto first = std::lower_bound(auxList.begin(), auxList.end(), firstTrack);
    const auto last = std::lower_bound(first, auxList.end(), firstTrack + numTracks);
    return {static_cast<int32_t>(first - auxList.begin()), static_cast<int32_t>(last - first)};
}

MixerRoutingCode OutputBusSelector::AuxTrackSourceGroup::GetRoutingCode(const Position& position) const
{
    DynamicTrack* slot = GetAuxTrack(position.entry);
    const int32_t channel = slot != nullptr ? slot->GetActiveMixerChannel() : -1;
    // A track with no active mixer channel gives the empty routing code.
    if (channel < 0)
        return {};
    return {MixerRoutingCode::mixerChannel, static_cast<uint8_t>(channel), 0};
}

std::string OutputBusSelector::AuxTrackSourceGroup::GetEntryText(const Position& position) const
{
    DynamicTrack* slot = GetAuxTrack(position.entry);
    return slot != nullptr ? GetNameOrPosition(slot, slot->GetNameParameter(), "Track") : std::string();
}

void OutputBusSelector::AuxTrackSourceGroup::WriteIdentifier(Identifier& identifier,
                                                             const Position& position) const
{
    identifier.set_type(Identifier::SIGNAL_TYPE_AUX_TRACK);
    // The track-list index is stored, not the entry, so the entry can be found again after the aux
    // list changes.
    identifier.set_index(GetAuxTrackIndex(position.entry));
}

bool OutputBusSelector::AuxTrackSourceGroup::ResolveIdentifier(const Identifier& identifier,
                                                               Position& position) const
{
    if (identifier.type() != Identifier::SIGNAL_TYPE_AUX_TRACK)
        return false;
    // This fails when the stored track is no longer an aux track of the list, and the caller then
    // falls back to another group or to "None".
    const int32_t entry = FindAuxEntry(identifier.index());
    if (entry < 0)
        return false;
    position = {groupIndex, entry, 0};
    return true;
}

//==============================================================================
OutputBusSelector::OutputBusSelector(const char* parameterName, MixerSignalSources* sources,
                                     int32_t selectorMode, ServerObject* track)
    : MixerSignalSelector("Output Bus Selector", parameterName, sources, selectorMode, "None")
    , ownTrack(track)
    , outputGroup(EnginePortSourceGroup::PortKind::output, FindMixer(track, sources), outputGroupIndex)
    , busGroup(*this, busGroupIndex)
    , auxGroup(*this, auxGroupIndex)
{
    // The order here must match the group index constants, with the off group at 0; attaching
    // follows, because it needs the selected bus or track.
    SetGroups({&outputGroup, &busGroup, &auxGroup});
    UpdateAttachment();
}

OutputBusSelector::~OutputBusSelector()
{
    SetGroups({});
}

bool OutputBusSelector::IsOwnTrack(DynamicTrack* slot) const
{
    // The walk covers the own track's ancestors too, so a slot that holds the own track matches.
    for (Object* object = ownTrack; object != nullptr; object = object->GetParent())
        if (object == slot)
            return true;
    return false;
}

void OutputBusSelector::SelectFirstOutput()
{
    SetSelection(Encode({outputGroupIndex, 0, 0}));
}

void OutputBusSelector::SelectAuxTrackEntry(int32_t entry)
{
    SetSelection(Encode({auxGroupIndex, entry, 0}));
}

int32_t OutputBusSelector::GetSelectedTrackIndex(const Position& position)
{
    return position.group == auxGroupIndex ? auxGroup.GetAuxTrackIndex(position.entry) : -1;
}

bool OutputBusSelector::HasTrackSources()
{
    return true;
}

MixerSignalSelector::BusSourceGroup& OutputBusSelector::GetBusGroup()
{
    return busGroup;
}

uint8_t OutputBusSelector::GetBusRoutingFlag()
{
    return 0;
}

//==============================================================================
void OutputBusSelector::TracksInserted(int32_t firstIndex, int32_t count)
{
    // The list is rebuilt first, so the range is measured in the new indices. For example, with
    // {2, 5}, inserting one aux track at 3 gives {2, 3, 6} and the range {1, 1}, so a selection of
    // entry 1 (track 5) moves to entry 2 (track 6).
    auxGroup.Refresh();
    const auto [first, inserted] = auxGroup.GetAuxRange(firstIndex, count);
    const int32_t selection = GetSelection();
    if (inserted > 0 && selection >= Encode({auxGroupIndex, first, 0}))
        SetSelection(selection + inserted * auxGroup.width);
    NotifyDescriptorChanged();
}

void OutputBusSelector::TracksRemoved(int32_t firstIndex, int32_t count)
{
    // The range is taken from the old list.
    const auto [first, removed] = auxGroup.GetAuxRange(firstIndex, count);
    // Before the group shrinks, while the positions still count the removed entries.
    const int32_t start = Encode({auxGroupIndex, first, 0});
    auxGroup.Refresh();
    if (removed > 0)
    {
        const int32_t selection = GetSelection();
        // With {2, 5, 7}, removing tracks 4 and 5 removes entry 1: entry 2 moves down to entry 1,
        // and entry 1 itself falls back to "None".
        if (selection >= start + removed * auxGroup.width)
            SetSelection(selection - removed * auxGroup.width);
        else if (selection >= start)
            SetSelection(0);
    }
    NotifyDescriptorChanged();
}

void OutputBusSelector::TracksRearranged(const std::vector<int32_t>& newPositions)
{
    const Position position = Decode(GetSelection());
    // The selected track is read before the list is rebuilt; the code treats newPositions as a map
    // from each old track index to its new index.
    const int32_t selected = position.group == auxGroupIndex ? auxGroup.GetAuxTrackIndex(position.entry) : -1;
    auxGroup.Refresh();
    if (selected >= 0 && selected < static_cast<int32_t>(newPositions.size()))
        SetSelection(
            Encode({auxGroupIndex, auxGroup.FindAuxEntry(newPositions[static_cast<size_t>(selected)]), 0}));
    NotifyDescriptorChanged();
}

void OutputBusSelector::TrackTypeChanged(int32_t trackIndex)
{
    const int32_t oldEntry = auxGroup.FindAuxEntry(trackIndex);
    DynamicTrack* slot = performance != nullptr ? performance->GetTrackList().GetEntry(trackIndex) : nullptr;
    const bool isAux = slot != nullptr && slot->GetType() == auxTrackType && !IsOwnTrack(slot);

    // A track that becomes aux inserts one entry, and a selection at or after that entry moves up
    // by one.
    if (isAux && oldEntry < 0)
    {
        auxGroup.Refresh();
        const int32_t selection = GetSelection();
        if (selection >= Encode({auxGroupIndex, auxGroup.FindAuxEntry(trackIndex), 0}))
            SetSelection(selection + auxGroup.width);
    }
    else if (!isAux && oldEntry >= 0)
    {
        // The start is encoded before the rebuild, while the old entry still exists.
        const int32_t start = Encode({auxGroupIndex, oldEntry, 0});
        auxGroup.Refresh();
        const int32_t selection = GetSelection();
        if (selection >= start + auxGroup.width)
            SetSelection(selection - auxGroup.width);
        else if (selection == start)
            SetSelection(0);
    }
    else
        return;
    NotifyDescriptorChanged();
}

} // namespace Corvane
