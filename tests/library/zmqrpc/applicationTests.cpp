/*
 * Exercises the application against a scripted router peer: whether it builds its own ZeroMQ
 * context or borrows one, how channels and in-flight calls end when the application or the channel
 * goes first, that run blocks until terminate, and that calls keep being answered while signals
 * interrupt waits. The peer sees each request as five frames: its routing identity, an empty
 * delimiter, the event id, a header and the body. It answers by echoing the first three frames and
 * adding a header and a body of its own.
 */
#include "zmqrpc/application.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "RawPeer.h"
#include "ServiceDoubles.h"
#include "SignalStorm.h"
#include "zmqrpc/rpc_channel.h"
#include "zmqrpc/server.h"

namespace zmqrpc
{
namespace
{
TEST(ApplicationTest, OwnContextHasTheSharedSocketLimit)
{
    application_options options;
    options.worker_threads = 1;
    application app(options);
    // The context the application builds for itself is created with this socket limit, the same
    // limit the tests give the contexts they build themselves.
    EXPECT_EQ(app.get_context().get(zmq::ctxopt::max_sockets), 1023);
}

TEST(ApplicationTest, GivenContextOutlivesTheApplicationAndEachChannelHasItsOwnSocket)
{
    // One I/O thread and at most 1023 sockets, matching what the application gives its own
    // context.
    zmq::context_t context(1, 1023);
    test::RawPeer server(context, zmq::socket_type::router);
    server.socket.bind("inproc://server");
    {
        rpc calls[2]; // outlive the application, which ends them
        std::string responses[2];
        application_options options;
        options.context = &context;
        application app(options);
        EXPECT_EQ(&app.get_context(), &context);
        // Both channels reach the same endpoint, and the router tells their messages apart only by
        // the routing identity in frame 0, so different identities mean different sockets.
        std::unique_ptr<rpc_channel> first(app.create_rpc_channel("inproc://server"));
        std::unique_ptr<rpc_channel> second(app.create_rpc_channel("inproc://server"));
        // No closure and no reply: the router only records the two requests.
        first->call_method_bytes("S", "M", "", &responses[0], &calls[0], nullptr);
        second->call_method_bytes("S", "M", "", &responses[1], &calls[1], nullptr);
        const auto a = server.receive();
        const auto b = server.receive();
        EXPECT_NE(a.at(0), b.at(0));
    }
    // Still usable: the application did not terminate it.
    zmq::socket_t after(context, zmq::socket_type::dealer);
    // Reaching this line means the socket above was created, which cppzmq does not allow on a
    // terminated context, where it throws.
    after.close();
}

TEST(ApplicationTest, AChannelMayEndBeforeOrAfterItsApplicationWithCallsPendingOrNot)
{
    // Each case pairs a destruction order with whether two unanswered calls are in flight at that
    // moment.
    struct Case
    {
        const char* name;
        bool application_first; // as a client does whose shutdown ends the application, and whose
                                // channel member goes after it
        bool calls_pending;
    };
    const Case cases[] = {
        {"channel first", false, false},
        {"channel first, calls pending", false, true},
        {"application first", true, false},
        {"application first, calls pending", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A separate context for the peer, so that ending the application's own context leaves the
        // router alive.
        zmq::context_t peer_context(1, 1023);
        test::RawPeer server(peer_context, zmq::socket_type::router);
        server.socket.bind("tcp://127.0.0.1:*");

        // The calls outlive both, as they must: their completion writes to them.
        rpc waited;
        rpc with_closure;
        test::Completion completion;
        std::string responses[2];
        waited.set_deadline_ms(test::hang_guard.count()); // only against a hang
        with_closure.set_deadline_ms(test::hang_guard.count());

        application_options options;
        options.worker_threads = 1;
        auto app = std::make_unique<application>(options); // on a context of its own, which it ends
        std::unique_ptr<rpc_channel> channel =
            app->create_rpc_channel(server.socket.get(zmq::sockopt::last_endpoint));
        // Two kinds of pending call: one that a thread waits on, and one that completes through a
        // closure.
        if (c.calls_pending)
        {
            channel->call_method_bytes("S", "M", "waited", &responses[0], &waited, nullptr);
            channel->call_method_bytes("S", "M", "with closure", &responses[1], &with_closure, &completion);
            // Receiving both requests here makes sure each one has left the channel before the
            // teardown below.
            EXPECT_EQ(server.receive().size(), 5u);
            EXPECT_EQ(server.receive().size(), 5u);
        }

        if (c.application_first)
        {
            app.reset();
            channel.reset();
        }
        else
        {
            channel.reset();
            app.reset();
        }

        // Neither call was answered, so whichever side went first, each must end as TERMINATED and
        // the closure must run exactly once.
        if (c.calls_pending)
        {
            waited.wait();
            EXPECT_EQ(waited.get_status(), rpc::status::TERMINATED);
            ASSERT_TRUE(completion.wait());
            EXPECT_EQ(with_closure.get_status(), rpc::status::TERMINATED);
            EXPECT_EQ(completion.runs.load(), 1);
        }
    }
}

TEST(ApplicationTest, AnAnswerKeptForItsWaiterIsReadAfterTheApplicationHasEnded)
{
    zmq::context_t peer_context(1, 1023);
    test::RawPeer server(peer_context, zmq::socket_type::router);
    server.socket.bind("tcp://127.0.0.1:*");
    rpc call;
    call.set_deadline_ms(test::hang_guard.count());
    std::string response;
    application_options options;
    options.worker_threads = 1;
    auto app = std::make_unique<application>(options);
    std::unique_ptr<rpc_channel> channel =
        app->create_rpc_channel(server.socket.get(zmq::sockopt::last_endpoint));
    channel->call_method_bytes("S", "M", "", &response, &call, nullptr);
    const test::frames request = server.receive();
    ASSERT_EQ(request.size(), 5u);
    // Only four frames, with a header that does not parse, so the caller must get an application
    // error instead of a response.
    server.send({request[0], "", request[2], "\xff"}); // a header that does not parse

    // Once the broker holds the call no more, its answer waits in the rpc.
    const auto give_up = std::chrono::steady_clock::now() + test::hang_guard;
    // Spins on the broker's statistics. Resetting the application any earlier would race the
    // answer against the termination that the previous test shows for pending calls.
    while (app->get_connection_manager().get_statistics().pending_calls != 0)
        ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    app.reset();

    // The status is read from the rpc after the application that carried it is gone.
    call.wait();
    EXPECT_EQ(call.get_status(), rpc::status::APPLICATION_ERROR);
    EXPECT_EQ(call.get_application_error_code(), rpc_response_header::INVALID_MESSAGE);
}

TEST(ApplicationTest, RunWaitsForTerminate)
{
    application app;
    sync_event returned;
    std::thread runner(
        [&]
        {
            // Terminate may come before the runner has even entered run; the test expects run to
            // return in either order.
            app.run();
            returned.signal();
        });
    app.terminate();
    EXPECT_TRUE(returned.wait_for(test::hang_guard));
    runner.join();
}

TEST(ApplicationTest, UnderASignalStormApplicationsComeAndGoAndEveryCallIsAnswered)
{
    // Signals interrupt the waits of the brokers, the workers and the callers, and ZeroMQ restarts none;
    // a bind or a connect, which waits for nothing, fails so too when one arrives meanwhile.
    const test::signal_storm storm;
    // One context is shared by every round and by both applications, so only the applications come
    // and go.
    zmq::context_t context(1, 1023);
    for (int round = 1; round <= 50; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        test::ObjectServiceDouble objects;
        application_options options;
        options.context = &context;
        auto server_app = std::make_unique<application>(options);
        auto served = std::make_unique<server>(*server_app);
        served->register_service(&objects);
        const test::reserved_tcp_endpoint tcp;
        served->bind(tcp.get());
        {
            application client_app(options);
            ZelmProtocolMessage::ObjectService_Stub stub(client_app.create_rpc_channel(tcp.get()).release(),
                                                         true);
            for (std::size_t call = 1; call <= 20; ++call)
            {
                ZelmProtocolMessage::GetIDRequest request;
                // The double answers with the path's length, so the id must equal the call number:
                // call 3 sends "xxx" and expects 3.
                request.set_object_path(std::string(call, 'x'));
                ZelmProtocolMessage::GetIDResponse response;
                stub.GetID(request, &response, static_cast<std::int32_t>(test::hang_guard.count()));
                EXPECT_EQ(response.object_id(), static_cast<std::int64_t>(call));
            }
        }
        server_app.reset(); // its workers end before the server they serve
    }
    // The storm must actually have delivered signals, or the rounds above tested nothing.
    EXPECT_GT(test::signal_storm::handled(), 0u);
}

TEST(ApplicationTest, TcpRoundTripOnLoopback)
{
    application app;
    // The peer lives on the application's own context.
    test::RawPeer server(app.get_context(), zmq::socket_type::router);
    server.socket.bind("tcp://127.0.0.1:*");
    std::unique_ptr<rpc_channel> channel(
        app.create_rpc_channel(server.socket.get(zmq::sockopt::last_endpoint)));
    rpc call;
    call.set_deadline_ms(60000);
    std::string response;
    channel->call_method_bytes("S", "M", "ping", &response, &call, nullptr);
    const auto request = server.receive();
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[4], "ping");
    // The reply echoes the identity, the delimiter and the event id, then sends an empty header
    // and the body "pong".
    server.send({request[0], "", request[2], "", "pong"});
    call.wait();
    EXPECT_EQ(call.get_status(), rpc::status::OK);
    EXPECT_EQ(response, "pong");
}
} // namespace
} // namespace zmqrpc
