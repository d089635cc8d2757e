/*
 * Tests the Server end to end: its publish channel, its client ids, its RPC dispatch, its Stop and
 * destruction, its system events, its object directory and its legacy multi-sample selection.
 * TestServer registers a RecordingService that writes to a shared EventLog. Because the log is
 * shared, a test can still read it after the server, which owns the service, is gone. Remove and
 * Quit block inside the service, so a test can set them against Stop and against destruction under
 * the edit lock. ServerTest builds a fresh TestServer whose heartbeat the test drives.
 * ServerDirectoryTest adds a four-node tree below it.
 */
#include "../../../library/zmqrpc/ZmtpPeer.h"
#include "API/Message/ClientMessages.zmqrpc.h"
#include "API/Server/Server.h"
#include "Database/Selector/MultiSampleSelectorParameterDescriptor.h"
#include "EngineStyleThread.h"
#include "Object/CurrentObjectMap.h"
#include "Parameter/Static/StepDescriptors.h"
#include "ServerTesting.h"
#include "SubRate/Modulation/Routing/ObjectAlias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace ServerTesting;
using ZelmProtocolMessage::ServerPublishMessage;

namespace
{

/** A service that records what runs: Add answers at once, Remove holds until the test lets it go,
    Quit takes the edit lock through the server first, IdentifyServer stops the server on the worker
    that serves it.
*/
class RecordingService : public ZelmProtocolMessage::ClientService
{
public:
    // Keeps a reference to the owning server, which the server's life bounds, and a share of the
    // log, which may outlive both.
    RecordingService(Server& owner, std::shared_ptr<EventLog> eventLog)
        : server(owner)
        , log(std::move(eventLog))
    {
    }

    void Add(const ZelmProtocolMessage::ClientAddRequest& request,
             zmqrpc::reply<ZelmProtocolMessage::ClientAddResponse> reply) override
    {
        Record("add " + request.client_name());
        ZelmProtocolMessage::ClientAddResponse response;
        // The fixed id 7 lets a test tell a served Add from any other answer.
        response.set_client_id(7);
        reply.send(response);
    }

    void Remove(const ZelmProtocolMessage::ClientRemoveRequest&,
                zmqrpc::reply<ZelmProtocolMessage::ClientRemoveResponse> reply) override
    {
        Record("remove entered");
        // Blocks this worker until the test calls LetGo, so a call stays in progress while Stop or
        // destruction runs.
        log->WaitUntilLetGo();
        Record("remove left");
        reply.send({});
    }

    void Quit(const ZelmProtocolMessage::ServerQuitRequest&,
              zmqrpc::reply<ZelmProtocolMessage::ServerQuitResponse> reply) override
    {
        Record("quit waits");
        // A null lock means the server gave up waiting for the edit lock. The destruction test
        // relies on that path to get "quit gave up".
        auto lock = server.LockForEdit();
        ZelmProtocolMessage::ServerQuitResponse response;
        if (lock == nullptr)
        {
            Record("quit gave up");
            response.set_result(ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
        }
        else
        {
            Record("quit edits");
        }
        reply.send(response);
    }

    void IdentifyServer(const ZelmProtocolMessage::ClientIdentifyServerRequest&,
                        zmqrpc::reply<ZelmProtocolMessage::ClientIdentifyServerResponse> reply) override
    {
        // Stops the server from inside one of its own workers. The reply after it shows the call
        // that stopped the server is still answered.
        server.Stop();
        Record("stopped on a worker");
        reply.send({});
    }

    void Record(const std::string& event) { log->Record(event); }

private:
    Server& server;
    std::shared_ptr<EventLog> log;
};

/** A server whose admission and services the test sets. */
class TestServer : public Server
{
public:
    explicit TestServer(EngineContext* context)
        : Server(context, "_zelm-synth._tcp")
    {
    }

    // Refuses only the name "refused" and puts the version in the reason. For example, version
    // "1.2" gives "not you, 1.2".
    bool AcceptClient(const std::string& name, const std::string& version, std::string& reason) override
    {
        if (name == "refused")
        {
            reason = "not you, " + version;
            return false;
        }
        return true;
    }

    // Runs each time the server registers its services, so every Start gets a new
    // RecordingService. The service goes to the server, and recording points at the newest one.
    void OnServicesRegistered() override
    {
        auto service = std::make_unique<RecordingService>(*this, log);
        recording = service.get();
        RegisterService(std::move(service));
    }

