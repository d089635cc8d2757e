// The client's proxies outlive their client: against a scripted server, each kind is made while the
// client is connected and used once the client has gone, when its calls fail and its end touches
// nothing of the client.
#include "API/Client/RemoteObject.h"
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "API/Client/RemoteSoundDatabaseView.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/RemoteUndoManager.h"
#include "Parameter/RemoteParameterDescriptor.h"
#include "RemoteObjectTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ClientLinkTesting
{

using namespace Corvane;
using namespace RemoteObjectTesting;
using ModelTesting::NotificationLog;

/** A scripted server with a small tree, whose object A has a value and an undo manager, and a client
    made anew for each proxy.
*/
class ProxiesAfterTheClientTest : public ScriptedObjectsTest
{
protected:
    // Root 2, A 5 and B 6 form one chain; B lists its parents nearest first, 5 then 2.
    ProxiesAfterTheClientTest()
    {
        objects.Add(ScriptedObjects::Make(2, "|Root", {}, {5}));
        auto a = ScriptedObjects::Make(5, "|Root|A", {2}, {6}, true);
        // 42 is the id the undo-manager case asks for, and A's GetUndoManager must find it.
        a.set_undo_manager_id(42);
        objects.Add(a);
        objects.Add(ScriptedObjects::Make(6, "|Root|A|B", {5, 2}));
    }

    /** A connected client in place of the one before. */
    void Reconnect()
    {
        // Any earlier client is destroyed when the pointer is replaced, so each case starts with a
        // client of its own.
        client = std::make_unique<Client>();
        // Both limits are set to the hang guard, so no poll or call of this client waits longer
        // than the test allows.
        client->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        ASSERT_NO_FATAL_FAILURE(ConnectAndSubscribe());
    }
};

TEST_F(ProxiesAfterTheClientTest, EachKindFailsCleanlyOnceItsClientHasGone)
{
    // Each case makes its proxy from a connected client and answers what uses it later; the proxy
    // goes with that use.
    using Use = std::function<void()>;
    const struct
    {
        const char* kind;
        std::function<Use(Client&)> make;
    } cases[] = {
        {"mixer feedback",
         [](Client& c) -> Use
         {
             auto feedback = c.GetMixerFeedback();
             // The use lambda holds the proxy by value, so the proxy outlives the client reset
             // that follows.
             return [feedback] { EXPECT_TRUE(feedback->GetFeedbackIds().empty()); };
         }},
        {"undo manager",
         [](Client& c) -> Use
         {
             auto undo = RemoteUndoManager::GetInstance(c, 42);
             return [undo]
             {
                 EXPECT_FALSE(undo->Undo());
                 EXPECT_FALSE(undo->Redo());
                 undo->BeginNewTransaction("Edit");
                 undo->ClearUndoHistory();
                 EXPECT_FALSE(undo->CanUndo());
             };
         }},
        {"sound library",
         [](Client& c) -> Use
         {
             auto library = c.GetRemoteSoundLibrary();
             return [library]
             {
                 SoundLibraryBase::Record record;
                 EXPECT_FALSE(library->ReadRecordByRowId(1, record));
                 int32_t completions = 0;
                 // A success would add 100 and a failure 1, so a total of 1 proves exactly one
                 // call, failed, before ExportAll returns.
                 library->ExportAll({}, [&](bool ok, int32_t) { completions += ok ? 100 : 1; });
                 EXPECT_EQ(completions, 1) << "failed, and told at once";
                 EXPECT_EQ(library->CreateView()->CountResults(), 0);
             };
         }},
        {"sound-database view",
         [](Client& c) -> Use
         {
             std::shared_ptr<SoundDatabaseViewBase> view = c.GetSoundLibrary()->CreateView();
             return [view]
             {
                 EXPECT_EQ(view->CountResults(), 0);
                 EXPECT_EQ(view->GetSoundLibrary(), nullptr);
                 view->SortConditionChanged();
             };
         }},
        {"parameter descriptor",
         [](Client& c) -> Use
         {
             auto descriptor = c.GetRemoteParameterDescriptor(900);
             return [descriptor]
             {
                 // 127 was read while the client was connected, so it is still answered with the
                 // client gone.
                 EXPECT_EQ(descriptor->GetMaxInt(), 127) << "from the digest read before";
                 EXPECT_EQ(descriptor->GetModulationSourceObject(1), nullptr);
                 EXPECT_FALSE(descriptor->IsValidValue(Value(3)));
             };
         }},
        {"remote object",
         [](Client& c) -> Use
         {
             boost::intrusive_ptr<Object> a = c.GetRemoteObject(5);
             return [a]
             {
                 // A's child and parent were never fetched while connected, so with no client both
                 // stay null.
                 EXPECT_EQ(a->GetChild(0), nullptr) << "not resolved before";
                 EXPECT_EQ(a->GetParent(), nullptr) << "not resolved before";
                 a->SetValue(Value(7), ServerObject::undoableChangeMode);
                 a->SetValueByRelativeSteps(1, false, ServerObject::undoableChangeMode);
                 std::string buffer;
                 EXPECT_FALSE(a->WriteToBuffer(buffer));
                 EXPECT_EQ(a->CreateChild(0, 1, ServerObject::undoableChangeMode), 0);
                 std::vector<boost::intrusive_ptr<Object>> targets;
                 a->CollectModulationTargets(targets);
                 EXPECT_TRUE(targets.empty());
                 // The undo manager is reached through A after the client has gone, and still
                 // refuses to undo.
                 ASSERT_NE(a->GetUndoManager(), nullptr);
                 EXPECT_FALSE(a->GetUndoManager()->Undo());
             };
         }},
    };
    for (const auto& kind : cases)
    {
        SCOPED_TRACE(kind.kind);
        ASSERT_NO_FATAL_FAILURE(Reconnect());
        // The order is the point: the proxy is made while connected, the client is destroyed, then
        // the proxy is used.
        Use use = kind.make(*client);
        client.reset();
        use();
        // Dropping use releases the last reference to the proxy, so its destruction also runs
        // without the client.
        use = nullptr;
    }
}

TEST_F(ProxiesAfterTheClientTest, AParentStaysWhileAProxyBelowItIsHeldAndBothGoAfter)
{
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    NotificationLog log;
    boost::intrusive_ptr<Object> a = client->GetRemoteObject(5);
    ASSERT_NE(a, nullptr);
    log.Watch(*a);
    boost::intrusive_ptr<Object> b = a->GetChild(0);
    ASSERT_NE(b, nullptr);
    log.Watch(*b);
    // From here both proxies outlive their client.
    client.reset();

    a.reset();
    // A's own reference is gone, yet B still reaches A as its parent.
    ASSERT_NE(b->GetParent(), nullptr);
    EXPECT_STREQ(b->GetParent()->GetName(), "A") << "kept for the held proxy below";
    // Nothing is deleted while B holds A.
    EXPECT_TRUE(log.Entries().empty());
    // Releasing B deletes B and then its parent A, each once.
    b.reset();
    EXPECT_EQ(log.Count("deleted: A"), 1);
    EXPECT_EQ(log.Count("deleted: B"), 1);
}

} // namespace ClientLinkTesting
