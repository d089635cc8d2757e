// The remote undo manager against a scripted undo service: one proxy per client and id, the
// status only from the server's notifications, and each command bounded by its own deadline.
#include "API/Client/RemoteUndoManager.h"
#include "ClientTesting.h"
#include "Object/ChangeBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>
#include <thread>

using namespace Corvane;
using namespace ClientTesting;

namespace RemoteUndoTesting
{

class CountingChangeListener : public ChangeListener
{
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++changes; }
    int32_t changes = 0; // on the client's thread, read after a marker
};

// Builds an undo status from its five fields; Status(true, "Edit", false, "", true), for example,
// means "Edit" can be undone, nothing can be redone and the dirty flag is set.
ZelmProtocolMessage::UndoStatus Status(bool canUndo, const std::string& undo, bool canRedo,
                                       const std::string& redo, bool dirty)
{
    ZelmProtocolMessage::UndoStatus status;
    status.set_can_undo(canUndo);
    status.set_undo_description(undo);
    status.set_can_redo(canRedo);
    status.set_redo_description(redo);
    status.set_is_dirty(dirty);
    return status;
}

// Addresses the status to one manager through the message's object id, so a proxy for any other id
// must ignore it.
ServerPublishMessage StatusChanged(int64_t managerId, const ZelmProtocolMessage::UndoStatus& status)
{
    ServerPublishMessage message;
    message.set_object_id(managerId);
    *message.mutable_undo_status_changed()->mutable_status() = status;
    return message;
}

class RemoteUndoManagerTest : public ScriptedClientTest
{
protected:
    // Markers are heard on id 5, apart from the manager ids these tests use (0, 7, 42 and 43).
    void SetUp() override
    {
        ConnectAndSubscribe();
        client->AddServerMessageListener(5, &marker);
    }

    /** Publishes, then waits until a marker behind the messages has been delivered. */
    void PublishAndWait(const std::vector<ServerPublishMessage>& messages)
    {
        for (const auto& message : messages)
            server.Publish(message);
        // The count rises with every call, so WaitFor(markers) can only be satisfied by this
        // call's marker and not by one left from an earlier call; the marker is published after
        // the messages, so its arrival follows theirs.
        server.Publish(Marker(5, ++markers));
        ASSERT_TRUE(marker.WaitFor(markers));
    }

    std::vector<std::string> Calls()
    {
        // Copies the service's call log through server.Read, as every access to the scripted
        // service here does; each entry is a method name and the manager id, with any argument
        // after it.
        return server.Read([&] { return server.undoService.calls; });
    }

    RecordingListener marker;
    // Markers sent so far; the next one carries one more.
    uint32_t markers = 0;
};

TEST_F(RemoteUndoManagerTest, OneProxyPerIdWhileItIsHeld)
{
    auto first = RemoteUndoManager::GetInstance(*client, 42);
    auto again = RemoteUndoManager::GetInstance(*client, 42);
    auto global = RemoteUndoManager::GetInstance(*client, 0);
    // Proxies are shared per client and id: asking twice for 42 gives one object, and each new
    // proxy asks the service once for its status, hence exactly two GetStatus entries for three
    // GetInstance calls.
    EXPECT_EQ(first, again);
    EXPECT_NE(first, global);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetStatus 42", "GetStatus 0"}));

    // Dropping both holders ends the proxy, so the next GetInstance for 42 builds a new one and
    // sends a third GetStatus; a proxy kept alive without holders would leave the log at two
    // entries.
    first.reset();
    again.reset();
    auto later = RemoteUndoManager::GetInstance(*client, 42);
    EXPECT_EQ(later->GetUndoManagerId(), 42);
    EXPECT_EQ(Calls().size(), 3u) << "a new proxy once the last holder let go";

    // A second Client, never connected, still gets a proxy of its own for the same id 42.
    Client other;
    EXPECT_NE(RemoteUndoManager::GetInstance(other, 42), later) << "ids name managers of one server";
}

