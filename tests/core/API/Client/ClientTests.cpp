// The client against a scripted server over TCP loopback: endpoints, the connect results, the
// heartbeat on the client's own clock, also under a storm of signals, leaving the server,
// checkpoints and the delivery of notifications to the listeners of their ids, and the deletion of
// released objects on the client's thread.
#include "API/Client/ClientChannel.h"
#include "ClientTesting.h"
#include "Engine/EventManagerBase.h"
#include "SignalStorm.h"
#include "TestObject.h"

#include <zmqrpc/closure.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

using namespace Corvane;
using namespace ClientTesting;
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;

namespace ClientTestCases
{

// A client that has never connected: default deadlines and poll interval, id -1, no stubs and no
// thread.
TEST(ClientSettingsTest, StartDisconnectedWithTheDefaultDeadlinesAndPoll)
{
    Client client;
    EXPECT_TRUE(client.IsDisconnected());
    EXPECT_EQ(client.GetClientId(), -1);
    EXPECT_EQ(client.GetClientName(), "Unnamed Client");
    EXPECT_EQ(client.callDeadlineMs, 5000);
    EXPECT_EQ(client.longCallDeadlineMs, 300000);
    EXPECT_EQ(client.removeDeadlineMs, 500);
    EXPECT_EQ(client.pollTimeoutMs, 1000);
    EXPECT_EQ(client.GetStubs(), nullptr);
    EXPECT_FALSE(client.IsRunning());
}

TEST_F(ScriptedClientTest, EndpointsFollowTheHost)
{
    // An admission id of 0 makes every Connect fail at registration. The next case therefore
    // starts disconnected, while the endpoints of the last attempt stay readable.
    server.Read([&] { server.clientService.admission.set_client_id(0); });
    const std::string port = std::to_string(server.Port());
    const std::string next = std::to_string(server.Port() + 1);
    struct Case
    {
        std::string host;
        std::string rpc;
        std::string publisher;
    };
    // The host decides the endpoint's address. A trailing-dot name resolves like the plain
    // address. The IPv6 loopback literal is written as localhost. The publisher always sits at the
    // port plus one.
    const Case cases[] = {
        {"127.0.0.1", "tcp://127.0.0.1:" + port, "tcp://127.0.0.1:" + next},
        {"localhost.", "tcp://127.0.0.1:" + port, "tcp://127.0.0.1:" + next},
        {"::1", "tcp://localhost:" + port, "tcp://localhost:" + next},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host);
        client->Connect("Editor", "2.1", c.host, server.Port(), "");
        EXPECT_EQ(client->GetRpcEndpoint(), c.rpc);
        EXPECT_EQ(client->GetPublisherEndpoint(), c.publisher);
    }

    // Nothing listens in process on the port: the endpoints are set before identification fails.
    client->callDeadlineMs = 1;
    // With host inproc, the port becomes the endpoint name: 5000 for RPC and 5001 for the
    // publisher, the same plus-one rule as TCP. The 1 ms deadline makes the failing identification
    // quick.
    EXPECT_EQ(client->Connect("Editor", "2.1", "inproc", 5000, ""), Client::identificationFailed);
    EXPECT_EQ(client->GetRpcEndpoint(), "inproc://5000");
    EXPECT_EQ(client->GetPublisherEndpoint(), "inproc://5001");
}

TEST_F(ScriptedClientTest, AHostThatDoesNotResolveOpensNothing)
{
    // Counted before the loop, so a descriptor left open by any attempt would show as a higher
    // count afterwards.
    const size_t before = CountOpenFiles();
    for (const char* host : {"no-such-host.invalid", "no-such-host.invalid.", ""})
    {
        SCOPED_TRACE(host);
        EXPECT_EQ(client->Connect("Editor", "2.1", host, server.Port(), ""), Client::hostNotResolved);
        EXPECT_EQ(client->GetStubs(), nullptr);
    }
    // ZeroMQ closes the descriptors of the sockets that earlier tests closed on its own thread, so
    // the count may still fall meanwhile.
    EXPECT_TRUE(WaitUntil([&] { return CountOpenFiles() <= before; }))
        << CountOpenFiles() << " descriptors open, " << before << " before";
    // No identification reached the server, because resolution fails before any RPC is sent.
    EXPECT_EQ(server.Read([&] { return server.clientService.identifications; }), 0);
}

