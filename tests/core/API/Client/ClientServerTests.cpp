// The client against the framework's own server over TCP loopback: registration, checkpoints,
// notifications under a storm of signals, the server's stop and leaving it.
#include "API/Client/Client.h"
#include "API/Client/RemoteUndoManager.h"
#include "API/Server/Server.h"
#include "API/Server/UndoNotificationPublisher.h"
#include "ClientTesting.h"
#include "EngineStyleThread.h"
#include "ModelTesting.h"
#include "Object/Clipboard.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Product/ProductBase.h"
#include "Object/Undo/UndoManager.h"
#include "Object/Undo/UndoStatusPublisher.h"
#include "Object/Undo/UndoableAction.h"
#include "SignalStorm.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Corvane;
using namespace ClientTesting;
using ServerTesting::DrivenHeartbeat;

namespace ClientServerTesting
{

/** A server of a real engine root and a client of it that polls for as long as the hang guard. */
class ClientOfServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = std::make_unique<Server>(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        server->SetLegacySampleServerPort(0); // a free one: the fixed port may be taken
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        client = std::make_unique<Client>();
        client->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        client->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        client->AddListener(&clientListener);
    }

    void TearDown() override
    {
        client.reset();
        server.reset();
        context.reset();
    }

    /** Connects and waits until the client's subscription carries notifications: a checkpoint
        published into a subscription still under way is lost, and the next one is asked for.
    */
    void ConnectAndSubscribe()
    {
        ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
        ASSERT_TRUE(WaitUntil([&] { return client->Checkpoint(20); }));
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    RecordingClientListener clientListener;
    std::unique_ptr<Client> client;
};

TEST_F(ClientOfServerTest, RegistersAndLeavesOnDestruction)
{
    ConnectAndSubscribe();
    EXPECT_EQ(client->GetClientId(), 1);
    EXPECT_FALSE(client->IsSynthRunning()) << "the test's engine has processed no block";
    EXPECT_EQ(server->GetNumConnectedClients(), 1);
    EXPECT_EQ(clientListener.connected.load(), 1);
    client.reset();
    EXPECT_EQ(server->GetNumConnectedClients(), 0) << "Remove was answered before destruction returned";
}

/** A peer on a connection of its own that registers with raw frames. */
class RegisteringPeer : public ServerTesting::RawClient
{
public:
    explicit RegisteringPeer(int32_t port)
        : RawClient("tcp://127.0.0.1:" + std::to_string(port))
    {
    }

    /** Registers and answers the id given; 0 when no answer came. */
    int32_t Add()
    {
        ZelmProtocolMessage::ClientAddRequest request;
        request.set_client_name("raw");
        Call(++lastEventId, "ClientService", "Add", request.SerializeAsString());
        const std::vector<std::string> answer = Receive();
        ZelmProtocolMessage::ClientAddResponse response;
        return answer.size() == 4 && response.ParseFromString(answer[3]) ? response.client_id() : 0;
    }

    /** Asks for the id's removal and waits for the answer, which follows the removal. */
    bool Remove(int32_t clientId)
    {
        ZelmProtocolMessage::ClientRemoveRequest request;
        request.set_client_id(clientId);
        Call(++lastEventId, "ClientService", "Remove", request.SerializeAsString());
        return Receive().size() == 4;
    }

private:
    uint64_t lastEventId = 0;
};

TEST_F(ClientOfServerTest, PeersThatRegisterAndVanishAreCountedOffWhileTheLiveClientStays)
{
    ConnectAndSubscribe();
    for (int i = 0; i < 300; ++i)
    {
        RegisteringPeer peer(ports.Port());
        ASSERT_GE(peer.Add(), 1);
        if (i % 3 == 0)
        {
            ASSERT_GE(peer.Add(), 1); // registered twice on one connection
        }
        // Gone without a Remove: its connection closes here.
        heartbeat.Tick(); // pings keep the live client's connection however long this takes
    }
    EXPECT_TRUE(WaitUntil([&] { return server->GetNumConnectedClients() == 1; }))
        << server->GetNumConnectedClients() << " clients on record";

    EXPECT_TRUE(client->Checkpoint(static_cast<int32_t>(hang_guard.count())));
    EXPECT_FALSE(client->IsDisconnected());
    client.reset();
    EXPECT_EQ(server->GetNumConnectedClients(), 0);
}

TEST_F(ClientOfServerTest, APeerCountsOffOnlyTheRegistrationOfItsOwnConnection)
{
    ConnectAndSubscribe();
    const int32_t liveId = client->GetClientId();
    RegisteringPeer peer(ports.Port());
    const int32_t first = peer.Add();
    ASSERT_GE(first, 1);
    const int32_t second = peer.Add();
    ASSERT_GE(second, 1);
    EXPECT_EQ(server->GetNumConnectedClients(), 2) << "registering again replaces the first";

    struct Case
    {
        const char* what;
        int32_t id;
    };
    const Case foreign[] = {
        {"the live client's id", liveId},
        {"its own replaced id", first},
        {"an id never given", 40000},
        {"zero", 0},
        {"negative", -1},
        {"the lowest", std::numeric_limits<int32_t>::min()},
        {"past 16 bits", 65536 + second},
        {"the highest", std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : foreign)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer.Remove(c.id));
        EXPECT_EQ(server->GetNumConnectedClients(), 2);
    }
    RegisteringPeer other(ports.Port());
    ASSERT_TRUE(other.Remove(second));
    EXPECT_EQ(server->GetNumConnectedClients(), 2) << "another connection cannot remove it";

