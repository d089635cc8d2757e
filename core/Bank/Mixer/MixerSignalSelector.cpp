/*
 * A mixer input or output selector that is an integer parameter and also its own descriptor. Its
 * value indexes a flat list built from groups: the off group first, then the kind groups, each
 * taking width × count values. Encode and Decode map between a value and a group, entry and sub
 * position. While attached to a MixerSignalSources, it listens to the track and bus lists and
 * their names. Insertions, removals and reorderings shift the stored value so it keeps pointing at
 * the same source, and a descriptor change is announced so displayed texts refresh. Stored
 * selections travel as identifiers, and one set before sources exist is kept until SetSourceList
 * can resolve it.
 */
#include "Bank/Mixer/MixerSignalSelector.h"

#include "Bank/Mixer/BusList.h"
#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Track/TrackList.h"
#include "Parameter/DummyParameterDescriptor.h"

namespace Corvane
{

namespace
{
using SignalType = ZelmProtocolMessage::MixerSignalIdentifier;
constexpr int32_t routingMode = 1;

/** Adds the listener to the object, or takes it off. */
void SetListening(Object& object, Object::Listener* listener, bool listen)
{
    if (listen)
        object.AddListener(listener);
    else
        object.RemoveListener(listener);
}
} // namespace

//==============================================================================
std::string MixerSignalSelector::SourceGroup::GetNameOrPosition(ServerObject* entry, StringParameter& name,
                                                                const char* kind)
{
    // A named entry shows its name; an unnamed one shows its kind and object name, as in "(Bus
    // X)".
    const std::string text = name.GetValue().GetText();
    if (!text.empty())
        return text;
    // Appended rather than prefixed: inserting at the front of a temporary trips a false overlap
    // warning in optimised builds.
    std::string position("(");
    position.append(kind).append(" ").append(entry->GetName()).append(")");
    return position;
}

MixerSignalSelector::OffSourceGroup::OffSourceGroup(const char* text)
    : SourceGroup(0, 1)
    , offText(text)
{
}

MixerRoutingCode MixerSignalSelector::OffSourceGroup::GetRoutingCode(const Position&) const
{
    // Off routes nowhere, so it gives an empty routing code.
    return {};
}

std::string MixerSignalSelector::OffSourceGroup::GetEntryText(const Position&) const
{
    return offText;
}

void MixerSignalSelector::OffSourceGroup::WriteIdentifier(Identifier& identifier, const Position&) const
{
    identifier.set_type(SignalType::SIGNAL_TYPE_OFF);
}

bool MixerSignalSelector::OffSourceGroup::ResolveIdentifier(const Identifier& identifier,
                                                            Position& position) const
{
    if (identifier.type() != SignalType::SIGNAL_TYPE_OFF)
        return false;
    // Off has a single entry, so the position is always entry 0, sub 0.
    position = {groupIndex, 0, 0};
    return true;
}

//==============================================================================
MixerSignalSelector::BusSourceGroup::BusSourceGroup(MixerSignalSelector& selector, int32_t indexInGroups)
    : SourceGroup(indexInGroups)
    , owner(selector)
{
    // Takes the bus count at construction, which is 0 while the selector has no sources.
    Refresh();
}

void MixerSignalSelector::BusSourceGroup::Refresh()
{
    count = owner.performance != nullptr ? owner.performance->GetBusList().GetNumChildren() : 0;
}

Bus* MixerSignalSelector::BusSourceGroup::GetBus(int32_t entry) const
{
    // Entries at or past the last refreshed count give null, even if the list has grown since
    // then.
    return owner.performance != nullptr && entry < count ? owner.performance->GetBusList().GetEntry(entry)
                                                         : nullptr;
}

MixerRoutingCode MixerSignalSelector::BusSourceGroup::GetRoutingCode(const Position& position) const
{
    const Bus* bus = GetBus(position.entry);
    // A bus without an assigned slot (negative) routes like off.
    if (bus == nullptr || bus->GetBusSlot() < 0)
        return {};
    return {MixerRoutingCode::bus, static_cast<uint8_t>(bus->GetBusSlot()), owner.GetBusRoutingFlag()};
}

std::string MixerSignalSelector::BusSourceGroup::GetEntryText(const Position& position) const
{
    Bus* bus = GetBus(position.entry);
    return bus != nullptr ? GetNameOrPosition(bus, bus->GetNameParameter(), "Bus") : std::string();
}

void MixerSignalSelector::BusSourceGroup::WriteIdentifier(Identifier& identifier,
                                                          const Position& position) const
{
    identifier.set_type(SignalType::SIGNAL_TYPE_BUS);
    // The identifier stores the bus's position in the list, not its slot, so a saved selection
    // follows list order.
    identifier.set_index(position.entry);
}

bool MixerSignalSelector::BusSourceGroup::ResolveIdentifier(const Identifier& identifier,
                                                            Position& position) const
{
    // An out-of-range index is rejected rather than clamped, so ApplyIdentifier goes on to the
    // next group.
    if (identifier.type() != SignalType::SIGNAL_TYPE_BUS || identifier.index() < 0 ||
        identifier.index() >= count)
        return false;
    position = {groupIndex, identifier.index(), 0};
    return true;
}

//==============================================================================
MixerSignalSelector::MixerSignalSelector(const char* descriptorName, const char* parameterName,
                                         MixerSignalSources* sources, int32_t selectorMode,
                                         const char* offText)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
    , mode(selectorMode)
    , performance(sources)
    , offGroup(offText)
{
    // The off group is always group 0, so value 0 means off whenever that group has entries.
    groups.push_back(&offGroup);
    // The parameter uses this object as its own descriptor and starts at value 0.
    Initialise(parameterName, static_cast<IntParameterDescriptor*>(this), Value(0), 1);
    // Listening to its own value lets ObjectValueChanged update the attachment and drop a pending
    // identifier on every change.
    ServerObject::AddListener(static_cast<Object::Listener*>(this));
    if (performance != nullptr)
        AttachListeners();
}

MixerSignalSelector::~MixerSignalSelector()
{
    // As the object index does: nothing may reach the parameter through its descriptor, which goes
    // with this class, so the listeners hear of the deletion now.
    PrepareForDestruction();
    if (performance != nullptr)
        DetachListeners();
    ServerObject::RemoveListener(static_cast<Object::Listener*>(this));
    NotifyDeleted();
    if (attachedTo != nullptr)
        attachedTo->Remove(this);
    pendingIdentifier.reset();
    // Base-class parts are destroyed after this one, so any descriptor call made from them goes to
    // the shared dummy and not to this half-destroyed class.
    descriptor = &DummyParameterDescriptor::GetInstance();
}

void MixerSignalSelector::TrackTypeChanged(int32_t) {}

void MixerSignalSelector::SetGroups(const std::vector<SourceGroup*>& kindGroups)
{
    // Group 0 is set back to off and the kind groups follow in the given order. The current value
    // is not re-encoded, so it is read against the new layout.
    groups.assign(1, &offGroup);
    groups.insert(groups.end(), kindGroups.begin(), kindGroups.end());
}

//==============================================================================
int32_t MixerSignalSelector::Encode(const Position& position) const
{
    // Example with groups off (1×1), bus (1×3) and a track group of width 2 and count 4: position
    // {2,1,1} encodes to 1 + 3 + 1×2 + 1 = 7.
    int32_t encoded = 0;
    for (int32_t g = 0; g < position.group && g < static_cast<int32_t>(groups.size()); ++g)
        encoded += groups[static_cast<size_t>(g)]->width * groups[static_cast<size_t>(g)]->count;
    const int32_t width = position.group < static_cast<int32_t>(groups.size())
                              ? groups[static_cast<size_t>(position.group)]->width
                              : 1;
    return encoded + position.entry * width + position.sub;
}

MixerSignalSelector::Position MixerSignalSelector::Decode(int32_t encoded) const
{
    // Values outside 0 to total−1 decode to a default-constructed position.
    if (encoded < 0 || encoded >= GetTotal())
        return {};
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const int32_t size = groups[g]->width * groups[g]->count;
        if (encoded < size)
            return {static_cast<int32_t>(g), encoded / groups[g]->width, encoded % groups[g]->width};
        encoded -= size;
    }
    return {};
}

