#pragma once

#include <zmqrpc/frames.h>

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

} // namespace HostileInputs
