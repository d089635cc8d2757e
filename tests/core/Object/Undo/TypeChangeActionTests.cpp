/*
 * Checks that a slot's type change, when it goes through the undo manager, records a
 * TypeChangeAction. On undo that action brings back the old typed object with its content from a
 * stored snapshot, and on redo it builds the new type afresh with its defaults recalled. A
 * test-only kind carries one level parameter, so each test can tell built content (10), recalled
 * defaults (33) and levels set by hand apart. Slots come in a storable form and a plain form: the
 * plain one is kept through a storable Holder parent, while a plain slot with no storable ancestor
 * cannot be changed at all. The fixture hangs two storable slots and the holder under one
 * performance, and every change goes through that performance's undo manager.
 */
#include "ModelTesting.h"

#include "Object/DynamicTypedObject.h"
#include "Object/Undo/TypeChangeAction.h"

#include <gtest/gtest.h>

using namespace ModelTesting;

namespace
{

// Function-local static, so every slot shares one descriptor, built on first use; the tests switch
// slots among the types 0, 1 and 2.
IntegerParameterDescriptor& ActionKindDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Slot Kind", 0, 2, false, true);
    return descriptor;
}

// Two distinct levels let the tests tell a kind just built (10) from one that has recalled its
// defaults (33).
constexpr int32_t builtLevel = 10;
constexpr int32_t defaultLevel = 33;

/** One kind of a slot's content: a level, built at 10, whose stored defaults are 33. */
class ActionTestKind : public ServerObject
{
public:
    explicit ActionTestKind(int32_t kindNumber)
        : ServerObject("")
        , kind(kindNumber)
    {
        // A new kind starts at builtLevel until RecallDefaultSettings or SetLevel changes it.
        AddParameter(level, "Level", &NoteDescriptor(), Value(builtLevel));
    }

    // Sets the level straight to defaultLevel; the first test sees a new kind at 33 rather than 10
    // after a type change, so the change path calls this on the object it creates.
    bool RecallDefaultSettings() override
    {
        level.SetValue(Value(defaultLevel), directChangeMode);
        return true;
    }

    // The type number this kind was created for; Kind() reads it back to show which object the
    // slot holds now.
    int32_t kind;
    IntParameter level;
};

// Adds the test kind, level access and a message form on top of either slot base, so the storable
// and plain slots behave alike apart from storage.
template <typename Base> class ActionKindSlot : public Base
{
public:
    explicit ActionKindSlot(const char* name)
        : Base(name)
    {
        // Starts every slot at type 0, the old kind the undo tests expect to return to.
        this->Initialise(&ActionKindDescriptor(), 0);
    }

    // Called with the type number so that each created kind records it; a fresh kind has level 10.
    ActionTestKind* CreateObjectForType(int type) override { return new ActionTestKind(type); }

    // Both read the slot's current typed object, so after a type change or its undo they report
    // whichever kind is in place.
    int32_t Kind() { return this->GetTypedObject()->kind; }
    int32_t Level() { return this->GetTypedObject()->level.GetValue().ToInt(); }
    void SetLevel(int32_t level)
    {
        // Direct mode changes the value without recording an undo action; the tests use it for
        // edits the history must not see.
        this->GetTypedObject()->level.SetValue(Value(level), ServerObject::directChangeMode);
    }

    /** The slot's type and level as a message: the note is the type, the velocity the level. */
    void WriteKind(ZelmProtocolMessage::NoteAndVelocity& message)
    {
        message.mutable_note()->set_value(this->typeParameter.GetValue().ToInt());
        message.mutable_velocity()->set_value(Level());
    }

    void ReadKind(const ZelmProtocolMessage::NoteAndVelocity& message)
    {
        // The type is set before the level: setting the type replaces the typed object, so a level
        // set first would land on the object being discarded.
        this->typeParameter.SetValue(Value(message.note().value()), ServerObject::directChangeMode);
        SetLevel(message.velocity().value());
    }
};