int32_t MixerSignalSelector::GetTotal() const
{
    int32_t total = 0;
    for (const SourceGroup* group : groups)
        total += group->width * group->count;
    return total;
}

//==============================================================================
std::string MixerSignalSelector::GetValueAsText(const Value& valueToShow)
{
    return ConvertValueToText(valueToShow);
}

ObjectTree* MixerSignalSelector::GetObjectTree()
{
    if (performance != nullptr)
        return performance->GetObjectTree();
    return ServerObject::GetObjectTree();
}

int32_t MixerSignalSelector::GetMaxInt() const
{
    // With only the off group present, the maximum is 0.
    return GetTotal() - 1;
}

bool MixerSignalSelector::IsLinearNumeric() const
{
    return false;
}

Value MixerSignalSelector::ConvertTextToValue(const std::string& text) const
{
    const int32_t total = GetTotal();
    // A linear search over every value: the first match wins when two sources share a text, and an
    // unmatched text gives 0.
    for (int32_t candidate = 0; candidate < total; ++candidate)
        if (ConvertValueToText(Value(candidate)) == text)
            return Value(candidate);
    return Value(0);
}

std::string MixerSignalSelector::ConvertValueToText(const Value& valueToShow) const
{
    const Position position = Decode(valueToShow.GetInt());
    return groups[static_cast<size_t>(position.group)]->GetEntryText(position);
}

