#pragma once

#include <zmqrpc/rpc_channel.h>

#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

/** A client's channel to one service, which the client can close while proxies still hold its stub.

    Closing ends the connection: the calls under way on it end at once as TERMINATED, and every later
    call ends so without being sent, its completion on a worker of the application as any other's.
    The stub that owns the channel stays valid for its holders.
*/
class ClientChannel : public zmqrpc::rpc_channel
{
public:
    /** The completions of the calls that find the channel closed run on a worker of the connection's
        application, or on the calling thread once the application has ended.
    */
    ClientChannel(std::unique_ptr<zmqrpc::rpc_channel> connection,
                  std::shared_ptr<zmqrpc::manager_link> rpcLink);
    ~ClientChannel() override;

    void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                     const google::protobuf::Message& request, google::protobuf::Message* response,
                     zmqrpc::rpc* call, zmqrpc::closure* done) override;

    void call_method_bytes(const std::string& service_name, const std::string& method_name,
                           const std::string& request, std::string* response, zmqrpc::rpc* call,
                           zmqrpc::closure* done) override;

    /** Ends the connection and releases the calls under way on it. */
    void Close();

private:
    /** Ends a call that has no connection to go on, as the layer ends one whose connection closed:
        not on the calling thread, which may hold a lock that the completion takes, while there is a
        worker to run it.
    */
    void Terminate(zmqrpc::rpc* call, zmqrpc::closure* done);

    const std::shared_ptr<zmqrpc::manager_link> rpcLink;
    std::mutex mutex;
    std::unique_ptr<zmqrpc::rpc_channel> channel; // under mutex; none once closed
};

} // namespace Corvane
