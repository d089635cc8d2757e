/*
 * Tests DynamicTypedObject, which holds a Type parameter and one child built for the chosen type,
 * and NamedDynamicTypedObject, which adds a Name that follows the type. KindSlot provides the
 * factory and logs the order of the removing, changed and connect hooks. ChildLog and
 * TypedObjectReader record what listeners see while the child is swapped. Type changes go through
 * TestTypeChangeAction, so one test can count these actions and check what they act on. The last
 * test covers PerformEdit, which pauses the engine through the parent only when the slot cannot be
 * modified directly.
 */
#include "EngineStyleThread.h"
#include "ModelTesting.h"

#include "Object/DynamicTypedObject.h"
#include "Object/Undo/ValueChangeAction.h"
#include "Parameter/BasicParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModelTesting;

namespace
{

IntegerParameterDescriptor& KindDescriptor()
{
    // A function-local static, so every slot shares one descriptor built on first use.
    static IntegerParameterDescriptor descriptor("Test Kind", 0, 2, false, true);
    return descriptor;
}

IntegerParameterDescriptor& LevelDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Level", 0, 100, false, true);
    return descriptor;
}

/** The kinds a test slot holds: all have "Level", the kind 2 also "Depth". */
class TestKind : public ServerObject
{
public:
    // Every kind has Level with a default of 10, and only kind 2 also adds Depth as a child. depth
    // exists as a member in every kind but is a child only in kind 2.
    explicit TestKind(int32_t kindNumber)
        : ServerObject("")
        , kind(kindNumber)
    {
        AddParameter(level, "Level", &LevelDescriptor(), Value(10));
        if (kind == 2)
            AddParameter(depth, "Depth", &LevelDescriptor(), Value(5));
    }

    int32_t kind;
    IntParameter level;
    IntParameter depth;
};

// Counts TestTypeChangeAction constructions; the test that reads it resets it first.
int typeChangeActions = 0;

class TestTypeChangeAction : public ValueChangeAction
{
public:
    TestTypeChangeAction(ServerObject* parameter, ServerObject* slot, const Value& value)
        : ValueChangeAction(parameter, value)
    {
        // Checks that the action is built for a parameter whose parent is the slot, that is, the
        // slot's own Type parameter.
        EXPECT_EQ(parameter->GetParent(), slot);
        ++typeChangeActions;
    }
};

const char* kindNames[] = {"Sine", "Square", "Noise"};

// Base is either the plain or the named typed object, so both get the same factory and hook log.
template <typename Base> class KindSlot : public Base
{
public:
    explicit KindSlot(const char* name, bool copyValues = false)
        : Base(name)
        , copy(copyValues)
    {
        // Initialising with type 0 builds the first child, which is why hooks already hold
        // "changed 0" and "connect 0" when construction ends.
        this->Initialise(&KindDescriptor(), 0);
    }

    ~KindSlot() override = default;

    TestKind* CreateObjectForType(int type) override { return new TestKind(type); }
    // copy decides whether shared values such as Level carry over to the new kind.
    bool CopyValuesOnTypeChange() override { return copy; }

    void TypedObjectRemoving(TestKind* old) override
    {
        // Together these three hooks record the order seen on a change: removing the old kind,
        // then changed and connect for the new one.
        hooks.push_back("removing " + std::to_string(old->kind));
    }
    void TypedObjectChanged(TestKind* now) override
    {
        hooks.push_back("changed " + std::to_string(now->kind));
    }
    void ConnectTypedObject(TestKind* now) override
    {
        hooks.push_back("connect " + std::to_string(now->kind));
    }

    bool copy;
    std::vector<std::string> hooks;
};

using PlainSlot = KindSlot<DynamicTypedObject<TestKind, int, TestTypeChangeAction>>;

class NamedSlot : public KindSlot<NamedDynamicTypedObject<TestKind, int, TestTypeChangeAction>>
{
public:
    explicit NamedSlot(const char* name)
        : KindSlot(name)
    {
        UpdateDefaultName(); // the kind's names are known only now
    }

    std::string GetDefaultName() override
    {
        TestKind* kind = GetTypedObject();
        // Falls back to "Object" while no kind is held. Otherwise it indexes kindNames by kind
        // number, so the kind must stay within 0 to 2.
        return kind != nullptr ? kindNames[kind->kind] : "Object";
    }
};

/** Records child notifications with the name of the child concerned. */
class ChildLog : public NotificationLog
{
public:
    void ObjectChildAboutToChange(Object*, int32_t index, Object* current) override
    {
        // Casts the child to TestKind, so this log only suits slots whose children are kinds.
        Add("about to change " + std::to_string(index) + " " +
            std::to_string(static_cast<TestKind*>(current)->kind));
    }
    void ObjectChildChanged(Object*, int32_t index, Object* replaced) override
    {
        Add("changed " + std::to_string(index) + " " +
            std::to_string(static_cast<TestKind*>(replaced)->kind));
    }
};

