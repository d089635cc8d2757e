/*
 * Exercises DynamicModulatorList through a TestOwner whose selectors refer to slots by source id,
 * each slot spanning four consecutive ids from firstPerformanceId. Inserting, removing and
 * rearranging slots must move or switch off those selectors and keep each slot's selector list in
 * step, including across undo and redo. Reading and writing stored lists covers unknown kinds,
 * names and the 32-slot limit. It also covers stored ids, which, for a product that honours them,
 * first place modulators through a map and then, via ApplyStoredIdOrder, drop the unfilled slots.
 */
#include "SubRate/Modulation/Modulators/DynamicModulatorList.h"

#include "ModulatorSlotTesting.h"
#include "SubRate/Modulation/Modulators/ChildModulatorDeleteAction.h"
#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace ModulatorSlotTesting;
using EngineTesting::TestEngine;

namespace
{

/** A product whose older data places modulators by their stored ids. */
class StoredIdProduct : public ModelTesting::TestProduct
{
public:
    // The tests that declare one as a local see stored ids honoured, and the test without one sees
    // them ignored.
    bool UsesStoredModulatorIds() const override { return true; }
};

class ModulatorListTest : public ::testing::Test
{
protected:
    // The owner goes under the root before any slot is created.
    ModulatorListTest() { root.AddChild(&owner); }

    void AddSlots(int32_t count)
    {
        ASSERT_EQ(owner.List().CreateChild(-1, count, ServerObject::directChangeMode), count);
    }

    /** Slots of the kinds given, in order. */
    void MakeSlots(const std::vector<ModulatorType>& types)
    {
        AddSlots(static_cast<int32_t>(types.size()));
        for (size_t i = 0; i < types.size(); ++i)
            owner.SetType(static_cast<int32_t>(i), types[i]);
    }

    // Builds a stored modulator with a name and an id, setting the message's kind only for LFO, EG
    // and KeyTrack; any other kind goes out with no kind set.
    static ZelmProtocolMessage::Modulator StoredModulator(ModulatorType type, uint32_t id,
                                                          const std::string& name)
    {
        ZelmProtocolMessage::Modulator modulator;
        modulator.set_name(name);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // set_id is deprecated in the message, so the warning is silenced around this call only.
        modulator.set_id(id);
#pragma GCC diagnostic pop
        switch (type)
        {
        case ModulatorType::LFO:
            modulator.mutable_lfo();
            break;
        case ModulatorType::EG:
            modulator.mutable_eg();
            break;
        case ModulatorType::KeyTrack:
            modulator.mutable_key_track();
            break;
        default:
            break;
        }
        return modulator;
    }

    std::vector<std::string> SlotNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < owner.List().GetNumChildren(); ++i)
            names.push_back(owner.Slot(i).GetNameParameter().GetValue().ToText());
        return names;
    }

    // The engine is declared first because root and owner are built from its context pointer.
    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    TestOwner owner{engine.GetContextPointer()};
};

constexpr auto Off = ModulatorType::Off;

TEST_F(ModulatorListTest, InsertingASlotAtTheFrontMovesTheSelectorsOfTheSlotsBehindIt)
{
    MakeSlots({VectorEg, Lfo});
    // Inserting a slot at 0 moves each later slot's ids up by four, so 319 becomes 323 and
    // SourceId(1) becomes SourceId(2).
    owner.Route(0, 319); // slot 0, output 1
    owner.Route(1, SourceId(1));

    ASSERT_EQ(owner.List().CreateChild(0, 1, ServerObject::directChangeMode), 1);

    EXPECT_EQ(owner.Selector(0).GetSourceId(), 323);
    EXPECT_EQ(owner.Selector(1).GetSourceId(), SourceId(2));
    EXPECT_EQ(owner.Selector(0).GetCachedSource(), &owner.Slot(1));
    // The moved slot's name follows its new index.
    EXPECT_EQ(std::string(owner.Slot(1).GetName()), "1");
}