TEST_F(ScriptedClientTest, ConnectResults)
{
    using Setup = std::function<void(ScriptedServer::ClientService&, Client&)>;
    // Each case scripts its own server and client, so the cases share no counts, held replies or
    // connection state.
    struct Case
    {
        const char* name;
        Setup setup;
        std::string expectedProduct;
        int32_t result;
    };
    // The rules the cases show: a positive id admits; a zero or negative id, a failing result or
    // an RPC error from Add all fail registration; a failing or unanswered IdentifyServer fails
    // identification; another API name or version is an API mismatch; a non-empty expected product
    // that differs from the server's is a product mismatch, while an empty one accepts any
    // product.
    const Case cases[] = {
        {"admitted", [](auto&, auto&) {}, "", Client::connected},
        {"the expected product", [](auto&, auto&) {}, "Synth", Client::connected},
        {"refused with id 0", [](auto& s, auto&) { s.admission.set_client_id(0); }, "",
         Client::registrationFailed},
        {"a negative id", [](auto& s, auto&) { s.admission.set_client_id(-3); }, "",
         Client::registrationFailed},
        {"Add fails", [](auto& s, auto&) { s.admission.set_result(RESULT_GENERIC_FAILURE); }, "",
         Client::registrationFailed},
        {"Add throws", [](auto& s, auto&) { s.addFails = true; }, "", Client::registrationFailed},
        {"IdentifyServer fails", [](auto& s, auto&) { s.identity.set_result(RESULT_GENERIC_FAILURE); }, "",
         Client::identificationFailed},
        {"IdentifyServer unanswered",
         [](auto& s, auto& c)
         {
             s.answerIdentify = false;
             c.callDeadlineMs = 1;
         },
         "", Client::identificationFailed},
        {"another API name", [](auto& s, auto&) { s.identity.set_api_name("Other"); }, "",
         Client::apiMismatch},
        {"another API version", [](auto& s, auto&) { s.identity.set_api_version(2); }, "",
         Client::apiMismatch},
        {"another product", [](auto&, auto&) {}, "Keys", Client::productMismatch},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedServer scripted;
        Client tried;
        // Only the poll is lengthened. The unanswered-identify case can then shorten
        // callDeadlineMs in its setup so that it fails quickly.
        tried.pollTimeoutMs = static_cast<int32_t>(hang_guard.count());
        {
            // The script is set under the server's mutex because the services read it on worker
            // threads.
            std::lock_guard lock(scripted.mutex);
            scripted.clientService.identity.set_product_name("Synth");
            scripted.clientService.identity.set_product_version("3.0");
            scripted.clientService.admission.set_rejection_reason("Full");
            c.setup(scripted.clientService, tried);
        }
        EXPECT_EQ(tried.Connect("Editor", "2.1", "127.0.0.1", scripted.Port(), c.expectedProduct), c.result);
        EXPECT_EQ(tried.IsDisconnected(), c.result != Client::connected);
        EXPECT_EQ(tried.IsRunning(), c.result == Client::connected);
        EXPECT_EQ(tried.GetStubs() != nullptr, c.result == Client::connected);
        // The product fields come from identification, so they stay filled on a product mismatch,
        // which is decided after identification.
        if (c.result == Client::connected || c.result == Client::productMismatch)
        {
            EXPECT_EQ(tried.GetProductName(), "Synth");
            EXPECT_EQ(tried.GetProductVersion(), "3.0");
        }
        if (c.result == Client::connected)
        {
            EXPECT_EQ(tried.GetClientId(), 7);
        }
        // Only the id-0 case checks the rejection reason, and the id the server gave stays
        // readable after the failure.
        if (std::string(c.name) == "refused with id 0")
        {
            EXPECT_EQ(tried.GetRejectionReason(), "Full");
            EXPECT_EQ(tried.GetClientId(), 0);
        }
        // Add is checked only when connected; in the other cases it may never have been sent.
        const auto added = scripted.Read([&] { return scripted.clientService.added; });
        if (c.result == Client::connected)
        {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(added[0].client_name(), "Editor");
            EXPECT_EQ(added[0].client_version(), "2.1");
        }
    }
}

TEST_F(ScriptedClientTest, AnEndpointThatZeroMqRefusesGivesTheSocketResult)
{
    // The RPC endpoint is valid, but ZeroMQ refuses the unknown transport of the publisher
    // endpoint. The client reports socketFailed and stays disconnected without stubs.
    EXPECT_EQ(client->ConnectToEndpoints("Editor", "2.1", "tcp://127.0.0.1:" + std::to_string(server.Port()),
                                         "nonsense://here", ""),
              Client::socketFailed);
    EXPECT_TRUE(client->IsDisconnected());
    EXPECT_EQ(client->GetStubs(), nullptr);
}

TEST_F(ScriptedClientTest, ManyFailedConnectsLeaveTheDescriptorCountFlat)
{
    // Every attempt fails at registration, after identification, so each one opens and closes the
    // sockets of a whole connection.
    server.Read([&] { server.clientService.admission.set_client_id(0); });
    // The first attempt makes what the process keeps for good: the calling thread's socket to the
    // RPC broker.
    ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", server.Port(), ""), Client::registrationFailed);
    // Takes the baseline only after the first attempt and once /proc shows descriptors at all.
    ASSERT_TRUE(WaitUntil([&] { return CountOpenFiles() > 0; }));
    const size_t before = CountOpenFiles();
    // Thirty attempts turn even one descriptor kept per attempt into a clear rise above the
    // baseline.
    for (int attempt = 0; attempt < 30; ++attempt)
        ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", server.Port(), ""),
                  Client::registrationFailed);
    // ZeroMQ closes the descriptors of closed sockets on its own thread, soon after.
    EXPECT_TRUE(WaitUntil([&] { return CountOpenFiles() <= before; }))
        << CountOpenFiles() << " descriptors open, " << before << " before";
}

