// Channels: how a stub sends a request and receives its response.

#pragma once

#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "zmqrpc/closure.h"
#include "zmqrpc/connection_manager.h"
#include "zmqrpc/rpc.h"

namespace zmqrpc
{
class rpc_channel
{
public:
    /** Sends a request message; the response message, the rpc and the closure must stay valid until
        the call completes. The closure may be none. A call on a channel whose application has ended
        completes at once as TERMINATED, its closure on the calling thread. */
    virtual void call_method(const std::string& service_name,
                             const google::protobuf::MethodDescriptor* method,
                             const google::protobuf::Message& request, google::protobuf::Message* response,
                             rpc* call, closure* done) = 0;

    /** The same with raw request and response bytes. */
    virtual void call_method_bytes(const std::string& service_name, const std::string& method_name,
                                   const std::string& request, std::string* response, rpc* call,
                                   closure* done) = 0;

    virtual ~rpc_channel() = default;
};

/** What the completion of one call writes to. */
struct rpc_response_context
{
    rpc* call = nullptr;
    google::protobuf::Message* response_message = nullptr;
    std::string* response_bytes = nullptr;
    closure* done = nullptr;
    manager_link* link = nullptr; // counts the answers refused as malformed
};

class rpc_channel_impl : public rpc_channel
{
public:
    explicit rpc_channel_impl(const connection& connection)
        : connection_(connection)
        , link_(connection.get_manager()->get_link())
    {
    }

    /** Closes the channel's connection socket; calls still pending on it complete as TERMINATED. After
        its application has ended it does nothing: the manager closed every socket and ended every call
        as it went. */
    ~rpc_channel_impl() override;

    void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                     const google::protobuf::Message& request, google::protobuf::Message* response, rpc* call,
                     closure* done) override;

    void call_method_bytes(const std::string& service_name, const std::string& method_name,
                           const std::string& request, std::string* response, rpc* call,
                           closure* done) override;

    void call_method_full(const std::string& service_name, const std::string& method_name,
                          const google::protobuf::Message* request, const std::string& request_bytes,
                          google::protobuf::Message* response, std::string* response_bytes, rpc* call,
                          closure* done);

    virtual void handle_client_response(const rpc_response_context& context,
                                        connection_manager::status status, message_iterator& iter);

    /** Completes a call from its response or its end, on a worker. The channel's callbacks call this
        rather than the member, since a channel may go before its calls end. */
    static void complete_call(const rpc_response_context& context, connection_manager::status status,
                              message_iterator& iter);

    /** Completes a call without closure from the answer that the broker kept in it; its first wait
        calls this. */
    static void read_kept_answer(rpc& call);

private:
    /** Reads the outcome of a call into its rpc and response; the answer is the header frame and the
        payload frame, or nothing when the call ended without one. */
    static void read_answer(const rpc_response_context& context, connection_manager::status status,
                            frame_list& answer);

    connection connection_;
    std::shared_ptr<manager_link> link_; // the channel may outlive its manager
};
} // namespace zmqrpc
