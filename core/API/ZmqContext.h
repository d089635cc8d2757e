// The process's one ZeroMQ context, shared by every RPC application, publish and subscribe socket.

#pragma once

#include <zmq.hpp>

#include "Object/Threads/DeletedAtShutdown.h"

namespace Corvane::API
{
class ZmqContext : public DeletedAtShutdown
{
public:
    /** The shared context, created on first use with one I/O thread and room for 1023 sockets.
        Throws zmq::error_t when ZeroMQ cannot create it; the next call tries again. The first call
        comes from one thread before others use the RPC layer, so creation is not locked. A context made
        after the previous one ended waits, for a bounded time, until that one has finished ending. */
    static zmq::context_t* GetInstance();

    /** Terminates the context: every socket on it must be closed by then. */
    ~ZmqContext() override;

private:
    ZmqContext();

    zmq::context_t context;

    static ZmqContext* instance;
};
} // namespace Corvane::API
