/*
 * Forwards each call to the wrapped connection while the channel is open, and ends it at once as
 * TERMINATED once Close has taken the connection away; the mutex makes a send that has begun
 * finish handing its call to the connection before Close can take that connection.
 */
#include "API/Client/ClientChannel.h"

#include <zmqrpc/connection_manager.h>

namespace Corvane
{

ClientChannel::ClientChannel(std::unique_ptr<zmqrpc::rpc_channel> connection,
                             std::shared_ptr<zmqrpc::manager_link> applicationLink)
    : rpcLink(std::move(applicationLink))
    , channel(std::move(connection))
{
}

ClientChannel::~ClientChannel() = default;

void ClientChannel::call_method(const std::string& service_name,
                                const google::protobuf::MethodDescriptor* method,
                                const google::protobuf::Message& request, google::protobuf::Message* response,
                                zmqrpc::rpc* call, zmqrpc::closure* done)
{
    // Held across the forward, so Close cannot destroy the connection under a send that is still
    // handing over its call.
    std::unique_lock lock(mutex);
    if (channel == nullptr)
    {
        // Released before Terminate, because post_or_run may run the completion on this thread,
        // and that completion may call back into this channel.
        lock.unlock();
        Terminate(call, done);
        return;
    }
    channel->call_method(service_name, method, request, response, call, done);
}

void ClientChannel::call_method_bytes(const std::string& service_name, const std::string& method_name,
                                      const std::string& request, std::string* response, zmqrpc::rpc* call,
                                      zmqrpc::closure* done)
{
    std::unique_lock lock(mutex);
    if (channel == nullptr)
    {
        lock.unlock();
        Terminate(call, done);
        return;
    }
    channel->call_method_bytes(service_name, method_name, request, response, call, done);
}

void ClientChannel::Close()
{
    // The connection is moved out under the lock but destroyed after it, so calls that arrive
    // meanwhile find a null channel and end at once instead of waiting on the teardown.
    std::unique_ptr<zmqrpc::rpc_channel> closing;
    {
        std::lock_guard lock(mutex);
        closing = std::move(channel);
    }
    // Its end closes the connection, which ends the calls still pending on it; a call sent just
    // before reaches a closed connection and ends the same way.
    closing.reset();
}

void ClientChannel::Terminate(zmqrpc::rpc* call, zmqrpc::closure* done)
{
    // The status is set before signal, so a thread that wakes on the signal reads TERMINATED.
    call->set_status(zmqrpc::rpc::status::TERMINATED);
    call->signal();
    // A call sent without a completion is only signalled; one with a completion gets it on a
    // worker of the application, or on this thread once the application has ended.
    if (done != nullptr)
        rpcLink->post_or_run(done);
}

} // namespace Corvane