    RecordingService* recording = nullptr;
    // Shared, so it survives both the service and server.reset().
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

/** A plain node of the tree. */
class Node : public ServerObject
{
public:
    using ServerObject::ServerObject;
};

// Keeps the names of the system events in the order they arrive.
class RecordingListener : public ServerListener
{
public:
    void OnPreloadCompleted() override { events.push_back("preload"); }
    void OnSynthRunning() override { events.push_back("synth running"); }
    void OnQuitRequested() override { events.push_back("quit"); }
    std::vector<std::string> events;
};

class ServerTest : public ::testing::Test
{
protected:
    // The driven wait is installed before any Start, so the heartbeat never waits on a real timer.
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer<TestServer>(context.get());
        server->SetHeartbeatWait(heartbeat.Wait());
    }

    // The server goes before the context it installs itself into.
    void TearDown() override
    {
        server.reset();
        context.reset();
    }

    // RPC calls go to the port itself; the publish channel is on the next port.
    std::string TcpEndpoint() const { return "tcp://127.0.0.1:" + std::to_string(ports.Port()); }

    ZelmProtocolMessage::ClientAddRequest AddRequest(const std::string& name)
    {
        ZelmProtocolMessage::ClientAddRequest request;
        request.set_client_name(name);
        return request;
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<TestServer> server;
};

// The subscriber is made before Start, so the first ping is not lost.
TEST_F(ServerTest, PingsAtOnceThenOncePerDrivenPeriodAndQuitsOnceAtStop)
{
    Subscriber subscriber(ports.Port());
    ServerPublishMessage early;
    early.set_object_id(5);
    early.mutable_server_ping();
    server->Publish(early); // before Start: nothing
    server->Stop();         // never started: nothing either

    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    // While started, GetPort reports the port Start was given.
    EXPECT_EQ(server->GetPort(), ports.Port());

    // One frame each, the envelope alone: object_id 1 (field 1) and an empty server_ping (field 11)
    // or server_quitting (field 10).
    const std::string ping("\x08\x01\x5a\x00", 4);
    const std::string quitting("\x08\x01\x52\x00", 4);
    // The first ping comes at once, without any tick.
    EXPECT_EQ(subscriber.ReceiveBytes(hang_guard), ping);

    // Each tick lets exactly one wait end, so exactly one ping follows. Waiting for the wait count
    // to rise makes sure the heartbeat is back in its wait before the next period starts.
    for (int period = 0; period < 3; ++period)
    {
        SCOPED_TRACE(period);
        const int32_t waited = heartbeat.waits.load();
        heartbeat.Tick();
        EXPECT_EQ(subscriber.ReceiveBytes(hang_guard), ping);
        ASSERT_TRUE(WaitUntil([&] { return heartbeat.waits.load() > waited; }));
    }

    server->Stop();
    // Stop publishes quitting once, clears the port and ends the heartbeat thread.
    EXPECT_EQ(subscriber.ReceiveBytes(hang_guard), quitting);
    EXPECT_EQ(server->GetPort(), 0);
    EXPECT_TRUE(server->IsPublishingStopped());
    ASSERT_TRUE(WaitUntil([&] { return !server->IsHeartbeatRunning(); }));

    // A tick after Stop reaches no heartbeat, so no ping may follow it.
    heartbeat.Tick();
    server->Publish(early); // after Stop: nothing, and no failure
    server->Stop();         // a second Stop sends no second quitting
    // A short window is enough to show that nothing more arrives.
    EXPECT_FALSE(subscriber.ReceiveBytes(std::chrono::milliseconds(100)).has_value());
}

TEST_F(ServerTest, ClientIdsRunFromOneAndWrapPastTheLastToOneNeverZero)
{
    std::string reason;
    // Ids start at one. A refused client gets 0 and the reason is filled in.
    EXPECT_EQ(server->AddClient("a", "1", reason), 1);
    EXPECT_EQ(server->AddClient("b", "1", reason), 2);
    EXPECT_EQ(server->AddClient("refused", "1.2", reason), 0);
    EXPECT_EQ(reason, "not you, 1.2");
    EXPECT_EQ(server->GetNumConnectedClients(), 2);
    reason.clear();
    EXPECT_EQ(server->AddClient("c", "1", reason), 3); // a refusal takes no id
    EXPECT_TRUE(reason.empty());

    // Each change of the client count prints a line to stdout; it is captured here to keep the
    // output quiet.
    testing::internal::CaptureStdout();
    uint16_t last = 3;
    // Ids 4 through 65535 go out here, so the next id wraps past the end to 1, never to 0.
    for (int i = 4; i <= 65535; ++i)
        last = server->AddClient("many", "1", reason);
    const uint16_t wrapped = server->AddClient("after", "1", reason);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(last, 65535);
    EXPECT_EQ(wrapped, 1);
    // 3 clients, plus 65532 in the loop, plus 1 after, makes 65536. The count goes past the id
    // range because id 1 has been given out twice.
    EXPECT_EQ(server->GetNumConnectedClients(), 65536);

    testing::internal::CaptureStdout();
    server->RemoveClient(2);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Server::numConnectedClients = 65535\n");
    EXPECT_EQ(server->GetNumConnectedClients(), 65535);
}

TEST_F(ServerTest, ClientsAdmittedAndRemovedAtOnceOnSeveralThreadsGetDistinctIdsAndAnExactCount)
{
    // As the RPC workers admit clients: every id is given once, and no admission or removal is lost.
    constexpr int32_t threads = 4;
    // 4 threads times 2000 makes 8000 admissions, fewer than 65535, so no id wraps and the ids
    // must be exactly 1 to 8000.
    constexpr int32_t perThread = 2000;
    std::vector<std::vector<uint16_t>> given(threads);
    std::atomic<bool> go{false};
    testing::internal::CaptureStdout();
    std::vector<std::thread> admitting;
    for (int32_t t = 0; t < threads; ++t)
        admitting.emplace_back(
            [&, t]
            {
                std::string reason;
                // The threads spin until go, so their admissions overlap as much as possible.
                while (!go.load())
                    std::this_thread::yield();
                for (int32_t i = 0; i < perThread; ++i)
                {
                    given[static_cast<size_t>(t)].push_back(server->AddClient("many", "1", reason));
                    // Each odd step removes the id just given: 1000 removals per thread, which
                    // leaves 4000 clients.
                    if (i % 2 == 1)
                        server->RemoveClient(given[static_cast<size_t>(t)].back());
                }
            });
    go.store(true);
    for (std::thread& thread : admitting)
        thread.join();
    testing::internal::GetCapturedStdout();

    std::vector<uint16_t> all;
    for (const std::vector<uint16_t>& ids : given)
        all.insert(all.end(), ids.begin(), ids.end());
    std::sort(all.begin(), all.end());
    std::vector<uint16_t> expected(threads * perThread);
    std::iota(expected.begin(), expected.end(), uint16_t{1});
    EXPECT_EQ(all, expected);
    EXPECT_EQ(server->GetNumConnectedClients(), threads * perThread / 2);
}

TEST_F(ServerTest, RemovingAnIdNeverGivenOutStillCountsDown)
{
    testing::internal::CaptureStdout();
    // The count goes down without checking the id, so it goes from zero to -1, and the printed
    // line shows that.
    server->RemoveClient(12345);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Server::numConnectedClients = -1\n");
    EXPECT_EQ(server->GetNumConnectedClients(), -1);
}

TEST_F(ServerTest, DispatchAnswersFailuresWithTheEventIdEchoed)
{
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    RawClient client(TcpEndpoint());

    const std::string add = AddRequest("raw").SerializeAsString();
    struct Case
    {
        const char* name;
        std::vector<std::string> frames;
        int32_t status;
        int32_t applicationError;
        std::string error;
    };
    // Frames are an empty delimiter, the event id, the header and the payload. Every case expects
    // a four-frame answer with the same event id back.
    const Case cases[] = {
        {"unimplemented rpc",
         {"", RawClient::EventId(11), RawClient::Header("ClientService", "Ping"), ""},
         zmqrpc::rpc_response_header::APPLICATION_ERROR,
         zmqrpc::rpc_response_header::METHOD_NOT_IMPLEMENTED,
         "Method Ping() not implemented."},
        {"unknown service",
         {"", RawClient::EventId(12), RawClient::Header("NoService", "Ping"), ""},
         zmqrpc::rpc_response_header::APPLICATION_ERROR,
         zmqrpc::rpc_response_header::NO_SUCH_SERVICE,
         ""},
        {"unknown method",
         {"", RawClient::EventId(13), RawClient::Header("ClientService", "Pong"), ""},
         zmqrpc::rpc_response_header::APPLICATION_ERROR,
         zmqrpc::rpc_response_header::NO_SUCH_METHOD,
         ""},
        {"unreadable request",
         {"", RawClient::EventId(14), RawClient::Header("ClientService", "Add"), "\xff\xff\xff"},
         zmqrpc::rpc_response_header::APPLICATION_ERROR,
         zmqrpc::rpc_response_header::INVALID_MESSAGE,
         ""},
        {"unreadable header",
         {"", RawClient::EventId(15), "\xff\xff\xff", add},
         zmqrpc::rpc_response_header::APPLICATION_ERROR,
         zmqrpc::rpc_response_header::INVALID_HEADER,
         ""},
        {"served rpc",
         {"", RawClient::EventId(16), RawClient::Header("ClientService", "Add"), add},
         zmqrpc::rpc_response_header::OK,
         0,
         ""},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        client.Send(entry.frames);
        const std::vector<std::string> answer = client.Receive();
        ASSERT_EQ(answer.size(), 4u);
        EXPECT_EQ(answer[0], "");
        EXPECT_EQ(answer[1], entry.frames[1]);
        zmqrpc::rpc_response_header header;
        ASSERT_TRUE(header.ParseFromString(answer[2]));
        EXPECT_EQ(header.status(), entry.status);
        EXPECT_EQ(header.application_error(), entry.applicationError);
        // An empty expected error means the text is not checked; only the method that is not
        // implemented has a fixed message.
        if (!entry.error.empty())
        {
            EXPECT_EQ(header.error(), entry.error);
        }
    }
    // The final, well-formed Add reached the service.
    EXPECT_TRUE(server->log->Saw("add raw"));
}

TEST_F(ServerTest, StopReturnsOnlyOnceTheCallsInProgressEndedAndNothingRunsAfter)
{
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    EventLog& log = *server->log;
    RawClient client(TcpEndpoint());
    client.Call(1, "ClientService", "Remove", "");
    // Stop must begin only while Remove is blocked in the service.
    ASSERT_TRUE(WaitUntil([&] { return log.Saw("remove entered"); }));

    std::thread stopping(
        [&]
        {
            server->Stop();
            log.Record("stop returned");
        });
    // Publishing stopped shows that Stop is under way while the call is still in progress; only
    // then is the call let go.
    ASSERT_TRUE(WaitUntil([&] { return server->IsPublishingStopped(); }));
    log.LetGo();
    stopping.join();

    const std::vector<std::string> events = log.Events();
    // The order "remove entered", "remove left", "stop returned" shows Stop returned only after
    // the call ended.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], "remove left");
    EXPECT_EQ(events[2], "stop returned");

    // The endpoints are gone with the dispatch: a request now reaches no service.
    RawClient late(TcpEndpoint());
    late.Call(2, "ClientService", "Add", AddRequest("late").SerializeAsString());
    // The late request must get no answer within 200 ms and must never reach the service.
    EXPECT_TRUE(late.Receive(std::chrono::milliseconds(200)).empty());
    EXPECT_FALSE(log.Saw("add late"));
}

TEST_F(ServerTest, AStopOnAWorkerAnswersLaterRequestsWithTheGenericFailureUntilAStartElsewhere)
{
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    EventLog& log = *server->log;
    RawClient client(TcpEndpoint());
    client.Call(5, "ClientService", "IdentifyServer", "");
    const std::vector<std::string> stopped = client.Receive();
    ASSERT_EQ(stopped.size(), 4u) << "the call that stopped the server is answered";
    EXPECT_EQ(stopped[1], RawClient::EventId(5));
    // The server counts as stopped as soon as the worker's call returns.
    EXPECT_FALSE(server->IsStarted());

    // Its workers cannot be joined from one of them, so its endpoints stay until the server goes;
    // whatever still arrives there reaches no service.
    struct Case
    {
        const char* method;
        std::string payload;
    };
    const Case cases[] = {
        {"Add", AddRequest("late").SerializeAsString()},
        {"Remove", ""},
        {"Quit", ""},
    };
    uint64_t eventId = 6;
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.method);
        client.Call(eventId, "ClientService", entry.method, entry.payload);
        const std::vector<std::string> answer = client.Receive();
        ASSERT_EQ(answer.size(), 4u);
        EXPECT_EQ(answer[1], RawClient::EventId(eventId));
        zmqrpc::rpc_response_header header;
        ASSERT_TRUE(header.ParseFromString(answer[2]));
        // These calls do not reach the service: the header says OK and the payload carries the
        // generic failure result.
        EXPECT_EQ(header.status(), zmqrpc::rpc_response_header::OK);
        ZelmProtocolMessage::ClientAddResponse response; // field 1 is the result in every answer
        ASSERT_TRUE(response.ParseFromString(answer[3]));
        EXPECT_EQ(response.result(), ZelmProtocolMessage::RESULT_GENERIC_FAILURE);
        ++eventId;
    }
    // The only entry is the one from the stopping call, so none of the later calls reached the
    // service.
    EXPECT_EQ(log.Events(), std::vector<std::string>{"stopped on a worker"});

