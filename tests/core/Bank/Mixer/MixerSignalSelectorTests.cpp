/*
 * Checks MixerSignalSelector through OutputBusSelector, using the SignalLists fixture's buses,
 * tracks, source list and performance. A selector's values run 0 for None, 1 for Main Out, then
 * one per bus in list order, then the aux tracks. The tests cover converting values to text and
 * back, routing codes, and following bus deletes, inserts, rearrangements and undo. They also
 * check storing and reading identifiers, including ones left pending until a source list is
 * attached. The last tests check routing-dirty marking and descriptor notifications on renames and
 * list changes.
 */
#include "Bank/Mixer/MixerSignalSelector.h"

#include "SignalListTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SignalListTesting;

namespace
{

using Identifier = MixerSignalSelector::Identifier;

// Builds a stored identifier; the index defaults to 0 and the name to empty, the forms the output
// and bus cases rely on.
Identifier MakeIdentifier(Identifier::SignalType type, int32_t index = 0, const std::string& name = {})
{
    Identifier identifier;
    identifier.set_type(type);
    identifier.set_index(index);
    identifier.set_name(name);
    return identifier;
}

/** Counts the descriptor notifications of a selector. */
struct DescriptorWatch : ParameterDescriptor::Listener
{
    // Counts every notification, whichever descriptor sends it, so tests compare counts before and
    // after one change.
    void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int32_t changes = 0;
};

/** Two buses (Drums and one without a name) and one aux track named Aux 1. */
class MixerSignalSelectorTest : public testing::Test, public SignalLists
{
protected:
    // CreateChild(-1, n, …) appends n children. Bus 0 is named and bus 1 left unnamed, so the
    // unnamed display text can be checked.
    MixerSignalSelectorTest()
    {
        buses.CreateChild(-1, 2, ServerObject::directChangeMode);
        BusAt(0).GetNameParameter().SetValue(Value(std::string("Drums")), ServerObject::directChangeMode);
        tracks.CreateChild(-1, 1, ServerObject::directChangeMode);
        TrackAt(0).GetTypeParameter().SetValue(Value(3), ServerObject::directChangeMode);
        TrackAt(0).GetNameParameter().SetValue(Value(std::string("Aux 1")), ServerObject::directChangeMode);
    }

    // Converts every value from 0 to GetMaxInt, so the result shows the selector's whole value
    // layout in order.
    std::vector<std::string> Texts(MixerSignalSelector& selector)
    {
        std::vector<std::string> texts;
        for (int32_t value = 0; value <= selector.GetMaxInt(); ++value)
            texts.push_back(selector.ConvertValueToText(Value(value)));
        return texts;
    }
};

TEST_F(MixerSignalSelectorTest, TheValuesAreNoneTheOutputsTheBusesAndTheAuxTracks)
{
    MixerSignalSelector& selector = Selector(0);
    // The unnamed second bus is shown by its zero-based position in parentheses.
    EXPECT_EQ(Texts(selector), (std::vector<std::string>{"None", "Main Out", "Drums", "(Bus 1)", "Aux 1"}));
    EXPECT_EQ(selector.GetMaxInt(), 4);
    EXPECT_EQ(selector.GetMinInt(), 0);
    EXPECT_FALSE(selector.CanModulate());

    const struct
    {
        const char* text;
        int32_t value;
    } cases[] = {{"(Bus 1)", 3}, {"Drums", 2}, {"Main Out", 1}, {"Aux 1", 4}, {"None", 0},
                 {"drums", 0},   {"Main", 0},  {"(Bus 2)", 0},  {"", 0}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(selector.ConvertTextToValue(row.text).GetInt(), row.value);
    }

    selector.SetValue(Value(3), ServerObject::directChangeMode);
    EXPECT_EQ(selector.GetValueAsText(selector.GetValue()), "(Bus 1)");
    // Values outside the range convert to None instead of failing.
    EXPECT_EQ(selector.ConvertValueToText(Value(99)), "None") << "outside the groups is None";
    EXPECT_EQ(selector.ConvertValueToText(Value(-1)), "None");
}

TEST_F(MixerSignalSelectorTest, EachValueHasItsRoutingCode)
{
    MixerSignalSelector& selector = Selector(0);
    const struct
    {
        int32_t value;
        MixerRoutingCode code;
    } cases[] = {{0, {0, 0, 0}},
                 {1, {MixerRoutingCode::outputPort, 0, 0}},
                 {2, {MixerRoutingCode::bus, static_cast<uint8_t>(BusAt(0).GetBusSlot()), 0}},
                 {3, {MixerRoutingCode::bus, static_cast<uint8_t>(BusAt(1).GetBusSlot()), 0}},
                 // The aux track sounds nowhere yet.
                 {4, {0, 0, 0}}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.value);
        selector.SetValue(Value(row.value), ServerObject::directChangeMode);
        EXPECT_EQ(selector.GetRoutingCode(), row.code);
    }
}

