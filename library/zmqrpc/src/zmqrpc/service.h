// A service object as the RPC server sees it. The generated service bases implement it.

#pragma once

#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace zmqrpc
{
class server_channel;

class service
{
public:
    virtual ~service() = default;

    virtual const google::protobuf::ServiceDescriptor* GetDescriptor() = 0;

    /** The shared default instance of the method's request or response message. */
    virtual const google::protobuf::Message&
    GetRequestPrototype(const google::protobuf::MethodDescriptor* method) const = 0;
    virtual const google::protobuf::Message&
    GetResponsePrototype(const google::protobuf::MethodDescriptor* method) const = 0;

    /** Runs the method with its request and hands the channel to the rpc's reply, which answers
        through it once, now or later from any thread. */
    virtual void call_method(const google::protobuf::MethodDescriptor* method,
                             const google::protobuf::Message& request,
                             std::unique_ptr<server_channel> channel) = 0;
};
} // namespace zmqrpc
