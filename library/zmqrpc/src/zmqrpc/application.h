// The RPC application: a connection manager on a ZeroMQ context, through which channels are opened.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "zmqrpc/connection_manager.h"

namespace zmqrpc
{
class rpc_channel;

struct application_options
{
    std::int32_t worker_threads = 3;
    zmq::context_t* context = nullptr; // none: the application makes its own
    std::int32_t io_threads = 1;       // of a context the application makes
    std::function<void()> thread_start_hook;
};

class application
{
public:
    explicit application(const application_options& options = application_options());

    /** Stops every thread of the connection manager (pending calls complete as TERMINATED), then
        terminates the context if the application made it. */
    virtual ~application();

    application(const application&) = delete;
    application& operator=(const application&) = delete;

    /** A new channel on a new connection socket. The channel may end before or after the application. */
    virtual std::unique_ptr<rpc_channel> create_rpc_channel(const std::string& endpoint);

    /** Blocks until terminate; neither stops a thread. */
    virtual void run();
    virtual void terminate();

    connection_manager& get_connection_manager() { return *connection_manager_; }
    zmq::context_t& get_context() { return *context_; }

private:
    bool owns_context_ = false;
    zmq::context_t* context_ = nullptr;
    std::unique_ptr<connection_manager> connection_manager_;
};
} // namespace zmqrpc
