/*
 * Tests the Object base class through TestObject and TestTree. Most cases check that listener
 * lists stay consistent when listeners are added or removed during a broadcast, including nested
 * broadcasts that defer compaction to the outermost one. Others cover publishing, parent hooks on
 * value changes, child removal, full and display paths, path lookup, names, value text, ancestors
 * and database references. RecordingListener appends a line for each callback to a shared vector
 * and can run an action from ObjectRenamed, which is how tests change the list mid-broadcast.
 * Root's name is empty, so many logged lines end in a space.
 */
#include "TestObject.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace ObjectTesting;
using Corvane::ChangeMode;
using Corvane::Object;
using Corvane::Value;

namespace
{

/** Logs what it hears and can run an action from inside a callback. */
class RecordingListener : public Object::Listener
{
public:
    RecordingListener(std::string listenerName, std::vector<std::string>& sharedLog)
        : name(std::move(listenerName))
        , log(sharedLog)
    {
    }

    void ObjectRenamed(Object* object) override
    {
        log.push_back(name + " renamed " + object->GetName());
        if (onRenamed)
            onRenamed(object);
    }
    void ObjectValueAboutToChange(Object* object) override
    {
        log.push_back(name + " about to change " + object->GetName());
    }
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override
    {
        log.push_back(name + " changed " + object->GetName() + " mode " +
                      std::to_string(static_cast<int32_t>(changeMode)));
    }
    void ObjectDeleted(Object* object) override { log.push_back(name + " deleted " + object->GetName()); }
    void ObjectChildRemoved(Object* object, int32_t first, int32_t count) override
    {
        log.push_back(name + " child removed " + object->GetName() + " " + std::to_string(first) + "+" +
                      std::to_string(count));
    }
    void ObjectChildRearranged(Object*, const std::vector<int32_t>& positions) override
    {
        std::string text = name + " rearranged";
        for (int32_t position : positions)
            text.append(" ").append(std::to_string(position));
        log.push_back(text);
    }

    // Called after the line is logged, with the object being renamed.
    std::function<void(Object*)> onRenamed;

private:
    std::string name;
    std::vector<std::string>& log;
};

class ObjectTest : public ::testing::Test
{
protected:
    // Listeners outlive the objects, which tell them of their deletion.
    RecordingListener& MakeListener(const std::string& name) { return listeners.emplace_back(name, log); }

    // log is declared before listeners, which hold a reference to it, and tree is declared before
    // root, which is built on it; members are destroyed in reverse order.
    std::vector<std::string> log;
    // A deque keeps the references handed out by MakeListener valid as more listeners are added,
    // where a vector could move its elements.
    std::deque<RecordingListener> listeners;
    TestTree tree;
    TestObject root{tree, ""};
};

} // namespace

//==============================================================================
TEST_F(ObjectTest, ListenerThatRemovesItselfIsNotCalledAgainAndLeavesNoGap)
{
    auto& first = MakeListener("first");
    auto& second = MakeListener("second");
    auto& third = MakeListener("third");
    root.AddListener(&first);
    root.AddListener(&second);
    root.AddListener(&third);
    // second removes itself while it is being called. third still hears this broadcast, and the
    // list is compacted from three slots to two once the broadcast has ended.
    second.onRenamed = [&](Object* object) { object->RemoveListener(&second); };

    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"first renamed ", "second renamed ", "third renamed "}));
    EXPECT_EQ(root.GetListenerSlotCount(), 2u) << "the removed entry is compacted after the broadcast";

    log.clear();
    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"first renamed ", "third renamed "}));
}

TEST_F(ObjectTest, ListenerRemovingALaterOneDuringBroadcastSkipsIt)
{
    auto& first = MakeListener("first");
    auto& second = MakeListener("second");
    root.AddListener(&first);
    root.AddListener(&second);
    // first removes second before second's turn, so second is skipped in the same broadcast.
    first.onRenamed = [&](Object* object) { object->RemoveListener(&second); };

    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"first renamed "}));
    EXPECT_EQ(root.GetListenerSlotCount(), 1u);
}