    // A start from elsewhere replaces the stopped dispatch, on the same port.
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    RawClient again(TcpEndpoint());
    again.Call(9, "ClientService", "Add", AddRequest("again").SerializeAsString());
    const std::vector<std::string> answer = again.Receive();
    ASSERT_EQ(answer.size(), 4u);
    ZelmProtocolMessage::ClientAddResponse added;
    ASSERT_TRUE(added.ParseFromString(answer[3]));
    // Client id 7 proves the new Start's RecordingService served the call.
    EXPECT_EQ(added.client_id(), 7);
    EXPECT_TRUE(server->log->Saw("add again"));
}

TEST_F(ServerTest, DestroyingTheServerUnderTheEditLockReleasesACallWaitingForIt)
{
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    RawClient client(TcpEndpoint());
    // Keeps the log, as server.reset() below destroys the service that writes to it.
    const std::shared_ptr<EventLog> log = server->log;
    {
        // The engine root deletes its server under the edit lock; a call waiting for the lock must
        // not hold that up.
        EngineContext::EditLock lock(*context);
        // Quit will block in LockForEdit because this thread holds the edit lock.
        client.Call(3, "ClientService", "Quit", "");
        ASSERT_TRUE(WaitUntil([&] { return log->Saw("quit waits"); }));
        // Destroys the server while this thread still holds the lock, so the waiting call has to
        // give up rather than get the lock.
        server.reset();
    }
    const std::vector<std::string> events = log->Events();
    // Exactly "quit waits" then "quit gave up": the call never got the lock.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "quit gave up");
}

TEST_F(ServerTest, APublishPortInUseFailsTheStartAndAFreeOneSucceedsAfter)
{
    zmq::socket_t squatter(*API::ZmqContext::GetInstance(), zmq::socket_type::pub);
    squatter.set(zmq::sockopt::linger, 0);
    PortPair busy;
    // Takes the publish port of the busy pair, so that part of Start cannot bind.
    squatter.bind("tcp://*:" + std::to_string(busy.Port() + 1));

    EXPECT_FALSE(server->Start(busy.Port(), "Test", false));
    EXPECT_FALSE(server->IsStarted());
    // A failed start leaves the server stopped, with port 0.
    EXPECT_EQ(server->GetPort(), 0);
    ServerPublishMessage early;
    early.set_object_id(5);
    early.mutable_server_ping();
    server->Publish(early); // after the failed start: nothing, and no failure

    Subscriber subscriber(ports.Port());
    // A free pair afterwards starts normally, so the failure left nothing behind.
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    EXPECT_EQ(subscriber.Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
}

TEST_F(ServerTest, ThePublishChannelDropsAPeerThatAnnouncesAMessageOverTheLimit)
{
    // The channel faces the network: a subscriber's messages are bounded as the RPC sockets' are.
    Subscriber subscriber(ports.Port());
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    ASSERT_EQ(subscriber.Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
    zmqrpc::test::ZmtpPeer peer(
        zmqrpc::test::ZmtpPeer::connect_to("tcp://127.0.0.1:" + std::to_string(ports.Port() + 1)));
    peer.handshake("SUB");
    // Announces a frame one byte over the limit and sends none of it. The server must close the
    // connection before taking 32 MiB.
    peer.announce_frame(static_cast<uint64_t>(zmqrpc::max_message_size) + 1);
    EXPECT_TRUE(peer.closed_before_taking(32u << 20));

    // The next driven ping still reaches the well-behaved subscriber.
    heartbeat.Tick();
    EXPECT_EQ(subscriber.Receive().server_message_type_case(), ServerPublishMessage::kServerPing)
        << "the channel goes on for the others";
}

TEST_F(ServerTest, StartAfterStopPublishesAgain)
{
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    server->Stop();
    EXPECT_TRUE(server->IsPublishingStopped());

    // A new pair, so the restart cannot clash with anything left on the old ports.
    PortPair again;
    Subscriber subscriber(again.Port());
    ASSERT_TRUE(server->Start(again.Port(), "Test", false));
    EXPECT_FALSE(server->IsPublishingStopped());
    EXPECT_EQ(subscriber.Receive().server_message_type_case(), ServerPublishMessage::kServerPing);
    ServerPublishMessage custom;
    custom.set_object_id(42);
    custom.mutable_checkpoint()->set_checkpoint_id(9);
    // A message the test publishes itself arrives unchanged on the restarted channel.
    server->Publish(custom);
    ServerPublishMessage received = subscriber.Receive();
    EXPECT_EQ(received.object_id(), 42);
    EXPECT_EQ(received.checkpoint().checkpoint_id(), 9u);

    // A call reaches the new services too.
    RawClient client("tcp://127.0.0.1:" + std::to_string(again.Port()));
    client.Call(4, "ClientService", "Add", AddRequest("again").SerializeAsString());
    EXPECT_EQ(client.Receive().size(), 4u);
    EXPECT_TRUE(server->log->Saw("add again"));
}

TEST_F(ServerTest, PublishRacingStopNeverSendsOnTheClosedSocket)
{
    // Twenty rounds on fresh ports give the race between Publish and Stop several chances. The
    // test passes when nothing crashes or hangs.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        PortPair roundPorts;
        ASSERT_TRUE(server->Start(roundPorts.Port(), "Test", false));
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        std::vector<std::thread> publishers;
        for (int t = 0; t < 3; ++t)
            publishers.emplace_back(
                [&]
                {
                    ServerPublishMessage message;
                    message.set_object_id(2);
                    message.mutable_object_deleted();
                    while (!go.load())
                        std::this_thread::yield();
                    // The publishers keep going through Stop and after it returns, until done is
                    // set.
                    while (!done.load())
                        server->Publish(message);
                });
        go.store(true);
        server->Stop();
        done.store(true);
        for (std::thread& publisher : publishers)
            publisher.join();
    }
}

TEST_F(ServerTest, ListenersHearEachSystemEventAndSynthRunningIsPublished)
{
    RecordingListener listener;
    server->AddServerListener(&listener);
    Subscriber subscriber(ports.Port());
    ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
    EXPECT_EQ(subscriber.Receive().server_message_type_case(), ServerPublishMessage::kServerPing);

    server->NotifyPreloadCompleted();
    server->SetSynthRunning();
    server->RequestQuit();
    // Each listener call comes at once and in the order the events were raised.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"preload", "synth running", "quit"}));
    EXPECT_TRUE(server->IsPreloadCompleted());
    EXPECT_TRUE(server->IsSynthRunning());
    EXPECT_TRUE(server->IsQuitRequested());

    ServerPublishMessage running = subscriber.Receive();
    // The change in synth running goes out on the channel as object 1.
    EXPECT_EQ(running.object_id(), 1);
    ASSERT_TRUE(running.has_synth_running_changed());
    EXPECT_TRUE(running.synth_running_changed().running());
    server->RemoveServerListener(&listener);
    // Removing a listener leaves the server as the context's synth-running publisher.
    EXPECT_EQ(context->GetSynthRunningPublisher(), server.get());
}

//==============================================================================
class ServerDirectoryTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // "A" with children "B" (child "D") and "C".
        a = std::make_unique<Node>("A");
        b = std::make_unique<Node>("B");
        c = std::make_unique<Node>("C");
        d = std::make_unique<Node>("D");
        server->AddChild(a.get());
        a->AddChild(b.get());
        a->AddChild(c.get());
        b->AddChild(d.get());
    }

