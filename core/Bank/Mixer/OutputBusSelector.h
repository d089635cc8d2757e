#pragma once

#include "Bank/Mixer/EnginePortSourceGroup.h"
#include "Bank/Mixer/MixerSignalSelector.h"

#include <utility>
#include <vector>

namespace Corvane
{

class DynamicTrack;

/** The target of a track's output or send: nothing ("None"), an engine output port, a bus, or an
    aux track of the performance other than the selector's own track.
*/
class OutputBusSelector : public MixerSignalSelector
{
public:
    /** The aux tracks of the followed performance, in list order, without the selector's own. */
    class AuxTrackSourceGroup : public SourceGroup
    {
    public:
        AuxTrackSourceGroup(OutputBusSelector& selector, int32_t indexInGroups);

        MixerRoutingCode GetRoutingCode(const Position& position) const override;
        std::string GetEntryText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ResolveIdentifier(const Identifier& identifier, Position& position) const override;

        /** Recomputes the aux list from the followed performance's tracks. */
        void Refresh();

        /** The track slot of an entry, or null. */
        DynamicTrack* GetAuxTrack(int32_t entry) const;

        /** The track-list index of an entry, -1 for none. */
        int32_t GetAuxTrackIndex(int32_t entry) const;

        /** The entry of a track-list index, -1 when that track is not in the list. */
        int32_t FindAuxEntry(int32_t trackIndex) const;

        /** The first entry and the number of entries whose tracks lie in [first, first + count). */
        std::pair<int32_t, int32_t> GetAuxRange(int32_t firstTrack, int32_t count) const;

        OutputBusSelector& owner;
        std::vector<int32_t> auxList;
    };

    /** @param ownTrack  the track whose output or send this selects; it is never its own target */
    OutputBusSelector(const char* parameterName, MixerSignalSources* sources, int32_t selectorMode,
                      ServerObject* ownTrack);

    /** Leaves only the off group, so that whoever still hears the parameter as it goes reads none
        of the groups that go first.
    */
    ~OutputBusSelector() override;

    /** The first engine output, directly: where a reset or unstored output goes. */
    void SelectFirstOutput();

    /** The aux track of an entry. */
    void SelectAuxTrackEntry(int32_t entry);

    /** True for the slot that holds the selector's own track. */
    bool IsOwnTrack(DynamicTrack* slot) const;

    AuxTrackSourceGroup& GetAuxGroup() { return auxGroup; }

    //==============================================================================
    int32_t GetSelectedTrackIndex(const Position& position) override;
    bool HasTrackSources() override;
    void TracksInserted(int32_t firstIndex, int32_t count) override;
    void TracksRemoved(int32_t firstIndex, int32_t count) override;
    void TracksRearranged(const std::vector<int32_t>& newPositions) override;
    void TrackTypeChanged(int32_t trackIndex) override;
    BusSourceGroup& GetBusGroup() override;
    uint8_t GetBusRoutingFlag() override;

private:
    static constexpr int32_t outputGroupIndex = 1;
    static constexpr int32_t busGroupIndex = 2;
    static constexpr int32_t auxGroupIndex = 3;

    ServerObject* ownTrack;
    EnginePortSourceGroup outputGroup;
    BusSourceGroup busGroup;
    AuxTrackSourceGroup auxGroup;
};

} // namespace Corvane
