/*
 * Runs a connection manager on a ZeroMQ context, making and owning that context when the options
 * give none, and hands channel creation, run and terminate to the manager.
 */
#include "zmqrpc/application.h"

#include "zmqrpc/rpc_channel.h"

namespace zmqrpc
{
namespace
{
constexpr int max_sockets = 1023;
}

application::application(const application_options& options)
{
    if (options.context == nullptr)
    {
        auto context = std::make_unique<zmq::context_t>(options.io_threads, max_sockets);
        context_ = context.release();
        owns_context_ = true;
    }
    else
        context_ = options.context;
    try
    {
        connection_manager_ =
            std::make_unique<connection_manager>(context_, options.worker_threads, options.thread_start_hook);
    }
    catch (...)
    {
        // A throwing constructor runs no destructor, so a context made here is freed here.
        if (owns_context_)
            delete context_;
        throw;
    }
}

application::~application()
{
    // The manager's threads and sockets use the context, so they end before it is deleted.
    connection_manager_.reset();
    if (owns_context_)
        delete context_;
}

std::unique_ptr<rpc_channel> application::create_rpc_channel(const std::string& endpoint)
{
    return std::make_unique<rpc_channel_impl>(connection_manager_->connect(endpoint));
}

void application::run()
{
    connection_manager_->run();
}

void application::terminate()
{
    connection_manager_->terminate();
}
} // namespace zmqrpc
