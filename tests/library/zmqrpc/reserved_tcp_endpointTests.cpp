// The reserved loopback endpoints that the tests and the benchmark bind their servers on.

#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FreeTcpEndpoint.h"
#include "RawPeer.h"
#include "zmqrpc/connection_manager.h"

namespace zmqrpc
{
namespace
{
/** Binds a plain socket to the port, as another process would; its errno, or 0 when it got the port. */
int bind_elsewhere(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int error = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TEST(ReservedTcpEndpointTest, NobodyElseGetsThePortAndTheLayerBindsItAtTheFirstTry)
{
    zmq::context_t context(1, 1023);
    const test::reserved_tcp_endpoint tcp;
    EXPECT_EQ(bind_elsewhere(tcp.port()), EADDRINUSE);

    // The layer's server sockets set IPv6 on and still share the port with the reservation.
    sync_event served;
    connection_manager manager(&context, 1, nullptr);
    manager.bind(tcp.get(),
                 [&served](const client_connection& from, message_iterator& iter)
                 {
                     iter.skip_rest();
                     frame_list reply;
                     from.reply(reply);
                     served.signal();
                 });
    test::RawPeer client(context, zmq::socket_type::dealer);
    client.socket.connect(tcp.get());
    client.send({"", "id", "h"});
    EXPECT_TRUE(served.wait_for(test::hang_guard));
    EXPECT_EQ(client.receive(), (test::frames{"", "id"}));
    EXPECT_EQ(bind_elsewhere(tcp.port()), EADDRINUSE);
}
} // namespace
} // namespace zmqrpc
