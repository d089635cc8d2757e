/*
 * Tests the signal lists of a performance, its buses and tracks. Entries are renamed to their
 * places before listeners are told of an insert, remove or rearrange. Listeners may be registered
 * twice or leave while being told. Edits run through the performance, and an undoable bus delete
 * records and restores the output selectors that pointed at the bus. Undoing fails without change
 * once the list's path no longer leads to it. SignalLists gives the first fixture tracks, buses,
 * selectors and a performance with an edit counter and undo manager; PerformanceListsTest uses a
 * real Performance; ReplacedPerformanceTest puts one performance in another's place under the same
 * path.
 */
#include "Bank/Performance/PerformanceSignalList.h"

#include "Bank/Performance/Performance.h"
#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace SignalListTesting;

namespace
{

/** Records each notification with the list's names as they were when it arrived. */
class RecordingListener : public PerformanceSignalListListener
{
public:
    // Holds a reference to the observed list, so it must not outlive it. Each notification stores
    // its event text together with a snapshot of the list's names at that moment.
    explicit RecordingListener(ServerObject& observed)
        : list(observed)
    {
    }

    void SignalsAdded(int32_t first, int32_t count) override { Record("added", first, count); }
    void SignalsAboutToBeRemoved(int32_t first, int32_t count) override
    {
        Record("about to be removed", first, count);
    }
    void SignalsRemoved(int32_t first, int32_t count) override { Record("removed", first, count); }
    void SignalsRearranged(const std::vector<int32_t>& order) override
    {
        std::string text = "rearranged";
        for (const int32_t position : order)
            text += std::string(" ") + std::to_string(position);
        events.push_back(text);
        names.push_back(SignalLists::Names(list));
    }

    std::vector<std::string> events;
    std::vector<std::vector<std::string>> names;

private:
    // The event text reads as "what first+count"; for example, inserting 2 entries at index 1
    // gives "added 1+2".
    void Record(const char* what, int32_t first, int32_t count)
    {
        events.push_back(std::string(what) + " " + std::to_string(first) + "+" + std::to_string(count));
        names.push_back(SignalLists::Names(list));
    }