//==============================================================================
TEST_F(ScriptedClientTest, ThreeEmptyPollsDisconnectWithoutRemove)
{
    // Far longer than the storm's signals are apart: an interrupted poll waits on for the time left.
    client->pollTimeoutMs = 100;
    // Runs the same check twice on one client, first without signals and then under a signal storm
    // that interrupts the poll. Each pass counts relative to the pass before it.
    for (const bool storm : {false, true})
    {
        SCOPED_TRACE(storm ? "under a signal storm" : "without signals");
        std::optional<zmqrpc::test::signal_storm> signals;
        if (storm)
            signals.emplace();
        // Saved so the second pass compares against the disconnects of the first.
        const int32_t disconnects = clientListener.disconnected.load();
        ConnectAndSubscribe();
        // Nothing is published, so the polls stay empty until the client disconnects on its own.
        // OnDisconnecting runs once for each disconnect.
        ASSERT_TRUE(WaitUntil([&] { return clientListener.disconnected.load() > disconnects; }));
        EXPECT_EQ(clientListener.disconnecting.load(), disconnects + 1);
        EXPECT_TRUE(client->IsDisconnected());
        EXPECT_EQ(client->GetClientId(), -1);
    }
    client.reset();
    // The client sends no Remove after a heartbeat disconnect, not even when it is destroyed
    // later.
    EXPECT_TRUE(server.Read([&] { return server.clientService.removed.empty(); }))
        << "a connection the server let lapse is not left again";
}

TEST_F(ScriptedClientTest, PingsKeepTheConnectionAndANotificationLongAfterTheLastPingEndsIt)
{
    // A fake clock, moved before each publish, replaces the real one, so the client judges the
    // heartbeat by the test's numbers. Steps of 20000 stand for the 20 s that the messages below
    // mention.
    std::atomic<double> now{1000.0};
    client->SetClock([&] { return now.load(); });
    ConnectAndSubscribe();
    RecordingListener listener;
    client->AddServerMessageListener(5, &listener);

    // The ping goes to object 1 and reaches no listener here; only the markers to 5 are recorded.
    const auto ping = ServerMessage([](ServerPublishMessage& m) { m.mutable_server_ping(); });
    // The marker's delivery shows that everything before it has been handled at the clock's time.
    now = 1000.0 + 20000.0;
    server.Publish(Marker(5, 1));
    ASSERT_TRUE(listener.WaitFor(1)) << "20 s after the connect is not more than 20 s";
    // The clock moves back to 16000 for the ping, and the ping counts from this time rather than
    // from the connect.
    now = 1000.0 + 15000.0;
    server.Publish(ping);
    server.Publish(Marker(5, 2));
    ASSERT_TRUE(listener.WaitFor(2));
    now = 1000.0 + 15000.0 + 20000.0;
    server.Publish(Marker(5, 3));
    ASSERT_TRUE(listener.WaitFor(3)) << "the ping counts from when it came";
    EXPECT_FALSE(client->IsDisconnected());

    // At 36000 the marker came exactly 20000 after the ping and was kept. At 36000.5 it is 20000.5
    // after the ping, over the limit, so the client disconnects when the notification arrives.
    now = 1000.0 + 15000.0 + 20000.5;
    server.Publish(Marker(5, 4));
    // The client checks the time when the notification arrives and disconnects instead of
    // delivering it.
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    EXPECT_EQ(listener.Received().size(), 3u) << "the late notification is not delivered";
    client.reset();
    // This disconnect also sends no Remove.
    EXPECT_TRUE(server.Read([&] { return server.clientService.removed.empty(); }));
}

TEST_F(ScriptedClientTest, AQuittingServerIsLeftAtOnceAndTheThreadEnds)
{
    ConnectAndSubscribe();
    // server_quitting ends the connection at once, without waiting for the heartbeat, and the
    // client's thread stops.
    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_server_quitting(); }));
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    EXPECT_TRUE(WaitUntil([&] { return !client->IsRunning(); }));
    EXPECT_EQ(client->GetClientId(), -1);
    EXPECT_EQ(client->GetStubs(), nullptr);
    // The disconnect clears the publisher endpoint as well as the id and the stubs.
    EXPECT_TRUE(client->GetPublisherEndpoint().empty());
    client.reset();
    EXPECT_TRUE(server.Read([&] { return server.clientService.removed.empty(); }));
}