TEST_F(MixerSignalSelectorTest, ABusSelectionFollowsDeletesInsertsAndRearrangements)
{
    // SelectBus(0, 1) puts selector 0 on bus position 1, which is value 2 + 1 = 3.
    SelectBus(0, 1);
    ASSERT_EQ(ValueOf(0), 3);

    // Deleting bus 0 moves the selected bus to position 0, so its value drops to 2 and its
    // attachment moves with it.
    ASSERT_TRUE(buses.DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(ValueOf(0), 2) << "still the same bus";
    EXPECT_EQ(Selector(0).GetAttachedTo(), &BusAt(0).GetAttachedSelectors());

    // Inserting two buses in front pushes it to position 2, so its value becomes 4.
    buses.CreateChild(0, 2, ServerObject::directChangeMode);
    EXPECT_EQ(ValueOf(0), 4);

    buses.RearrangeChild({1, 2, 0}, ServerObject::directChangeMode);
    EXPECT_EQ(ValueOf(0), 2) << "the bus moved from position 2 to 0";
    EXPECT_EQ(Selector(0).GetAttachedTo(), &BusAt(0).GetAttachedSelectors());

    // The selected bus itself is deleted, so the selector falls to None and is attached nowhere.
    ASSERT_TRUE(buses.DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(ValueOf(0), 0) << "its bus went: None";
    EXPECT_EQ(Selector(0).GetAttachedTo(), nullptr);
}

TEST_F(MixerSignalSelectorTest, UndoingTheDeleteOfTheSelectedBusSelectsItAgain)
{
    SelectBus(0, 1);
    // The delete is undoable. Undo must restore both the selection (value 3) and the attachment to
    // the restored bus.
    ASSERT_TRUE(buses.DeleteChild(1, 1, ServerObject::undoableChangeMode));
    EXPECT_EQ(ValueOf(0), 0);
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(ValueOf(0), 3);
    EXPECT_EQ(Selector(0).GetAttachedTo(), &BusAt(1).GetAttachedSelectors());
}

TEST_F(MixerSignalSelectorTest, TheMainOutputIsStoredByItsNameAndFoundByItsAlias)
{
    MixerSignalSelector& selector = Selector(0);
    // Main Out is written as an output identifier by its name. Reading accepts the alias and the
    // empty name in any case, but not the display name.
    selector.SetValue(Value(1), ServerObject::directChangeMode);
    Identifier stored;
    selector.WriteIdentifier(stored);
    EXPECT_EQ(stored.type(), Identifier::SIGNAL_TYPE_OUTPUT);
    EXPECT_EQ(stored.name(), "Main");

    for (const char* name : {"master", "MAIN", "Main", ""})
    {
        SCOPED_TRACE(name);
        selector.SetValue(Value(0), ServerObject::directChangeMode);
        selector.SetFromIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_OUTPUT, 0, name));
        EXPECT_EQ(selector.GetValue().GetInt(), 1);
    }
    selector.SetFromIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_OUTPUT, 0, "Main Out"));
    EXPECT_EQ(selector.GetValue().GetInt(), 0) << "the display name is no identifier";
}