    ServerObject& list;
};

class PerformanceSignalListTest : public testing::Test, public SignalLists
{
};

using Texts = std::vector<std::string>;

TEST_F(PerformanceSignalListTest, InsertedEntriesAreNamedBeforeTheListenersHear)
{
    // Three tracks, named 0 to 2. Inserting two at index 1 makes five entries already named 0 to 4
    // when "added" arrives, and the old entries at 1 and 2 are the same objects, now at 3 and 4.
    tracks.CreateChild(-1, 3, ServerObject::directChangeMode);
    DynamicTrack* oldFirst = &TrackAt(1);
    DynamicTrack* oldSecond = &TrackAt(2);
    RecordingListener listener(tracks);
    ScopedSignalListener listening(tracks, listener);

    ASSERT_EQ(tracks.CreateChild(1, 2, ServerObject::directChangeMode), 2);

    ASSERT_EQ(listener.events, (Texts{"added 1+2"}));
    EXPECT_EQ(listener.names[0], (Texts{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(&TrackAt(3), oldFirst);
    EXPECT_EQ(&TrackAt(4), oldSecond);
}

TEST_F(PerformanceSignalListTest, RemovalIsAnnouncedWithTheOldNamesAndReportedWithTheNew)
{
    buses.CreateChild(-1, 3, ServerObject::directChangeMode);
    RecordingListener listener(buses);
    ScopedSignalListener listening(buses, listener);

    // Removing two from index 0 of three: the warning sees the old names 0, 1, 2, and the report
    // sees the one remaining entry already renamed 0.
    ASSERT_TRUE(buses.DeleteChild(0, 2, ServerObject::directChangeMode));

    ASSERT_EQ(listener.events, (Texts{"about to be removed 0+2", "removed 0+2"}));
    EXPECT_EQ(listener.names[0], (Texts{"0", "1", "2"}));
    EXPECT_EQ(listener.names[1], (Texts{"0"}));
}

TEST_F(PerformanceSignalListTest, ARearrangementRenamesEveryEntryAndPassesTheOrderOn)
{
    buses.CreateChild(-1, 3, ServerObject::directChangeMode);
    Bus* first = &BusAt(0);
    RecordingListener listener(buses);
    ScopedSignalListener listening(buses, listener);

    // The order gives each old entry's new place: old 0 goes to 2, old 1 to 0 and old 2 to 1. That
    // is why the first bus ends up at index 2.
    buses.RearrangeChild({2, 0, 1}, ServerObject::directChangeMode);

    ASSERT_EQ(listener.events, (Texts{"rearranged 2 0 1"}));
    EXPECT_EQ(listener.names[0], (Texts{"0", "1", "2"}));
    EXPECT_EQ(&BusAt(2), first);
}

TEST_F(PerformanceSignalListTest, AListenerRegisteredTwiceHearsEachChangeOnce)
{
    RecordingListener listener(buses);
    RecordingListener other(buses);
    // The same listener is added twice but is told of each change once, and a single
    // RemoveListener takes it off. After that one more insert reaches only the other listener: 3
    // events against 4.
    buses.AddListener(&listener);
    buses.AddListener(&other);
    buses.AddListener(&listener);
    EXPECT_TRUE(buses.HasListener(&listener));

    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    buses.DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(listener.events, (Texts{"added 0+1", "about to be removed 0+1", "removed 0+1"}));
    EXPECT_EQ(other.events, listener.events);

    buses.RemoveListener(&listener);
    EXPECT_FALSE(buses.HasListener(&listener)) << "one removal is enough";
    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(listener.events.size(), 3u);
    EXPECT_EQ(other.events.size(), 4u);
    buses.RemoveListener(&other);
}

TEST_F(PerformanceSignalListTest, AListenerMayLeaveWhileItIsTold)
{
    struct Leaving : PerformanceSignalListListener
    {
        BusList* list = nullptr;
        int32_t heard = 0;
        // Removes itself during its first notification. It hears only that one, while the listener
        // after it still hears both inserts.
        void SignalsAdded(int32_t, int32_t) override
        {
            ++heard;
            list->RemoveListener(this);
        }
    } leaving;
    leaving.list = &buses;
    RecordingListener after(buses);
    buses.AddListener(&leaving);
    buses.AddListener(&after);

    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    EXPECT_EQ(leaving.heard, 1);
    EXPECT_EQ(after.events, (Texts{"added 0+1", "added 1+1"}));
    buses.RemoveListener(&after);
}

TEST_F(PerformanceSignalListTest, EditsRunThroughThePerformance)
{
    tracks.CreateChild(-1, 1, ServerObject::directChangeMode);
    int32_t ran = 0;
    // The performance's edit counter rises once for each PerformEdit, whether it is called on the
    // bus list, the track list or a single track.
    const int32_t before = performance.edits.load();
    buses.PerformEdit([&] { ++ran; });
    tracks.PerformEdit([&] { ++ran; });
    TrackAt(0).PerformEdit([&] { ++ran; });
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(performance.edits.load(), before + 3);
}

//==============================================================================
TEST_F(PerformanceSignalListTest, UndoingABusDeleteGivesItsSelectorsTheirValuesBack)
{
    // A selector's value is 2 plus its bus index, and 0 means None. Before the delete the values
    // are 3, 3 and 4. Deleting bus 1 sets the first two to 0 and moves the third to 3, and the
    // undo brings back 3, 3, 4 with both selectors attached again.
    buses.CreateChild(-1, 3, ServerObject::directChangeMode);
    BusAt(1).GetNameParameter().SetValue(Value(std::string("Drums")), ServerObject::directChangeMode);
    SelectBus(0, 1);
    SelectBus(1, 1);
    SelectBus(2, 2);
    ASSERT_EQ(ValueOf(0), 3);
    ASSERT_EQ(BusAt(1).GetAttachedSelectors().Size(), 2u);

    ASSERT_TRUE(buses.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    ASSERT_EQ(buses.GetNumChildren(), 2);
    EXPECT_EQ(Selector(0).GetAttachedTo(), nullptr) << "detached before the bus was gone";
    EXPECT_EQ(Selector(1).GetAttachedTo(), nullptr);
    EXPECT_EQ(ValueOf(0), 0) << "None";
    EXPECT_EQ(ValueOf(1), 0);
    EXPECT_EQ(ValueOf(2), 3) << "the selector of the next bus moves with it";

    const int32_t edits = performance.edits.load();
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_GT(performance.edits.load(), edits) << "the undo is an edit of the performance";
    ASSERT_EQ(buses.GetNumChildren(), 3);
    EXPECT_EQ(std::string(BusAt(1).GetNameParameter().GetValue().GetText()), "Drums");
    EXPECT_EQ(ValueOf(0), 3);
    EXPECT_EQ(ValueOf(1), 3);
    EXPECT_EQ(ValueOf(2), 4);
    EXPECT_EQ(BusAt(1).GetAttachedSelectors().Size(), 2u) << "the restored selectors select the bus again";

    // The redo records the selections anew, and its undo restores them again.
    SelectBus(1, 0);
    ASSERT_TRUE(performance.undoManager.Redo());
    EXPECT_EQ(ValueOf(0), 0);
    EXPECT_EQ(ValueOf(1), 2) << "it selects another bus now";
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(ValueOf(0), 3);
    EXPECT_EQ(ValueOf(1), 2);
}

TEST_F(PerformanceSignalListTest, ASelectorThatIsGoneMakesTheUndoFailButTheOthersAreRestored)
{
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    SelectBus(0, 0);
    // Selectors 0 and 3 both point at bus 0. Renaming selector 3 after the delete makes the undo
    // report failure, yet the bus comes back and selector 0 reads 2, bus 0, again; selector 3
    // stays at 0.
    SelectBus(3, 0);
    ASSERT_TRUE(buses.DeleteChild(0, 1, ServerObject::undoableChangeMode));
    EXPECT_EQ(ValueOf(3), 0);

    Selector(3).SetName("Renamed");
    EXPECT_FALSE(performance.undoManager.Undo());
    EXPECT_EQ(buses.GetNumChildren(), 2) << "the bus itself is back";
    EXPECT_EQ(ValueOf(0), 2);
    EXPECT_EQ(ValueOf(3), 0);
}

TEST_F(PerformanceSignalListTest, UndoAfterTheListCanNoLongerBeFoundFailsAndChangesNothing)
{
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    SelectBus(0, 1);
    ASSERT_TRUE(buses.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    Selector(0).SetValue(Value(1), ServerObject::directChangeMode);

    // The performance is replaced: this one leaves the tree, so its path leads nowhere.
    root.DetachChildren(0, 1, false);
    const int32_t edits = performance.edits.load();
    EXPECT_FALSE(performance.undoManager.Undo());
    EXPECT_EQ(buses.GetNumChildren(), 1);
    EXPECT_EQ(ValueOf(0), 1);
    EXPECT_EQ(performance.edits.load(), edits);
    root.AddChild(&performance);
}

TEST_F(PerformanceSignalListTest, TheDeleteActionWeighsTheDefaultAndDoesNotCoalesce)
{
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    // Two delete actions for the same entry each weigh the default size, and one does not merge
    // into the other.
    auto first = buses.CreateChildDeleteAction(0, 1);
    auto second = buses.CreateChildDeleteAction(0, 1);
    EXPECT_EQ(first->GetSizeInUnits(), UndoableAction::defaultSizeInUnits);
    EXPECT_EQ(first->CreateCoalescedAction(second.get()), nullptr);
}

//==============================================================================
/** The performance itself in a tree, with its own lists and history, and two output selectors
    elsewhere below it that follow it.
*/
class PerformanceListsTest : public testing::Test
{
protected:
    // Builds root, then performance, then "Routing", and attaches two output selectors. The final
    // TakeRoutingDirty reads and clears the flag the setup raised, so each test starts with it
    // clear.
    PerformanceListsTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&routing);
        AddOutputSelectors(selectors, performance, routing);
        performance.TakeRoutingDirty();
    }

    Bus& BusAt(int32_t index) { return *performance.GetBusList().GetEntry(index); }

    void SelectBus(size_t selector, int32_t bus)
    {
        // Encodes bus index `bus` in the selector; the checks read the value back as 2 plus the
        // bus index.
        selectors[selector]->SetValue(Value(selectors[selector]->Encode({2, bus, 0})),
                                      ServerObject::directChangeMode);
    }

    int32_t ValueOf(size_t selector) { return selectors[selector]->GetValue().GetInt(); }

    UndoManagerBase& History() { return *performance.GetUndoManager(); }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    ModelTesting::TestRoot root{context.get()};
    Performance performance{context.get()};
    ServerObject routing{"Routing"};
    std::array<std::unique_ptr<OutputBusSelector>, 2> selectors;
};

TEST_F(PerformanceListsTest, EveryChangeOfTheListsAndTheSelectorsMarksTheRouting)
{
    BusList& buses = performance.GetBusList();
    TrackList& tracks = performance.GetTrackList();
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"buses added", [&] { buses.CreateChild(-1, 3, ServerObject::directChangeMode); }},
        {"buses rearranged",
         [&] {
             buses.RearrangeChild({2, 0, 1}, ServerObject::directChangeMode);
         }},
        {"a bus removed", [&] { buses.DeleteChild(0, 1, ServerObject::directChangeMode); }},
        {"a track added", [&] { tracks.CreateChild(-1, 1, ServerObject::directChangeMode); }},
        {"a track removed", [&] { tracks.DeleteChild(0, 1, ServerObject::directChangeMode); }},
        {"a selector changed", [&] { SelectBus(0, 1); }},
    };
    // TakeRoutingDirty both reads and clears the flag. Each change must raise it, and the next
    // pass's ASSERT_FALSE confirms it was cleared.
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE(what);
        ASSERT_FALSE(performance.TakeRoutingDirty());
        change();
        EXPECT_TRUE(performance.TakeRoutingDirty());
    }
}

TEST_F(PerformanceListsTest, InsertedEntriesAreRenamedBeforeTheListenersHear)
{
    TrackList& tracks = performance.GetTrackList();
    tracks.CreateChild(-1, 3, ServerObject::directChangeMode);
    // All three tracks become instrument tracks. The two inserted at index 1 keep the type shown
    // as "Off", and the shown names are numbered per type in list order.
    for (int32_t i = 0; i < 3; ++i)
        tracks.GetEntry(i)->GetTypeParameter().SetValue(Value(static_cast<int32_t>(instrument)),
                                                        ServerObject::directChangeMode);
    RecordingListener trackListener(tracks);
    ScopedSignalListener hearingTracks(tracks, trackListener);

    ASSERT_EQ(tracks.CreateChild(1, 2, ServerObject::directChangeMode), 2);
    ASSERT_EQ(trackListener.events, (Texts{"added 1+2"}));
    EXPECT_EQ(trackListener.names[0], (Texts{"0", "1", "2", "3", "4"}));
    Texts shown;
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        shown.push_back(tracks.GetEntry(i)->GetNameParameter().GetValue().ToText());
    EXPECT_EQ(shown, (Texts{"Instrument Track 1", "Off Track 1", "Off Track 2", "Instrument Track 2",
                            "Instrument Track 3"}))
        << "the shown names follow the new places";

    BusList& buses = performance.GetBusList();
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    SelectBus(0, 1);
    RecordingListener busListener(buses);
    ScopedSignalListener hearingBuses(buses, busListener);
    // Inserting a bus at 0 moves bus 1 to index 2. Its selector's value goes from 3 to 4, and the
    // selector attaches to that bus's selector set.
    ASSERT_EQ(buses.CreateChild(0, 1, ServerObject::directChangeMode), 1);
    ASSERT_EQ(busListener.events, (Texts{"added 0+1"}));
    EXPECT_EQ(busListener.names[0], (Texts{"0", "1", "2"}));
    EXPECT_EQ(ValueOf(0), 2 + 2) << "the selector follows its bus to its new place";
    EXPECT_EQ(selectors[0]->GetAttachedTo(), &BusAt(2).GetAttachedSelectors());
}

TEST_F(PerformanceListsTest, DeletingABusTwoSelectorsUseIsUndoneInThePerformancesOwnHistory)
{
    BusList& buses = performance.GetBusList();
    buses.CreateChild(-1, 3, ServerObject::directChangeMode);
    BusAt(1).GetNameParameter().SetValue(Value(std::string("Drums")), ServerObject::directChangeMode);
    SelectBus(0, 1);
    SelectBus(1, 1);
    ASSERT_EQ(BusAt(1).GetAttachedSelectors().Size(), 2u);

    ASSERT_TRUE(buses.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    ASSERT_EQ(buses.GetNumChildren(), 2);
    EXPECT_EQ(ValueOf(0), 0);
    EXPECT_EQ(ValueOf(1), 0);
    ASSERT_TRUE(History().CanUndo()) << "the delete is in the performance's history";
    // An object outside the performance has another undo manager, which shows that the delete went
    // into the performance's own history.
    ServerObject elsewhere("Elsewhere");
    EXPECT_NE(elsewhere.GetUndoManager(), &History());

    ASSERT_TRUE(History().Undo());
    ASSERT_EQ(buses.GetNumChildren(), 3);
    EXPECT_EQ(BusAt(1).GetNameParameter().GetValue().ToText(), "Drums");
    EXPECT_EQ(ValueOf(0), 2 + 1);
    EXPECT_EQ(ValueOf(1), 2 + 1);
    EXPECT_EQ(BusAt(1).GetAttachedSelectors().Size(), 2u);
    // Undoing the delete also marks the routing as changed.
    EXPECT_TRUE(performance.TakeRoutingDirty());

    ASSERT_TRUE(History().Redo());
    EXPECT_EQ(buses.GetNumChildren(), 2);
    EXPECT_EQ(ValueOf(0), 0);
}

TEST_F(PerformanceListsTest, UndoAfterThePerformanceWasReplacedFailsAndChangesNothing)
{
    BusList& buses = performance.GetBusList();
    buses.CreateChild(-1, 2, ServerObject::directChangeMode);
    SelectBus(0, 1);
    ASSERT_TRUE(buses.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    SelectBus(1, 0);

    // Another performance takes the place in the tree; this one's paths lead nowhere now.
    root.DetachChildren(root.IndexOfChild(&performance), 1, false);
    Performance replacement(context.get(), "Next Performance");
    root.AddChild(&replacement);
    EXPECT_FALSE(History().Undo());
    EXPECT_EQ(buses.GetNumChildren(), 1);
    EXPECT_EQ(ValueOf(0), 0);
    EXPECT_EQ(ValueOf(1), 2 + 0);
    EXPECT_EQ(replacement.GetBusList().GetNumChildren(), 0);
    root.DetachChildren(root.IndexOfChild(&replacement), 1, false);
    root.AddChild(&performance);
}

//==============================================================================
/** Performances that take each other's place in the tree under one name, as a newly selected
    performance takes the place of the one before.
*/
class ReplacedPerformanceTest : public testing::Test
{
protected:
    // Each performance is added to the root under its default name, with `numBuses` buses. The
    // returned pointer owns the object while the root holds it as a child.
    std::unique_ptr<Performance> MakePerformanceWithBuses(int32_t numBuses)
    {
        auto made = std::make_unique<Performance>(context.get());
        root.AddChild(made.get());
        made->GetBusList().CreateChild(-1, numBuses, ServerObject::directChangeMode);
        return made;
    }

    void Leave(Performance& leaving) { root.DetachChildren(root.IndexOfChild(&leaving), 1, false); }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    ModelTesting::TestRoot root{context.get()};
};

TEST_F(ReplacedPerformanceTest, ActionsOfTheListBeforeNeverEditTheListThatTookItsPlace)
{
    struct Case
    {
        const char* name;
        bool destroyed;
    };
    for (const Case& c : {Case{"the old performance lives on out of the tree", false},
                          Case{"the old performance is gone", true}})
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Performance> old = MakePerformanceWithBuses(3);
        BusList& oldBuses = old->GetBusList();
        // `done` deletes bus 2 and stays done. `undone` deletes bus 0 and is undone again, leaving
        // two buses. Both actions are then tried against a replacement that has the same path and
        // two buses, and both fail without editing either list.
        std::unique_ptr<UndoableAction> done = oldBuses.CreateChildDeleteAction(2, 1);
        ASSERT_TRUE(done->Perform());
        std::unique_ptr<UndoableAction> undone = oldBuses.CreateChildDeleteAction(0, 1);
        ASSERT_TRUE(undone->Perform());
        ASSERT_TRUE(undone->Undo());
        ASSERT_EQ(oldBuses.GetNumChildren(), 2);

        Leave(*old);
        if (c.destroyed)
            old.reset();
        std::unique_ptr<Performance> replacement = MakePerformanceWithBuses(2);
        ASSERT_EQ(replacement->GetBusList().GetFullPath(), "|Performance|Buses") << "the same path";

        BusList& buses = replacement->GetBusList();
        EXPECT_FALSE(done->Undo());
        EXPECT_EQ(buses.GetNumChildren(), 2) << "the undo changes nothing";
        EXPECT_FALSE(undone->Perform());
        EXPECT_EQ(buses.GetNumChildren(), 2) << "nor does the redo";
        if (old != nullptr)
        {
            EXPECT_EQ(old->GetBusList().GetNumChildren(), 2) << "on either list";
        }
    }
}

} // namespace