TEST_F(ScriptedClientTest, ALeftClientConnectsAgain)
{
    ConnectAndSubscribe();
    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_server_quitting(); }));
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    // The same client connects again after a disconnect. The successful checkpoint shows that
    // notifications flow on the new connection, and OnConnected has now run twice.
    ASSERT_EQ(client->Connect("Editor", "2.1", "127.0.0.1", server.Port(), ""), Client::connected);
    EXPECT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    EXPECT_EQ(clientListener.connected.load(), 2);
}

TEST_F(ScriptedClientTest, DestructionLeavesTheServerWithRemove)
{
    ConnectAndSubscribe();
    client.reset(); // returns on the server's answer
    // Remove carries the id from Add, 7 by default. One disconnecting and one disconnected
    // notification were seen.
    EXPECT_EQ(server.Read([&] { return server.clientService.removed; }), std::vector<int32_t>{7});
    EXPECT_EQ(clientListener.disconnecting.load(), 1);
    EXPECT_EQ(clientListener.disconnected.load(), 1);
}

TEST_F(ScriptedClientTest, AnUnansweredRemoveEndsAtItsDeadline)
{
    server.Read([&] { server.clientService.answerRemove = false; });
    // Remove is never answered, so the 5 ms deadline bounds how long destruction waits.
    client->removeDeadlineMs = 5;
    ConnectAndSubscribe();
    client.reset(); // returns at the deadline
    EXPECT_EQ(clientListener.disconnected.load(), 1);
    // The deadline may pass before the request has left: the socket's end then drops it.
    const auto removed = server.Read([&] { return server.clientService.removed; });
    EXPECT_LE(removed.size(), 1u);
    if (!removed.empty())
    {
        EXPECT_EQ(removed[0], 7);
    }
}

//==============================================================================
TEST_F(ScriptedClientTest, ACheckpointOnAnotherThreadWaitsForItsNotification)
{
    ConnectAndSubscribe();
    RecordingListener listener;
    client->AddServerMessageListener(5, &listener);
    // The server publishes the two markers before the checkpoint notification. Checkpoint returns
    // true only after its own notification, so both markers are delivered by then.
    server.Read([&] { server.clientService.beforeCheckpoint = {Marker(5, 1), Marker(5, 2)}; });
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    EXPECT_EQ(listener.Received().size(), 2u) << "what the server sent before is delivered";
}

TEST_F(ScriptedClientTest, ACheckpointWhoseAnswerIsLateStopsNoDeliveryAndCountsItsEarlyNotification)
{
    ConnectAndSubscribe();
    RecordingListener listener;
    client->AddServerMessageListener(5, &listener);
    server.Read([&] { server.clientService.answerCheckpoint = false; });
    // Runs on another thread because the held answer would block the test here.
    auto checkpoint = std::async(std::launch::async, [&]
                                 { return client->Checkpoint(static_cast<uint32_t>(hang_guard.count())); });
    // The notification is out and the answer held: the client's thread goes on delivering.
    ASSERT_TRUE(server.WaitFor([&] { return !server.clientService.heldCheckpoint.empty(); }));
    // Published after the checkpoint notification, so it is delivered while the checkpoint's
    // answer is still held.
    server.Publish(Marker(5, 1));
    EXPECT_TRUE(listener.WaitFor(1)) << "a delivery waited for the checkpoint's answer";

    // Its notification came first: the answer finds it.
    server.clientService.AnswerHeld();
    // The bounded wait turns a hang into a test failure instead of a blocked run.
    ASSERT_EQ(checkpoint.wait_for(hang_guard), std::future_status::ready);
    EXPECT_TRUE(checkpoint.get());
}

TEST_F(ScriptedClientTest, ACheckpointFailsWhenItsNotificationOrItsAnswerDoesNotCome)
{
    ConnectAndSubscribe();
    struct Case
    {
        const char* name;
        std::function<void(ScriptedServer::ClientService&)> setup;
        uint32_t timeoutMs;
    };
    // A withheld notification needs only a 5 ms timeout to fail. The failure case uses the hang
    // guard, so only the answer's result decides.
    const Case cases[] = {
        {"withheld notification", [](auto& s) { s.publishCheckpoints = false; }, 5},
        {"failure answered", [](auto& s) { s.checkpointResult = RESULT_GENERIC_FAILURE; },
         static_cast<uint32_t>(hang_guard.count())},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.Read([&] { c.setup(server.clientService); });
        EXPECT_FALSE(client->Checkpoint(c.timeoutMs));
        // Restores the script, so the next case starts from a server that publishes and succeeds.
        server.Read(
            [&]
            {
                server.clientService.publishCheckpoints = true;
                server.clientService.checkpointResult = ZelmProtocolMessage::RESULT_OK;
            });
    }
}