    // Detaches the tree from the server, then destroys the nodes leaves first, before the base
    // teardown destroys the server.
    void TearDown() override
    {
        server->DetachChildren(0, server->GetNumChildren(), false);
        d.reset();
        c.reset();
        b.reset();
        a.reset();
        ServerTest::TearDown();
    }

    std::unique_ptr<Node> a, b, c, d;
};

TEST_F(ServerDirectoryTest, TheServerIsTheRootsDirectoryAndResolvesFullPaths)
{
    ObjectDirectory* directory = context->GetObjectDirectory();
    ASSERT_EQ(directory, &server->GetObjectDirectory());
    // Paths are names separated by '|'. A missing step gives null, and so does an unknown id.
    EXPECT_EQ(directory->FindObjectByPath("A|B|D").get(), d.get());
    EXPECT_EQ(directory->FindObjectByPath("A|X"), nullptr);
    EXPECT_EQ(directory->FindObjectById(c->GetID()).get(), c.get());
    EXPECT_EQ(directory->FindObjectById(-5), nullptr);

    std::vector<boost::intrusive_ptr<Object>> found;
    // There is one slot per path, in the order asked, with null where a path finds nothing.
    directory->FindObjectsByPaths({"A|C", "A|Nothing", "A|B"}, found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].get(), c.get());
    EXPECT_EQ(found[1], nullptr);
    EXPECT_EQ(found[2].get(), b.get());

    found.clear();
    directory->FindObjectsUnderPath("A", found);
    std::vector<Object*> order;
    for (const auto& object : found)
        order.push_back(object.get());
    // Depth first, each object before its children: A, B, D, then C.
    EXPECT_EQ(order, (std::vector<Object*>{a.get(), b.get(), d.get(), c.get()}));
}