/** A slot that stores itself. */
class StoredActionSlot
    : public ActionKindSlot<
          StorableServerObject<ZelmProtocolMessage::NoteAndVelocity,
                               DynamicTypedObject<ActionTestKind, int, TypeChangeAction>, false>>
{
public:
    using ActionKindSlot::ActionKindSlot;
    // Storing goes through the shared message form, so the slot's own snapshot holds its type and
    // level.
    void WriteToMessage(ZelmProtocolMessage::NoteAndVelocity& message) override { WriteKind(message); }
    void ReadFromMessage(const ZelmProtocolMessage::NoteAndVelocity& message) override { ReadKind(message); }
};

/** A slot that does not store itself. */
using PlainActionSlot = ActionKindSlot<DynamicTypedObject<ActionTestKind, int, TypeChangeAction>>;

/** Stores the plain slot it holds, as a voice stores a modulation slot. */
class Holder : public StorableServerObject<ZelmProtocolMessage::NoteAndVelocity, ServerObject, false>
{
public:
    Holder()
        : StorableServerObject("Holder")
    {
        // Adding the slot as a child makes the holder its storable ancestor, whose snapshot a type
        // change of the slot takes instead.
        AddChild(&slot);
    }

    // The holder's message is its slot's type and level, so restoring the holder's snapshot
    // restores the slot.
    void WriteToMessage(ZelmProtocolMessage::NoteAndVelocity& message) override { slot.WriteKind(message); }
    void ReadFromMessage(const ZelmProtocolMessage::NoteAndVelocity& message) override
    {
        slot.ReadKind(message);
    }

    PlainActionSlot slot{"Slot"};
};

class TypeChangeActionTest : public ::testing::Test
{
protected:
    TypeChangeActionTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&first);
        performance.AddChild(&second);
        performance.AddChild(&holder);
    }

    /** The change as a client makes it: the slot's own action, performed by the undo manager. */
    template <typename Slot> bool ChangeType(Slot& slot, int32_t type)
    {
        // Passes an empty transaction name; the result is false when the action cannot be
        // performed, as for a slot with no storable ancestor.
        return manager.Perform(slot.GetTypeParameter().CreateValueChangeAction(Value(type)), {});
    }

    // Lists the current transaction's actions so tests can count them and inspect a merged one.
    std::vector<UndoableAction*> Actions()
    {
        std::vector<UndoableAction*> actions;
        manager.GetActionsInCurrentTransaction(actions);
        return actions;
    }

    // Declared before root and performance, which are built with its pointer; members are
    // initialised in declaration order.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    StoredActionSlot first{"First"};
    StoredActionSlot second{"Second"};
    Holder holder;
    // The performance's own manager, so every change below is recorded and undone through it.
    UndoManager& manager = performance.undoManager;
};

} // namespace

TEST_F(TypeChangeActionTest, UndoBringsBackTheOldKindWithItsContentAndRedoStartsFromDefaults)
{
    // Trace: level 77 on kind 0, change to kind 2 (level 33), undo back to kind 0 at 77, a direct
    // edit to 78, redo to kind 2 at 33, and undo now gives 78, not 77.
    first.SetLevel(77);
    manager.BeginNewTransaction("Kind");
    ASSERT_TRUE(ChangeType(first, 2));
    EXPECT_EQ(first.Kind(), 2);
    EXPECT_EQ(first.Level(), defaultLevel) << "the new kind recalls its defaults";

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(first.Kind(), 0);
    EXPECT_EQ(first.Level(), 77) << "the old content, not a fresh kind";

    first.SetLevel(78); // not recorded: the redo keeps the form as it is now
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(first.Kind(), 2);
    EXPECT_EQ(first.Level(), defaultLevel);
    ASSERT_TRUE(manager.Undo());
    // The redo took a fresh snapshot of the kind it replaced, so this undo restores the 78 set
    // after the first undo.
    EXPECT_EQ(first.Level(), 78);
}