TEST_F(ObjectTest, ListenerAddedDuringBroadcastHearsOnlyTheNextOne)
{
    auto& first = MakeListener("first");
    auto& late = MakeListener("late");
    root.AddListener(&first);
    // A listener added mid-broadcast is not called until the next broadcast.
    first.onRenamed = [&](Object* object) { object->AddListener(&late); };

    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"first renamed "}));
    log.clear();
    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"first renamed ", "late renamed "}));
}

TEST_F(ObjectTest, AddingTwiceKeepsOneEntryAndRemovingAStrangerDoesNothing)
{
    auto& listener = MakeListener("l");
    auto& stranger = MakeListener("s");
    // Removing a listener that was never added changes nothing, whether or not the object has a
    // listener list yet, and a second add of the same listener is ignored.
    root.RemoveListener(&stranger); // no list yet
    root.AddListener(&listener);
    root.AddListener(&listener);
    root.RemoveListener(&stranger);
    EXPECT_EQ(root.GetListenerSlotCount(), 1u);

    root.NotifyRenamed();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ObjectTest, NestedBroadcastDefersCompactionToTheOutermost)
{
    TestObject& child = root.AddChild("Child");
    auto& onRoot = MakeListener("root");
    auto& onChild = MakeListener("child");
    auto& extra = MakeListener("extra");
    root.AddListener(&onRoot);
    child.AddListener(&onChild);
    child.AddListener(&extra);

    size_t childSlotsInsideNested = 0;
    // child's broadcast runs inside root's. The removal made there leaves child at two slots until
    // root's broadcast ends, and compaction then leaves one; extra is not called because it was
    // removed before its turn.
    onRoot.onRenamed = [&](Object*)
    {
        onChild.onRenamed = [&](Object* object)
        {
            object->RemoveListener(&extra);
            childSlotsInsideNested = child.GetListenerSlotCount();
        };
        child.NotifyRenamed();
        // The nested broadcast has ended, but the outer one still runs.
        EXPECT_EQ(child.GetListenerSlotCount(), 2u);
    };

    root.NotifyRenamed();
    EXPECT_EQ(childSlotsInsideNested, 2u);
    EXPECT_EQ(child.GetListenerSlotCount(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"root renamed ", "child renamed Child"}));
}

TEST_F(ObjectTest, RemoveAllListenersDuringBroadcastStopsTheRest)
{
    auto& first = MakeListener("first");
    auto& second = MakeListener("second");
    root.AddListener(&first);
    root.AddListener(&second);
    // RemoveAllListeners inside a callback ends the current broadcast and leaves no slots.
    first.onRenamed = [](Object* object) { object->RemoveAllListeners(); };

    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"first renamed "}));
    EXPECT_EQ(root.GetListenerSlotCount(), 0u);
}

TEST_F(ObjectTest, ObjectDeletedDuringAnOuterBroadcastLeavesNoCleanupEntryBehind)
{
    auto doomed = std::make_unique<TestObject>(tree, "Doomed");
    auto& onRoot = MakeListener("root");
    auto& onDoomed = MakeListener("doomed");
    root.AddListener(&onRoot);
    doomed->AddListener(&onDoomed);
    // doomed is destroyed inside root's broadcast and tells its own listener of the deletion;
    // tree.deferredCleanup has to be empty afterwards.
    onRoot.onRenamed = [&](Object*) { doomed.reset(); };

    root.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"root renamed ", "doomed deleted Doomed"}));
    EXPECT_TRUE(tree.deferredCleanup.empty());
}