TEST_F(ServerDirectoryTest, ASubtreeThroughACycleOfAliasesEnds)
{
    // "Up" below "D" stands for "A" and "Side" below "C" for "B": each alias lists the children of an
    // object above it, so that following them goes round for ever. An object already being listed
    // further up is left out below it.
    const auto idOf = [](Object& object)
    {
        Value id;
        id.SetInt64(object.GetID());
        return id;
    };
    // Up stands for A and Side for B. Both are locals, so they are detached at the end of the
    // test.
    ObjectAlias up, side;
    up.Initialise("Up", ObjectAlias::GetObjectIdDescriptor(), idOf(*a), 1);
    side.Initialise("Side", ObjectAlias::GetObjectIdDescriptor(), idOf(*b), 1);
    d->AddChild(&up);
    c->AddChild(&side);

    std::vector<boost::intrusive_ptr<Object>> found;
    context->GetObjectDirectory()->FindObjectsUnderPath("A", found);
    std::vector<std::string> names;
    for (const auto& object : found)
        names.emplace_back(object->GetName());
    // Trace: A, B, D, then Up lists A's children. B is left out because it is on the path; C is
    // listed, then Side lists B's children, where D is on the path and left out. Back under A, C
    // and Side list B's D, then Up lists A's children again: B is listed, but its D is on the
    // path, and C is left out.
    EXPECT_EQ(names,
              (std::vector<std::string>{"A", "B", "D", "Up", "C", "Side", "C", "Side", "D", "Up", "B"}));

    found.clear();
    // Lists B, D and Up, then Up's children: B is left out, while C and Side are listed, and
    // Side's D is on the path.
    context->GetObjectDirectory()->FindObjectsUnderPath("A|C|Side", found);
    names.clear();
    for (const auto& object : found)
        names.emplace_back(object->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "D", "Up", "C", "Side"}))
        << "a path that ends in an alias lists what it stands for";

    // The aliases are removed before they go out of scope, while D and C still live.
    d->DetachChildren(0, 1, false);
    c->DetachChildren(0, 1, false);
}

