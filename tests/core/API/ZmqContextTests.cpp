#include "API/ZmqContext.h"

#include <gtest/gtest.h>

namespace Corvane::API
{
namespace
{
TEST(ZmqContextTest, OneSharedContextUntilTheShutdownRegistryDeletesIt)
{
    zmq::context_t* context = ZmqContext::GetInstance();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ZmqContext::GetInstance(), context);
    EXPECT_EQ(context->get(zmq::ctxopt::max_sockets), 1023);
    EXPECT_EQ(context->get(zmq::ctxopt::io_threads), 1);

    // Sockets on it talk to each other in process.
    {
        zmq::socket_t server(*context, zmq::socket_type::pair);
        zmq::socket_t client(*context, zmq::socket_type::pair);
        server.bind("inproc://shared");
        client.connect("inproc://shared");
        client.send(zmq::str_buffer("hello"));
        zmq::message_t received;
        ASSERT_TRUE(server.recv(received));
        EXPECT_EQ(received.to_string(), "hello");
    }

    DeletedAtShutdown::DeleteAll();
    zmq::context_t* fresh = ZmqContext::GetInstance(); // a new one after shutdown
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->get(zmq::ctxopt::max_sockets), 1023);
    DeletedAtShutdown::DeleteAll();
}

TEST(ZmqContextTest, EndingTheContextDoesNotWaitForASocketItsOwnerStillHolds)
{
    zmq::socket_t forgotten(*ZmqContext::GetInstance(), zmq::socket_type::sub);
    forgotten.connect("inproc://nobody");

    DeletedAtShutdown::DeleteAll(); // before, this waited for ever for the socket to close

    // The socket's owner learns that the context has ended and can still close it.
    zmq::message_t message;
    try
    {
        (void)forgotten.recv(message);
        ADD_FAILURE() << "a receive on an ended context returned";
    }
    catch (const zmq::error_t& error)
    {
        EXPECT_EQ(error.num(), ETERM);
    }
    forgotten.close();
    EXPECT_NE(ZmqContext::GetInstance(), nullptr);
    DeletedAtShutdown::DeleteAll();
}
} // namespace
} // namespace Corvane::API