TEST_F(RemoteUndoManagerTest, TheStatusComesFromTheServerOnly)
{
    // The scripted service answers GetStatus with this status, so the new proxy starts from it.
    server.Read([&] { server.undoService.status = Status(true, "Edit", false, "", true); });
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    CountingChangeListener listener;
    manager->AddChangeListener(&listener);
    EXPECT_TRUE(manager->CanUndo());
    EXPECT_EQ(manager->GetUndoDescription(), "Edit");
    EXPECT_FALSE(manager->CanRedo());
    EXPECT_TRUE(manager->IsDirty());

    // Undo reports the call's success but leaves the cached status alone.
    EXPECT_TRUE(manager->Undo());
    EXPECT_TRUE(manager->CanUndo()) << "unchanged until the server says";
    // Three messages: a status for 42, a marker for the same id that is no status change, and a
    // status for 43; only the first may change the proxy, so the listener count goes from 0 to 1.
    PublishAndWait({StatusChanged(42, Status(false, "", true, "Edit", false)), Marker(42, 1),
                    StatusChanged(43, Status(true, "Other", true, "Other", true))});
    EXPECT_EQ(listener.changes, 1) << "once, for its own id and case only";
    EXPECT_FALSE(manager->CanUndo());
    EXPECT_TRUE(manager->CanRedo());
    EXPECT_EQ(manager->GetRedoDescription(), "Edit");
    EXPECT_FALSE(manager->IsDirty());

    // SetDirty sets the flag locally only; the next notification overwrites it with the server's
    // false.
    manager->SetDirty();
    EXPECT_TRUE(manager->IsDirty());
    PublishAndWait({StatusChanged(42, Status(false, "", true, "Edit", false))});
    EXPECT_FALSE(manager->IsDirty()) << "the server's flag replaces the local one";
    EXPECT_EQ(listener.changes, 2);
    manager->RemoveChangeListener(&listener);

    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetStatus 42", "Undo 42"})) << "SetDirty sends nothing";
}

TEST_F(RemoteUndoManagerTest, TheStatusIsReadWhileNotificationsReplaceIt)
{
    // A reader thread calls the getters while the client's thread applies 200 notifications; every
    // description it sees must be a whole one, either forty 'a', forty 'b' or the empty one the
    // test also accepts. seen is touched only by the reader until the join.
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    std::atomic<bool> stop{false};
    std::set<std::string> seen;
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                seen.insert(manager->GetUndoDescription());
                manager->CanUndo();
                manager->IsDirty();
            }
        });
    std::vector<ServerPublishMessage> changes;
    // Notification i can undo and reads 'a' when i is even, reads 'b' when odd, and is dirty when
    // i is a multiple of 3, so neighbouring statuses always differ in their description.
    for (int i = 0; i < 200; ++i)
        changes.push_back(StatusChanged(
            42, Status(i % 2 == 0, std::string(40, static_cast<char>('a' + i % 2)), false, "", i % 3 == 0)));
    PublishAndWait(changes);
    stop = true;
    reader.join();
    for (const std::string& text : seen)
        EXPECT_TRUE(text.empty() || text == std::string(40, 'a') || text == std::string(40, 'b')) << text;
}

TEST_F(RemoteUndoManagerTest, AStatusThatCannotBeReadStaysClear)
{
    // With every answer failing, GetStatus included, the proxy must not take the full status the
    // service holds: the flags read false, the description is empty and each command reports
    // failure.
    server.Read(
        [&]
        {
            server.undoService.status = Status(true, "Edit", true, "Edit", true);
            server.undoService.commandResult = ZelmProtocolMessage::RESULT_NO_OBJECT;
        });
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    EXPECT_FALSE(manager->CanUndo());
    EXPECT_EQ(manager->GetUndoDescription(), "");
    EXPECT_FALSE(manager->CanRedo());
    EXPECT_FALSE(manager->IsDirty());
    EXPECT_FALSE(manager->Undo());
    EXPECT_FALSE(manager->UndoCurrentTransactionOnly());
    EXPECT_FALSE(manager->Redo());
}

TEST_F(RemoteUndoManagerTest, CommandsCarryTheirArguments)
{
    // Each command is logged as its method, id 42 and its argument; UndoCurrentTransactionOnly
    // shows as Undo with "current". Perform with a null action returns false and sends nothing,
    // and IsPerformingAction stays false.
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    manager->ClearUndoHistory();
    manager->BeginNewTransaction("Paste");
    EXPECT_TRUE(manager->Undo());
    EXPECT_TRUE(manager->UndoCurrentTransactionOnly());
    EXPECT_TRUE(manager->Redo());
    manager->ClearFutureTransactions();
    EXPECT_FALSE(manager->Perform(nullptr, "Nothing"));
    EXPECT_FALSE(manager->IsPerformingAction());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetStatus 42", "ClearUndoHistory 42",
                                                 "BeginNewTransaction 42 Paste", "Undo 42", "Undo 42 current",
                                                 "Redo 42", "ClearFutureTransactions 42"}));
}

