// The client's object proxies: against the framework's own server, their copies follow the server's
// notifications and their edits reach the server's objects; against a scripted server, value edits
// are coalesced and never lost, and hostile notifications change nothing they must not.
#include "RemoteObjectTesting.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Object/Storable/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace RemoteObjectTestCases
{

using namespace Corvane;
using namespace RemoteObjectTesting;
using ClientTesting::ServerPublishMessage;
using ModelTesting::NotificationLog;
using ModelTesting::WaitUntil;

using RemoteObjectTest = ClientOfTreeTest;

TEST_F(RemoteObjectTest, TheDigestIsCachedAndNotificationsUpdateItAndAreToldOnce)
{
    // Wraps the server's first note value in a proxy and checks that the cached digest alone
    // answers value, text, editability and descriptor name, matching the server's own object for
    // the same value 60.
    auto note = Proxy(Note(0).note);
    ASSERT_TRUE(note->HasValue());
    EXPECT_EQ(note->GetValue().GetInt(), 60);
    EXPECT_EQ(note->GetValueAsText(Value(60)), Note(0).note.GetValueAsText(Value(60)));
    EXPECT_TRUE(note->IsValueEditable());
    EXPECT_STREQ(note->GetParameterDescriptor()->GetName(), "Test Note");
    auto owner = Proxy(Note(0));
    EXPECT_TRUE(owner->IsStorable());
    EXPECT_STREQ(owner->GetStorageTypeName(), Note(0).GetStorageTypeName());
    EXPECT_EQ(owner->GetNumChildren(), 2);
    // The raw pointer from the owner's child list equals the proxy handed out for the note, so the
    // client keeps one registered proxy per object rather than building a second for the same id.
    EXPECT_EQ(owner->GetChild(0), note.get()) << "the registered proxy";
    EXPECT_EQ(note->GetParent(), owner.get());

    // Both proxies are watched before anything changes, so the value notifications (on the note)
    // and the rename (on the owner) land in one ordered log.
    NotificationLog log;
    log.Watch(*note);
    log.Watch(*owner);
    // directChangeMode applies the value on the server at once; the client only learns of it
    // through the server's notification, which Settle then waits for.
    Note(0).note.SetValue(Value(64), ServerObject::directChangeMode);
    static const char* const renamed = "Renamed Note";
    Note(0).SetNameIfChanged(renamed);
    // Without this wait the checks below could read the copies from before the notifications
    // arrived.
    Settle();
    EXPECT_EQ(note->GetValue().GetInt(), 64);
    EXPECT_EQ(note->GetValueAsText(Value(64)), Note(0).note.GetValueAsText(Value(64)));
    EXPECT_STREQ(owner->GetName(), "Renamed Note");
    // The note's full path contains its owner's name, so after the owner's rename the note proxy's
    // cached path must have been rewritten to stay equal to the server's.
    EXPECT_EQ(note->GetFullPath(), Note(0).note.GetFullPath()) << "the client rewrote it";
    // Exactly three entries, in this order: the value change is told as about-to-change and then
    // changed, and the rename once; a notification applied twice would add entries here.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"value about to change: Note", "value changed 2: Note",
                                                       "renamed: Renamed Note"}));
}

TEST_F(RemoteObjectTest, ChildrenFollowTheServersAddsRemovalsAndRearrangements)
{
    auto list = Proxy(notes);
    NotificationLog log;
    log.Watch(*list);
    // Asks the server for one new child at index 2 and expects 1 back; the proxy's list already
    // has 3 entries from the call's answer, before any notification arrives.
    ASSERT_EQ(list->CreateChild(2, 1, ServerObject::directChangeMode), 1);
    EXPECT_EQ(list->GetNumChildren(), 3) << "from the answer";
    Settle();
    // The later child-added notification names an id the answer already inserted; the count must
    // stay 3, not become 4, and only one add is logged.
    EXPECT_EQ(list->GetNumChildren(), 3) << "the notification finds the id present";
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"child added 2+1: Notes"});
    ASSERT_NE(list->GetChild(2), nullptr);
    EXPECT_EQ(list->GetChild(2)->GetID(), notes.GetChild(2)->GetID());

    const std::vector<int64_t> before{notes.GetChild(0)->GetID(), notes.GetChild(1)->GetID(),
                                      notes.GetChild(2)->GetID()};
    // Keeps the raw pointer of the first child so the check below can show the same proxy moved
    // rather than a new one being made.
    Object* resolved = list->GetChild(0);
    // Each entry gives an old child's new position: old 0 goes to 2, old 1 to 0, old 2 to 1, so
    // the ids read back in order are before[1], before[2], before[0].
    list->RearrangeChild({2, 0, 1}, ServerObject::directChangeMode);
    // The call returns without waiting for the server; WaitUntil polls until the rearrangement
    // notification has been logged once.
    ASSERT_TRUE(WaitUntil([&] { return log.Count("rearranged: Notes") == 1; })) << "sent without waiting";
    EXPECT_EQ(list->GetChildAt(2), resolved) << "old child 0 is now at 2";
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < list->GetNumChildren(); ++i)
        ids.push_back(list->GetChild(i)->GetID());
    EXPECT_EQ(ids, (std::vector<int64_t>{before[1], before[2], before[0]}));

    log.Clear();
    // Removes one child starting at index 0; the log entry reports the start index and the count
    // as "0+1".
    EXPECT_TRUE(list->DeleteChild(0, 1, ServerObject::directChangeMode));
    Settle();
    EXPECT_EQ(list->GetNumChildren(), 2);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"child removed 0+1: Notes"});
    // Index -1 and index 2, equal to the new count, both give nullptr instead of reading outside
    // the child list.
    EXPECT_EQ(list->GetChild(-1), nullptr);
    EXPECT_EQ(list->GetChild(2), nullptr);
}