TEST_F(MixerSignalSelectorTest, EveryValueSurvivesItsStoredForm)
{
    // The reader uses the same source list with no track. Each value written by selector 0 and
    // read back must come out the same, with nothing left pending.
    OutputBusSelector reader("Reader", &sources, 1, nullptr);
    for (int32_t value = 0; value <= Selector(0).GetMaxInt(); ++value)
    {
        SCOPED_TRACE(value);
        Selector(0).SetValue(Value(value), ServerObject::directChangeMode);
        Identifier stored;
        Selector(0).WriteIdentifier(stored);
        reader.SetFromIdentifier(stored);
        EXPECT_EQ(reader.GetValue().GetInt(), value);
        EXPECT_FALSE(reader.HasPendingIdentifier());
    }

    // The second bus is stored as bus index 1 with an empty name, matching its empty bus name.
    Identifier bus;
    Selector(0).SetValue(Value(3), ServerObject::directChangeMode);
    Selector(0).WriteIdentifier(bus);
    EXPECT_EQ(bus.type(), Identifier::SIGNAL_TYPE_BUS);
    EXPECT_EQ(bus.index(), 1);
    EXPECT_EQ(bus.name(), "");
}

TEST_F(MixerSignalSelectorTest, IdentifiersNoGroupKnowsSelectNone)
{
    MixerSignalSelector& selector = Selector(0);
    // Out-of-range bus indices, an aux index beyond the single track, an input identifier and
    // unlisted type numbers must all select None.
    const Identifier cases[] = {MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 2),
                                MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, -1),
                                MakeIdentifier(Identifier::SIGNAL_TYPE_AUX_TRACK, 5),
                                MakeIdentifier(Identifier::SIGNAL_TYPE_INPUT, 0, "Main"),
                                MakeIdentifier(static_cast<Identifier::SignalType>(3), 0),
                                MakeIdentifier(static_cast<Identifier::SignalType>(77), 1, "Main")};
    for (const Identifier& identifier : cases)
    {
        SCOPED_TRACE(identifier.ShortDebugString());
        selector.SetValue(Value(2), ServerObject::directChangeMode);
        selector.SetFromIdentifier(identifier);
        EXPECT_EQ(selector.GetValue().GetInt(), 0);
        EXPECT_FALSE(selector.HasPendingIdentifier()) << "attached: nothing waits";
    }
}

TEST_F(MixerSignalSelectorTest, AStoredBusWaitsUntilTheSelectorFollowsAPerformance)
{
    // Without a source list or a track, None is the only value.
    OutputBusSelector engineless("Engineless", nullptr, 1, nullptr);
    EXPECT_EQ(engineless.GetMaxInt(), 0) << "without an engine there are no outputs either";

    // Its own track (here a stand-in in the tree) leads to the engine's outputs.
    OutputBusSelector loose("Loose", nullptr, 1, &routing);
    EXPECT_EQ(loose.GetMaxInt(), 1);
    // A bus cannot be resolved without a source list, so the value stays 0 and the identifier is
    // kept pending.
    loose.SetFromIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 1));
    EXPECT_EQ(loose.GetValue().GetInt(), 0);
    EXPECT_TRUE(loose.HasPendingIdentifier());

    // Attaching a source list resolves the pending bus at once and attaches the selector to that
    // bus.
    loose.SetSourceList(&sources);
    EXPECT_EQ(loose.GetValue().GetInt(), 3) << "the second bus";
    EXPECT_FALSE(loose.HasPendingIdentifier());
    EXPECT_EQ(loose.GetAttachedTo(), &BusAt(1).GetAttachedSelectors());

    // Detaching leaves only None and removes the selector from the bus's attached selectors.
    loose.SetSourceList(nullptr);
    EXPECT_EQ(loose.GetValue().GetInt(), 0) << "no buses without a performance";
    EXPECT_EQ(loose.GetAttachedTo(), nullptr);
    EXPECT_TRUE(BusAt(1).GetAttachedSelectors().IsEmpty());
}

