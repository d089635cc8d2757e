/*
 * Checks how an output bus selector builds its list of aux tracks from a track list, and how it
 * keeps its chosen value on the same aux track as tracks and buses are added, removed, retyped or
 * reordered. The SignalLists fixture supplies the track and bus lists, the selectors and helpers
 * such as SetType, TrackAt and ValueOf; each test builds tracks with MakeTracks and then edits the
 * lists directly. In the values traced here, 1 is the single output, the buses come after it, and
 * the aux entries come after the buses, so with no buses aux entry 0 is value 2. Value 0 comes
 * with no attached track.
 */
#include "Bank/Mixer/OutputBusSelector.h"

#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SignalListTesting;

namespace
{

/** One output, no buses, and the tracks the test makes. */
class OutputBusSelectorTest : public testing::Test, public SignalLists
{
protected:
    /** Makes tracks of the types, in order. */
    void MakeTracks(std::initializer_list<TrackType> types)
    {
        // Appends all the tracks in one call and only then sets each type, so every aux track
        // becomes aux after it is already in the list.
        tracks.CreateChild(-1, static_cast<int32_t>(types.size()), ServerObject::directChangeMode);
        int32_t index = 0;
        for (const TrackType type : types)
            SetType(index++, type);
    }

    // Returns a copy of the selector's aux entries, each the index in the track list of one aux
    // track.
    std::vector<int32_t> AuxList(OutputBusSelector& selector) { return selector.GetAuxGroup().auxList; }
};

TEST_F(OutputBusSelectorTest, TheAuxGroupListsTheAuxTracksInListOrder)
{
    // Aux tracks sit at 0, 2 and 4, so there are three entries; with one output and no buses the
    // highest value is 1 + 3 = 4.
    MakeTracks({aux, instrument, aux, audio, aux});
    OutputBusSelector& selector = *selectors[0];
    EXPECT_EQ(AuxList(selector), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(selector.GetMaxInt(), 4);

    auto& group = selector.GetAuxGroup();
    // Track 2 is entry 1 and track 3 is not aux; entry 2 is track 4, and entry 3 is past the end,
    // so both failed lookups give -1.
    EXPECT_EQ(group.FindAuxEntry(2), 1);
    EXPECT_EQ(group.FindAuxEntry(3), -1);
    EXPECT_EQ(group.GetAuxTrackIndex(2), 4);
    EXPECT_EQ(group.GetAuxTrackIndex(3), -1);
    EXPECT_EQ(group.GetAuxTrack(1), &TrackAt(2));
    // Each pair is the first entry at or after the first track and how many entries fall in the
    // span: only track 2 from 1, all three from 0, and from 5 the entry count 3 with none.
    EXPECT_EQ(group.GetAuxRange(1, 3), (std::pair<int32_t, int32_t>{1, 1}));
    EXPECT_EQ(group.GetAuxRange(0, 5), (std::pair<int32_t, int32_t>{0, 3}));
    EXPECT_EQ(group.GetAuxRange(5, 2), (std::pair<int32_t, int32_t>{3, 0}));

    // Entry 1 is value 2 + 1 = 3, and the selector attaches to track 2; the stored identifier
    // names the track, not the entry.
    selector.SelectAuxTrackEntry(1);
    EXPECT_EQ(selector.GetValue().GetInt(), 3);
    EXPECT_EQ(selector.GetAttachedTo(), &TrackAt(2).GetAttachedSelectors());
    MixerSignalSelector::Identifier stored;
    selector.WriteIdentifier(stored);
    EXPECT_EQ(stored.type(), MixerSignalSelector::Identifier::SIGNAL_TYPE_AUX_TRACK);
    EXPECT_EQ(stored.index(), 2) << "the track's place in the track list";

    // Choosing the output detaches the selector from the aux track.
    selector.SelectFirstOutput();
    EXPECT_EQ(selector.GetValue().GetInt(), 1);
    EXPECT_EQ(selector.GetAttachedTo(), nullptr);
}

TEST_F(OutputBusSelectorTest, AnAuxTrackWithoutANameShowsItsPosition)
{
    MakeTracks({instrument, aux});
    TrackAt(1).GetNameParameter().SetValue(Value(std::string()), ServerObject::directChangeMode);
    // Value 2 is entry 0, the track at index 1; with its name emptied, the text falls back to its
    // position.
    EXPECT_EQ(selectors[0]->ConvertValueToText(Value(2)), "(Track 1)");
}

TEST_F(OutputBusSelectorTest, ItNeverListsItsOwnTrack)
{
    MakeTracks({aux, aux});
    // The fourth argument makes track 1 this selector's own, so of the two aux tracks only track 0
    // is listed.
    OutputBusSelector own("Own", &sources, 1, &TrackAt(1).GetNameParameter());
    EXPECT_TRUE(own.IsOwnTrack(&TrackAt(1)));
    EXPECT_EQ(AuxList(own), (std::vector<int32_t>{0}));
    // Turning its own track away from aux and back again must not bring it into the list.
    SetType(1, instrument);
    SetType(1, aux);
    EXPECT_EQ(AuxList(own), (std::vector<int32_t>{0}));
    // Inserting a track at 0 moves its own track to 2; the new aux track at 0 and the old track 0,
    // now at 1, are the ones listed.
    tracks.CreateChild(0, 1, ServerObject::directChangeMode);
    SetType(0, aux);
    EXPECT_EQ(AuxList(own), (std::vector<int32_t>{0, 1})) << "its own track is now at 2";
}

TEST_F(OutputBusSelectorTest, AnAuxSelectionMovesWhenABusIsInsertedBeforeIt)
{
    MakeTracks({aux});
    // With one output and two buses the aux entries start at 4, so value 4 picks track 0.
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    selectors[0]->SetValue(Value(4), ServerObject::directChangeMode);
    ASSERT_EQ(selectors[0]->GetAttachedTo(), &TrackAt(0).GetAttachedSelectors());

    // A bus inserted ahead shifts every aux value up by one, so the selection stays on track 0 at
    // value 5.
    buses.CreateChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(ValueOf(0), 5);
}

TEST_F(OutputBusSelectorTest, AnAuxTrackThatChangesTypeIsDeselectedForGood)
{
    MakeTracks({aux, aux});
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    selectors[0]->SetValue(Value(4), ServerObject::directChangeMode); // track 0
    selectors[1]->SetValue(Value(5), ServerObject::directChangeMode); // track 1

    // Track 0 stops being aux, so selector 0 drops to 0 and detaches; track 1 is now entry 0,
    // which is value 4.
    SetType(0, instrument);
    EXPECT_EQ(ValueOf(0), 0);
    EXPECT_EQ(ValueOf(1), 4) << "the later aux track moves down";
    EXPECT_EQ(selectors[0]->GetAttachedTo(), nullptr);

    // Once track 0 is aux again, track 1 is back to entry 1 and selector 1 returns to 5, but
    // selector 0 stays at 0.
    SetType(0, aux);
    EXPECT_EQ(ValueOf(0), 0) << "changing it back does not reselect it";
    EXPECT_EQ(ValueOf(1), 5);
    EXPECT_EQ(selectors[1]->GetAttachedTo(), &TrackAt(1).GetAttachedSelectors());
}

TEST_F(OutputBusSelectorTest, InsertingTracksMovesTheSelectionByTheAuxTracksBeforeIt)
{
    MakeTracks({instrument, aux});
    // Value 2 is entry 0, which is track 1.
    selectors[0]->SetValue(Value(2), ServerObject::directChangeMode);
    ASSERT_EQ(selectors[0]->GetAttachedTo(), &TrackAt(1).GetAttachedSelectors());

    // Three tracks at once, all "Off": no aux entry, nothing moves.
    tracks.CreateChild(1, 3, ServerObject::directChangeMode);
    // The three new tracks push track 1 to index 4, but no aux entry comes before it, so the value
    // stays 2.
    EXPECT_EQ(ValueOf(0), 2);
    EXPECT_EQ(AuxList(*selectors[0]), (std::vector<int32_t>{4}));
    tracks.DeleteChild(1, 3, ServerObject::directChangeMode);

    // Track-list inserts come as new slots; an aux slot among them is one more entry before ours.
    struct MakeSecondAux : PerformanceSignalListListener
    {
        TrackList* list = nullptr;
        // Makes the middle slot of the three new ones aux, which the expected list {1, 4} shows as
        // the new entry 0.
        void SignalsAdded(int32_t first, int32_t) override
        {
            // Before the selectors hear of it: the slot is an aux track from the start.
            list->GetEntry(first + 1)->GetTypeParameter().SetValue(Value(3), ServerObject::directChangeMode);
        }
    } makeAux;
    makeAux.list = &tracks;
    {
        // Registered before the selectors would be, it has to be the first listener: make it so.
        for (auto& selector : selectors)
            selector->SetSourceList(nullptr);
        ScopedSignalListener first(tracks, makeAux);
        for (auto& selector : selectors)
            selector->SetSourceList(&sources);
        // The selection is set again after the source list is reattached, so the insert starts
        // from entry 0 on track 1.
        selectors[0]->SetValue(Value(2), ServerObject::directChangeMode);
        // Three slots at 0, the middle one aux, put a new aux entry before track 1, which moves to
        // index 4.
        tracks.CreateChild(0, 3, ServerObject::directChangeMode);
    }
    EXPECT_EQ(AuxList(*selectors[0]), (std::vector<int32_t>{1, 4}));
    // Track 4 is now entry 1, so the value rises from 2 to 3.
    EXPECT_EQ(ValueOf(0), 3) << "still the same aux track";
    EXPECT_EQ(selectors[0]->GetAttachedTo(), &TrackAt(4).GetAttachedSelectors());
}

TEST_F(OutputBusSelectorTest, RemovingAndRearrangingTracksFollowTheSelectedAuxTrack)
{
    MakeTracks({aux, instrument, aux, aux});
    selectors[0]->SetValue(Value(4), ServerObject::directChangeMode); // entry 2: track 3
    selectors[1]->SetValue(Value(3), ServerObject::directChangeMode); // entry 1: track 2

    // Reversing the order puts old tracks 3, 2 and 0 at 0, 1 and 3, with the instrument track at
    // 2.
    tracks.RearrangeChild({3, 2, 1, 0}, ServerObject::directChangeMode);
    EXPECT_EQ(AuxList(*selectors[0]), (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(ValueOf(0), 2) << "track 3 is now at 0";
    EXPECT_EQ(ValueOf(1), 3) << "track 2 is now at 1";

    // Deleting track 0 removes selector 0's track, so it falls to 0; selector 1's track moves to
    // 0, which is entry 0 and value 2.
    ASSERT_TRUE(tracks.DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(ValueOf(0), 0) << "its track went";
    EXPECT_EQ(ValueOf(1), 2) << "moves down with its track";
    EXPECT_EQ(selectors[1]->GetAttachedTo(), &TrackAt(0).GetAttachedSelectors());
}

} // namespace