// Holds only a grandchild proxy once the folder and its child proxies go out of scope, and checks
// that its parents survive the client's deletion rounds unchanged, even while another thread walks
// up through them; releasing the grandchild then lets both parents be deleted.
TEST_F(RemoteObjectTest, ParentsStayWhileAProxyBelowThemIsHeld)
{
    NotificationLog log;
    // After the block below, held is the only strong reference in the test; parent is a raw
    // pointer that stays usable only because held keeps the chain.
    boost::intrusive_ptr<Object> held;
    Object* parent = nullptr;
    // Walks up from the grandchild while the client's thread runs its deletion rounds.
    std::atomic<bool> done{false};
    std::thread walker;
    {
        auto folderProxy = Proxy(folder);
        log.Watch(*folderProxy);
        Object* firstProxy = folderProxy->GetChild(0);
        ASSERT_NE(firstProxy, nullptr);
        log.Watch(*firstProxy);
        held = firstProxy->GetChild(0);
        ASSERT_NE(held, nullptr);
        parent = held->GetParent();
        ASSERT_EQ(parent, firstProxy);
        // The thread captures its own reference to the grandchild and repeatedly reads its parent
        // and grandparent; a parent freed or replaced during a deletion round would show up as a
        // wrong name or path here.
        walker = std::thread(
            [&done, below = held]
            {
                while (!done.load())
                    if (Object* above = below->GetParent())
                    {
                        EXPECT_STREQ(above->GetName(), "First");
                        Object* top = above->GetParent();
                        EXPECT_TRUE(top != nullptr && top->GetFullPath() == "|Performance|Folder");
                    }
            });
    }
    // Only the grandchild is held now; the second checkpoint comes after a deletion round.
    Settle();
    // Two checkpoints: per the comment above, the second comes after a deletion round, so any
    // wrongful deletion of the parents would have happened by now.
    Settle();
    // The flag is set only after both Settle calls so the walker overlaps the deletion rounds;
    // joining before the checks below keeps its expectations from running alongside them.
    done = true;
    walker.join();
    // The log watches the folder and first proxies, so an empty log means neither was deleted
    // while only their descendant was held.
    EXPECT_TRUE(log.Entries().empty()) << "nothing deleted";
    EXPECT_EQ(held->GetParent(), parent);
    EXPECT_STREQ(parent->GetName(), "First");
    ASSERT_NE(parent->GetParent(), nullptr);
    EXPECT_STREQ(parent->GetParent()->GetName(), "Folder");

    // Dropping the last strong reference to the grandchild; WaitUntil polls until both watched
    // parents report their deletion exactly once.
    held.reset();
    Settle();
    ASSERT_TRUE(
        WaitUntil([&] { return log.Count("deleted: Folder") == 1 && log.Count("deleted: First") == 1; }))
        << "the last holder gone, they go too";
}

TEST_F(RemoteObjectTest, AnEditTheServerDoesNotApplyDoesNotHoldBackTheSameEditLater)
{
    auto note = Proxy(Note(1).note);
    // An undoable edit of a performance that no engine plays is not applied and publishes nothing.
    note->SetValue(Value(70), ServerObject::undoableChangeMode);
    // The pending value ends when the server answers, even though the server applied nothing;
    // since nothing is published, both copies stay 60.
    ASSERT_TRUE(WaitUntil([&] { return !note->GetPendingValue().has_value(); })) << "ended by the answer";
    Settle();
    EXPECT_EQ(note->GetValue().GetInt(), 60);
    EXPECT_EQ(Note(1).note.GetValue().GetInt(), 60);

    // With audio running and the performance counted by an engine, the same undoable edit is now
    // applied on the engine's thread.
    StartAudio();
    performance.AddToEngineCounter(1);
    // The same value 70 as before; had the earlier unapplied edit been remembered as current or
    // under way, the client would skip sending it and the wait below would time out.
    note->SetValue(Value(70), ServerObject::undoableChangeMode);
    // Applied on the engine's thread; the server's notification follows.
    ASSERT_TRUE(WaitUntil([&] { return note->GetValue().GetInt() == 70; })) << "sent again";
    EXPECT_FALSE(note->GetPendingValue().has_value());
}

TEST_F(RemoteObjectTest, StoredFormsDefaultsAndDatabaseCallsReachTheServersObject)
{
    auto owner = Proxy(Note(0));
    std::string buffer;
    // The proxy serializes the server's first note object into the buffer; reading that buffer
    // into the second note's proxy brings its value back from 33 to the first note's 60.
    ASSERT_TRUE(owner->WriteToBuffer(buffer));
    EXPECT_FALSE(buffer.empty());
    Note(1).note.SetValue(Value(33), ServerObject::directChangeMode);
    auto other = Proxy(Note(1));
    ASSERT_TRUE(other->ReadFromBuffer(buffer));
    EXPECT_EQ(Note(1).note.GetValue().GetInt(), 60);
    EXPECT_FALSE(other->DebugString().empty());
    EXPECT_FALSE(other->CanCreateChild());
    EXPECT_EQ(Proxy(notes)->GetChildStorageTypeName(), std::string(notes.GetChildStorageTypeName()));
    EXPECT_TRUE(Proxy(notes)->HasDynamicChildren());

    // After this call the next three checks expect each call's failure result with no connection:
    // false from WriteToBuffer, an empty string from DebugString and 0 children created.
    remote->WakeThread();
    EXPECT_FALSE(owner->WriteToBuffer(buffer)) << "no connection: the failure result";
    EXPECT_EQ(owner->DebugString(), "");
    EXPECT_EQ(owner->CreateChild(0, 1, ServerObject::directChangeMode), 0);
}

