// A scripted peer on a raw ZeroMQ socket, for the byte-level behaviour of the RPC layer.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "FreeTcpEndpoint.h"
#include "zmqrpc/frames.h"

namespace zmqrpc::test
{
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
        // Through the layer's own frame operations, which tell the thread sanitizer that a message
        // orders what its sender did before what its receiver does.
        message_iterator iter(socket);
        while (iter.has_more())
            message.push_back(message_to_string(iter.next()));
        return message;
    }

    void send(const frames& message)
    {
        for (std::size_t i = 0; i < message.size(); ++i)
            send_string(socket, message[i], i + 1 < message.size() ? ZMQ_SNDMORE : 0);
    }

    zmq::socket_t socket;
};

inline std::string le64(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}
} // namespace zmqrpc::test