TEST_F(ServerDirectoryTest, AListingThatAliasesMakeTooLargeForAPeerListsNothing)
{
    // Eight objects with long names below "Wide", each holding an alias that stands for "Wide":
    // every order of distinct ones is a path, some hundred thousand of them, more than one message
    // to a peer holds. A peer's deep digest of it fails, and the listing gives nothing as it does.
    constexpr int32_t count = 8;
    Node wide("Wide");
    server->AddChild(&wide);
    Value wideId;
    wideId.SetInt64(wide.GetID());
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(std::to_string(i) + std::string(4096, 'x'));
    std::vector<std::unique_ptr<Node>> siblings;
    std::vector<std::unique_ptr<ObjectAlias>> aliases;
    for (int32_t i = 0; i < count; ++i)
    {
        siblings.push_back(std::make_unique<Node>(names[static_cast<size_t>(i)].c_str()));
        aliases.push_back(std::make_unique<ObjectAlias>());
        aliases.back()->Initialise("Up", ObjectAlias::GetObjectIdDescriptor(), wideId, 1);
        wide.AddChild(siblings.back().get());
        siblings.back()->AddChild(aliases.back().get());
    }

    // The list starts with an entry, to show that a listing that fails leaves it untouched.
    std::vector<boost::intrusive_ptr<Object>> found{boost::intrusive_ptr<Object>(a.get())};
    context->GetObjectDirectory()->FindObjectsUnderPath("Wide", found);
    ASSERT_EQ(found.size(), 1u) << "what the list held before stays";
    EXPECT_EQ(found[0].get(), a.get());

    // Takes apart what the test built: each alias, then the siblings, then Wide. Wide is the
    // server's last child because it was added after A.
    for (auto& sibling : siblings)
        sibling->DetachChildren(0, 1, false);
    wide.DetachChildren(0, count, false);
    server->DetachChildren(server->GetNumChildren() - 1, 1, false);
}

