#pragma once

#include "Bank/Mixer/PointerList.h"
#include "Bank/Performance/PerformanceSignalListListener.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "Parameter/IntParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane
{

class Bus;
class MixerSignalSources;
class MixerSlots;

/** A parameter that selects one signal of the mixer: nothing, an engine output port, a bus of the
    performance, an aux track (or, for inputs, an engine input port).

    Its value is a position in the concatenation of its source groups (off first), so it follows
    every change of the performance's track and bus lists: it moves with the selected entry and
    falls back to "None" when the entry goes. Those moves are direct changes; an undo of the change
    that caused them restores the selection from what the undoable action saved. The selector is
    its own descriptor, whose range and texts follow the groups; it tells its descriptor listeners
    whenever they change.

    Stored, a selection is a MixerSignalIdentifier, which names ports and counts buses and aux
    tracks, so that it survives reordering. A stored bus or aux track cannot be found while the
    selector follows no performance: it is kept and resolved when the selector is attached.

    The bus or track it selects keeps it in its list of attached selectors, so that deleting that
    bus or track finds every selection of it. A bus or track that goes clears the selector's link
    to its list first, so that the selector never touches a list that is gone.
*/
class MixerSignalSelector : public IntParameter, public IntParameterDescriptor, public Object::Listener
{
public:
    /** The selectors that select one bus or track. */
    using SelectorList = PointerList<MixerSignalSelector>;
    using Identifier = ZelmProtocolMessage::MixerSignalIdentifier;

    /** A place in the groups: the group, its entry and the sub-position (always 0 here). */
    struct Position
    {
        int32_t group = 0;
        int32_t entry = 0;
        int32_t sub = 0;

        bool operator==(const Position&) const = default;
    };

    /** A run of values that select signals of one kind. */
    class SourceGroup
    {
    public:
        explicit SourceGroup(int32_t indexInGroups, int32_t entries = 0)
            : count(entries)
            , groupIndex(indexInGroups)
        {
        }

        virtual ~SourceGroup() = default;

        virtual MixerRoutingCode GetRoutingCode(const Position& position) const = 0;
        virtual std::string GetEntryText(const Position& position) const = 0;
        virtual void WriteIdentifier(Identifier& identifier, const Position& position) const = 0;

        /** True, with the position, when the identifier names an entry of this group. */
        virtual bool ResolveIdentifier(const Identifier& identifier, Position& position) const = 0;

        /** The user's name of a bus or track; without one, the kind and its position, "(Bus 1)". */
        static std::string GetNameOrPosition(ServerObject* entry, StringParameter& name, const char* kind);

        int32_t width = 1;
        int32_t count;
        int32_t groupIndex;
    };

    /** The one value that selects nothing. */
    class OffSourceGroup : public SourceGroup
    {
    public:
        explicit OffSourceGroup(const char* text);

        MixerRoutingCode GetRoutingCode(const Position& position) const override;
        std::string GetEntryText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ResolveIdentifier(const Identifier& identifier, Position& position) const override;

        std::string offText;
    };

    /** The buses of the followed performance; none while the selector follows none. */
    class BusSourceGroup : public SourceGroup
    {
    public:
        BusSourceGroup(MixerSignalSelector& selector, int32_t indexInGroups);

        MixerRoutingCode GetRoutingCode(const Position& position) const override;
        std::string GetEntryText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ResolveIdentifier(const Identifier& identifier, Position& position) const override;

        /** The bus of an entry, or null. */
        Bus* GetBus(int32_t entry) const;

        /** Takes the number of buses of the followed performance. */
        void Refresh();

        MixerSignalSelector& owner;
    };

    /** @param descriptorName   the name of the selector as its own descriptor
        @param parameterName    the parameter's name
        @param sources          the performance to follow, or null
        @param selectorMode     1 for a routing selector, whose changes mark the routing dirty
        @param offText          the text of the value that selects nothing
    */
    MixerSignalSelector(const char* descriptorName, const char* parameterName, MixerSignalSources* sources,
                        int32_t selectorMode, const char* offText);

    /** Stops following, leaves the list it is in and goes with its groups. */
    ~MixerSignalSelector() override;

    // The object's side of names the two bases share.
    using ServerObject::AddListener;
    using ServerObject::GetID;
    using ServerObject::GetName;
    using ServerObject::RemoveListener;

    //==============================================================================
    // What the kinds answer.

    /** The track-list index of the track at the position, -1 when it selects no track. */
    virtual int32_t GetSelectedTrackIndex(const Position& position) = 0;
    virtual bool HasTrackSources() = 0;
    virtual void TracksInserted(int32_t firstIndex, int32_t count) = 0;
    virtual void TracksRemoved(int32_t firstIndex, int32_t count) = 0;
    virtual void TracksRearranged(const std::vector<int32_t>& newPositions) = 0;

    /** The "Type" of the track at the index changed; nothing here. */
    virtual void TrackTypeChanged(int32_t trackIndex);
    virtual BusSourceGroup& GetBusGroup() = 0;
    virtual uint8_t GetBusRoutingFlag() = 0;

    //==============================================================================
    /** Follows another performance, or none (null). */
    void SetSourceList(MixerSignalSources* sources);
    MixerSignalSources* GetSourceList() const { return performance; }

    /** The routing code of the current value. */
    MixerRoutingCode GetRoutingCode();

    /** Stores the current value. */
    void WriteIdentifier(Identifier& identifier);

    /** Reads a stored value; one that cannot be resolved yet is kept until the selector follows a
        performance.
    */
    void SetFromIdentifier(const Identifier& identifier);

    /** Resolves the identifier now and sets the value directly; "None" when no group knows it. */
    void ApplyIdentifier(const Identifier& identifier);

    /** Moves the selector into the attached-selector list of the bus or track it selects. */
    void UpdateAttachment();

    bool IsRoutingSelector() const { return mode == 1; }
    bool HasPendingIdentifier() const { return pendingIdentifier != nullptr; }

    /** The list it is in, or null. */
    SelectorList* GetAttachedTo() const { return attachedTo; }

    /** Forgets its list without touching it: the list's owner is going. */
    void ClearAttachment() { attachedTo = nullptr; }

    //==============================================================================
    int32_t Encode(const Position& position) const;

    /** The position of a value; {0, 0, 0} for a value outside the groups. */
    Position Decode(int32_t value) const;

    /** The number of values. */
    int32_t GetTotal() const;

    void BusesInserted(int32_t firstIndex, int32_t count);
    void BusesRemoved(int32_t firstIndex, int32_t count);

    //==============================================================================
    // As an object.
    std::string GetValueAsText(const Value& value) override;

    /** The followed performance's, else the parent's. */
    ObjectTree* GetObjectTree() override;

    // As a descriptor.
    int32_t GetMaxInt() const override;
    bool IsLinearNumeric() const override;

    /** The first value whose text is the text exactly; 0 when none is. */
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;

    // As its own listener, and its followed names'.
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;

protected:
    /** The groups after the off group, in order. */
    void SetGroups(const std::vector<SourceGroup*>& kindGroups);

    int32_t GetSelection() { return GetValue().GetInt(); }

    /** Sets the value directly (change mode 2). */
    void SetSelection(int32_t value);

    /** The descriptor's listeners hear that the values or their texts changed. */
    void NotifyDescriptorChanged();

    std::vector<SourceGroup*> groups;
    const int32_t mode;
    MixerSignalSources* performance = nullptr;

private:
    /** Hears one followed list (the tracks or the buses) and passes its changes on to the selector's
        operations for that list: new entries are counted in and then heard, entries about to go are
        no longer heard, and removals and reorders are counted.
    */
    template <void (MixerSignalSelector::*inserted)(int32_t, int32_t),
              void (MixerSignalSelector::*removed)(int32_t, int32_t),
              void (MixerSignalSelector::*rearranged)(const std::vector<int32_t>&),
              void (MixerSignalSelector::*listen)(int32_t, int32_t, bool)>
    class SignalListListener : public PerformanceSignalListListener
    {
    public:
        explicit SignalListListener(MixerSignalSelector& owner)
            : selector(owner)
        {
        }

        void SignalsAdded(int32_t firstIndex, int32_t count) override
        {
            (selector.*inserted)(firstIndex, count);
            (selector.*listen)(firstIndex, count, true);
        }

        void SignalsAboutToBeRemoved(int32_t firstIndex, int32_t count) override
        {
            (selector.*listen)(firstIndex, count, false);
        }

        void SignalsRemoved(int32_t firstIndex, int32_t count) override
        {
            (selector.*removed)(firstIndex, count);
        }

        void SignalsRearranged(const std::vector<int32_t>& newPositions) override
        {
            (selector.*rearranged)(newPositions);
        }

        MixerSignalSelector& selector;
    };

    /** Hears the "Type" of every track of the followed performance. */
    class TrackTypeListener : public Object::Listener
    {
    public:
        explicit TrackTypeListener(MixerSignalSelector& owner);
        void ObjectValueChanged(Object* object, ChangeMode changeMode) override;

        MixerSignalSelector& selector;
    };

    void AttachListeners();
    void DetachListeners();
    void ListenToTracks(int32_t firstIndex, int32_t count, bool listen);
    void ListenToBuses(int32_t firstIndex, int32_t count, bool listen);
    void BusesRearranged(const std::vector<int32_t>& newPositions);

    using TrackListListener =
        SignalListListener<&MixerSignalSelector::TracksInserted, &MixerSignalSelector::TracksRemoved,
                           &MixerSignalSelector::TracksRearranged, &MixerSignalSelector::ListenToTracks>;
    using BusListListener =
        SignalListListener<&MixerSignalSelector::BusesInserted, &MixerSignalSelector::BusesRemoved,
                           &MixerSignalSelector::BusesRearranged, &MixerSignalSelector::ListenToBuses>;

    TrackListListener trackListListener{*this};
    BusListListener busListListener{*this};
    TrackTypeListener trackTypeListener{*this};
    OffSourceGroup offGroup;
    SelectorList* attachedTo = nullptr;
    std::unique_ptr<Identifier> pendingIdentifier;
};

/** Clears the link of every selector in the list to it, then empties the list. */
void DetachAllSelectors(MixerSignalSelector::SelectorList& list);

} // namespace Corvane