TEST_F(ScriptedClientTest, DisconnectReleasesCheckpointWaitersAndCallsUnderWay)
{
    ConnectAndSubscribe();
    // With no checkpoint notification coming, only something else can release the waiter; here,
    // the disconnect.
    server.Read([&] { server.clientService.publishCheckpoints = false; });
    auto waiting = std::async(std::launch::async,
                              [&] { return client->Checkpoint(static_cast<uint32_t>(hang_guard.count())); });
    // nextCheckpoint passes 40 once the server has taken the request, so the checkpoint is under
    // way before the disconnect.
    ASSERT_TRUE(server.WaitFor([&] { return server.clientService.nextCheckpoint > 40; }));

    // A call that the server holds: the disconnect ends it instead of its deadline.
    server.Read([&] { server.clientService.answerIdentify = false; });
    // Kept past the disconnect, as a proxy would keep them.
    auto stubs = client->GetStubs();
    auto held = std::async(std::launch::async,
                           [&]
                           {
                               ZelmProtocolMessage::ClientIdentifyServerResponse response;
                               try
                               {
                                   stubs->clientService->IdentifyServer(
                                       {}, &response, static_cast<int32_t>(hang_guard.count()));
                               }
                               catch (const zmqrpc::rpc_error& error)
                               {
                                   return error.status;
                               }
                               return static_cast<int32_t>(zmqrpc::rpc::status::OK);
                           });
    // Two identifications: one from connecting, and this call, which is now held.
    ASSERT_TRUE(server.WaitFor([&] { return server.clientService.identifications == 2; }));

    // Quitting disconnects the client, which has to end both calls: the checkpoint returns false,
    // and the held RPC fails with TERMINATED before its hang-guard deadline.
    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_server_quitting(); }));
    ASSERT_EQ(waiting.wait_for(hang_guard), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    ASSERT_EQ(held.wait_for(hang_guard), std::future_status::ready);
    EXPECT_EQ(held.get(), zmqrpc::rpc::status::TERMINATED);

    // The stubs that a proxy still holds fail at once from now on.
    ZelmProtocolMessage::CheckpointResponse response;
    EXPECT_THROW(stubs->clientService->Checkpoint({}, &response, static_cast<int32_t>(hang_guard.count())),
                 zmqrpc::rpc_error);

    // An unawaited call through them ends too, once, on a worker: its caller may hold a lock that
    // the completion takes.
    struct Unawaited
    {
        // The callback form of a call: call holds the final status, and the callback runs when the
        // call ends.
        zmqrpc::rpc call;
        ZelmProtocolMessage::CheckpointResponse response;
        std::promise<std::thread::id> endedOn;
        static void End(Unawaited* unawaited) { unawaited->endedOn.set_value(std::this_thread::get_id()); }
    } unawaited;
    std::future<std::thread::id> ended = unawaited.endedOn.get_future();
    // Issued after the disconnect; the promise records which thread ran the callback.
    stubs->clientService->Checkpoint({}, &unawaited.response, &unawaited.call,
                                     zmqrpc::new_callback(&Unawaited::End, &unawaited));
    ASSERT_EQ(ended.wait_for(hang_guard), std::future_status::ready);
    // The callback did not run inline on the caller's thread.
    EXPECT_NE(ended.get(), std::this_thread::get_id());
    EXPECT_EQ(unawaited.call.get_status(), zmqrpc::rpc::status::TERMINATED);
    // A client-level Checkpoint after the disconnect fails as well.
    EXPECT_FALSE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
}

TEST_F(ScriptedClientTest, ACheckpointOnTheClientThreadGoesOnDelivering)
{
    ConnectAndSubscribe();
    RecordingListener caller, other;
    std::atomic<int32_t> result{-1};
    std::vector<size_t> otherSeenBeforeReturn;
    // The callback runs on the client's thread while Marker(5, 1) is being delivered, so
    // Checkpoint is called from inside a delivery.
    caller.onMessage = [&](const ServerPublishMessage&)
    {
        result = client->Checkpoint(static_cast<uint32_t>(hang_guard.count())) ? 1 : 0;
        otherSeenBeforeReturn.push_back(other.Received().size());
    };
    client->AddServerMessageListener(5, &caller);
    client->AddServerMessageListener(6, &other);
    // The checkpoint first publishes a marker for object 6. That marker must reach other before
    // the nested Checkpoint returns.
    server.Read([&] { server.clientService.beforeCheckpoint = {Marker(6, 1)}; });
    server.Publish(Marker(5, 1));
    ASSERT_TRUE(caller.WaitFor(1));
    EXPECT_EQ(result.load(), 1);
    // Checkpoint succeeded, and other had one marker when it returned.
    EXPECT_EQ(otherSeenBeforeReturn, std::vector<size_t>{1});
}

