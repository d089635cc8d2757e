/*
 * Routes each incoming request to a registered service. register_service keys a proto_rpc_service
 * by the service's descriptor name, and bind installs handle_request as the connection manager's
 * callback. handle_request reads a header frame and then exactly one payload frame before
 * dispatching. A missing header is only counted, a bad header is refused, and an unknown service
 * gets NO_SUCH_SERVICE.
 */
#include "zmqrpc/server.h"

#include "zmqrpc/server_channel.h"
#include "zmqrpc/service.h"

namespace zmqrpc
{
server::server(application& app)
    : connection_manager_(&app.get_connection_manager())
{
}

server::~server() = default;

void server::register_service(service* implementation)
{
    service_map_[implementation->GetDescriptor()->name()] =
        std::make_unique<proto_rpc_service>(implementation);
}

void server::bind(const std::string& endpoint)
{
    connection_manager_->bind(endpoint, [this](const client_connection& connection, message_iterator& iter)
                              { handle_request(connection, iter); });
}

void server::handle_request(const client_connection& connection, message_iterator& iter)
{
    if (!iter.has_more())
    {
        // With no header frame at all, the request is counted and no reply is sent.
        connection_manager_->count_refused_frame();
        return;
    }
    // Created before parsing so that even a bad header can be answered through it.
    auto channel = std::make_unique<server_channel_impl>(connection);
    rpc_request_header header;
    const zmq::message_t& header_frame = iter.next();
    if (!parse_from_peer(header, header_frame.data(), header_frame.size()))
    {
        channel->refuse(rpc_response_header::INVALID_HEADER);
        return;
    }
    // Exactly one payload frame follows the header; anything else is not a request, and gets no answer.
    bool one_payload = false;
    if (iter.has_more())
    {
        iter.next();
        one_payload = !iter.has_more();
    }
    if (!one_payload)
    {
        connection_manager_->count_refused_frame();
        return;
    }
    // The iterator now stands on the single payload frame read above.
    const zmq::message_t& payload = iter.current();
    auto found = service_map_.find(header.service());
    if (found == service_map_.end())
    {
        channel->send_error(rpc_response_header::NO_SUCH_SERVICE, std::string());
        return;
    }
    found->second->dispatch_request(header.method(), payload.data(), payload.size(), std::move(channel));
}
} // namespace zmqrpc
