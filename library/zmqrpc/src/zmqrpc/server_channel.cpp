/*
 * Builds the two-frame reply to one request, a serialised rpc_response_header followed by a
 * payload frame, and sends it on the request's connection. Successful answers carry a
 * default-constructed header. Errors carry APPLICATION_ERROR with the code, the optional text and
 * an empty payload, and refuse also counts the request as refused.
 */
#include "zmqrpc/server_channel.h"

#include <google/protobuf/stubs/logging.h>

#include "zmqrpc/rpc.h"

namespace zmqrpc
{
void server_channel_impl::send(const google::protobuf::Message& response)
{
    zmq::message_t payload;
    if (!serialize_to_frame(response, payload))
        throw invalid_message_error("Invalid response message");
    send_generic_response(rpc_response_header(), std::move(payload));
}

void server_channel_impl::send_error(std::int32_t application_error, const std::string& text)
{
    rpc_response_header header;
    header.set_status(rpc_response_header::APPLICATION_ERROR);
    header.set_application_error(application_error);
    if (!text.empty())
        header.set_error(text);
    send_generic_response(header, zmq::message_t());
}

void server_channel_impl::refuse(std::int32_t application_error)
{
    connection_.get_manager()->count_refused_frame();
    send_error(application_error, std::string());
}

void server_channel_impl::send_bytes(const std::string& bytes)
{
    send_generic_response(rpc_response_header(), zmq::message_t(bytes.data(), bytes.size()));
}

void server_channel_impl::send_generic_response(const rpc_response_header& generic_rpc_response,
                                                zmq::message_t payload)
{
    // Frame 0 is the header and frame 1 the payload, even when the payload is empty.
    frame_list frames(2);
    GOOGLE_CHECK(serialize_to_frame(generic_rpc_response, frames[0]));
    frames[1] = std::move(payload);
    connection_.reply(frames);
}
} // namespace zmqrpc