    ASSERT_TRUE(peer.Remove(second));
    EXPECT_EQ(server->GetNumConnectedClients(), 1);
    ASSERT_TRUE(peer.Remove(second));
    EXPECT_EQ(server->GetNumConnectedClients(), 1) << "a second removal counts nothing";

    EXPECT_TRUE(client->Checkpoint(static_cast<int32_t>(hang_guard.count())));
    client.reset();
    EXPECT_EQ(server->GetNumConnectedClients(), 0);
}

TEST_F(ClientOfServerTest, TheServersStopEndsTheConnection)
{
    ConnectAndSubscribe();
    server->Stop();
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    EXPECT_TRUE(WaitUntil([&] { return !client->IsRunning(); }));
    EXPECT_EQ(client->GetClientId(), -1);
}

TEST_F(ClientOfServerTest, PingsKeepTheConnectionOverManyPolls)
{
    std::atomic<double> now{0.0};
    client->SetClock([&] { return now.load(); });
    ConnectAndSubscribe();
    // The heartbeat waits again once it has published the ping, and a checkpoint asked after that
    // is delivered after the ping: the clock moves on only once the ping has been handled.
    for (int step = 1; step <= 5; ++step)
    {
        SCOPED_TRACE(step);
        now = step * 15000.0;
        const int32_t waits = heartbeat.waits.load();
        heartbeat.Tick();
        ASSERT_TRUE(WaitUntil([&] { return heartbeat.waits.load() > waits; }));
        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    }
    EXPECT_FALSE(client->IsDisconnected()) << "75 s on the clock, never 20 s without a ping";
}

TEST_F(ClientOfServerTest, ACheckpointOfTheServerIsAnsweredAfterItsNotification)
{
    ConnectAndSubscribe();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    EXPECT_EQ(client->GetProductName(), "");
}

TEST_F(ClientOfServerTest, UnderASignalStormEveryCallIsAnsweredAndEveryNotificationArrives)
{
    // Signals interrupt the waits of every thread on both sides, ZeroMQ's among them, and ZeroMQ
    // restarts none. Clients come and go meanwhile, each making its sockets, calls and notifications;
    // the first client stays and hears everything.
    constexpr int64_t markedObject = 5;
    constexpr int32_t visitors = 50;
    constexpr uint32_t callsEach = 10;
    RecordingListener stayingListener;
    const uint64_t handledBefore = zmqrpc::test::signal_storm::handled();
    {
        const zmqrpc::test::signal_storm storm;
        ConnectAndSubscribe();
        client->AddServerMessageListener(markedObject, &stayingListener);
        uint32_t marker = 0;
        for (int32_t visit = 1; visit <= visitors; ++visit)
        {
            SCOPED_TRACE("visitor " + std::to_string(visit));
            auto visitor = std::make_unique<Client>();
            visitor->pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
            visitor->callDeadlineMs = static_cast<int32_t>(hang_guard.count());
            ASSERT_EQ(visitor->Connect("Visitor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
            ASSERT_TRUE(WaitUntil([&] { return visitor->Checkpoint(20); })) << "its subscription";
            RecordingListener listener;
            visitor->AddServerMessageListener(markedObject, &listener);
            for (uint32_t call = 1; call <= callsEach; ++call)
            {
                server->Publish(Marker(markedObject, ++marker));
                // A call whose answer comes after its own notification, which follows the marker.
                ASSERT_TRUE(visitor->Checkpoint(static_cast<uint32_t>(hang_guard.count())))
                    << "call " << call;
                ASSERT_TRUE(listener.WaitFor(call));
            }
            visitor->RemoveServerMessageListener(markedObject, &listener);
            EXPECT_EQ(server->GetNumConnectedClients(), 2);
            visitor.reset(); // leaves with a call of its own
            EXPECT_EQ(server->GetNumConnectedClients(), 1);
        }
        ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
        EXPECT_FALSE(client->IsDisconnected());
        client->RemoveServerMessageListener(markedObject, &stayingListener);
        client.reset();
        EXPECT_EQ(server->GetNumConnectedClients(), 0);
    }
    EXPECT_GT(zmqrpc::test::signal_storm::handled(), handledBefore) << "the storm reached the threads";
    const std::vector<ServerPublishMessage> received = stayingListener.Received();
    ASSERT_EQ(received.size(), static_cast<size_t>(visitors) * callsEach);
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i].panel_layer_selected().layer_index(), i + 1);
    EXPECT_EQ(clientListener.disconnected.load(), 1) << "only by leaving";
}

