/*
 * Looks the method up by name in the service's descriptor, parses the payload into a new request
 * message and passes it with the channel to the service; an unknown method or an unparsable
 * payload is answered with an error instead.
 */
#include "zmqrpc/rpc_service.h"

#include <google/protobuf/stubs/logging.h>

#include "zmqrpc/frames.h"
#include "zmqrpc/server_channel.h"
#include "zmqrpc/service.h"

namespace zmqrpc
{
void proto_rpc_service::dispatch_request(const std::string& method_name, const void* payload,
                                         std::size_t length, std::unique_ptr<server_channel_impl> channel)
{
    const google::protobuf::MethodDescriptor* descriptor =
        service_->GetDescriptor()->FindMethodByName(method_name);
    if (descriptor == nullptr)
    {
        channel->send_error(rpc_response_header::NO_SUCH_METHOD, std::string());
        return;
    }
    google::protobuf::Message* t = service_->GetRequestPrototype(descriptor).New();
    GOOGLE_CHECK(t != NULL) << "'service_->GetRequestPrototype(descriptor).New()' Must be non NULL";
    // Owned by the channel, so the request outlives an asynchronous reply.
    channel->set_request(std::unique_ptr<google::protobuf::Message>(t));
    if (!parse_from_peer(*t, payload, length))
    {
        channel->refuse(rpc_response_header::INVALID_MESSAGE);
        return;
    }
    service_->call_method(descriptor, *t, std::move(channel));
}
} // namespace zmqrpc