TEST_F(ServerDirectoryTest, ALookupMarksTheObjectAndItsAncestorsPublished)
{
    EXPECT_FALSE(d->IsPublished());
    // A lookup by path marks the target and its ancestors, here C and A, but not B or D.
    EXPECT_EQ(server->FindObjectAtPath("A|C"), c.get());
    EXPECT_TRUE(c->IsPublished());
    EXPECT_TRUE(a->IsPublished());
    EXPECT_FALSE(b->IsPublished());

    // A lookup by id marks D and, through it, B.
    EXPECT_EQ(server->FindObjectById(d->GetID()), d.get());
    EXPECT_TRUE(d->IsPublished());
    EXPECT_TRUE(b->IsPublished());
}

TEST(ServerLifetimeTest, TheServerWithdrawsWhatItInstalledInTheRoot)
{
    auto context = ObjectTesting::MakeEngineContext();
    {
        Server server(context.get(), "_zelm-synth._tcp");
        // Making the server installs its directory and itself as the synth-running publisher in
        // the context; destroying it clears both.
        EXPECT_EQ(context->GetObjectDirectory(), &server.GetObjectDirectory());
        EXPECT_EQ(context->GetSynthRunningPublisher(), &server);
        EXPECT_EQ(server.GetNumChildren(), 0); // a bare server has no "Current Performance"
        EXPECT_STREQ(server.GetName(), "");
    }
    EXPECT_EQ(context->GetObjectDirectory(), nullptr);
    EXPECT_EQ(context->GetSynthRunningPublisher(), nullptr);
}

} // namespace

