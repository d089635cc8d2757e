/*
 * Tests the server object tree and object lifetime. The tree tests cover ids, insertion, deletion,
 * replacement, rearrangement, paths and value copying, each checked through the hook strings a
 * HookedObject records and the notifications a NotificationLog watching the object collects. The
 * engine tests build an engine context: an audio driver thread reads child lists every block while
 * the model edits them, and the edit transaction queue runs posted edits on another thread. Gate
 * objects order the threads so that a deletion starts while an edit for the doomed object is
 * mid-run or about to be posted. The lifetime tests check that destruction waits for a running
 * edit and that edits posted during destruction never run.
 */
#include "EngineStyleThread.h"
#include "ModelTesting.h"

#include "ChildNames.h"
#include "Object/CurrentObjectMap.h"
#include "Parameter/Objects/IntParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace ModelTesting;

namespace
{

using ObjectTesting::ChildNames;

/** A server object that records its hooks and owns no children. */
class HookedObject : public ServerObject
{
public:
    using ServerObject::ServerObject;

    void ChildrenAdded(int32_t first, int32_t count) override { Log("added", first, count); }
    void ChildrenAboutToBeRemoved(int32_t first, int32_t count) override
    {
        Log("about to remove", first, count);
    }
    void ChildrenRemoved(int32_t first, int32_t count) override { Log("removed", first, count); }
    void ChildrenRearranged(const std::vector<int32_t>&) override { hooks.push_back("rearranged"); }
    // Records which thread prepares an inserted child; the live-object test expects the audio
    // callback thread.
    void PrepareInsertedChild(int32_t index) override
    {
        preparedOn = Thread::GetCurrentThreadId();
        hooks.push_back("prepare " + std::to_string(index));
    }

    std::vector<std::string> hooks;
    // Stays zero until PrepareInsertedChild has run at least once.
    uint64_t preparedOn = 0;

private:
    // Formats a range hook as its name, then first+count; for example ("removed", 1, 2) gives
    // "removed 1+2", the form the expected lists use.
    void Log(const char* what, int32_t first, int32_t count)
    {
        hooks.push_back(std::string(what) + " " + std::to_string(first) + "+" + std::to_string(count));
    }
};

/** A note with a part of its own (an object "Voicing" with a parameter "Spread"), whose destructor
    tells when its parts start to go.
*/
class ProbedNote : public TestNote
{
public:
    // Registers spread under the Voicing object and adds that object as the note's child, so the
    // note has a parameter of its own (velocity) and a parameter of a part (spread).
    ProbedNote()
        : TestNote("Note")
    {
        voicing.AddParameter(spread, "Spread", &NoteDescriptor(), Value(0));
        AddChild(&voicing);
    }

    // The destructor body runs before the members spread and voicing and the TestNote base are
    // destroyed, so the callback marks the moment the note starts coming apart.
    ~ProbedNote() override
    {
        if (partsGoing)
            partsGoing();
    }

    // The lifetime tests set this to open a Gate, or to open one and then block on another.
    std::function<void()> partsGoing;
    ServerObject voicing{"Voicing"};
    IntParameter spread;
};

/** What an edit may be posted for: the note itself, its parameter, a parameter of its part. */
const std::pair<const char*, std::function<ServerObject*(ProbedNote&)>> probedNoteTargets[] = {
    {"the note", [](ProbedNote& note) -> ServerObject* { return &note; }},
    {"its parameter", [](ProbedNote& note) -> ServerObject* { return &note.velocity; }},
    {"a parameter of its part", [](ProbedNote& note) -> ServerObject* { return &note.spread; }}};

/** Whether the class allocates with an operator new of its own. */
template <typename T> constexpr bool hasOwnNew = requires
{
    T::operator new(sizeof(T));
};

/** A parent with heap children a, b, c, ... that DeleteChild may delete. */
void AddHeapChildren(ServerObject& parent, const std::vector<const char*>& names)
{
    // The children are allocated with new because DeleteChild deletes the children it removes.
    for (const char* childName : names)
        parent.AddChild(new ServerObject(childName));
}

} // namespace

