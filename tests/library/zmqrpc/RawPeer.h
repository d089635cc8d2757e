// A scripted peer on a raw ZeroMQ socket, for the byte-level behaviour of the RPC layer.

#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zmq.hpp>

namespace zmqrpc::testing
{
/** Every wait of the tests is bounded by this; it only guards against a hang. */
inline constexpr std::chrono::milliseconds hang_guard{60000};

using frames = std::vector<std::string>;

class RawPeer
{
public:
    RawPeer(zmq::context_t& context, zmq::socket_type type)
        : socket(context, type)
    {
        socket.set(zmq::sockopt::linger, 0);
    }

    /** Receives one whole message; fails the test when none arrives in time. */
    frames receive()
    {
        frames message;
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, hang_guard) == 0)
        {
            ADD_FAILURE() << "no message arrived";
            return message;
        }
        do
        {
            zmq::message_t frame;
            (void)socket.recv(frame);
            message.push_back(frame.to_string());
        } while (socket.get(zmq::sockopt::rcvmore));
        return message;
    }

    void send(const frames& message)
    {
        for (std::size_t i = 0; i < message.size(); ++i)
            socket.send(zmq::buffer(message[i]),
                        i + 1 < message.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }

    zmq::socket_t socket;
};

/** A free loopback TCP endpoint: ZeroMQ picks the port and lets it go again. Closing happens in the
    background, so a bind on it may still find it busy for a moment: see bind_retrying. */
inline std::string free_tcp_endpoint(zmq::context_t& context)
{
    zmq::socket_t probe(context, zmq::socket_type::router);
    probe.set(zmq::sockopt::linger, 0);
    probe.bind("tcp://127.0.0.1:*");
    std::string endpoint = probe.get(zmq::sockopt::last_endpoint);
    probe.close();
    return endpoint;
}

/** Calls bind(endpoint) again while the port is still busy from its probe. */
template <typename Bind> void bind_retrying(const std::string& endpoint, Bind bind)
{
    const auto give_up = std::chrono::steady_clock::now() + hang_guard;
    for (;;)
    {
        try
        {
            bind(endpoint);
            return;
        }
        catch (const zmq::error_t& error)
        {
            if (error.num() != EADDRINUSE || std::chrono::steady_clock::now() > give_up)
                throw;
            std::this_thread::yield();
        }
    }
}

inline std::string le64(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}
} // namespace zmqrpc::testing