//==============================================================================
namespace
{

/** An object of the tree with a parameter of the given kind, which records what it is set to. */
class KindNode : public ServerObject
{
public:
    // The descriptor comes from the caller, so the test picks the kind of parameter each node has.
    KindNode(const char* name, ParameterDescriptor* kind)
        : ServerObject(name)
        , descriptor(kind)
    {
    }

    ParameterDescriptor* GetParameterDescriptor() override { return descriptor; }

    // Records each value and mode instead of applying them, so the test can check what was set.
    void SetValue(const Value& value, ChangeMode changeMode) override
    {
        values.push_back(value);
        modes.push_back(changeMode);
    }

    ParameterDescriptor* descriptor;
    std::vector<Value> values;
    std::vector<ChangeMode> modes;
};

/** A server whose current performance the test builds. */
class PerformanceServer : public TestServer
{
public:
    using TestServer::TestServer;
    // The test sets performance; while it is null, the server has no current performance.
    Object* GetCurrentPerformance() override { return performance; }
    ServerObject* performance = nullptr;
};

} // namespace

TEST(ServerLegacyHostTest, MultiSampleSelectionReachesEverySelectorOfTheCurrentPerformance)
{
    auto context = ObjectTesting::MakeEngineContext();
    PerformanceServer server(context.get());
    const SampleObjectId multiSample =
        SampleObjectId::FromUuid(Poco::UUID("5a656c6d-0000-0000-0001-00050002ffff"));
    server.SetMultiSampleSelectors(multiSample); // no current performance: nothing to do

    MultiSampleSelectorParameterDescriptor selectorKind(nullptr);
    ParameterDescriptor& channelKind = StepDescriptors::Get().stereoChannelSelect;
    ParameterDescriptor& otherKind = StepDescriptors::Get().fixedPitchSelect;
    // The performance with a selector of its own, a track holding a channel choice and, a level
    // down, a zone with another selector; an unrelated parameter beside them.
    KindNode performance("Performance", nullptr);
    KindNode ownSelector("Multisample", &selectorKind);
    KindNode track("Track", nullptr);
    KindNode channel("Channel Select", &channelKind);
    KindNode other("Fixed Pitch", &otherKind);
    KindNode zone("Zone", nullptr);
    KindNode zoneSelector("Multisample", &selectorKind);
    performance.AddChild(&ownSelector);
    performance.AddChild(&track);
    track.AddChild(&channel);
    track.AddChild(&other);
    track.AddChild(&zone);
    zone.AddChild(&zoneSelector);
    server.performance = &performance;

    // Walks the performance's subtree, including two levels down, and sets every multi-sample
    // selector and every stereo channel choice.
    server.SetMultiSampleSelectors(multiSample);

    Value selected;
    selected.SetUuid(multiSample.ToUuid());
    struct Case
    {
        const char* what;
        KindNode& node;
        std::vector<Value> values;
    };
    const Case cases[] = {
        {"the performance's own selector", ownSelector, {selected}},
        {"a selector two levels down", zoneSelector, {selected}},
        {"a stereo channel choice goes to both channels", channel, {Value(int32_t{0})}},
        {"another parameter is left alone", other, {}},
        {"the performance itself is not a selector", performance, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // A selector gets the chosen id as a UUID, and the channel choice gets the integer 0. A
        // node with no values listed must have received nothing.
        EXPECT_EQ(test.node.values, test.values);
        for (ChangeMode mode : test.node.modes)
            EXPECT_EQ(mode, ServerObject::directChangeMode);
    }

    // Detaches every child before the locals are destroyed, so no node is destroyed while it is
    // still attached.
    zone.DetachChildren(0, zone.GetNumChildren(), false);
    track.DetachChildren(0, track.GetNumChildren(), false);
    performance.DetachChildren(0, performance.GetNumChildren(), false);
}