TEST_F(MixerSignalSelectorTest, AnExplicitChangeWinsOverAPendingIdentifier)
{
    OutputBusSelector loose("Loose", nullptr, 1, nullptr);
    loose.SetFromIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 1));
    ASSERT_TRUE(loose.HasPendingIdentifier());
    // Setting the value it already has does not count as a change, so the pending identifier
    // survives.
    loose.SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_TRUE(loose.HasPendingIdentifier()) << "an unchanged value is no change";

    OutputBusSelector withEngine("With Engine", nullptr, 1, &TrackAt(0));
    withEngine.SetFromIdentifier(MakeIdentifier(Identifier::SIGNAL_TYPE_BUS, 1));
    // A real change discards the pending identifier, so attaching the source list later keeps
    // value 1.
    withEngine.SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_FALSE(withEngine.HasPendingIdentifier());
    withEngine.SetSourceList(&sources);
    EXPECT_EQ(withEngine.GetValue().GetInt(), 1);
}

TEST_F(MixerSignalSelectorTest, RoutingSelectorsMarkTheRoutingDirty)
{
    // TakeDirty returns the flag and clears it; this first call drops whatever the fixture's setup
    // left.
    sources.TakeDirty();
    // The third argument 1 makes a routing selector. Attaching, changing value and detaching each
    // mark the routing dirty once, while a selector built with 0 never does.
    OutputBusSelector routingSelector("Routing Selector", &sources, 1, nullptr);
    EXPECT_TRUE(sources.TakeDirty()) << "attaching marks it";
    routingSelector.SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_TRUE(sources.TakeDirty());
    EXPECT_FALSE(sources.TakeDirty());

    OutputBusSelector other("Other Selector", &sources, 0, nullptr);
    EXPECT_FALSE(other.IsRoutingSelector());
    other.SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_FALSE(sources.TakeDirty());

    routingSelector.SetSourceList(nullptr);
    EXPECT_TRUE(sources.TakeDirty()) << "detaching marks it once more";
    routingSelector.SetValue(Value(1), ServerObject::directChangeMode);
    // Once detached, value changes no longer reach the source list.
    EXPECT_FALSE(sources.TakeDirty());
}

TEST_F(MixerSignalSelectorTest, ItsDescriptorListenersHearOfRenamesAndListChanges)
{
    DescriptorWatch watch;
    // The cast picks the ParameterDescriptor listener interface, matching the RemoveListener call
    // at the end.
    static_cast<ParameterDescriptor&>(Selector(0)).AddListener(&watch);

    // Renaming a listed bus or aux track notifies exactly once, and the new name shows in the
    // text.
    BusAt(1).GetNameParameter().SetValue(Value(std::string("Keys")), ServerObject::directChangeMode);
    EXPECT_EQ(watch.changes, 1);
    EXPECT_EQ(Selector(0).ConvertValueToText(Value(3)), "Keys");
    TrackAt(0).GetNameParameter().SetValue(Value(std::string("Reverb")), ServerObject::directChangeMode);
    EXPECT_EQ(watch.changes, 2);

    buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    // Adding a bus must notify at least once; the exact count is left open.
    EXPECT_GE(watch.changes, 3);
    const int32_t before = watch.changes;
    BusAt(2).GetNameParameter().SetValue(Value(std::string("New")), ServerObject::directChangeMode);
    EXPECT_EQ(watch.changes, before + 1) << "a new bus's name is followed";

    const int32_t afterRename = watch.changes;
    // Deleting a bus must notify again.
    buses.DeleteChild(2, 1, ServerObject::directChangeMode);
    EXPECT_GT(watch.changes, afterRename);
    static_cast<ParameterDescriptor&>(Selector(0)).RemoveListener(&watch);
}

} // namespace
