#include "zmqrpc/server_channel.h"

#include <google/protobuf/stubs/logging.h>

#include "zmqrpc/rpc.h"

namespace zmqrpc
{
void server_channel_impl::send(const google::protobuf::Message& response)
{
    std::unique_ptr<zmq::message_t> payload = serialize_to_frame(response);
    if (!payload)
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
    send_generic_response(header, std::make_unique<zmq::message_t>());
}

void server_channel_impl::send_bytes(const std::string& bytes)
{
    send_generic_response(rpc_response_header(),
                          std::make_unique<zmq::message_t>(bytes.data(), bytes.size()));
}

void server_channel_impl::send_generic_response(const rpc_response_header& generic_rpc_response,
                                                std::unique_ptr<zmq::message_t> payload)
{
    const int msg_size = static_cast<int>(generic_rpc_response.ByteSizeLong());
    auto zmq_response_message = std::make_unique<zmq::message_t>(static_cast<std::size_t>(msg_size));
    GOOGLE_CHECK(generic_rpc_response.SerializeToArray(zmq_response_message->data(), msg_size));
    frame_list frames;
    frames.push_back(std::move(zmq_response_message));
    frames.push_back(std::move(payload));
    connection_.reply(frames);
}
} // namespace zmqrpc