TEST_F(RemoteObjectTest, DisplayPathsLeaveOutHiddenNamesAndCountFromOne)
{
    auto folderProxy = Proxy(folder);
    auto innerProxy = Proxy(inner);
    // Relative to the folder, the inner object's path is its names below the folder joined by ":
    // ".
    EXPECT_EQ(innerProxy->GetDisplayPath(folderProxy.get()), "First: Inner");
    // A proxy relative to itself, or to an object below it (a longer path), gives an empty display
    // path.
    EXPECT_EQ(innerProxy->GetDisplayPath(innerProxy.get()), "") << "relative to itself";
    EXPECT_EQ(folderProxy->GetDisplayPath(innerProxy.get()), "") << "relative to a longer path";
}

//==============================================================================
using ScriptedRemoteObjectTest = ScriptedObjectsTest;

TEST_F(ScriptedRemoteObjectTest, EditsAreCoalescedWhileUnderWayAndNeverLost)
{
    // Object 5 at "|Root|Level" under 2, with no children; the scripted digest gives it the value
    // 1 with the text "one".
    objects.Add(ScriptedObjects::Make(5, "|Root|Level", {2}, {}, true));
    ConnectAndSubscribe();
    auto level = client->GetRemoteObject(5);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetValue().GetInt(), 1);
    EXPECT_EQ(level->GetValueAsText(Value(1)), "one") << "the digest's text, without a call";
    // A value other than the digest's has no cached text, so the proxy asks the scripted server,
    // which answers "asked 4".
    EXPECT_EQ(level->GetValueAsText(Value(4)), "asked 4");
    {
        std::lock_guard lock(objects.mutex);
        // The scripted server keeps edits unanswered while this is set, so each edit sent stays
        // under way and later edits in a step meet one in flight.
        objects.holdEdits = true;
    }

    // Each step's last edit is one that must go out, so that the edits that must not are seen not to.
    const struct
    {
        const char* what;
        std::vector<int32_t> edits;
        std::vector<int32_t> sent;
    } steps[] = {
        {"the current value is not sent", {1, 2}, {2}},
        {"the value under way is not sent again", {2, 2, 3}, {2, 3}},
        {"A, B and A again are three", {2, 3, 2}, {2, 3, 2, 3, 2}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        for (const int32_t edit : step.edits)
            level->SetValue(Value(edit), ServerObject::undoableChangeMode);
        // Calls under way may reach the server's workers in any order.
        std::vector<int32_t> sent = objects.WaitForEdits(step.sent.size());
        std::vector<int32_t> expected = step.sent;
        // Both lists are sorted because edits under way can reach the server's workers in any
        // order.
        std::sort(sent.begin(), sent.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sent, expected);
    }
    // Sending edits never changes the proxy's value; only a server notification does.
    EXPECT_EQ(level->GetValue().GetInt(), 1) << "unchanged until the server tells";

    // Refused: the next edit of the same value goes out all the same.
    objects.AnswerHeld(ZelmProtocolMessage::RESULT_WRONG_PARAMETER);
    ASSERT_TRUE(WaitUntil([&] { return !level->GetPendingValue().has_value(); }));
    level->SetValue(Value(2), ServerObject::undoableChangeMode);
    EXPECT_EQ(objects.WaitForEdits(6).size(), 6u);

    // The server's notification sets the value and ends the edit, whatever value it reports.
    ServerPublishMessage changed;
    changed.set_object_id(5);
    changed.mutable_object_value_changed()->mutable_value()->set_int_value(9);
    changed.mutable_object_value_changed()->set_value_as_text("nine");
    // 9 was never sent as an edit, yet the notification sets the value and text and clears the
    // pending edit.
    Publish(changed);
    EXPECT_EQ(level->GetValue().GetInt(), 9);
    EXPECT_EQ(level->GetValueAsText(Value(9)), "nine");
    EXPECT_FALSE(level->GetPendingValue().has_value());
    level->SetValue(Value(9), ServerObject::undoableChangeMode);
    level->SetValue(Value(10), ServerObject::undoableChangeMode);
    // The seventh edit received is 10: the edit of 9 matched the current value and was dropped.
    EXPECT_EQ(objects.WaitForEdits(7).back(), 10) << "9 was current and not sent";
}

TEST_F(ScriptedRemoteObjectTest, ADetachedProxySendsNoEditAndDeletedObjectsHearNoMore)
{
    objects.Add(ScriptedObjects::Make(5, "|Root|Level", {2}, {}, true));
    ConnectAndSubscribe();
    auto level = client->GetRemoteObject(5);
    ASSERT_NE(level, nullptr);
    NotificationLog log;
    log.Watch(*level);

    ServerPublishMessage deleted;
    deleted.set_object_id(5);
    deleted.mutable_object_deleted();
    // A deletion notification detaches the proxy: its id becomes 0 and the watcher hears "deleted"
    // once.
    Publish(deleted);
    EXPECT_FALSE(level->IsAttached());
    EXPECT_EQ(level->GetID(), 0);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"deleted: Level"});

    level->SetValue(Value(3), ServerObject::undoableChangeMode);
    // A detached proxy sends nothing, so no pending value is recorded.
    EXPECT_FALSE(level->GetPendingValue().has_value()) << "nothing sent";

    // Later notifications for the deleted id find nobody; the id reaches the server again.
    ServerPublishMessage changed;
    changed.set_object_id(5);
    changed.mutable_object_value_changed()->mutable_value()->set_int_value(9);
    Publish(changed);
    Publish(deleted);
    // The value change and the second deletion for id 5 reach no proxy, so the detached copy keeps
    // its value 1.
    EXPECT_EQ(level->GetValue().GetInt(), 1);
    // Id 5 is no longer registered, so this lookup asks the server and returns a new proxy,
    // different from the detached one; no edit from the detached proxy reached the server.
    auto again = client->GetRemoteObject(5);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, level);
    EXPECT_FALSE(client->IsDisconnected());
    EXPECT_TRUE(objects.WaitForEdits(0).empty());
}