// Ids follow construction order and start no lower than 2. The object map forgets an id once its
// object is destroyed, and a later object still takes the next new id, not the freed one.
TEST(ServerObjectTree, IdsFollowConstructionAndAreNeverReused)
{
    auto first = std::make_unique<ServerObject>("first");
    ServerObject second("second");
    const int64_t firstId = first->GetID();

    EXPECT_GE(firstId, 2);
    EXPECT_EQ(second.GetID(), firstId + 1);
    EXPECT_EQ(CurrentObjectMap::GetInstance()->FindObject(firstId), first.get());

    first.reset();
    EXPECT_EQ(CurrentObjectMap::GetInstance()->FindObject(firstId), nullptr);
    ServerObject third("third");
    EXPECT_EQ(third.GetID(), firstId + 2);
}

// Children inserted at index 0 go before the existing ones. The hooks and the listeners both
// report the first index and count of each insertion.
TEST(ServerObjectTree, InsertionPlacesChildrenAndTellsHooksThenListeners)
{
    HookedObject parent("parent");
    ServerObject a("a"), b("b"), c("c"), d("d");
    NotificationLog log;
    log.Watch(parent);

    parent.AddChild(&a);
    ServerObject* pair[] = {&b, &c};
    parent.InsertChildren(pair, 2, 0);
    // Index 99 lies beyond the three children, so d is appended at 3, and both the hook and the
    // listener report 3+1.
    parent.InsertChildren(std::vector<ServerObject*>{&d}.data(), 1, 99); // beyond the end: appended

    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(b.GetParent(), &parent);
    EXPECT_TRUE(d.IsAttached());
    EXPECT_EQ(parent.hooks, (std::vector<std::string>{"added 0+1", "added 0+2", "added 3+1"}));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"child added 0+1: parent", "child added 0+2: parent",
                                                       "child added 3+1: parent"}));
}

// DeleteChild returns false when it removes nothing. When a run reaches past the end it clamps the
// count to the children that exist before calling hooks and listeners.
TEST(ServerObjectTree, DeletionRemovesExistingChildrenAndReportsWhatWasRemoved)
{
    HookedObject parent("parent");
    AddHeapChildren(parent, {"a", "b", "c"});
    NotificationLog log;
    log.Watch(parent);
    parent.hooks.clear();

    // Index 3 equals the number of children, so no child exists there. A zero count and a negative
    // index are refused the same way, and none of these calls fires a hook.
    EXPECT_FALSE(parent.DeleteChild(3, 1, ServerObject::directChangeMode)); // index == number of children
    EXPECT_FALSE(parent.DeleteChild(0, 0, ServerObject::directChangeMode));
    EXPECT_FALSE(parent.DeleteChild(-1, 1, ServerObject::directChangeMode));

    // A run reaching beyond the end removes the two that exist, and says two.
    EXPECT_TRUE(parent.DeleteChild(1, 5, ServerObject::directChangeMode));
    EXPECT_EQ(ChildNames(parent), std::vector<std::string>{"a"});
    EXPECT_EQ(parent.hooks, (std::vector<std::string>{"about to remove 1+2", "removed 1+2"}));
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"child removed 1+2: parent"});

    // Mode 5 counts as direct.
    EXPECT_TRUE(parent.DeleteChild(0, 1, static_cast<ChangeMode>(5)));
    EXPECT_EQ(parent.GetNumChildren(), 0);
}

// Destroying a child that is still attached takes it out of its parent. The parent's remove hooks
// and its listeners report the child's slot (1+1) before the child's own deletion notice.
TEST(ServerObjectTree, DestroyingAChildTakesItOutOfItsParent)
{
    HookedObject parent("parent");
    ServerObject first("first");
    auto second = std::make_unique<ServerObject>("second");
    parent.AddChild(&first);
    parent.AddChild(second.get());

    NotificationLog log;
    log.Watch(parent);
    log.Watch(*second);
    parent.hooks.clear();

    second.reset();

    EXPECT_EQ(ChildNames(parent), std::vector<std::string>{"first"});
    EXPECT_EQ(parent.hooks, (std::vector<std::string>{"about to remove 1+1", "removed 1+1"}));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"child removed 1+1: parent", "deleted: second"}));
}

