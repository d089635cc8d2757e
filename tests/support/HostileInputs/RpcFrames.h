#pragma once

#include <zmqrpc/frames.h>

#include <cerrno>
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

/** Runs a ZeroMQ call of the targets' own sockets (poll, bind, connect) again while a signal interrupts
    it (the fuzzer's timer), as the RPC layer's frames do; every other failure still throws. */
template <typename Call> auto RetryingInterrupts(Call call)
{
    for (;;)
    {
        try
        {
            return call();
        }
        catch (const zmq::error_t& error)
        {
            if (error.num() != EINTR)
                throw;
        }
    }
}

/** zmq::poll, again when a signal interrupts it. */
inline int Poll(zmq::pollitem_t* items, std::size_t count, std::chrono::milliseconds timeout)
{
    return RetryingInterrupts([&] { return zmq::poll(items, count, timeout); });
}

} // namespace HostileInputs