TEST_F(ScriptedRemoteObjectTest, HostileChildNotificationsMakeNoCycleAndNoStrayEntry)
{
    objects.Add(ScriptedObjects::Make(2, "|Root", {}, {5}));
    // The digest names the object itself and its parent among its children.
    objects.Add(ScriptedObjects::Make(5, "|Root|A", {2}, {6, 5, 2, 6, 0}));
    objects.Add(ScriptedObjects::Make(6, "|Root|A|B", {5, 2}, {5, 9}));
    objects.Add(ScriptedObjects::Make(9, "|Root|A|B|D", {6}, {5}));
    ConnectAndSubscribe();
    auto a = client->GetRemoteObject(5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetNumChildren(), 1) << "only B";
    NotificationLog log;
    log.Watch(*a);

    // The cases run in order on the same proxy, so each starts from the count the one before left:
    // case two raises it to 3, and the last brings it back to 1.
    const struct
    {
        const char* what;
        void (*fill)(ServerPublishMessage&);
        int32_t children;
        std::vector<std::string> told;
    } cases[] = {
        {"added: itself, its parent, 0 and a known id",
         [](ServerPublishMessage& m)
         {
             auto* added = m.mutable_object_child_added();
             for (const int64_t childId : {5, 2, 0, 6})
                 added->add_child_object_id(childId);
         },
         1,
         {"child added 0+1: A"}},
        {"added far beyond the end, unknown ids",
         [](ServerPublishMessage& m)
         {
             m.mutable_object_child_added()->set_start_index(1000000);
             m.mutable_object_child_added()->add_child_object_id(77);
             m.mutable_object_child_added()->add_child_object_id(78);
         },
         3,
         {"child added 1+2: A"}},
        {"replaced by an unknown id",
         [](ServerPublishMessage& m) { m.mutable_object_child_changed()->set_new_child_object_id(4444); },
         3,
         {}},
        {"replaced by itself",
         [](ServerPublishMessage& m) { m.mutable_object_child_changed()->set_new_child_object_id(5); },
         3,
         {}},
        {"replaced beyond the end",
         [](ServerPublishMessage& m)
         {
             m.mutable_object_child_changed()->set_child_index(3);
             m.mutable_object_child_changed()->set_new_child_object_id(6);
         },
         3,
         {}},
        {"rearranged with a repeated position",
         [](ServerPublishMessage& m)
         {
             for (const int32_t position : {0, 0, 1})
                 m.mutable_object_child_rearranged()->add_index(position);
         },
         3,
         {}},
        {"rearranged with too few positions",
         [](ServerPublishMessage& m)
         {
             for (const int32_t position : {1, 0})
                 m.mutable_object_child_rearranged()->add_index(position);
         },
         3,
         {}},
        {"rearranged out of range",
         [](ServerPublishMessage& m)
         {
             for (const int32_t position : {0, 1, 3})
                 m.mutable_object_child_rearranged()->add_index(position);
         },
         3,
         {}},
        {"removed with a negative count",
         [](ServerPublishMessage& m)
         {
             m.mutable_object_child_deleted()->set_start_index(1);
             m.mutable_object_child_deleted()->set_num_objects(-4);
         },
         3,
         {}},
        {"removed beyond the end",
         [](ServerPublishMessage& m)
         {
             m.mutable_object_child_deleted()->set_start_index(1);
             m.mutable_object_child_deleted()->set_num_objects(50);
         },
         1,
         {"child removed 1+2: A"}},
    };
    for (const auto& hostile : cases)
    {
        SCOPED_TRACE(hostile.what);
        log.Clear();
        ServerPublishMessage message;
        message.set_object_id(5);
        hostile.fill(message);
        Publish(message);
        EXPECT_EQ(a->GetNumChildren(), hostile.children);
        EXPECT_EQ(log.Entries(), hostile.told);
    }

    // B's digest names its parent A as a child: left out. D below B names A too, without calling it
    // an ancestor: D's child list would hold A, which holds D, so A is no child of D.
    Object* b = a->GetChild(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetParent(), a.get());
    EXPECT_EQ(b->GetNumChildren(), 1);
    Object* d = b->GetChild(0);
    ASSERT_NE(d, nullptr);
    // D lists A as a child, but A is above D through B, so the slot resolves to nullptr while the
    // count still counts the id.
    EXPECT_EQ(d->GetChild(0), nullptr);
    EXPECT_EQ(d->GetNumChildren(), 1) << "the id stays listed";
    ASSERT_NE(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetParent()->GetID(), 2);
    EXPECT_EQ(a->GetParent()->GetParent(), nullptr);
    EXPECT_TRUE(d->IsDescendantOf(a.get()));
    // A is not below D: the walk up from A reaches Root and stops at its null parent.
    EXPECT_FALSE(a->IsDescendantOf(d)) << "the walk up ends";
    EXPECT_FALSE(client->IsDisconnected());
}

