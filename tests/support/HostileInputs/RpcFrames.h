#pragma once

#include <zmqrpc/frames.h>

#include <chrono>
#include <cstddef>
#include <utility>

/*
    The RPC layer's frames as the targets' peers and servers read them off their sockets.
*/
namespace HostileInputs
{

/** One whole message of the socket, frame by frame; waits for its first frame. */
inline zmqrpc::frame_list ReceiveFrames(zmq::socket_t& socket)
{
    zmqrpc::frame_list frames;
    zmqrpc::message_iterator message(socket);
    while (message.has_more())
        frames.push_back(std::move(message.next()));
    return frames;
}

/** zmq::poll, again when a signal interrupts it (the fuzzer's timer). */
inline int Poll(zmq::pollitem_t* items, std::size_t count, std::chrono::milliseconds timeout)
{
    return zmqrpc::retry_interrupted([&] { return zmq::poll(items, count, timeout); });
}

} // namespace HostileInputs