//==============================================================================
TEST_F(ScriptedClientTest, NotificationsGoToTheListenersOfTheirId)
{
    ConnectAndSubscribe();
    RecordingListener first, second, elsewhere;
    client->AddServerMessageListener(5, &first);
    client->AddServerMessageListener(5, &second);
    client->AddServerMessageListener(5, &first); // once only
    client->AddServerMessageListener(9, &elsewhere);

    server.Publish(Marker(5, 1));
    server.Publish(Marker(8, 2)); // nobody listens
    // An object_deleted notification to 5 reaches its listeners like any other.
    auto deleted = Marker(5, 0);
    deleted.mutable_object_deleted();
    server.Publish(deleted);
    server.Publish(Marker(9, 3));
    // Marker(9, 3) goes out last on the same socket, so once elsewhere has it, every earlier
    // marker has been handled.
    ASSERT_TRUE(elsewhere.WaitFor(1));
    ASSERT_EQ(first.Received().size(), 2u);
    EXPECT_EQ(first.Received()[0].panel_layer_selected().layer_index(), 1u);
    EXPECT_TRUE(first.Received()[1].has_object_deleted());
    EXPECT_EQ(second.Received().size(), 2u);

    // After removal, first keeps its two messages while second also gets Marker(5, 4).
    client->RemoveServerMessageListener(5, &first);
    server.Publish(Marker(5, 4));
    server.Publish(Marker(9, 5));
    ASSERT_TRUE(elsewhere.WaitFor(2));
    EXPECT_EQ(first.Received().size(), 2u);
    EXPECT_EQ(second.Received().size(), 3u);
}

TEST_F(ScriptedClientTest, ListenersAddedOrRemovedDuringADeliveryWaitForTheNextOne)
{
    ConnectAndSubscribe();
    RecordingListener remover, removed, added, done;
    // Removal during a delivery takes effect at once: removed is skipped for the first marker even
    // though it was registered. Addition waits: added gets only the second marker. The remover's
    // self-removal means it sees one marker.
    remover.onMessage = [&](const ServerPublishMessage&)
    {
        client->RemoveServerMessageListener(5, &removed);
        client->AddServerMessageListener(5, &added);
        client->RemoveServerMessageListener(5, &remover);
    };
    client->AddServerMessageListener(5, &remover);
    client->AddServerMessageListener(5, &removed);
    client->AddServerMessageListener(6, &done);

    server.Publish(Marker(5, 1));
    server.Publish(Marker(5, 2));
    server.Publish(Marker(6, 3));
    ASSERT_TRUE(done.WaitFor(1));
    EXPECT_EQ(remover.Received().size(), 1u);
    EXPECT_EQ(removed.Received().size(), 0u) << "removed before its turn";
    ASSERT_EQ(added.Received().size(), 1u) << "added during the first delivery, called for the second";
    EXPECT_EQ(added.Received()[0].panel_layer_selected().layer_index(), 2u);
}

/** The thread an object was deleted on, kept apart from the object that goes. */
class Deletion
{
public:
    // A promise takes one value, and a second set_value throws std::future_error, so a double
    // deletion shows up as an error.
    void Record() { thread.set_value(std::this_thread::get_id()); }

    // A zero wait, so it only reports and never blocks.
    bool Happened() const { return deleted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    /** False when it did not happen within the hang guard. */
    bool WaitFor(std::thread::id& on)
    {
        if (deleted.wait_for(hang_guard) != std::future_status::ready)
            return false;
        // A future yields its value only once, so WaitFor can be used once per Deletion.
        on = deleted.get();
        return true;
    }

private:
    std::promise<std::thread::id> thread;
    // Initialised from thread, which is declared first, so the promise exists when get_future
    // runs.
    std::future<std::thread::id> deleted = thread.get_future();
};

/** Records the deletion once everything of the object has gone: as the first base it is the last
    part destroyed.
*/
class DeletionRecorder
{
public:
    explicit DeletionRecorder(Deletion& record)
        : deletion(record)
    {
    }

    // As the first base it is destroyed after the rest of the probe, so the recorded thread marks
    // the very end of the deletion.
    ~DeletionRecorder() { deletion.Record(); }

private:
    Deletion& deletion;
};

/** A listening object that records its deletion; the client deletes it. */
class DeletionProbe : private DeletionRecorder, public ObjectTesting::TestObject, public ServerMessageListener
{
public:
    DeletionProbe(ObjectTesting::TestTree& objectTree, Deletion& record)
        : DeletionRecorder(record)
        , TestObject(objectTree, "probe")
    {
    }

    // Runs first in the destruction, while the probe is still whole, so onDelete may call into the
    // client.
    ~DeletionProbe() override
    {
        if (onDelete)
            onDelete();
    }

    void OnServerMessage(const ServerPublishMessage& message) override
    {
        if (onMessage)
            onMessage(message);
    }