/** A step of a walk over proxies: a lookup by id, or the parent or a child of a proxy reached
    before, by the order in which the walk reached it.
*/
struct WalkStep
{
    // Look-up steps hold the proxy they get; parent and child steps only reach proxies, so
    // dropping the held list leaves nothing else holding them.
    enum Kind
    {
        lookUp,
        parent,
        child,
    } kind;
    int64_t value;      // the id looked up, or the proxy walked from
    int32_t childIndex; // of a child step
};

TEST_F(ScriptedRemoteObjectTest, AFaultyServerLeavesNoProxyBehind)
{
    using Digests = std::vector<ScriptedObjects::Digest>;
    // A well-formed chain Root, A, B, C, where each digest lists its ancestors from the nearest
    // up.
    const Digests tree{ScriptedObjects::Make(2, "|Root", {}, {5}),
                       ScriptedObjects::Make(5, "|Root|A", {2}, {6}),
                       ScriptedObjects::Make(6, "|Root|A|B", {5, 2}, {7}),
                       ScriptedObjects::Make(7, "|Root|A|B|C", {6, 5, 2})};
    const struct
    {
        const char* what;
        bool late;
        Digests digests;
        std::vector<WalkStep> walk;
    } cases[] = {
        // Each answer is the one to the question before: looking 7 up finds nothing, and 2 is
        // answered with C. Were that taken, C's parent, asked as 6, would come as Root, whose
        // child, asked as 5, would come as B. B's child 7 is C, whose parent is Root, which holds
        // B: a child list that held C as well would make the three hold one another.
        {"one call late",
         true,
         tree,
         {{WalkStep::lookUp, 7, 0},
          {WalkStep::lookUp, 2, 0},
          {WalkStep::parent, 0, 0},
          {WalkStep::child, 1, 0},
          {WalkStep::child, 2, 0}}},
        // The same, answered at once by a server whose C names Root as its parent and whose B
        // names C as its child.
        {"two parents of one child",
         false,
         {ScriptedObjects::Make(2, "|Root", {}, {6}), ScriptedObjects::Make(6, "|Root|B", {2}, {7}),
          ScriptedObjects::Make(7, "|Root|C", {2})},
         {{WalkStep::lookUp, 7, 0},
          {WalkStep::parent, 0, 0},
          {WalkStep::child, 1, 0},
          {WalkStep::child, 2, 0}}},
    };
    for (const auto& faulty : cases)
    {
        SCOPED_TRACE(faulty.what);
        {
            // The digests, late-answer mode and record of earlier questions are replaced under the
            // scripted server's lock before the new client connects, so no answer meant for the
            // previous case carries over.
            std::lock_guard lock(objects.mutex);
            objects.digests.clear();
            for (const auto& digest : faulty.digests)
                objects.digests[digest.object_id()] = digest;
            objects.answerOneLate = faulty.late;
            objects.askedBefore.Clear();
        }
        // Each case gets a fresh client with poll and call timeouts taken from hang_guard, so a
        // server that answers wrongly cannot block the test forever.
        client = std::make_unique<Client>();
        client->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe());

        // Every proxy the walk reaches is watched until it goes.
        NotificationLog log;
        std::vector<Object*> reached;
        // Adds a proxy to the watch list once, by pointer identity; nullptr results, such as a
        // child slot that resolves to nothing, are not reached.
        const auto reach = [&](Object* object)
        {
            if (object != nullptr && std::find(reached.begin(), reached.end(), object) == reached.end())
            {
                log.Watch(*object);
                reached.push_back(object);
            }
        };
        std::vector<boost::intrusive_ptr<Object>> held;
        for (const WalkStep& step : faulty.walk)
        {
            if (step.kind == WalkStep::lookUp)
            {
                if (auto proxy = client->GetRemoteObject(step.value))
                {
                    reach(proxy.get());
                    held.push_back(std::move(proxy));
                }
                continue;
            }
            // Parent and child steps name a proxy by the order it was reached; if an earlier step
            // found nothing, the index is past the end and the step is skipped.
            if (static_cast<size_t>(step.value) >= reached.size())
                continue; // a proxy the walk did not reach
            Object* from = reached[static_cast<size_t>(step.value)];
            reach(step.kind == WalkStep::parent ? from->GetParent() : from->GetChild(step.childIndex));
        }

        // Counts log entries starting with "deleted: "; rfind with position 0 only matches at the
        // start of the string.
        const auto deleted = [&]
        {
            const auto entries = log.Entries();
            return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                     [](const std::string& entry)
                                                     { return entry.rfind("deleted: ", 0) == 0; }));
        };
        // With the held proxies dropped, each proxy reached must in time be deleted; a cycle among
        // proxies that hold one another would keep some alive and the wait would fail with the
        // number left.
        held.clear();
        EXPECT_TRUE(WaitUntil(
            [&]
            {
                // Each poll runs a client checkpoint so pending deletion rounds go through before
                // the count is compared.
                client->Checkpoint(static_cast<uint32_t>(hang_guard.count()));
                return deleted() == reached.size();
            }))
            << reached.size() - deleted() << " of " << reached.size() << " proxies left";
    }
}