// Whichever way a published child leaves and is deleted, its own listener and the context's
// publisher each hear of the deletion exactly once, and the parent ends up empty.
TEST(ServerObjectTree, ADeletedObjectTellsItsTreeHoweverItLeavesIt)
{
    // Each way takes a published child "Going" of the parent out and deletes it.
    const std::pair<const char*, std::function<void(ServerObject & parent)>> ways[] = {
        {"its owner deletes it in place", [](ServerObject& parent) { delete parent.GetChild(0); }},
        {"its parent deletes it",
         [](ServerObject& parent) { ASSERT_TRUE(parent.DeleteChild(0, 1, ServerObject::directChangeMode)); }},
        {"its parent puts another in its place and deletes it, as a typed slot does",
         [](ServerObject& parent)
         {
             ServerObject* old = parent.GetChild(0);
             auto replacement = std::make_unique<ServerObject>("Replacement");
             // The replacement takes slot 0. The old child is then deleted while detached, and the
             // replacement is detached again so the parent ends with no children; the unique_ptr
             // frees the replacement when the lambda returns.
             ASSERT_TRUE(parent.ReplaceChild(0, replacement.get(), false));
             parent.DeleteDetachedChild(old);
             parent.DetachChildren(0, 1, false);
         }},
    };
    const auto context = MakeEngineContext();
    TestRoot root(context.get());
    ServerObject parent("Parent");
    root.AddChild(&parent);
    NotificationLog publisher;
    context->SetObjectNotificationPublisher(&publisher);
    for (const auto& [way, remove] : ways)
    {
        SCOPED_TRACE(way);
        publisher.Clear();
        parent.AddChild(new ServerObject("Going"));
        // The child is marked published so that its deletion is expected to reach the publisher
        // set on the context as well as its own listener.
        parent.GetChild(0)->MarkPublished();
        NotificationLog follower;
        follower.Watch(*parent.GetChild(0));

        remove(parent);
        EXPECT_EQ(follower.Count("deleted: Going"), 1u);
        EXPECT_EQ(publisher.Count("deleted: Going"), 1u) << "the clients that follow it hear it go";
        EXPECT_EQ(parent.GetNumChildren(), 0);
    }
    // Cleared so the context no longer holds the local log, which is destroyed before the context.
    context->SetObjectNotificationPublisher(nullptr);
}

// Removing a listener during a broadcast leaves an entry for deferred cleanup, which the tree
// handles once the broadcast ends. Deleting the child before then must drop that entry, so the
// context's deferred cleanup list ends up empty.
TEST(ServerObjectTree, AnObjectDeletedOutsideItsTreeDuringABroadcastLeavesTheTreeNoCleanupEntry)
{
    const auto context = MakeEngineContext();
    TestRoot root(context.get());
    ServerObject parent("Parent");
    root.AddChild(&parent);
    parent.AddChild(new ServerObject("Going"));
    Object::Listener dropped;
    parent.GetChild(0)->AddListener(&dropped);

    // Inside a broadcast of the tree the child's listener goes, which the tree compacts once the
    // broadcast ends; then the parent deletes the child.
    struct Deleting : Object::Listener
    {
        ServerObject& parent;
        Object::Listener& listener;
        Deleting(ServerObject& owner, Object::Listener& dropped)
            : parent(owner)
            , listener(dropped)
        {
        }
        // Runs inside the root's rename broadcast: the listener is removed there, and the child is
        // deleted before the broadcast finishes.
        void ObjectRenamed(Object*) override
        {
            parent.GetChild(0)->RemoveListener(&listener);
            parent.DeleteChild(0, 1, ServerObject::directChangeMode);
        }
    } deleting(parent, dropped);
    root.AddListener(&deleting);
    root.NotifyRenamed();
    root.RemoveListener(&deleting);

    EXPECT_EQ(parent.GetNumChildren(), 0);
    EXPECT_TRUE(context->GetDeferredListenerCleanup().empty()) << "no entry of the deleted child stays";
}

// A destroyed parent detaches its children without deleting them, so the stack child survives with
// no parent and a path made of its own name alone.
TEST(ServerObjectTree, DestroyingAParentDetachesWithoutDeleting)
{
    ServerObject child("child");
    {
        ServerObject parent("parent");
        parent.AddChild(&child);
        EXPECT_EQ(child.GetFullPath(), "|parent|child");
    }
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_FALSE(child.IsAttached());
    EXPECT_EQ(child.GetFullPath(), "|child");
}