/** Counts the change calls of a remote undo manager, which come on the client's thread. */
class CountingChangeListener : public ChangeListener
{
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { changes.fetch_add(1); }
    std::atomic<int32_t> changes{0};
};

/** An action that always succeeds and changes nothing. */
class NothingAction : public UndoableAction
{
public:
    bool Perform() override { return true; }
    bool Undo() override { return true; }
};

TEST_F(ClientOfServerTest, TheRemoteUndoManagerFollowsTheServersManager)
{
    ConnectAndSubscribe();
    UndoManager manager(ProductBase::defaultUndoBudget, 0);
    context->GetUndoStatusPublisher()->Join(manager);
    struct Leave
    {
        EngineContext& context;
        UndoManager& manager;
        ~Leave() { context.GetUndoStatusPublisher()->Leave(manager); }
    } leave{*context, manager};
    ASSERT_TRUE(manager.Perform(std::make_unique<NothingAction>(), "Nothing"));

    CountingChangeListener listener;
    auto remote = RemoteUndoManager::GetInstance(*client, UndoNotificationPublisher::GetIdentity(manager));
    EXPECT_TRUE(remote->CanUndo()) << "read at construction";
    EXPECT_EQ(remote->GetUndoDescription(), "Nothing");
    remote->AddChangeListener(&listener);

    EXPECT_TRUE(remote->Undo());
    EXPECT_TRUE(manager.CanRedo()) << "answered once the server's manager has undone";
    ASSERT_TRUE(WaitUntil([&] { return remote->CanRedo(); })) << "the server's notification";
    EXPECT_FALSE(remote->CanUndo());
    // The proxy takes the new status before it tells its listeners, on the client's thread.
    EXPECT_TRUE(WaitUntil([&] { return listener.changes.load() >= 1; }));
    EXPECT_TRUE(remote->Redo());
    ASSERT_TRUE(WaitUntil([&] { return remote->CanUndo(); }));

    // The notifications come on the client's thread: the proxy goes once none can come.
    client->WakeThread();
    remote.reset();
}

/** A list that takes notes, as a pasted copy's target. */
class NoteList : public DynamicSizeObjectGroup<ModelTesting::TestNote, 0>
{
public:
    using DynamicSizeObjectGroup<ModelTesting::TestNote, 0>::DynamicSizeObjectGroup;
    const char* GetChildStorageTypeName() override { return "NoteAndVelocity"; }
};

/** The clipboard holds the client as its checkpoint: the server publishes one per pasted object. */
class ClipboardOfClientTest : public ClientOfServerTest
{
protected:
    void SetUp() override
    {
        subscriber = std::make_unique<ServerTesting::Subscriber>(ports.Port()); // before the server binds
        ClientOfServerTest::SetUp();
    }

    void TearDown() override
    {
        ClientOfServerTest::TearDown();
        subscriber.reset();
    }

    /** The checkpoints published so far, pings passed over. */
    int32_t CountCheckpoints()
    {
        int32_t count = 0;
        while (auto bytes = subscriber->ReceiveBytes(std::chrono::milliseconds(0)))
        {
            ServerPublishMessage message;
            if (message.ParseFromString(*bytes) && message.has_checkpoint())
                ++count;
        }
        return count;
    }

    std::unique_ptr<ServerTesting::Subscriber> subscriber;
};

TEST_F(ClipboardOfClientTest, APasteWaitsOnTheClientBeforeEachWrite)
{
    ConnectAndSubscribe();
    ModelTesting::TestRoot root{context.get()};
    ModelTesting::TestPerformance performance{context.get()};
    NoteList list{"List"};
    root.AddChild(&performance);
    performance.AddChild(&list);
    const int32_t before = CountCheckpoints();

    Clipboard clipboard(client.get());
    ModelTesting::TestNote a("A"), b("B");
    ASSERT_TRUE(clipboard.CopyObjects({&a, &b}, std::nullopt, "Notes"));
    ASSERT_TRUE(clipboard.Paste({&list}, false, std::nullopt, 0));
    EXPECT_EQ(list.GetNumChildren(), 2);
    // Each checkpoint is published before its answer: both are on their way when the paste returns.
    int32_t published = 0;
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            published += CountCheckpoints();
            return published >= 2;
        }));
    EXPECT_EQ(published, 2);
    EXPECT_GE(before, 1) << "the subscription's own";
    performance.undoManager.ClearUndoHistory();
}

} // namespace ClientServerTesting