TEST_F(ScriptedRemoteObjectTest, ADigestOfAnotherObjectThanTheOneAskedForIsDiscarded)
{
    objects.Add(ScriptedObjects::Make(2, "|Root", {}, {5}));
    objects.Add(ScriptedObjects::Make(5, "|Root|A", {2}, {6}));
    {
        std::lock_guard lock(objects.mutex);
        // Every question is answered with the reply to the question before it.
        objects.answerOneLate = true;
    }
    ConnectAndSubscribe();
    // Asking for 5 first: there is no earlier question, so the answer names no object and the
    // lookup fails.
    EXPECT_EQ(client->GetRemoteObject(5), nullptr) << "the first answer names no object";
    // Asking for 2 gets A's digest, the answer to 5, which does not match the id asked for and is
    // discarded.
    EXPECT_EQ(client->GetRemoteObject(2), nullptr) << "answered with A";
    // Asking for 2 again gets the answer to the previous question, also 2, so Root's digest
    // matches and is taken.
    auto root = client->GetRemoteObject(2);
    ASSERT_NE(root, nullptr) << "the question before was the same";
    EXPECT_EQ(root->GetID(), 2);
    // Resolving child 5 gets Root's digest, the answer to the previous question 2, and is
    // discarded; the second try gets A.
    EXPECT_EQ(root->GetChild(0), nullptr) << "A, asked as 5, answered with Root";
    ASSERT_NE(root->GetChild(0), nullptr) << "asked again";
    EXPECT_EQ(root->GetChild(0)->GetID(), 5);
    // Looking up 5 returns the proxy built for the child, showing A was registered only under its
    // own id.
    EXPECT_EQ(client->GetRemoteObject(5), root->GetChild(0)) << "registered under its own id only";
}

TEST_F(ScriptedRemoteObjectTest, RenamesThatClimbOutOrCollideSendPathLookupsToTheServer)
{
    // Root has an empty path, so its children's paths are "|A" and "|B", and C is "|A|C".
    objects.Add(ScriptedObjects::Make(2, "", {}, {5, 6}));
    objects.Add(ScriptedObjects::Make(5, "|A", {2}, {7}));
    objects.Add(ScriptedObjects::Make(6, "|B", {2}));
    objects.Add(ScriptedObjects::Make(7, "|A|C", {5, 2}));
    ConnectAndSubscribe();
    auto a = client->GetRemoteObject(5);
    auto b = client->GetRemoteObject(6);
    auto c = client->GetRemoteObject(7);
    ASSERT_NE(c, nullptr);

    // Publishes a rename notification for one object through the scripted server.
    const auto rename = [&](int64_t objectId, const std::string& name)
    {
        ServerPublishMessage message;
        message.set_object_id(objectId);
        message.mutable_object_renamed()->set_name(name);
        Publish(message);
    };

    // A name with a separator would split into other objects' names: it is not taken at all.
    rename(5, "X|Y");
    EXPECT_STREQ(a->GetName(), "A");
    EXPECT_EQ(c->GetFullPath(), "|A|C");
    EXPECT_EQ(client->GetRemoteObjectByPath("|A|C"), c);

    // ".." climbs out when the server reads the path: the proxies follow, their paths are not
    // registered, and a lookup of the path asks the server.
    rename(5, "..");
    // ".." is taken as a name, and the proxies' cached paths follow; but these paths are not
    // registered, so lookups by them go to the server, which knows no such path.
    EXPECT_STREQ(a->GetName(), "..");
    EXPECT_EQ(a->GetFullPath(), "|..");
    EXPECT_EQ(c->GetFullPath(), "|..|C");
    EXPECT_EQ(client->GetRemoteObjectByPath("|..|C"), nullptr) << "the scripted server knows no such path";
    EXPECT_EQ(client->GetRemoteObjectByPath("|.."), nullptr);

    // A name of a sibling: the path names two objects, so neither keeps it.
    rename(5, "B");
    EXPECT_EQ(a->GetFullPath(), "|B");
    EXPECT_EQ(c->GetFullPath(), "|B|C");
    auto byPath = client->GetRemoteObjectByPath("|B");
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(byPath->GetID(), 6) << "answered by the server, as the server reads the path";

    // Renaming back to a unique name registers the paths again: the lookup of "|A|C" finds C's
    // existing proxy.
    rename(5, "A");
    EXPECT_EQ(c->GetFullPath(), "|A|C");
    EXPECT_EQ(client->GetRemoteObjectByPath("|A|C"), c);
    EXPECT_EQ(client->GetRemoteObject(5), a);
    EXPECT_FALSE(client->IsDisconnected());
}

TEST_F(ScriptedRemoteObjectTest, DisplayPathsOfTheDigestsFullPaths)
{
    objects.Add(ScriptedObjects::Make(2, "|Root", {}));
    // Object 5's digest path has five names below the root marker and lists ancestors 4, 3 and 2.
    objects.Add(ScriptedObjects::Make(5, "|Root|Object|Filter Matrix|Voice|3", {4, 3, 2}));
    objects.Add(ScriptedObjects::Make(8, "|Elsewhere", {}));
    ConnectAndSubscribe();
    auto root = client->GetRemoteObject(2);
    auto voice = client->GetRemoteObject(5);
    auto elsewhere = client->GetRemoteObject(8);
    ASSERT_NE(voice, nullptr);
    // Relative to Root, the display path leaves out "Object" and "Filter Matrix" and shows the
    // last name 3 as 4, as the test's name says, counting from one.
    EXPECT_EQ(voice->GetDisplayPath(root.get()), "Voice: 4");
    EXPECT_EQ(voice->GetDisplayPath(nullptr), "Root: Voice: 4");
    // An object that is not above the proxy gives the same full display path as no object at all.
    EXPECT_EQ(voice->GetDisplayPath(elsewhere.get()), "Root: Voice: 4") << "not above it";
    // An object relative to one below it gives an empty display path.
    EXPECT_EQ(root->GetDisplayPath(voice.get()), "");
}