TEST_F(ModulatorListTest, RemovingASlotSwitchesItsSelectorsOffAndMovesThoseBehindIt)
{
    MakeSlots({Lfo, Lfo, Lfo, VectorEg});
    owner.Route(0, SourceId(2));
    for (int32_t output = 0; output < 4; ++output)
        owner.Route(1 + output, SourceId(3, output));

    // Deleting slot 2 switches selector 0 off and moves the VectorEg's four selectors from slot 3
    // to slot 2, and its selector list keeps all four.
    ASSERT_TRUE(owner.List().DeleteChild(2, 1, ServerObject::directChangeMode));

    EXPECT_EQ(owner.SelectorIds(), (std::vector<int32_t>{0, SourceId(2, 0), SourceId(2, 1), SourceId(2, 2),
                                                         SourceId(2, 3), 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(owner.Slot(2).GetName()), "2");
    EXPECT_TRUE(owner.Slot(2).GetSelectorList().GetCount() == 4);
}

TEST_F(ModulatorListTest, RearrangingSlotsKeepsEachSelectorOnItsSlotAndOutput)
{
    MakeSlots({VectorEg, Lfo, Eg});
    owner.Route(0, SourceId(0, 3));
    owner.Route(1, SourceId(1));
    owner.Route(2, SourceId(2));

    // Each entry is the new index of the old slot at that position: old 0 goes to 2, old 1 to 0
    // and old 2 to 1, so the selector on slot 0 output 3 now reads SourceId(2, 3).
    owner.List().RearrangeChild({2, 0, 1}, ServerObject::directChangeMode);

    EXPECT_EQ(owner.Selector(0).GetSourceId(), SourceId(2, 3));
    EXPECT_EQ(owner.Selector(1).GetSourceId(), SourceId(0));
    EXPECT_EQ(owner.Selector(2).GetSourceId(), SourceId(1));
}

/** Deleting slots and undoing it gives every selector of the deleted slots its own id back. */
TEST_F(ModulatorListTest, UndoingADeletionRestoresEveryRoutingOfTheDeletedSlots)
{
    struct Case
    {
        const char* what;
        int32_t first;
        int32_t count;
    };
    const Case cases[] = {
        {"the last slot", 3, 1},        {"a slot routed to four outputs", 2, 1},
        {"a slot in the middle", 1, 1}, {"two slots up to the end", 2, 2},
        {"every slot", 0, 4},           {"a run reaching past the end", 2, 5},
    };
    // Eight selectors cover every slot: the VectorEg has four, one on each output, and the last
    // LFO has two.
    MakeSlots({Lfo, Eg, VectorEg, Lfo});
    owner.Route(0, SourceId(0));
    owner.Route(1, SourceId(1));
    for (int32_t output = 0; output < 4; ++output)
        owner.Route(2 + output, SourceId(2, output));
    owner.Route(6, SourceId(3));
    owner.Route(7, SourceId(3));
    const std::vector<int32_t> routed = owner.SelectorIds();
    const std::vector<int32_t> types = owner.SlotTypes();

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        owner.undoManager.BeginNewTransaction("Delete");
        ASSERT_TRUE(owner.List().DeleteChild(c.first, c.count, ServerObject::undoableChangeMode));
        // Deletion is clipped at the list's end, so first 2 with count 5 removes two slots and
        // leaves two.
        ASSERT_EQ(owner.List().GetNumChildren(), 4 - std::min(c.count, 4 - c.first));
        for (size_t i = 0; i < routed.size(); ++i)
        {
            // Each slot spans four ids from firstPerformanceId, so dividing a selector's offset by
            // 4 gives its slot.
            const int32_t slot = (routed[i] - firstPerformanceId) / 4;
            if (slot >= c.first && slot < c.first + c.count)
            {
                EXPECT_EQ(owner.SelectorIds()[i], 0) << "selector " << i;
            }
        }

        ASSERT_TRUE(owner.undoManager.Undo());
        EXPECT_EQ(owner.SelectorIds(), routed);
        EXPECT_EQ(owner.SlotTypes(), types);

        // Redo and undo again: the routings come back a second time.
        ASSERT_TRUE(owner.undoManager.Redo());
        ASSERT_TRUE(owner.undoManager.Undo());
        EXPECT_EQ(owner.SelectorIds(), routed);
        // Each slot's selector list must again hold exactly the selectors routed to it, counted
        // the same way.
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(owner.Slot(i).GetSelectorList().GetCount(),
                      static_cast<int32_t>(std::count_if(
                          routed.begin(), routed.end(),
                          [i](int32_t id) { return id != 0 && (id - firstPerformanceId) / 4 == i; })));
    }
}

TEST_F(ModulatorListTest, ASnapshotRestoresTheSelectorsThatStillExistAndReportsTheMissingOnes)
{
    MakeSlots({VectorEg});
    // The middle path names no existing selector.
    SelectorSnapshot snapshot(engine.GetContextPointer(),
                              {{owner.Selector(0).GetFullPath(), SourceId(0, 2)},
                               {owner.targets.GetFullPath() + "|gone", SourceId(0, 1)},
                               {owner.Selector(1).GetFullPath(), SourceId(0, 3)}});

    // Restore returns false when any path is missing but still sets the selectors it finds.
    // GetSourceId gives the first entry's id.
    EXPECT_FALSE(snapshot.Restore());
    EXPECT_EQ(owner.Selector(0).GetSourceId(), SourceId(0, 2));
    EXPECT_EQ(owner.Selector(1).GetSourceId(), SourceId(0, 3));
    EXPECT_EQ(snapshot.GetSourceId(), SourceId(0, 2));
}

TEST_F(ModulatorListTest, UndoingATypeChangeGivesTheSwitchedOffSelectorsTheirOutputsBack)
{
    MakeSlots({VectorEg});
    for (int32_t output = 0; output < 4; ++output)
        owner.Route(output, SourceId(0, output));

    owner.undoManager.BeginNewTransaction("Type");
    // An LFO offers only output 0, so the change keeps the selector on output 0 and switches those
    // on outputs 1 to 3 off.
    owner.Slot(0).GetTypeParameter().SetValue(Value(static_cast<int32_t>(Lfo)),
                                              ServerObject::undoableChangeMode);
    ASSERT_EQ(owner.Slot(0).GetType(), Lfo);
    EXPECT_EQ(owner.SelectorIds(), (std::vector<int32_t>{SourceId(0), 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(owner.undoManager.Undo());
    EXPECT_EQ(owner.Slot(0).GetType(), VectorEg);
    EXPECT_EQ(owner.SelectorIds(), (std::vector<int32_t>{SourceId(0, 0), SourceId(0, 1), SourceId(0, 2),
                                                         SourceId(0, 3), 0, 0, 0, 0, 0, 0}));
}

TEST_F(ModulatorListTest, ACreateRequestBeyondThirtyTwoCreatesThirtyTwo)
{
    // A request for 40 is cut to 32, and once the list is full a further request creates none; the
    // last slot is named 31.
    EXPECT_EQ(owner.List().CreateChild(-1, 40, ServerObject::directChangeMode), 32);
    EXPECT_EQ(owner.List().GetNumChildren(), 32);
    EXPECT_EQ(owner.List().CreateChild(-1, 1, ServerObject::directChangeMode), 0);
    EXPECT_EQ(std::string(owner.Slot(31).GetName()), "31");
}

TEST_F(ModulatorListTest, OnlyTheOutputsASlotsKindOffersResolve)
{
    MakeSlots({Lfo, VectorEg});
    // An LFO resolves only output 0 and a VectorEg up to output 3. An id past the last slot
    // resolves to nothing, as does firstPerformanceId + 128, which lies beyond 32 slots of four
    // ids.
    EXPECT_EQ(owner.FindModulationSource(SourceId(0)), &owner.Slot(0));
    EXPECT_EQ(owner.FindModulationSource(SourceId(0, 1)), nullptr);
    EXPECT_EQ(owner.FindModulationSource(SourceId(1, 3)), &owner.Slot(1));
    EXPECT_EQ(owner.FindModulationSource(SourceId(2)), nullptr);
    EXPECT_EQ(owner.FindModulationSource(firstPerformanceId + 128), nullptr);
    EXPECT_EQ(owner.GetLastModulationSourceId(), 445);
}

TEST_F(ModulatorListTest, AListReadsBackWhatItWroteAndAnUnknownKindReadsAsOff)
{
    MakeSlots({Lfo, Eg, Off});
    owner.Slot(1).GetNameParameter().SetValue(Value(std::string("Swell")), ServerObject::directChangeMode);
    owner.Slot(0).GetEnableParameter().SetValue(Value(0), ServerObject::directChangeMode);
    DynamicModulatorListBase::StoredModulators stored;
    owner.List().WriteToMessage(stored);
    ZelmProtocolMessage::Modulator unknown;
    // The copy reads this vector_eg entry as Off.
    unknown.mutable_vector_eg();
    *stored.Add() = unknown;
    ZelmProtocolMessage::Modulator sequencer;
    sequencer.set_name("Steps");
    sequencer.mutable_step_sequencer()->mutable_rhythmic_step_generator()->add_value_lanes()->set_name(
        "Lane");
    *stored.Add() = sequencer;

    TestOwner copy(engine.GetContextPointer());
    copy.List().ReadFromMessage(stored);

    // Lfo, Eg and Off come back as 1, 2 and 0, the vector_eg entry as 0, and the step sequencer as
    // 7.
    EXPECT_EQ(copy.SlotTypes(), (std::vector<int32_t>{1, 2, 0, 0, 7}));
    EXPECT_EQ(copy.Slot(1).GetNameParameter().GetValue().ToText(), "Swell");
    EXPECT_FALSE(copy.Slot(0).IsEnabled());
    // The slot read from an unknown kind is still enabled.
    EXPECT_TRUE(copy.Slot(3).IsEnabled());

    DynamicModulatorListBase::StoredModulators written;
    copy.List().WriteToMessage(written);
    ASSERT_EQ(written.size(), 5);
    // The step sequencer's name and lane survive a second write.
    EXPECT_EQ(written.Get(4).name(), "Steps");
    ASSERT_TRUE(written.Get(4).has_step_sequencer());
    const auto& generator = written.Get(4).step_sequencer().rhythmic_step_generator();
    ASSERT_EQ(generator.value_lanes_size(), 1);
    EXPECT_EQ(generator.value_lanes(0).name(), "Lane");
    // Each slot writes only its own kind, so the LFO has no eg part and the EG has one.
    EXPECT_FALSE(written.Get(0).has_eg());
    EXPECT_TRUE(written.Get(1).has_eg());
}

TEST_F(ModulatorListTest, ASlotsNameStoresAndReadsBackAsItWasReadAndOnlyAnAbsentOneTakesTheDefault)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> stored;
        std::string read;
    };
    const Case cases[] = {
        {"a name", "Wobble", "Wobble"},
        {"an empty name", "", ""},
        // A name that ends at its first byte, as a peer's upload once held it.
        {"one NUL byte", std::string(1, '\0'), ""},
        {"no name", std::nullopt, "Performance LFO 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZelmProtocolMessage::Modulator message;
        message.mutable_lfo();
        if (c.stored)
            message.set_name(*c.stored);

        // Each read is into a fresh slot, as a load is.
        std::vector<std::string> saves;
        // Each load reads the previous save, so three equal saves show the name is stable across
        // repeated loading and saving.
        std::string input = message.SerializeAsString();
        for (int32_t load = 0; load < 3; ++load)
        {
            TestOwner loaded(engine.GetContextPointer());
            ASSERT_EQ(loaded.List().CreateChild(-1, 1, ServerObject::directChangeMode), 1);
            ASSERT_TRUE(loaded.Slot(0).ReadFromBuffer(input));
            // A single NUL byte reads as empty and an empty name stays empty. Only an absent name
            // takes the default "Performance LFO 1".
            EXPECT_EQ(loaded.Slot(0).GetNameParameter().GetValue().ToText(), c.read) << "load " << load;
            ASSERT_TRUE(loaded.Slot(0).WriteToBuffer(input));
            saves.push_back(input);
        }
        EXPECT_EQ(saves[1], saves[0]) << "a second save is the first";
        EXPECT_EQ(saves[2], saves[0]);
    }
}

TEST_F(ModulatorListTest, StoredIdsPlaceTheModulatorsThenTheUnfilledSlotsGo)
{
    StoredIdProduct product;
    DynamicModulatorListBase::StoredModulators stored;
    *stored.Add() = StoredModulator(Lfo, 1, "First");
    *stored.Add() = StoredModulator(Eg, 3, "Second");

    // Id 1 fills slot 0 and id 3 fills slot 2, leaving slot 1 as an Off filler. The map gives each
    // slot's stored message index, with -1 for the filler.
    owner.List().ReadFromMessage(stored);
    EXPECT_EQ(owner.SlotTypes(), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(owner.List().GetStoredIdMap(), (std::vector<int32_t>{0, -1, 1}));

    // Applying the order deletes the unfilled slots and empties the map.
    owner.List().ApplyStoredIdOrder();
    EXPECT_EQ(owner.SlotTypes(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(SlotNames(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_TRUE(owner.List().GetStoredIdMap().empty());
}

TEST_F(ModulatorListTest, StoredIdsOutsideTheListOrRepeatedLeaveTheStoredOrder)
{
    constexpr uint32_t maxId = std::numeric_limits<uint32_t>::max();
    struct Case
    {
        const char* what;
        std::vector<uint32_t> ids;
    };
    // An id of 0, one above 32, or a repeated id makes the list ignore all stored ids, so the map
    // stays empty and the modulators keep their message order.
    const Case cases[] = {
        {"a later id 0", {2, 0, 1}},
        {"33", {1, 33}},
        {"a negative id", {1, static_cast<uint32_t>(-5)}},
        {"the largest id", {maxId, 1}},
        {"a huge id", {1, 1000000}},
        {"a repeated id", {2, 2, 1}},
    };
    StoredIdProduct product;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DynamicModulatorListBase::StoredModulators stored;
        std::vector<std::string> names;
        std::vector<int32_t> types;
        for (size_t i = 0; i < c.ids.size(); ++i)
        {
            const ModulatorType type = i % 2 == 0 ? Lfo : Eg;
            names.push_back("Stored " + std::to_string(i));
            types.push_back(static_cast<int32_t>(type));
            *stored.Add() = StoredModulator(type, c.ids[i], names.back());
        }

        owner.List().ReadFromMessage(stored);
        EXPECT_TRUE(owner.List().GetStoredIdMap().empty());
        owner.List().ApplyStoredIdOrder();
        EXPECT_EQ(owner.SlotTypes(), types);
        EXPECT_EQ(SlotNames(), names);
    }
}

TEST_F(ModulatorListTest, WithoutStoredIdsTheStoredOrderHoldsAndSurplusModulatorsAreIgnored)
{
    DynamicModulatorListBase::StoredModulators stored;
    // With no product honouring ids, the descending ids 34 to 3 are ignored. Only the first 32 of
    // the 34 modulators are read, so slot 31, an odd index, is a KeyTrack.
    for (int32_t i = 0; i < 34; ++i)
        *stored.Add() =
            StoredModulator(i % 2 == 0 ? Lfo : ModulatorType::KeyTrack, static_cast<uint32_t>(34 - i), "");

    owner.List().ReadFromMessage(stored);
    EXPECT_EQ(owner.List().GetNumChildren(), 32);
    EXPECT_EQ(owner.Slot(0).GetType(), Lfo);
    EXPECT_EQ(owner.Slot(31).GetType(), ModulatorType::KeyTrack);
    EXPECT_TRUE(owner.List().GetStoredIdMap().empty());
}

TEST_F(ModulatorListTest, TheSourceDescriptorsHearOfNewSlotsRenamesAndRemovals)
{
    struct Counter : ParameterDescriptor::Listener
    {
        // Counts every change notice from the owner's source descriptor.
        void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
        int changes = 0;
    } counter;
    owner.GetSourceDescriptor().AddListener(&counter);

    AddSlots(2);
    const int afterAdding = counter.changes;
    EXPECT_GT(afterAdding, 0);
    owner.Slot(1).GetNameParameter().SetValue(Value(std::string("Renamed")), ServerObject::directChangeMode);
    EXPECT_GT(counter.changes, afterAdding);
    const int afterRenaming = counter.changes;
    owner.List().DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_GT(counter.changes, afterRenaming);

    // The listener is removed before counter leaves scope.
    owner.GetSourceDescriptor().RemoveListener(&counter);
}

} // namespace