// RearrangeChild applies a list only if it is a permutation of every child index. Any other list
// leaves the order unchanged and fires no hook or notification.
TEST(ServerObjectTree, RearrangementAppliesOnlyPermutationsOfTheChildren)
{
    HookedObject parent("parent");
    ServerObject a("a"), b("b"), c("c");
    for (ServerObject* child : {&a, &b, &c})
        parent.AddChild(child);
    NotificationLog log;
    log.Watch(parent);
    parent.hooks.clear();

    // The refused lists, in order, have a duplicate, a negative index, an index past the last
    // child, too few entries and too many entries.
    const std::vector<std::vector<int32_t>> refused{{0, 0, 1}, {0, -1, 2}, {0, 1, 3}, {1, 0}, {0, 1, 2, 3}};
    for (const auto& positions : refused)
        parent.RearrangeChild(positions, ServerObject::directChangeMode);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(parent.hooks.empty());
    EXPECT_TRUE(log.Entries().empty());

    // Element i is the new index of the child at i: a goes to 2, b to 0, c to 1.
    parent.RearrangeChild({2, 0, 1}, ServerObject::directChangeMode);
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(parent.hooks, std::vector<std::string>{"rearranged"});
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"rearranged: parent"});
}

// Paths start at the root's children, with "|" before each name. A rename changes the paths of all
// descendants, so the old path no longer resolves. A second SetNameIfChanged with the same name
// sends no notification.
TEST(ServerObjectTree, PathsFollowRenamesAndMoves)
{
    TestRoot root(nullptr);
    ServerObject tracks("Tracks"), bus("Bus"), level("Level");
    root.AddChild(&tracks);
    root.AddChild(&bus);
    tracks.AddChild(&level);
    EXPECT_EQ(level.GetFullPath(), "|Tracks|Level");
    EXPECT_EQ(root.Object::FindObjectByPath("|Tracks|Level"), &level);

    NotificationLog log;
    log.Watch(tracks);
    tracks.SetNameIfChanged("Lanes");
    tracks.SetNameIfChanged("Lanes");
    EXPECT_EQ(log.Count("renamed: Lanes"), 1u);
    EXPECT_EQ(level.GetFullPath(), "|Lanes|Level");
    EXPECT_EQ(root.Object::FindObjectByPath("|Tracks|Level"), nullptr);
    EXPECT_EQ(root.Object::FindObjectByPath("|Lanes|Level"), &level);
}

TEST(ServerObjectTree, MovingAChildChangesItsPath)
{
    ServerObject from("From"), to("To");
    ServerObject* child = new ServerObject("Child");
    from.AddChild(child);
    // After DetachChildren the child is still alive and can take a new parent. The final
    // DeleteChild frees it, since it was made with new.
    from.DetachChildren(0, 1, false);
    to.AddChild(child);
    EXPECT_EQ(child->GetFullPath(), "|To|Child");
    to.DeleteChild(0, 1, ServerObject::directChangeMode);
}