MixerRoutingCode MixerSignalSelector::GetRoutingCode()
{
    const Position position = Decode(GetSelection());
    return groups[static_cast<size_t>(position.group)]->GetRoutingCode(position);
}

//==============================================================================
void MixerSignalSelector::WriteIdentifier(Identifier& identifier)
{
    const Position position = Decode(GetSelection());
    groups[static_cast<size_t>(position.group)]->WriteIdentifier(identifier, position);
}

void MixerSignalSelector::ApplyIdentifier(const Identifier& identifier)
{
    // The first group that accepts the identifier wins; if none does, the position keeps its
    // default and that is encoded.
    Position position;
    for (const SourceGroup* group : groups)
        if (group->ResolveIdentifier(identifier, position))
            break;
    SetSelection(Encode(position));
}

void MixerSignalSelector::SetFromIdentifier(const Identifier& identifier)
{
    ApplyIdentifier(identifier);
    // The copy is stored after ApplyIdentifier runs, because the value change there makes
    // ObjectValueChanged reset the pending identifier. Without sources the bus group has no
    // entries to match, so the copy waits for SetSourceList.
    if (performance == nullptr)
        pendingIdentifier = std::make_unique<Identifier>(identifier);
    else
        pendingIdentifier.reset();
}

void MixerSignalSelector::SetSelection(int32_t newSelection)
{
    SetValue(Value(newSelection), directChangeMode);
}

void MixerSignalSelector::NotifyDescriptorChanged()
{
    // Tells descriptor listeners that the value list or its texts changed, so they can re-read the
    // range and names.
    NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& changed)
                    { listener.DescriptorChanged(&changed); });
}

void MixerSignalSelector::UpdateAttachment()
{
    SelectorList* target = nullptr;
    if (performance != nullptr)
    {
        // The selector joins the attached list of the track or bus it currently selects, and no
        // list when it selects anything else.
        const Position position = Decode(GetSelection());
        const int32_t track = GetSelectedTrackIndex(position);
        if (track != -1)
        {
            if (DynamicTrack* slot = performance->GetTrackList().GetEntry(track))
                target = &slot->GetAttachedSelectors();
        }
        else if (position.group == GetBusGroup().groupIndex)
        {
            if (Bus* bus = GetBusGroup().GetBus(position.entry))
                target = &bus->GetAttachedSelectors();
        }
    }
    // The selector leaves its old list before joining the new one, so it sits in at most one list
    // at a time.
    if (attachedTo != nullptr)
        attachedTo->Remove(this);
    attachedTo = target;
    if (attachedTo != nullptr)
        attachedTo->Add(this);
}

//==============================================================================
void MixerSignalSelector::SetSourceList(MixerSignalSources* sources)
{
    if (performance != nullptr)
    {
        // Sources are cleared before the removals are reported, so the value changes those calls
        // cause re-attach to nothing. Removing every bus turns a bus selection into off.
        MixerSignalSources* old = performance;
        DetachListeners();
        performance = nullptr;
        TracksRemoved(0, old->GetTrackList().GetNumChildren());
        BusesRemoved(0, old->GetBusList().GetNumChildren());
    }
    if (sources == nullptr)
        return;

    performance = sources;
    // The whole new lists are reported as insertions, which moves a selection past the off group
    // to stay on the same entry.
    TracksInserted(0, performance->GetTrackList().GetNumChildren());
    BusesInserted(0, performance->GetBusList().GetNumChildren());
    AttachListeners();
    // Applied only once the lists are filled, so a bus identifier can now resolve.
    if (pendingIdentifier != nullptr)
    {
        // Applying changes the value, which drops the pending copy: keep it for the call.
        const std::unique_ptr<Identifier> pending = std::move(pendingIdentifier);
        ApplyIdentifier(*pending);
    }
}

void MixerSignalSelector::AttachListeners()
{
    performance->GetTrackList().AddListener(&trackListListener);
    performance->GetBusList().AddListener(&busListListener);
    ListenToTracks(0, performance->GetTrackList().GetNumChildren(), true);
    ListenToBuses(0, performance->GetBusList().GetNumChildren(), true);
    // For routing selectors, the performance's routing dirty flag listens to the value, and
    // routing is marked dirty right away to pick up the new selector.
    if (IsRoutingSelector())
    {
        ServerObject::AddListener(&performance->GetRoutingDirtyFlag());
        performance->SetRoutingDirty();
    }
}

