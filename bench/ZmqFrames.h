// The frames of one ZeroMQ message, sent and received whole, as the benchmarks' plain servers and
// callers carry them.

#pragma once

#include <cstddef>
#include <vector>

#include <zmq.hpp>

using Frames = std::vector<zmq::message_t>;

inline void SendFrames(zmq::socket_t& socket, Frames& frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        socket.send(frames[i], i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
}

inline Frames ReceiveFrames(zmq::socket_t& socket)
{
    Frames frames;
    do
    {
        frames.emplace_back();
        (void)socket.recv(frames.back());
    } while (frames.back().more());
    return frames;
}