/** Records which kind the slot holds, and whether it is the child in place, when the slot's
    listeners hear of the child change.
*/
class TypedObjectReader : public NotificationLog
{
public:
    explicit TypedObjectReader(PlainSlot& readSlot)
        : slot(readSlot)
    {
        Watch(slot);
    }

    void ObjectChildAboutToChange(Object*, int32_t index, Object*) override
    {
        Add("about to change: " + Holding(index));
    }
    void ObjectChildChanged(Object*, int32_t index, Object*) override { Add("changed: " + Holding(index)); }

private:
    std::string Holding(int32_t index)
    {
        // Asks the slot, during the notification, which kind it holds and whether that kind is the
        // child at index, showing what a listener can read in the middle of a swap.
        TestKind* held = slot.GetTypedObject();
        return "holds " + std::to_string(held->kind) +
               (slot.GetChild(index) == held ? " in place" : " elsewhere");
    }

    PlainSlot& slot;
};

std::vector<std::string> ChildNames(ServerObject& object)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < object.GetNumChildren(); ++i)
        names.push_back(object.GetChild(i)->GetName());
    return names;
}

} // namespace

// Type and Object exist from the start. Changing the type replaces the child at index 1 in place
// under the same name and deletes the old child. The hooks run in the order removing, changed,
// connect.
TEST(DynamicTypedObject, TheFirstChildIsAddedAndLaterOnesReplaceItInPlace)
{
    PlainSlot slot("Slot");
    EXPECT_EQ(ChildNames(slot), (std::vector<std::string>{"Type", "Object"}));
    EXPECT_EQ(slot.GetTypedObject()->kind, 0);
    EXPECT_EQ(slot.GetTypedObject()->GetParent(), &slot);
    EXPECT_EQ(slot.hooks, (std::vector<std::string>{"changed 0", "connect 0"}));

    ChildLog log;
    log.Watch(slot);
    NotificationLog oldChild;
    oldChild.Watch(*slot.GetTypedObject());
    slot.hooks.clear();

    slot.GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_EQ(slot.GetNumChildren(), 2) << "the list does not grow";
    EXPECT_EQ(slot.GetTypedObject()->kind, 2);
    EXPECT_EQ(slot.GetChild(1), slot.GetTypedObject());
    EXPECT_STREQ(slot.GetChild(1)->GetName(), "Object");
    const auto entries = log.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "about to change 1 0"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "changed 1 0"), entries.end());
    EXPECT_EQ(oldChild.Count("deleted: Object"), 1u) << "the old child is deleted";
    EXPECT_EQ(slot.hooks, (std::vector<std::string>{"removing 0", "changed 2", "connect 2"}));
}

// Before the swap listeners find the old kind at its index, and after it the new one. Neither
// notification sees the held kind anywhere but in place.
TEST(DynamicTypedObject, ListenersToldOfTheChangeFindTheNewChildInTheSlot)
{
    PlainSlot slot("Slot");
    TypedObjectReader reader(slot);
    slot.GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_EQ(reader.Entries(),
              (std::vector<std::string>{"about to change: holds 0 in place", "changed: holds 2 in place"}));
}

TEST(DynamicTypedObject, AnOutOfRangeTypeMakesNoUnknownKind)
{
    PlainSlot slot("Slot");
    // Setting 99 must still leave a kind no higher than 2, whose number matches the value the Type
    // parameter ends up holding.
    slot.GetTypeParameter().SetValue(Value(99), ServerObject::directChangeMode);
    ASSERT_NE(slot.GetTypedObject(), nullptr);
    EXPECT_LE(slot.GetTypedObject()->kind, 2);
    EXPECT_EQ(slot.GetTypedObject()->kind, slot.GetTypeParameter().GetValue().GetInt());
}

// Level 77 survives the change to kind 2 only when CopyValuesOnTypeChange returns true; otherwise
// the new kind has its default of 10. Depth exists only in kind 2 and starts at 5 in both cases.
TEST(DynamicTypedObject, SharedValuesCrossATypeChangeOnlyWhenTheSlotAsks)
{
    for (bool copy : {false, true})
    {
        PlainSlot slot("Slot", copy);
        slot.GetTypedObject()->level.SetValue(Value(77), ServerObject::directChangeMode);
        slot.GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
        EXPECT_EQ(slot.GetTypedObject()->level.GetValue().GetInt(), copy ? 77 : 10) << copy;
        EXPECT_EQ(slot.GetTypedObject()->depth.GetValue().GetInt(), 5) << "not shared: its default";
    }
}