    std::function<void()> onDelete;
    std::function<void(const ServerPublishMessage&)> onMessage;
};

TEST_F(ScriptedClientTest, AnObjectReleasedDuringItsDeliveryIsDeletedOnTheClientThreadAfterIt)
{
    ConnectAndSubscribe();
    ObjectTesting::TestTree tree;
    Deletion deletion;
    // Allocated with new because the client deletes it; the test never does.
    auto* probe = new DeletionProbe(tree, deletion);
    std::promise<void> entered, proceed;
    std::thread::id deliveringThread;
    std::atomic<bool> deliveryReturned{false};
    bool deletedAfterTheDelivery = false;
    // Blocks the client's thread inside the delivery until the test releases it.
    probe->onMessage = [&](const ServerPublishMessage&)
    {
        deliveringThread = std::this_thread::get_id();
        entered.set_value();
        proceed.get_future().wait();
        deliveryReturned = true;
    };
    probe->onDelete = [&] { deletedAfterTheDelivery = deliveryReturned.load(); };
    client->AddServerMessageListener(5, probe);
    server.Publish(Marker(5, 1));
    // From here on, the client's thread is inside onMessage.
    entered.get_future().wait();

    // The owner lets go on its own thread while the client's thread is inside the probe.
    client->RemoveServerMessageListener(5, probe);
    // Scheduling is deferred: the client's thread is blocked in the probe, so the deletion has to
    // wait until that delivery returns.
    client->ScheduleRemoteObjectDeletion(probe);
    EXPECT_FALSE(deletion.Happened()) << "the client's thread is still delivering to it";
    proceed.set_value();

    std::thread::id deletingThread;
    ASSERT_TRUE(deletion.WaitFor(deletingThread));
    // Deleted on the client's own thread, and only after the delivery returned.
    EXPECT_EQ(deletingThread, deliveringThread);
    EXPECT_TRUE(deletedAfterTheDelivery);
}

TEST_F(ScriptedClientTest, ObjectsScheduledTwiceOrByADestructorAreDeletedOnce)
{
    ConnectAndSubscribe();
    ObjectTesting::TestTree tree;
    std::atomic<int> deletions{0};
    Deletion outerDeletion, innerDeletion;
    auto* outer = new DeletionProbe(tree, outerDeletion);
    auto* inner = new DeletionProbe(tree, innerDeletion);
    // outer's destructor schedules inner twice, which tests both scheduling from inside a deletion
    // and scheduling the same object twice.
    outer->onDelete = [&]
    {
        ++deletions;
        client->ScheduleRemoteObjectDeletion(inner);
        client->ScheduleRemoteObjectDeletion(inner);
    };
    inner->onDelete = [&] { ++deletions; };
    // outer is scheduled twice as well. Each probe is deleted once, or Record would throw on a
    // second set_value.
    client->ScheduleRemoteObjectDeletion(outer);
    client->ScheduleRemoteObjectDeletion(outer);
    server.Publish(Marker(5, 1)); // ends the poll under way

    std::thread::id outerThread, innerThread;
    ASSERT_TRUE(outerDeletion.WaitFor(outerThread));
    ASSERT_TRUE(innerDeletion.WaitFor(innerThread));
    EXPECT_NE(outerThread, std::this_thread::get_id());
    EXPECT_EQ(innerThread, outerThread);
    // One deletion each for outer and inner, both on the same non-test thread.
    EXPECT_EQ(deletions.load(), 2);
}

TEST_F(ScriptedClientTest, ObjectsScheduledWhileNoThreadRunsWaitForTheNextPollOrTheClientsEnd)
{
    ObjectTesting::TestTree tree;
    Deletion first, second;
    // Scheduled before Connect: with no client thread running, nothing deletes it yet.
    auto* beforeConnect = new DeletionProbe(tree, first);
    client->ScheduleRemoteObjectDeletion(beforeConnect);
    EXPECT_FALSE(first.Happened());
    ConnectAndSubscribe();
    // The publish wakes the poll, and the client's thread then deletes the pending object.
    server.Publish(Marker(5, 1));
    std::thread::id thread;
    ASSERT_TRUE(first.WaitFor(thread));
    EXPECT_NE(thread, std::this_thread::get_id()) << "deleted by the client's thread";

    client->WakeThread();
    ASSERT_TRUE(client->IsDisconnected());
    auto* afterDisconnect = new DeletionProbe(tree, second);
    // No client thread runs now, so the object waits for the client's destruction, which deletes
    // it on the test thread.
    client->ScheduleRemoteObjectDeletion(afterDisconnect);
    EXPECT_FALSE(second.Happened());
    client.reset();
    ASSERT_TRUE(second.WaitFor(thread));
    EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(ScriptedClientTest, FramesThatAreNoNotificationAreDropped)
{
    ConnectAndSubscribe();
    RecordingListener listener;
    client->AddServerMessageListener(5, &listener);
    // The valid marker's bytes, cut short by one, make one of the malformed frames.
    const std::string valid = Marker(5, 1).SerializeAsString();
    // Each of these frames is dropped without disconnecting. The marker sent after them shows the
    // client kept reading.
    const std::string hostile[] = {
        std::string(),
        std::string("\xff\xff\xff\xff", 4),
        valid.substr(0, valid.size() - 1),          // truncated
        std::string("\x0a\x7f", 2) + "abc",         // a field longer than the frame
        std::string("\x08\x05\xe2\x2b\x02\x08", 6), // case 700 cut inside its message
        std::string(1 << 20, '\x01'),
    };
    for (const std::string& bytes : hostile)
        server.PublishBytes(bytes);
    server.Publish(Marker(5, 2));
    // Only the valid marker sent last is delivered.
    ASSERT_TRUE(listener.WaitFor(1));
    ASSERT_EQ(listener.Received().size(), 1u);
    EXPECT_EQ(listener.Received()[0].panel_layer_selected().layer_index(), 2u);
    EXPECT_FALSE(client->IsDisconnected());
}

TEST_F(ScriptedClientTest, TheSynthRunningStateFollowsItsNotifications)
{
    // The admission says the synth is available, so the client starts with it running.
    server.Read([&] { server.clientService.admission.set_synth_is_unavailable(false); });
    ConnectAndSubscribe();
    EXPECT_TRUE(client->IsSynthRunning());
    RecordingListener listener;
    client->AddServerMessageListener(1, &listener);
    // synth_running_changed to object 1 flips the client's state and tells the client listeners.
    // It does not reach the object-1 listener, which gets only the marker after it.
    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_synth_running_changed(); }));
    server.Publish(Marker(1, 1));
    ASSERT_TRUE(listener.WaitFor(1));
    EXPECT_EQ(clientListener.synthChanges.load(), 1);
    EXPECT_FALSE(clientListener.lastSynthRunning.load());
    EXPECT_FALSE(client->IsSynthRunning());
    EXPECT_EQ(listener.Received().size(), 1u) << "the client keeps the synth state for itself";
}