void MixerSignalSelector::DetachListeners()
{
    // Detaching undoes AttachListeners in reverse order and marks routing dirty again, since this
    // selector's route goes away.
    if (IsRoutingSelector())
    {
        ServerObject::RemoveListener(&performance->GetRoutingDirtyFlag());
        performance->SetRoutingDirty();
    }
    ListenToTracks(0, performance->GetTrackList().GetNumChildren(), false);
    ListenToBuses(0, performance->GetBusList().GetNumChildren(), false);
    performance->GetTrackList().RemoveListener(&trackListListener);
    performance->GetBusList().RemoveListener(&busListListener);
}

void MixerSignalSelector::ListenToTracks(int32_t firstIndex, int32_t count, bool listen)
{
    TrackList& tracks = performance->GetTrackList();
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (DynamicTrack* slot = tracks.GetEntry(i))
        {
            // Name changes come to this object so texts refresh; type changes go to the separate
            // type listener.
            SetListening(slot->GetNameParameter(), this, listen);
            SetListening(slot->GetTypeParameter(), &trackTypeListener, listen);
        }
}

void MixerSignalSelector::ListenToBuses(int32_t firstIndex, int32_t count, bool listen)
{
    BusList& buses = performance->GetBusList();
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (Bus* bus = buses.GetEntry(i))
            SetListening(bus->GetNameParameter(), this, listen);
}

//==============================================================================
void MixerSignalSelector::BusesInserted(int32_t firstIndex, int32_t count)
{
    BusSourceGroup& busGroup = GetBusGroup();
    // The count is refreshed before the selection moves, because moving it triggers
    // UpdateAttachment, which looks buses up by the new count.
    busGroup.Refresh();
    const int32_t first = Encode({busGroup.groupIndex, firstIndex, 0});
    const int32_t selection = GetSelection();
    // With the bus group starting at value 1 and width 1, inserting one bus at index 1 gives first
    // = 2, so a selection of 3 becomes 4 and still names the same bus. A selection equal to first
    // moves too, because that bus now sits after the inserted one.
    if (selection >= first)
        SetSelection(selection + count * busGroup.width);
    NotifyDescriptorChanged();
}

void MixerSignalSelector::BusesRemoved(int32_t firstIndex, int32_t count)
{
    BusSourceGroup& busGroup = GetBusGroup();
    // Start of the removed range and the old selection, both taken before the count shrinks.
    const int32_t first = Encode({busGroup.groupIndex, firstIndex, 0});
    const int32_t selection = GetSelection();
    busGroup.Refresh();
    // With the bus group at value 1 and width 1, removing two buses at index 0 makes a selection
    // of 4 become 2, while a selection of 1 or 2 points at a removed bus and becomes off.
    if (selection >= first + count * busGroup.width)
        SetSelection(selection - count * busGroup.width);
    else if (selection >= first)
        SetSelection(0);
    NotifyDescriptorChanged();
}

void MixerSignalSelector::BusesRearranged(const std::vector<int32_t>& newPositions)
{
    BusSourceGroup& busGroup = GetBusGroup();
    const Position position = Decode(GetSelection());
    // newPositions maps each old index to its new one; a bus selection follows its bus, and an
    // index beyond the vector stays as it was.
    if (position.group == busGroup.groupIndex && position.entry < static_cast<int32_t>(newPositions.size()))
        SetSelection(Encode({busGroup.groupIndex, newPositions[static_cast<size_t>(position.entry)], 0}));
    NotifyDescriptorChanged();
}

//==============================================================================
void MixerSignalSelector::ObjectValueChanged(Object* object, ChangeMode)
{
    if (object == static_cast<Object*>(this))
    {
        // An explicit change wins over a stored selection that was never resolved.
        UpdateAttachment();
        pendingIdentifier.reset();
        return;
    }
    // Notices from the track list itself are not name changes and are ignored.
    if (performance != nullptr && object == static_cast<Object*>(&performance->GetTrackList()))
        return;
    // A track's or bus's name: the texts of the values changed.
    NotifyDescriptorChanged();
}

//==============================================================================
MixerSignalSelector::TrackTypeListener::TrackTypeListener(MixerSignalSelector& owner)
    : selector(owner)
{
}

void MixerSignalSelector::TrackTypeListener::ObjectValueChanged(Object* object, ChangeMode)
{
    if (selector.performance == nullptr)
        return;
    // The parameter's track, when that is in the followed list.
    const int32_t index = selector.performance->GetTrackList().IndexOfChild(object->GetParent());
    if (index >= 0)
        selector.TrackTypeChanged(index);
}

//==============================================================================
void DetachAllSelectors(MixerSignalSelector::SelectorList& list)
{
    // Each selector is told to clear its attachment before the list itself is emptied.
    for (MixerSignalSelector* selector : list)
        selector->ClearAttachment();
    list.Clear();
}

} // namespace Corvane