TEST_F(RemoteUndoManagerTest, EachCommandEndsAtItsOwnDeadline)
{
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    // With calls held the service never answers, so each command ends only at its deadline and
    // reports failure.
    server.Read([&] { server.undoService.holdCalls = true; });
    // The deadline a command should use is 1 ms and the other far beyond the hang guard: a command
    // that used the wrong one would not come back.
    const int32_t never = static_cast<int32_t>(hang_guard.count()) * 10;
    struct Case
    {
        const char* name;
        bool longDeadline;
        std::function<void(RemoteUndoManager&)> command;
    };
    const Case cases[] = {
        {"ClearUndoHistory", false, [](auto& m) { m.ClearUndoHistory(); }},
        {"BeginNewTransaction", false, [](auto& m) { m.BeginNewTransaction("Edit"); }},
        {"ClearFutureTransactions", false, [](auto& m) { m.ClearFutureTransactions(); }},
        {"Undo", true, [](auto& m) { EXPECT_FALSE(m.Undo()); }},
        {"UndoCurrentTransactionOnly", true, [](auto& m) { EXPECT_FALSE(m.UndoCurrentTransactionOnly()); }},
        {"Redo", true, [](auto& m) { EXPECT_FALSE(m.Redo()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cases marked longDeadline get 1 ms in longCallDeadlineMs and the rest get it in
        // callDeadlineMs; Undo, UndoCurrentTransactionOnly and Redo are the long ones.
        client->callDeadlineMs = c.longDeadline ? never : 1;
        client->longCallDeadlineMs = c.longDeadline ? 1 : never;
        // The command runs on its own thread so that a command still waiting shows up as a timeout
        // of wait_for and does not stop the test.
        auto done = std::async(std::launch::async, [&] { c.command(*manager); });
        ASSERT_EQ(done.wait_for(hang_guard), std::future_status::ready);
    }
    // The last case left longCallDeadlineMs at 1 ms; with callDeadlineMs at 1 ms too, the new
    // proxy's GetStatus to the held service ends by its deadline and leaves the status clear.
    client->callDeadlineMs = 1;
    EXPECT_FALSE(RemoteUndoManager::GetInstance(*client, 7)->CanUndo())
        << "GetStatus has the ordinary deadline";
}

TEST_F(RemoteUndoManagerTest, AfterTheConnectionEndedCommandsFail)
{
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    // A server-quitting publication ends the connection; waiting for the disconnect puts the
    // commands below after it.
    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_server_quitting(); }));
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    EXPECT_FALSE(manager->Undo());
    EXPECT_FALSE(manager->Redo());
    manager->BeginNewTransaction("Edit");
    // The log holds only the first GetStatus: once disconnected, no command reaches the service.
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetStatus 42"});
}

/** Tells the test through a function; on the client's thread. */
class CallingChangeListener : public ChangeListener
{
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { onChange(); }
    std::function<void()> onChange;
};

TEST_F(RemoteUndoManagerTest, TheLastReleaseOnAnotherThreadWaitsForTheNotificationUnderWay)
{
    auto manager = RemoteUndoManager::GetInstance(*client, 42);
    std::promise<void> entered;
    std::atomic<bool> released{false};
    // Starts true so that a callback that never gets to set it fails the check below.
    bool releasedDuringTheDelivery = true; // on the client's thread, read after the release
    CallingChangeListener holding;
    CountingChangeListener next; // told after the first listener returns
    // Runs on the client's thread during the delivery: it signals the test, then keeps the
    // delivery open until the release has ended or the client reports a removal waiting for this
    // delivery.
    holding.onChange = [&]
    {
        entered.set_value();
        // The release has either ended or waits for this delivery.
        EXPECT_TRUE(WaitUntil([&] { return released.load() || client->IsRemovalWaitingForDelivery(); }));
        releasedDuringTheDelivery = released.load();
    };
    manager->AddChangeListener(&holding);
    manager->AddChangeListener(&next);
    server.Publish(StatusChanged(42, Status(true, "Edit", false, "", false)));
    // The release starts only once the client's thread is inside the first listener.
    entered.get_future().wait();

    // The last holder lets go on a thread of its own while the client's thread is inside the manager.
    std::thread releaser(
        [&]
        {
            // Dropping the last holder must block until the delivery under way returns; released
            // is set only after reset comes back.
            manager.reset();
            released = true;
        });
    releaser.join();
    // False means the release was still waiting when the listener looked, so the manager outlived
    // the delivery that was inside it.
    EXPECT_FALSE(releasedDuringTheDelivery);
    EXPECT_EQ(next.changes, 1) << "the delivery went on to its end";
}

} // namespace RemoteUndoTesting