TEST_F(ObjectTest, PublisherHearsPublishedObjectsOnlyAndLast)
{
    TestObject& performance = root.AddChild("Performance");
    TestObject& volume = performance.AddChild("Volume");
    auto& publisher = MakeListener("publisher");
    auto& listener = MakeListener("listener");
    // Until MarkPublished the tree's publisher hears nothing. Marking Volume published also marks
    // its ancestors, and after that the publisher is told after the object's own listeners.
    tree.publisher = &publisher;
    volume.AddListener(&listener);

    volume.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"listener renamed Volume"}));

    volume.MarkPublished();
    EXPECT_TRUE(volume.IsPublished());
    EXPECT_TRUE(performance.IsPublished());
    EXPECT_TRUE(root.IsPublished());

    log.clear();
    volume.NotifyRenamed();
    EXPECT_EQ(log, (std::vector<std::string>{"listener renamed Volume", "publisher renamed Volume"}));
}

TEST_F(ObjectTest, ValueChangeTellsTheParentHookBeforeTheListeners)
{
    TestObject& volume = root.AddChild("Volume");
    auto& listener = MakeListener("listener");
    volume.AddListener(&listener);

    // root.hookLog records the parent's hooks for its child's change. The listener hears about the
    // change afterwards, and ChangeMode::direct is logged as mode 2.
    volume.SetValue(Value(5), ChangeMode::direct);
    EXPECT_EQ(root.hookLog, (std::vector<std::string>{"about to change Volume", "changed Volume"}));
    EXPECT_EQ(
        log, (std::vector<std::string>{"listener about to change Volume", "listener changed Volume mode 2"}));
}

TEST_F(ObjectTest, RearrangedBroadcastCarriesThePositions)
{
    auto& listener = MakeListener("l");
    root.AddListener(&listener);
    std::vector<int32_t> positions{2, 0, 1};
    root.NotifyChildRearranged(positions);
    EXPECT_EQ(log, (std::vector<std::string>{"l rearranged 2 0 1"}));
}

TEST_F(ObjectTest, SetNameIfChangedTellsOnlyOnChange)
{
    auto& listener = MakeListener("l");
    root.AddListener(&listener);
    // Root's name is already empty, so setting it to empty tells nothing.
    root.SetNameIfChanged("");
    EXPECT_TRUE(log.empty());
    root.SetNameIfChanged("Root");
    EXPECT_EQ(log, (std::vector<std::string>{"l renamed Root"}));
}

//==============================================================================
TEST_F(ObjectTest, RemoveChildrenRefusesEmptyOrOutOfRangeRuns)
{
    root.AddChild("A");
    root.AddChild("B");
    auto& listener = MakeListener("l");
    root.AddListener(&listener);

    // A count of zero, a negative first index, and a first index equal to the child count (2, with
    // children at 0 and 1) are all refused without calling hooks or listeners. The accepted
    // removal logs two spaces because root's name is empty.
    EXPECT_FALSE(root.RemoveChildren(0, 0, true));
    EXPECT_FALSE(root.RemoveChildren(-1, 1, true));
    EXPECT_FALSE(root.RemoveChildren(2, 1, true));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(root.hookLog.empty());

    EXPECT_TRUE(root.RemoveChildren(1, 1, true));
    EXPECT_EQ(root.GetNumChildren(), 1);
    EXPECT_EQ(root.hookLog, (std::vector<std::string>{"about to remove 1+1", "removed 1+1"}));
    EXPECT_EQ(log, (std::vector<std::string>{"l child removed  1+1"}));
}

//==============================================================================
TEST_F(ObjectTest, FullPaths)
{
    TestObject& performance = root.AddChild("Performance");
    TestObject& volume = performance.AddChild("Tracks").AddChild("0").AddChild("Volume");
    // A full path puts "|" before each name. Root's empty name adds nothing, and an object with no
    // parent named R gets "|R".
    EXPECT_EQ(root.GetFullPath(), "");
    EXPECT_EQ(performance.GetFullPath(), "|Performance");
    EXPECT_EQ(volume.GetFullPath(), "|Performance|Tracks|0|Volume");

    TestObject named(tree, "R");
    EXPECT_EQ(named.GetFullPath(), "|R");
}