TEST_F(ScriptedRemoteObjectTest, ReadersOnOtherThreadsWhileNotificationsAreApplied)
{
    objects.Add(ScriptedObjects::Make(2, "|Root", {}, {5}));
    objects.Add(ScriptedObjects::Make(5, "|Root|Level", {2}, {}, true));
    ConnectAndSubscribe();
    auto level = client->GetRemoteObject(5);
    auto root = client->GetRemoteObject(2);
    ASSERT_NE(level, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> readers;
    // The flag is read without any lock in between, so that its reads meet the client's writes.
    readers.emplace_back(
        [&]
        {
            while (!done.load())
                (void)level->IsEnabled();
        });
    // Two more readers read name, path, value, text, info, child and database row while the
    // notifications are applied; each complete pass counts as one read.
    for (int r = 0; r < 2; ++r)
        readers.emplace_back(
            [&]
            {
                while (!done.load())
                {
                    const std::string name = level->GetName();
                    const std::string path = level->GetFullPath();
                    const Value value = level->GetValue();
                    const std::string text = level->GetValueAsText(value);
                    const ZelmProtocolMessage::ObjectInfo* info = level->GetObjectInfo();
                    EXPECT_FALSE(name.empty());
                    EXPECT_EQ(path.rfind("|Root|", 0), 0u);
                    if (info != nullptr)
                        (void)info->name().size();
                    if (root->GetNumChildren() > 0)
                        (void)root->GetChild(0);
                    (void)level->GetDatabaseRowId();
                    reads.fetch_add(1);
                }
            });
    // Two hundred notifications cycle through five kinds by i modulo 5, so the last of each kind
    // comes from i = 195 to 199.
    for (int32_t i = 0; i < 200; ++i)
    {
        ServerPublishMessage message;
        message.set_object_id(5);
        switch (i % 5)
        {
        case 0:
            message.mutable_object_value_changed()->mutable_value()->set_int_value(i);
            message.mutable_object_value_changed()->set_value_as_text("value " + std::to_string(i));
            break;
        case 1:
            message.mutable_object_renamed()->set_name("Level " + std::to_string(i));
            break;
        case 2:
            message.mutable_object_info_changed()->mutable_info()->set_name("Info " + std::to_string(i));
            break;
        case 3:
            message.mutable_object_database_id_changed()->set_row_id(i);
            break;
        default:
            // Enablement arrives at i = 4, 9, 14 and so on; i % 10 == 9 alternates it, and the
            // last, i = 199, sets it on.
            message.mutable_object_enablement_changed()->set_enabled(i % 10 == 9);
            break;
        }
        // Sent straight through the scripted server so the readers overlap the client applying
        // them; the checkpoint below is asserted true before the final values are read.
        server.Publish(message);
    }
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    // Waits for more than ten completed reader passes so each reader had time to run before the
    // flag stops them.
    ASSERT_TRUE(WaitUntil([&] { return reads.load() > 10; }));
    done = true;
    for (auto& reader : readers)
        reader.join();
    // The last notification of each kind: value from i = 195, name from 196, info from 197 and row
    // from 198, and the path follows the name.
    EXPECT_EQ(level->GetValue().GetInt(), 195);
    EXPECT_STREQ(level->GetName(), "Level 196");
    EXPECT_EQ(level->GetFullPath(), "|Root|Level 196");
    EXPECT_EQ(level->GetObjectInfo()->name(), "Info 197");
    EXPECT_EQ(level->GetDatabaseRowId(), 198);
    EXPECT_TRUE(level->IsEnabled());
}

/** Records the broadcasts that the model's log leaves out. */
class BroadcastLog : public Object::Listener
{
public:
    // On reads the flag when the callback runs, so "off" shows the proxy's copy was updated before
    // listeners were told.
    void ObjectEnablementChanged(Object* object) override { Add("enablement " + On(object)); }
    void ObjectValueDescriptorReassigned(Object*) override { Add("descriptor reassigned"); }
    void ObjectInfoChanged(Object*) override { Add("info changed"); }
    void ObjectDatabaseIdChanged(Object*, bool changedDuringWrite) override
    {
        Add(std::string("database id changed") + (changedDuringWrite ? " during write" : ""));
    }
    void ObjectRecallStarted(Object*) override { Add("recall started"); }
    void ObjectRecallCompleted(Object*) override { Add("recall completed"); }
    void ObjectChildChanged(Object*, int32_t index, Object* replaced) override
    {
        Add("child changed " + std::to_string(index) + " replacing " +
            (replaced != nullptr ? std::to_string(replaced->GetID()) : std::string("nothing")));
    }

    // Hands over everything recorded so far and leaves the list empty in one step under the lock,
    // since callbacks may add entries from the client's thread.
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(entries, {});
    }

private:
    static std::string On(Object* object) { return object->IsEnabled() ? "on" : "off"; }
    void Add(const std::string& entry)
    {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }

    // Guards entries against callbacks arriving on another thread while the test thread takes
    // them.
    std::mutex mutex;
    std::vector<std::string> entries;
};