TEST_F(ScriptedClientTest, ListenersGivenWhileDisconnectedAreNotKept)
{
    RecordingListener listener;
    // Registered while disconnected, so it is dropped and gets nothing after the connect.
    client->AddServerMessageListener(5, &listener);
    ConnectAndSubscribe();
    RecordingListener later;
    client->AddServerMessageListener(6, &later);
    server.Publish(Marker(5, 1));
    server.Publish(Marker(6, 2));
    ASSERT_TRUE(later.WaitFor(1));
    EXPECT_TRUE(listener.Received().empty());
}

//==============================================================================
TEST_F(ScriptedClientTest, TheEventManagerPlaysIntoTheServerWithClampedVelocities)
{
    ConnectAndSubscribe();
    EventManagerBase& events = client->GetEventManager();
    // Velocities outside 0..127 are clamped, 200 to 127 and -5 to 0, while 100 passes unchanged.
    events.NoteOn(1, 60, 200);
    events.NoteOn(2, 61, 100);
    events.NoteOff(1, 60, -5);
    const uint8_t bytes[] = {0xb0, 7, 100};
    events.SendRawMidiMessage(bytes, 3);
    EXPECT_EQ(server.Read([&] { return server.eventService.notes; }),
              (std::vector<std::string>{"on 1 60 127", "on 2 61 100", "off 1 60 0"}));
    EXPECT_EQ(server.Read([&] { return server.eventService.raw; }),
              std::vector<std::string>{std::string("\xb0\x07\x64", 3)});
}

TEST_F(ScriptedClientTest, QuitDateTimeAndGlobalSettingsGoToTheServer)
{
    EXPECT_FALSE(client->WriteGlobalSettings()) << "not connected";
    ConnectAndSubscribe();
    client->Quit();
    // Taken before SetDateTime, so the compared year and month are those of a time no later than
    // the call.
    const std::time_t before = std::time(nullptr);
    client->SetDateTime();
    EXPECT_TRUE(client->WriteGlobalSettings());
    server.Read([&] { server.fileSystemService.settingsResult = RESULT_GENERIC_FAILURE; });
    EXPECT_FALSE(client->WriteGlobalSettings());

    EXPECT_EQ(server.Read([&] { return server.clientService.quits; }), 1);
    const auto dates = server.Read([&] { return server.clientService.dates; });
    ASSERT_EQ(dates.size(), 1u);
    std::tm utc{};
    // Compared against UTC fields from gmtime_r, with the day checked only for being at least 1,
    // so the test does not depend on the exact moment.
    gmtime_r(&before, &utc);
    EXPECT_EQ(dates[0].year(), static_cast<uint32_t>(utc.tm_year + 1900));
    EXPECT_EQ(dates[0].month(), static_cast<uint32_t>(utc.tm_mon)) << "January is 0";
    EXPECT_GE(dates[0].day(), 1u);
    // Two writes are counted, the failing one included.
    EXPECT_EQ(server.Read([&] { return server.fileSystemService.settingsWrites; }), 2);
}

} // namespace ClientTestCases