// The name follows the type, Sine and then Square, until it is set by hand. After that a type
// change leaves "My Lead" in place.
TEST(DynamicTypedObject, ANamedSlotFollowsItsTypeUntilTheUserNamesIt)
{
    NamedSlot slot("Slot");
    EXPECT_EQ(ChildNames(slot), (std::vector<std::string>{"Name", "Type", "Object"}));
    EXPECT_STREQ(slot.GetNameParameter().GetValue().GetText(), "Sine");
    EXPECT_FALSE(slot.IsNameSetByUser());

    slot.GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_STREQ(slot.GetNameParameter().GetValue().GetText(), "Square");
    EXPECT_FALSE(slot.IsNameSetByUser());

    slot.GetNameParameter().SetValue(Value(std::string("My Lead")), ServerObject::directChangeMode);
    EXPECT_TRUE(slot.IsNameSetByUser());
    slot.GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_STREQ(slot.GetNameParameter().GetValue().GetText(), "My Lead");
}

// Creating the action builds exactly one TestTypeChangeAction. Performing it under the edit lock
// switches to kind 1, and undoing it switches back to kind 0.
TEST(DynamicTypedObject, AnUndoableTypeChangeIsTheSlotsOwnActionAndUndoes)
{
    auto context = MakeEngineContext();
    TestRoot root(context.get());
    TestPerformance performance(context.get());
    root.AddChild(&performance);
    PlainSlot slot("Slot");
    performance.AddChild(&slot);

    typeChangeActions = 0;
    {
        EngineContext::EditLock lock(*context);
        auto action = slot.GetTypeParameter().CreateValueChangeAction(Value(1));
        EXPECT_EQ(typeChangeActions, 1);
        ASSERT_TRUE(performance.undoManager.Perform(std::move(action), {}));
    }
    EXPECT_EQ(slot.GetTypedObject()->kind, 1);

    {
        EngineContext::EditLock lock(*context);
        ASSERT_TRUE(performance.undoManager.Undo());
    }
    EXPECT_EQ(slot.GetTypedObject()->kind, 0);
    performance.RemoveChildren(0, performance.GetNumChildren(), false);
    root.RemoveChildren(0, root.GetNumChildren(), false);
}

//==============================================================================
namespace
{

/** A parent that the engine is using: only the engine may change it directly. */
class EngineOwnedParent : public ServerObject
{
public:
    // Reports that it cannot be modified directly and logs each engine counter delta, so the test
    // can see the pause being taken and released.
    explicit EngineOwnedParent(EngineContext* engineContext)
        : ServerObject("Owner")
        , context(engineContext)
    {
    }

    ObjectTree* GetObjectTree() override { return context; }
    bool CanModifyDirectly() override { return false; }
    void AddToEngineCounter(int32_t delta) override { counterChanges.push_back(delta); }

    EngineContext* context;
    std::vector<int32_t> counterChanges;
};

} // namespace

// A slot without a parent runs the edit at once. Under the engine-owned parent the edit runs with
// a pause count of 1, and the paused slot's child can then be modified directly. A nested edit
// runs at once without a second pause, and the parent's counter goes +1 and then -1. An empty
// function throws std::bad_function_call, and the pause count is back at 0 afterwards.
TEST(DynamicTypedObject, EditsArePausedOnTheEngineOnlyWhereTheSlotCannotBeChangedDirectly)
{
    PlainSlot free("Free");
    int ran = 0;
    free.PerformEdit([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(free.CanModifyDirectly()) << "no parent";

    auto context = MakeEngineContext();
    ObjectTesting::EngineStyleThread engine(*context);
    engine.StartBlocks();
    EngineOwnedParent owner(context.get());
    PlainSlot slot("Slot");
    owner.AddChild(&slot);
    EXPECT_FALSE(slot.CanModifyDirectly());

    int32_t pausedDuringEdit = -1;
    bool directInside = false;
    bool nestedRan = false;
    slot.PerformEdit(
        [&]
        {
            pausedDuringEdit = slot.GetPauseCount();
            directInside = slot.GetTypedObject()->CanModifyDirectly();
            slot.PerformEdit([&] { nestedRan = slot.GetPauseCount() == 1; });
        });
    EXPECT_EQ(pausedDuringEdit, 1);
    EXPECT_TRUE(directInside) << "children follow the paused slot";
    EXPECT_TRUE(nestedRan) << "a nested edit runs at once";
    EXPECT_EQ(slot.GetPauseCount(), 0);
    EXPECT_EQ(owner.counterChanges, (std::vector<int32_t>{1, -1}));
    EXPECT_THROW(slot.PerformEdit(std::function<void()>()), std::bad_function_call);
    EXPECT_EQ(slot.GetPauseCount(), 0) << "resumed after the failed edit";
    owner.RemoveChildren(0, owner.GetNumChildren(), false);
}