TEST_F(ObjectTest, PathLookupWithOddPaths)
{
    TestObject& a = root.AddChild("A");
    TestObject& b = a.AddChild("B");
    TestObject& spaced = a.AddChild(" B ");
    TestObject& empty = root.AddChild("");

    struct Case
    {
        Object* from;
        std::string path;
        Object* expected;
    };
    // As the table shows, a leading "|" does not mean starting from the root, and empty components
    // are skipped. ".." goes up one level and fails above the root, spaces belong to the name, and
    // names match case-sensitively.
    const std::vector<Case> cases{
        {&root, "|A|B", &b},
        {&root, "A|B", &b},
        {&root, "A||B", &b},
        {&root, "|A|B|", &b},
        {&root, "A| B ", &spaced},
        {&root, "A|C", nullptr},
        {&root, "A|B|C", nullptr},
        {&root, "", &root},
        {&root, "|", &root},
        {&root, "||", &root},
        {&b, "..", &a},
        {&b, "..|..|A|B", &b},
        {&root, "..", nullptr},
        {&root, "..|A", nullptr},
        {&b, "|..|..", &root},
        {&root, "a|b", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from->FindObjectByPath(c.path), c.expected) << "path \"" << c.path << "\"";

    // An unnamed child cannot be reached by a path: empty components are dropped.
    EXPECT_EQ(root.FindChild(""), &empty);
    EXPECT_EQ(root.FindObjectByPath("|"), &root);
}

TEST_F(ObjectTest, FullPathOfAnObjectFindsItFromTheRoot)
{
    TestObject& volume = root.AddChild("Performance").AddChild("Tracks").AddChild("7").AddChild("Volume");
    // A full path from GetFullPath leads back to the same object through FindObjectByPath.
    EXPECT_EQ(root.FindObjectByPath(volume.GetFullPath()), &volume);
}

TEST_F(ObjectTest, ChildLookups)
{
    TestObject& a = root.AddChild("A");
    TestObject& second = root.AddChild("A");
    TestObject other(tree, "Other");
    // Name lookups return the first of the two children named A, and an object that is not a child
    // gives -1.
    EXPECT_EQ(root.FindChild("A"), &a);
    EXPECT_EQ(root.IndexOfChildNamed("A"), 0);
    EXPECT_EQ(root.IndexOfChildNamed("Z"), -1);
    EXPECT_EQ(root.IndexOfChild(&second), 1);
    EXPECT_EQ(root.IndexOfChild(&other), -1);
    EXPECT_EQ(root.FindChild(nullptr), nullptr);
}

TEST_F(ObjectTest, DisplayPaths)
{
    TestDescriptor text("");
    TestObject& performance = root.AddChild("Performance");
    TestObject& tracks = performance.AddChild("Tracks");
    TestObject& lead = tracks.AddChild("0");
    TestObject& leadName = lead.AddChild("Name");
    leadName.SetDescriptor(&text);
    leadName.StoreText("Lead");
    TestObject& volume = lead.AddChild("Volume");

    TestObject& typed = tracks.AddChild("2");
    TestObject& type = typed.AddChild("Type");
    type.SetDescriptor(&text);
    type.StoreValue(Value(4));

    TestObject& unnamed = tracks.AddChild("009");
    unnamed.AddChild("Name").StoreText("");

    TestObject& hidden = performance.AddChild("Object").AddChild("Filter Matrix");
    TestObject& cutoff = hidden.AddChild("Cutoff");
    TestObject& big = tracks.AddChild("99999999999999999999");

    // Display paths leave out the base object and join the rest with ": ". Numeric names show one
    // higher: 0 as 1, 009 as 10, and the twenty-digit name without overflow. A Name child's
    // non-empty text or a Type child's value follows the number, and the hidden components Object
    // and Filter Matrix are dropped; with no base, root shows as "1".
    EXPECT_EQ(lead.GetDisplayPath(&performance), "Tracks: 1: Lead");
    EXPECT_EQ(volume.GetDisplayPath(&performance), "Tracks: 1: Lead: Volume");
    EXPECT_EQ(volume.GetDisplayPath(nullptr), "1: Performance: Tracks: 1: Lead: Volume");
    EXPECT_EQ(typed.GetDisplayPath(&tracks), "3: 4");
    EXPECT_EQ(unnamed.GetDisplayPath(&tracks), "10");
    EXPECT_EQ(cutoff.GetDisplayPath(&performance), "Cutoff");
    EXPECT_EQ(hidden.GetDisplayPath(&performance), "");
    EXPECT_EQ(big.GetDisplayPath(&tracks), "100000000000000000000");
    EXPECT_EQ(root.GetDisplayPath(nullptr), "1");
    EXPECT_EQ(root.GetDisplayPath(&root), "");
}

//==============================================================================
TEST(ObjectNames, ValidNames)
{
    // The empty name is valid and null is not; "|" is refused because it separates path
    // components, and so is a line feed. Hidden components match case-sensitively.
    EXPECT_TRUE(Object::IsValidName(""));
    EXPECT_TRUE(Object::IsValidName("Master Tune"));
    EXPECT_FALSE(Object::IsValidName(nullptr));
    EXPECT_FALSE(Object::IsValidName("A|B"));
    EXPECT_FALSE(Object::IsValidName("line\nfeed"));
    EXPECT_TRUE(Object::IsHiddenPathComponent("Object"));
    EXPECT_TRUE(Object::IsHiddenPathComponent("Filter Matrix"));
    EXPECT_FALSE(Object::IsHiddenPathComponent("object"));
    EXPECT_EQ(Object::GetDisplayPathSeparator(), ": ");
}

TEST_F(ObjectTest, ValueTextWithUnit)
{
    TestDescriptor percent("%"), decibels("dB", true), none("");
    root.StoreValue(Value(50));

    // "%" is joined to the value without a space and "dB" with one. GetValueAsString(false) leaves
    // the unit off, an empty unit adds nothing, and IsModulatable follows the descriptor's second
    // argument.
    root.SetDescriptor(&percent);
    EXPECT_EQ(root.GetValueAsString(true), "50%");
    EXPECT_EQ(root.GetValueAsString(false), "50");
    EXPECT_FALSE(root.IsModulatable());

    root.SetDescriptor(&decibels);
    EXPECT_EQ(root.GetValueTextWithUnit(Value(12)), "12 dB");
    EXPECT_TRUE(root.IsModulatable());

    root.SetDescriptor(&none);
    EXPECT_EQ(root.GetValueAsString(true), "50");
}

TEST_F(ObjectTest, AncestorsAndStorableAncestor)
{
    TestObject& performance = root.AddChild("Performance");
    TestObject& volume = performance.AddChild("Tracks").AddChild("Volume");
    performance.SetStorable(true);

    // FindStorableAncestor counts the object itself and returns null when no object up to the root
    // is storable. IsDescendantOf is strict and is false for null.
    EXPECT_EQ(volume.FindStorableAncestor(), &performance);
    EXPECT_EQ(performance.FindStorableAncestor(), &performance);
    EXPECT_EQ(root.FindStorableAncestor(), nullptr);

    EXPECT_TRUE(volume.IsDescendantOf(&root));
    EXPECT_FALSE(volume.IsDescendantOf(&volume));
    EXPECT_FALSE(root.IsDescendantOf(&volume));
    EXPECT_FALSE(root.IsDescendantOf(nullptr));
}

TEST_F(ObjectTest, DatabaseUuidDefaultsAndResolvedReference)
{
    EXPECT_FALSE(root.HasDatabaseUuid());
    root.databaseUuid = Poco::UUID("5a656c6d-0000-0000-0000-000000000001");
    EXPECT_TRUE(root.HasDatabaseUuid());
    // Without a row the effective UUID is the one it was copied from (none here).
    EXPECT_TRUE(root.GetEffectiveDatabaseUuid().isNull());

    // GetResolvedObject returns the object itself and also stores it in the pointer passed in;
    // GetReferenceCount still reads 0 afterwards.
    boost::intrusive_ptr<Object> reference;
    EXPECT_EQ(root.GetResolvedObject(reference).get(), &root);
    EXPECT_EQ(reference.get(), &root);
    EXPECT_EQ(root.GetReferenceCount(), 0);
}