// GetChild answers null for an index out of range, while GetChildAt throws std::out_of_range, also
// on an object with no children. A plain object has no value and can create only the empty type
// name. CreateChild creates nothing, and the object uses the default undo manager.
TEST(ServerObjectTree, ChildAccessAndPlainObjectAnswers)
{
    ServerObject parent("parent"), child("child");
    parent.AddChild(&child);

    EXPECT_EQ(parent.GetChild(1), nullptr);
    EXPECT_EQ(parent.GetChild(-1), nullptr);
    EXPECT_EQ(parent.GetChildAt(0), &child);
    EXPECT_THROW(parent.GetChildAt(1), std::out_of_range);
    EXPECT_THROW(child.GetChildAt(0), std::out_of_range);

    EXPECT_FALSE(parent.HasValue());
    EXPECT_EQ(parent.GetValue().GetKind(), Value::Null);
    EXPECT_TRUE(parent.CanCreateType(""));
    EXPECT_FALSE(parent.CanCreateType("Track"));
    EXPECT_EQ(parent.CreateChild(0, 1, ServerObject::directChangeMode), 0);
    EXPECT_EQ(parent.GetUndoManager(), &UndoManager::GetDefaultManager());

    // PerformEdit here calls the function before returning, so an empty std::function throws
    // std::bad_function_call and a real one has already set ran.
    EXPECT_THROW(parent.PerformEdit(std::function<void()>()), std::bad_function_call);
    bool ran = false;
    child.PerformEdit([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// ReplaceChild refuses an index with no child. With true as the last argument the new parameter
// takes the old one's value 7 in place of its own 0. The old parameter keeps existing but loses
// its parent.
TEST(ServerObjectTree, ReplacingAChildKeepsTheOldOneAndCanCopyValues)
{
    ServerObject owner("owner");
    IntParameter oldLevel, newLevel;
    owner.AddParameter(oldLevel, "Level", &NoteDescriptor(), Value(7));
    newLevel.Initialise("Level", &NoteDescriptor(), Value(0), 1);
    NotificationLog log;
    log.Watch(owner);

    EXPECT_FALSE(owner.ReplaceChild(1, &newLevel, true));
    EXPECT_TRUE(owner.ReplaceChild(0, &newLevel, true));

    EXPECT_EQ(owner.GetChild(0), &newLevel);
    EXPECT_EQ(newLevel.GetParent(), &owner);
    EXPECT_EQ(oldLevel.GetParent(), nullptr);
    EXPECT_EQ(newLevel.GetValue().ToInt(), 7);
}

// Values are matched by child name, not position: target's Note is its first child and source's
// Note its second, yet it receives 64.
TEST(ServerObjectTree, ValuesAreCopiedByChildName)
{
    ServerObject source("source"), target("target");
    IntParameter sourceNote, sourceOther, targetNote;
    source.AddParameter(sourceOther, "Other", &NoteDescriptor(), Value(1));
    source.AddParameter(sourceNote, "Note", &NoteDescriptor(), Value(64));
    target.AddParameter(targetNote, "Note", &NoteDescriptor(), Value(0));

    target.CopyValuesFrom(&source);
    EXPECT_EQ(targetNote.GetValue().ToInt(), 64);
}

// The search collects parameters of the performance and of a plain section under it, in that
// order. It does not descend into the nested TestPerformance, so Hidden is left out.
TEST(ServerObjectTree, ModulationTargetsStopAtContainersOfTheirOwnScope)
{
    auto context = MakeEngineContext();
    TestRoot root(context.get());
    TestPerformance performance(context.get());
    ServerObject section("Section");
    TestPerformance inner(context.get(), "Inner");
    IntParameter direct, nested, hidden;
    root.AddChild(&performance);
    performance.AddParameter(direct, "Direct", &NoteDescriptor(), Value(0));
    performance.AddChild(&section);
    performance.AddChild(&inner);
    section.AddParameter(nested, "Nested", &NoteDescriptor(), Value(0));
    inner.AddParameter(hidden, "Hidden", &NoteDescriptor(), Value(0));

    std::vector<boost::intrusive_ptr<Object>> targets;
    performance.CollectModulationTargets(targets);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].get(), &direct);
    EXPECT_EQ(targets[1].get(), &nested);
}

TEST(ServerObjectTree, ChildListsOfALiveObjectChangeOnTheEngineThread)
{
    auto context = MakeEngineContext();
    TestRoot root(context.get());
    HookedObject owner("Owner");
    TestPerformance performance(context.get());
    root.AddChild(&performance);
    performance.AddChild(&owner);
    // Counts the performance as in use by an engine, which sends changes to its subtree's child
    // lists through the engine thread, as the check on preparedOn confirms.
    performance.AddToEngineCounter(1);

    // The engine reads the owner's children every block while the model edits them.
    std::atomic<int64_t> seen{0};
    AudioDriverThread driver(*context);
    // Every block walks all of the owner's children and reads each id while the model thread
    // inserts and detaches children.
    driver.eachBlock = [&]
    {
        int64_t sum = 0;
        for (int32_t i = 0; i < owner.GetNumChildren(); ++i)
            if (ServerObject* child = owner.GetChild(i))
                sum += child->GetID();
        seen.store(sum);
    };
    driver.StartBlocks();

    std::vector<std::unique_ptr<ServerObject>> made;
    // The model adds 20 children and then detaches the first child ten times, so 10 remain.
    for (int i = 0; i < 20; ++i)
    {
        made.push_back(std::make_unique<ServerObject>("child"));
        owner.AddChild(made.back().get());
    }
    for (int i = 0; i < 10; ++i)
        owner.DetachChildren(0, 1, false);
    driver.WaitForBlocks(2);

    EXPECT_EQ(owner.GetNumChildren(), 10);
    EXPECT_EQ(owner.preparedOn, context->GetAudioThreadManager()->GetCallbackThreadId());

    driver.Stop(-1);
    // The counter goes back to zero before the objects are destroyed.
    performance.AddToEngineCounter(-1);
}

// The queue's wait limit is set to 10 and no blocks are ever run. AddChild must still return
// within a minute with the child inserted and both hooks run, prepare before added.
TEST(ServerObjectTree, ALiveObjectTakesChildrenWhileItsEngineDoesNotDrain)
{
    auto context = MakeEngineContext();
    context->GetEngineCallQueue()->SetWaitLimit(10);
    TestRoot root(context.get());
    HookedObject owner("Owner");
    TestPerformance performance(context.get());
    root.AddChild(&performance);
    performance.AddChild(&owner);
    performance.AddToEngineCounter(1); // in use by an engine whose thread never drains

    ServerObject child("child");
    EXPECT_TRUE(ObjectTesting::ReturnsWithinAMinute(*context, [&] { owner.AddChild(&child); }));
    EXPECT_EQ(owner.GetChild(0), &child);
    EXPECT_EQ(owner.hooks, (std::vector<std::string>{"prepare 0", "added 0+1"}));

    owner.DetachChildren(0, 1, false);
    EXPECT_EQ(owner.GetNumChildren(), 0);
    performance.AddToEngineCounter(-1);
}

TEST(ServerObjectLifetime, AnObjectIsAllocatedAndFreedByItsClasssOwnPair)
{
    // The destroying delete frees with the plain global delete. A new from the global allocation
    // beside it is taken for a mismatched pair wherever both meet. A construction that throws frees
    // its memory with the class's usual delete: the destroying one needs a whole object.
    EXPECT_TRUE(hasOwnNew<ServerObject>);

    struct Refusing : ServerObject
    {
        explicit Refusing(int64_t& registeredId)
            : ServerObject("Refusing")
        {
            registeredId = GetID();
            throw std::runtime_error("refused");
        }
    };
    int64_t id = 0;
    // The delete never runs: the constructor throws inside new after the ServerObject base has
    // registered its id. The object map must not keep that id afterwards.
    EXPECT_THROW(delete new Refusing(id), std::runtime_error);
    EXPECT_NE(id, 0);
    EXPECT_EQ(CurrentObjectMap::GetInstance()->FindObject(id), nullptr);

    ServerObject* object = new HookedObject("Hooked");
    // A derived object deleted through an Object pointer is freed by the same class pair.
    delete static_cast<Object*>(object);
}

TEST(ServerObjectLifetime, AnObjectGoesOnlyAfterTheEditRunningForItHasEnded)
{
    // A deletion through the tree is an edit of the tree, made under the edit lock like every other,
    // so it cannot overlap an edit transaction. An object that goes outside the tree (here the note
    // that owns the parameter) takes no lock; its parameter's destruction waits for the edit all the
    // same. Nothing else orders the two threads there, so without that wait ThreadSanitizer reports a
    // race (and AddressSanitizer, with some luck, a use after free).
    enum class Way
    {
        deletedAsAChild,
        ownerGoesOutsideTheTree
    };
    const std::pair<Way, const char*> cases[] = {
        {Way::deletedAsAChild, "deleted as a child, under the edit lock"},
        {Way::ownerGoesOutsideTheTree, "owner goes outside the tree, without a lock"}};

    for (const auto& [way, name] : cases)
    {
        SCOPED_TRACE(name);
        auto context = MakeEngineContext();
        NotificationLog log;
        TestRoot root(context.get());
        TestPerformance performance(context.get());
        root.AddChild(&performance);
        TestNoteGroup notes("Notes");
        performance.AddChild(&notes);
        notes.SetNumChildren(1);
        auto outsideNote = std::make_unique<TestNote>("Note");
        // In the first case the note is the group's own child, deleted through the tree. In the
        // second it sits in no tree and is owned by outsideNote.
        TestNote* note =
            way == Way::deletedAsAChild ? static_cast<TestNote*>(notes.GetChild(0)) : outsideNote.get();
        IntParameter& velocity = note->velocity;
        log.Watch(velocity);

        ObjectTesting::Gate editRunning, destructionStarted;
        context->GetEditTransactionQueueSet()->PostEditTransaction(
            &velocity,
            [&]
            {
                editRunning.Open();
                // The edit holds the transaction open until the other thread has begun destroying,
                // then writes the parameter.
                destructionStarted.Wait();
                velocity.SetValue(Value(7), ServerObject::directChangeMode);
            });
        editRunning.Wait();

        std::thread destroying(
            [&]
            {
                destructionStarted.Open();
                if (way == Way::deletedAsAChild)
                {
                    EngineContext::EditLock editLock(*context);
                    notes.DeleteChild(0, 1, ServerObject::directChangeMode);
                }
                else
                {
                    outsideNote.reset();
                }
            });
        // After the join the destruction has finished.
        destroying.join();

        FlushEdits(*context);
        // The edit's value change is logged before the parameter's deletion, which shows the
        // destruction waited for the edit to end.
        EXPECT_EQ(log.Entries(),
                  (std::vector<std::string>{"value about to change: Velocity", "value changed 2: Velocity",
                                            "deleted: Velocity"}));
        performance.DetachChildren(0, 1, false);
    }
}

TEST(ServerObjectLifetime, NoPartOfAnObjectGoesWhileAnEditRunsForItOrForAnyOfItsParts)
{
    // The note goes outside the tree, without a lock, while an edit runs for it or for something it
    // is made of. Its own class's part goes first of all, so the wait for the edit must come before
    // it: the edit would otherwise meet a note that is partly gone (and ThreadSanitizer reports the
    // destructor's writes racing the edit).
    for (const auto& [targetName, targetOf] : probedNoteTargets)
    {
        SCOPED_TRACE(targetName);
        auto context = MakeEngineContext();
        auto note = std::make_unique<ProbedNote>();
        // Each pass posts its edit for a different target: the note itself, its velocity, or the
        // spread of its Voicing part.
        ServerObject* target = targetOf(*note);
        ObjectTesting::Gate editRunning, deletionStarted, partsGoing;
        note->partsGoing = [&] { partsGoing.Open(); };

        std::atomic<bool> partsWentDuringTheEdit{false};
        context->GetEditTransactionQueueSet()->PostEditTransaction(
            target,
            [&]
            {
                editRunning.Open();
                deletionStarted.Wait();
                // Waits up to 200 ms for the note's destructor to begin. If it begins while this
                // edit is still running, destruction did not wait for the edit.
                partsWentDuringTheEdit = partsGoing.OpensWithin(std::chrono::milliseconds(200));
                target->SetValue(Value(7), ServerObject::directChangeMode);
            });
        editRunning.Wait();

        std::thread deleting(
            [&]
            {
                deletionStarted.Open();
                // The destructor runs on this thread while the edit is blocked in the other one.
                note.reset();
            });
        deleting.join();
        FlushEdits(*context);
        EXPECT_FALSE(partsWentDuringTheEdit.load());
    }
}

TEST(ServerObjectLifetime, AnEditForAnObjectWhosePartsAreGoingIsSkipped)
{
    // Edits are posted for the note and its parts while another thread is taking the note apart:
    // none of them may run on what is left of it.
    for (const auto& [targetName, targetOf] : probedNoteTargets)
    {
        SCOPED_TRACE(targetName);
        auto context = MakeEngineContext();
        auto note = std::make_unique<ProbedNote>();
        ServerObject* target = targetOf(*note);
        ObjectTesting::Gate partsGoing, editsDone;
        // The destructor signals that it has begun, then blocks until the posted edits are
        // flushed, which keeps the note mid-destruction while they are due.
        note->partsGoing = [&]
        {
            partsGoing.Open();
            editsDone.Wait();
        };

        std::thread deleting([&] { note.reset(); });
        partsGoing.Wait();
        bool ran = false;
        // The edit is posted after destruction has begun, so the queue must skip it rather than
        // run it on what is left of the note.
        context->GetEditTransactionQueueSet()->PostEditTransaction(target, [&] { ran = true; });
        FlushEdits(*context);
        editsDone.Open();
        deleting.join();
        EXPECT_FALSE(ran);
    }
}
