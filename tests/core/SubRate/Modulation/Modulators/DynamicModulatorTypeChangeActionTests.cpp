/*
 * Tests an undoable action that changes a modulator slot's type and keeps the routings that
 * pointed at the slot's outputs, so that an undo can restore them. The fixture builds two slots,
 * routes four selectors to slot 0 and one to slot 1, and saves the resulting selector ids as the
 * baseline. Some tests change the type parameter in undoable mode and read the undo manager's
 * current transaction. Others build an action directly and call Perform and Undo themselves.
 * Together they cover merging within one slot, separation across slots, failure when the slot or a
 * routing is gone, and a slot with no routings.
 */
#include "SubRate/Modulation/Modulators/DynamicModulatorTypeChangeAction.h"

#include "ModulatorSlotTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ModulatorSlotTesting;
using EngineTesting::TestEngine;

namespace
{

/** A vector envelope slot with all four outputs routed, and a second slot routed once. */
class ModulatorTypeChangeTest : public ::testing::Test
{
protected:
    ModulatorTypeChangeTest()
    {
        root.AddChild(&owner);
        // The list must report two new slots, because every later index assumes that slots 0 and 1
        // exist.
        EXPECT_EQ(owner.List().CreateChild(-1, 2, ServerObject::directChangeMode), 2);
        owner.SetType(0, VectorEg);
        owner.SetType(1, Lfo);
        // Selectors 0 to 3 read outputs 0 to 3 of slot 0, so a type with fewer outputs leaves
        // routings to drop.
        for (int32_t output = 0; output < 4; ++output)
            owner.Route(output, SourceId(0, output));
        owner.Route(4, SourceId(1));
        // Every undo below is compared against this list of selector ids.
        routed = owner.SelectorIds();
    }

    void ChangeType(int32_t slot, ModulatorType type)
    {
        // Undoable mode sends the change through the undo manager, which is where Actions later
        // finds the recorded actions.
        owner.Slot(slot).GetTypeParameter().SetValue(Value(static_cast<int32_t>(type)),
                                                     ServerObject::undoableChangeMode);
    }

    std::unique_ptr<DynamicModulatorTypeChangeAction> MakeAction(int32_t slot, ModulatorType type)
    {
        // The action is built outside the undo manager, so the test owns it and calls Perform and
        // Undo itself.
        return std::make_unique<DynamicModulatorTypeChangeAction>(
            &owner.Slot(slot).GetTypeParameter(), &owner.Slot(slot), Value(static_cast<int32_t>(type)));
    }

    std::vector<UndoableAction*> Actions()
    {
        std::vector<UndoableAction*> actions;
        // This returns only the actions of the transaction begun last, so each test begins a
        // transaction before making changes.
        owner.undoManager.GetActionsInCurrentTransaction(actions);
        return actions;
    }

    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    TestOwner owner{engine.GetContextPointer()};
    std::vector<int32_t> routed;
};

} // namespace

TEST_F(ModulatorTypeChangeTest, ChangesOfOneSlotMergeAndUndoBringsBackTheKindAndEveryRouting)
{
    owner.undoManager.BeginNewTransaction("Type");
    ChangeType(0, Lfo);
    ChangeType(0, Eg);
    ASSERT_EQ(owner.Slot(0).GetType(), Eg);
    // The change to Eg drops the routing to output 1, and that selector now reads 0.
    EXPECT_EQ(owner.Selector(1).GetSourceId(), 0) << "an EG has no second output";

    const std::vector<UndoableAction*> actions = Actions();
    ASSERT_EQ(actions.size(), 1u);
    auto* merged = dynamic_cast<DynamicModulatorTypeChangeAction*>(actions.front());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetSizeInUnits(), 10);
    ASSERT_NE(merged->GetCapturedRoutings(), nullptr);
    // The four captured routings come from the VectorEg state before the Lfo change, not from the
    // state between the two changes.
    EXPECT_EQ(merged->GetCapturedRoutings()->GetEntries().size(), 4u) << "kept before the first change";

    // One undo reverts the merged action and brings back both slot types and every selector id.
    ASSERT_TRUE(owner.undoManager.Undo());
    EXPECT_EQ(owner.SlotTypes(),
              (std::vector<int32_t>{static_cast<int32_t>(VectorEg), static_cast<int32_t>(Lfo)}));
    EXPECT_EQ(owner.SelectorIds(), routed);

    // The redo keeps the routings anew, so a second undo brings them back again.
    ASSERT_TRUE(owner.undoManager.Redo());
    EXPECT_EQ(owner.Slot(0).GetType(), Eg);
    ASSERT_TRUE(owner.undoManager.Undo());
    EXPECT_EQ(owner.SelectorIds(), routed);
}

TEST_F(ModulatorTypeChangeTest, ChangesOfTwoSlotsStayApartAndEachKeepsItsOwnRoutings)
{
    owner.undoManager.BeginNewTransaction("Types");
    ChangeType(0, Lfo);
    ChangeType(1, Eg);
    // A change to another slot does not merge, so each action captures the routings of its own
    // slot.
    EXPECT_EQ(Actions().size(), 2u);

    ASSERT_TRUE(owner.undoManager.Undo());
    EXPECT_EQ(owner.SelectorIds(), routed);
}

TEST_F(ModulatorTypeChangeTest, AChangeOfASlotThatIsGoneFailsAndChangesNothing)
{
    std::unique_ptr<DynamicModulatorTypeChangeAction> action = MakeAction(1, Eg);
    // The action was built while slot 1 existed, and the slot is deleted before Perform runs.
    ASSERT_TRUE(owner.List().DeleteChild(1, 1, ServerObject::directChangeMode));

    EXPECT_FALSE(action->Perform());
    EXPECT_EQ(action->GetCapturedRoutings(), nullptr);
    EXPECT_EQ(owner.Slot(0).GetType(), VectorEg);
}

TEST_F(ModulatorTypeChangeTest, AnUndoWhoseRoutingIsGoneRestoresTheRestAndReportsIt)
{
    std::unique_ptr<DynamicModulatorTypeChangeAction> action = MakeAction(0, Lfo);
    ASSERT_TRUE(action->Perform());
    ASSERT_EQ(owner.Slot(0).GetType(), Lfo);

    // A routing that pointed at the slot before is removed from the tree meanwhile.
    const int32_t index = owner.targets.IndexOfChild(owner.targets.selectors[1].get());
    owner.targets.RemoveChildren(index, 1, false);

    // Undo reports false but still restores the type and the selectors that remain, and it
    // releases the captured routings.
    EXPECT_FALSE(action->Undo());
    EXPECT_EQ(owner.Slot(0).GetType(), VectorEg);
    EXPECT_EQ(owner.Selector(0).GetSourceId(), SourceId(0, 0));
    EXPECT_EQ(owner.Selector(3).GetSourceId(), SourceId(0, 3));
    EXPECT_EQ(action->GetCapturedRoutings(), nullptr);
}

TEST_F(ModulatorTypeChangeTest, AnUnroutedSlotKeepsNoRoutingsAndUndoesAll)
{
    // A third slot is appended, and no selector routes to it.
    ASSERT_EQ(owner.List().CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    std::unique_ptr<DynamicModulatorTypeChangeAction> action = MakeAction(2, Lfo);
    ASSERT_TRUE(action->Perform());
    EXPECT_EQ(action->GetCapturedRoutings(), nullptr);
    EXPECT_TRUE(action->Undo());
    // This shows that a new slot starts as Off, since undo returns it there.
    EXPECT_EQ(owner.Slot(2).GetType(), ModulatorType::Off);
}