TEST_F(ScriptedRemoteObjectTest, EachNotificationUpdatesItsCopyAndIsToldOnce)
{
    auto digest = ScriptedObjects::Make(5, "|Root|Level", {2}, {6}, true);
    // An undo manager id in the digest gives the proxy an undo manager of its own.
    digest.set_undo_manager_id(77);
    objects.Add(digest);
    objects.Add(ScriptedObjects::Make(6, "|Root|Level|Old", {5, 2}));
    objects.Add(ScriptedObjects::Make(8, "|Root|Level|New", {5, 2}));
    ConnectAndSubscribe();
    auto level = client->GetRemoteObject(5);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->GetUndoManager(), nullptr) << "the object's own undo manager";
    Object* old = level->GetChild(0);
    ASSERT_NE(old, nullptr);
    BroadcastLog log;
    level->AddListener(&log);

    // One fixed UUID serves as both the database uuid and the copied-from uuid below.
    const Poco::UUID uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // The cases run in order on one proxy, so later ones see earlier effects: the database case
    // checks that the info name set before stays, and the refresh case sees child 8 put in by the
    // replace.
    const struct
    {
        const char* what;
        std::function<void(ServerPublishMessage&)> fill;
        std::vector<std::string> told;
        std::function<void()> check;
    } cases[] = {
        {"enablement",
         [](ServerPublishMessage& m) { m.mutable_object_enablement_changed()->set_enabled(false); },
         {"enablement off"},
         [&] { EXPECT_FALSE(level->IsEnabled()); }},
        {"info",
         [](ServerPublishMessage& m) { m.mutable_object_info_changed()->mutable_info()->set_name("Stored"); },
         {"info changed"},
         [&] { EXPECT_EQ(level->GetObjectInfo()->name(), "Stored"); }},
        {"database id",
         [&](ServerPublishMessage& m)
         {
             auto* changed = m.mutable_object_database_id_changed();
             changed->set_uuid(Uuid::BytesOf(uuid));
             changed->set_row_id(12);
             changed->set_copied_from_uuid(Uuid::BytesOf(uuid));
             changed->set_copied_from_row_id(3);
             changed->set_changed_during_write(true);
         },
         {"database id changed during write"},
         [&]
         {
             EXPECT_EQ(level->GetDatabaseUuid(), uuid);
             EXPECT_EQ(level->GetDatabaseRowId(), 12);
             EXPECT_EQ(level->GetCopiedFromDatabaseUuid(), uuid);
             EXPECT_EQ(level->GetCopiedFromDatabaseRowId(), 3);
             EXPECT_EQ(level->GetObjectInfo()->name(), "Stored") << "the rest of the info stays";
         }},
        {"recall",
         [](ServerPublishMessage& m) { m.mutable_object_recall_started(); },
         {"recall started"},
         [] {}},
        {"recalled",
         [](ServerPublishMessage& m) { m.mutable_object_recall_completed(); },
         {"recall completed"},
         [] {}},
        {"descriptor reassigned",
         [](ServerPublishMessage& m)
         { m.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(902); },
         {"descriptor reassigned"},
         [&]
         {
             EXPECT_STREQ(level->GetParameterDescriptor()->GetName(), "Scripted 902");
             // After the descriptor changes, the cached text belongs to the old descriptor, so the
             // text is asked of the server again.
             EXPECT_EQ(level->GetValueAsText(level->GetValue()), "asked 1")
                 << "the text went with the old one";
         }},
        {"child replaced",
         [](ServerPublishMessage& m)
         {
             m.mutable_object_child_changed()->set_new_child_object_id(8);
             m.mutable_object_child_changed()->set_old_child_object_id(6);
         },
         {"child changed 0 replacing 6"},
         [&]
         {
             ASSERT_NE(level->GetChild(0), nullptr);
             EXPECT_EQ(level->GetChild(0)->GetID(), 8);
             EXPECT_EQ(level->GetChild(0)->GetParent(), level.get());
         }},
        {"child refreshed",
         [](ServerPublishMessage& m) { m.mutable_object_child_changed()->set_new_child_object_id(8); },
         {"child changed 0 replacing 8"},
         [] {}},
        {"unknown case",
         [](ServerPublishMessage& m) { m.mutable_panel_layer_selected()->set_layer_index(3); },
         {},
         [] {}},
    };
    for (const auto& notification : cases)
    {
        SCOPED_TRACE(notification.what);
        ServerPublishMessage message;
        message.set_object_id(5);
        notification.fill(message);
        Publish(message);
        EXPECT_EQ(log.Take(), notification.told);
        notification.check();
    }
    level->RemoveListener(&log);
}

TEST_F(ScriptedRemoteObjectTest, AnAliasResolvesToItsTargetAndStepsAndSuggestionsGoOut)
{
    auto alias = ScriptedObjects::Make(5, "|Root|Alias", {2}, {}, true);
    // The alias descriptor makes the 64-bit value 6 the id of the object it stands for.
    alias.set_value_descriptor_id(ScriptedDescriptors::aliasDescriptorId);
    alias.mutable_value()->set_int_64_value(6);
    objects.Add(alias);
    objects.Add(ScriptedObjects::Make(6, "|Root|Target", {2}));
    ConnectAndSubscribe();
    auto proxy = client->GetRemoteObject(5);
    ASSERT_NE(proxy, nullptr);
    boost::intrusive_ptr<Object> resolved;
    proxy->GetResolvedObject(resolved);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->GetID(), 6);
    auto target = client->GetRemoteObject(6);
    target->GetResolvedObject(resolved);
    // An object that is no alias resolves to itself, the same registered proxy.
    EXPECT_EQ(resolved, target) << "no alias: the object itself";

    // Neither call waits for an answer; the scripted server records each call as text, and both
    // lists are sorted because the two may arrive in either order.
    proxy->SetValueByRelativeSteps(-2, true, ServerObject::automationChangeMode);
    proxy->SuggestValue(Value(4));
    auto calls = objects.WaitForCalls(2);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"steps -2 coarse internal", "suggest 4"}));
}

} // namespace RemoteObjectTestCases
