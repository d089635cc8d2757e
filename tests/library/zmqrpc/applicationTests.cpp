#include "zmqrpc/application.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "RawPeer.h"
#include "zmqrpc/rpc_channel.h"

namespace zmqrpc
{
namespace
{
TEST(ApplicationTest, OwnContextHasTheSharedSocketLimit)
{
    application_options options;
    options.worker_threads = 1;
    application app(options);
    EXPECT_EQ(app.get_context().get(zmq::ctxopt::max_sockets), 1023);
}

TEST(ApplicationTest, GivenContextOutlivesTheApplicationAndEachChannelHasItsOwnSocket)
{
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
        std::unique_ptr<rpc_channel> first(app.create_rpc_channel("inproc://server"));
        std::unique_ptr<rpc_channel> second(app.create_rpc_channel("inproc://server"));
        first->call_method_bytes("S", "M", "", &responses[0], &calls[0], nullptr);
        second->call_method_bytes("S", "M", "", &responses[1], &calls[1], nullptr);
        const auto a = server.receive();
        const auto b = server.receive();
        EXPECT_NE(a.at(0), b.at(0));
    }
    // Still usable: the application did not terminate it.
    zmq::socket_t after(context, zmq::socket_type::dealer);
    after.close();
}

TEST(ApplicationTest, RunWaitsForTerminate)
{
    application app;
    sync_event returned;
    std::thread runner(
        [&]
        {
            app.run();
            returned.signal();
        });
    app.terminate();
    EXPECT_TRUE(returned.wait_for(test::hang_guard));
    runner.join();
}

TEST(ApplicationTest, TcpRoundTripOnLoopback)
{
    application app;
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
    server.send({request[0], "", request[2], "", "pong"});
    call.wait();
    EXPECT_EQ(call.get_status(), rpc::status::OK);
    EXPECT_EQ(response, "pong");
}
} // namespace
} // namespace zmqrpc