TEST_F(TypeChangeActionTest, ChangesOfOneSlotMergeAndChangesOfTwoSlotsDoNot)
{
    // A distinct level per slot shows whose content each undo restores.
    first.SetLevel(71);
    second.SetLevel(72);

    manager.BeginNewTransaction("One slot twice");
    ASSERT_TRUE(ChangeType(first, 1));
    // The intermediate kind 1 gets level 5 directly; the merged action ignores it, and the final
    // undo restores 71.
    first.SetLevel(5);
    ASSERT_TRUE(ChangeType(first, 2));
    auto actions = Actions();
    ASSERT_EQ(actions.size(), 1u);
    // Two changes of one slot coalesce into a single action from old type 0 to new type 2,
    // carrying that slot's path.
    auto* merged = dynamic_cast<TypeChangeAction*>(actions.front());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetOldValue().ToInt(), 0);
    EXPECT_EQ(merged->GetNewValue().ToInt(), 2);
    EXPECT_EQ(merged->GetTypedObjectPath(), "|Performance|First");

    manager.BeginNewTransaction("Two slots");
    ASSERT_TRUE(ChangeType(first, 1));
    // Changes of two different slots stay separate, giving two actions.
    ASSERT_TRUE(ChangeType(second, 1));
    EXPECT_EQ(Actions().size(), 2u);

    // Undoing the second transaction returns second to type 0 with its 72 and leaves first at type
    // 2 from the earlier transaction.
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(first.Kind(), 2);
    EXPECT_EQ(second.Kind(), 0);
    EXPECT_EQ(second.Level(), 72);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(first.Kind(), 0) << "one step back to before the first change";
    EXPECT_EQ(first.Level(), 71);
}

TEST_F(TypeChangeActionTest, ASlotThatDoesNotStoreItselfIsKeptWithItsStorableAncestor)
{
    holder.slot.SetLevel(64);
    manager.BeginNewTransaction("Kind");
    ASSERT_TRUE(ChangeType(holder.slot, 1));
    auto* action = dynamic_cast<TypeChangeAction*>(Actions().front());
    ASSERT_NE(action, nullptr);
    // The plain slot cannot store itself, so the snapshot is taken of Holder, its nearest storable
    // ancestor.
    EXPECT_EQ(action->GetSnapshotPath(), "|Performance|Holder");

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(holder.slot.Kind(), 0);
    // Restoring the holder's snapshot rebuilds the slot's old kind with level 64.
    EXPECT_EQ(holder.slot.Level(), 64);
}

TEST_F(TypeChangeActionTest, AChangeThatCannotBeUndoneDoesNotHappen)
{
    // Neither the slot nor any of its ancestors stores itself.
    PlainActionSlot loose("Loose");
    performance.AddChild(&loose);
    loose.SetLevel(50);

    // Perform refuses the change outright: type, level and history all stay as they were.
    EXPECT_FALSE(ChangeType(loose, 2));
    EXPECT_EQ(loose.Kind(), 0);
    EXPECT_EQ(loose.Level(), 50);
    EXPECT_FALSE(manager.CanUndo());
    // Detached before leaving, so the performance no longer lists the local slot when it is
    // destroyed.
    performance.DetachChildren(performance.IndexOfChild(&loose), 1, false);
}

TEST_F(TypeChangeActionTest, UndoAfterTheSlotWasDeletedFailsAndChangesNothing)
{
    manager.BeginNewTransaction("Kind");
    ASSERT_TRUE(ChangeType(second, 2));
    // A direct edit after the change, to check that the failed undo leaves it in place.
    second.SetLevel(12);
    // Detaching takes the slot out of the tree below the performance, so the undo finds nothing to
    // restore.
    performance.DetachChildren(performance.IndexOfChild(&second), 1, false);

    // Undo reports failure, and the detached slot keeps kind 2 and level 12.
    EXPECT_FALSE(manager.Undo());
    EXPECT_EQ(second.Kind(), 2);
    EXPECT_EQ(second.Level(), 12);
}

TEST_F(TypeChangeActionTest, UndoableTypeChangesOfASoundingModelRunAroundTheEngine)
{
    // A running driver and a raised engine counter keep the model sounding while its type changes.
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);
    first.SetLevel(40);

    manager.BeginNewTransaction("Kind");
    // Setting the type parameter in undoable mode records the action itself, and the two settings
    // merge into one.
    first.GetTypeParameter().SetValue(Value(1), ServerObject::undoableChangeMode);
    first.GetTypeParameter().SetValue(Value(2), ServerObject::undoableChangeMode);
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ(first.Kind(), 2);
    // The pause count is back at zero once both changes are done.
    EXPECT_EQ(first.GetPauseCount(), 0);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(first.Kind(), 0);
    EXPECT_EQ(first.Level(), 40);
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(first.Kind(), 2);

    // Stops the driver and lowers the counter, reversing the setup.
    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}
