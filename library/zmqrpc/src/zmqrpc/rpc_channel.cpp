#include "zmqrpc/rpc_channel.h"

#include <google/protobuf/stubs/logging.h>

namespace zmqrpc
{
rpc_channel_impl::~rpc_channel_impl()
{
    connection_.get_manager()->close_connection(connection_.get_connection_id());
}

void rpc_channel_impl::call_method(const std::string& service_name,
                                   const google::protobuf::MethodDescriptor* method,
                                   const google::protobuf::Message& request,
                                   google::protobuf::Message* response, rpc* call, closure* done)
{
    call_method_full(service_name, method->name(), &request, std::string(), response, nullptr, call, done);
}

void rpc_channel_impl::call_method_bytes(const std::string& service_name, const std::string& method_name,
                                         const std::string& request, std::string* response, rpc* call,
                                         closure* done)
{
    call_method_full(service_name, method_name, nullptr, request, nullptr, response, call, done);
}

void rpc_channel_impl::call_method_full(const std::string& service_name, const std::string& method_name,
                                        const google::protobuf::Message* request,
                                        const std::string& request_bytes, google::protobuf::Message* response,
                                        std::string* response_bytes, rpc* call, closure* done)
{
    {
        // Named so that a failed check reads as the layer's other reports of this misuse do.
        const rpc* rpc_ = call;
        using status = rpc::status;
        GOOGLE_CHECK_EQ(rpc_->get_status(), status::INACTIVE);
    }
    rpc_request_header generic_request;
    generic_request.set_service(service_name);
    generic_request.set_method(method_name);

    frame_list frames;
    std::unique_ptr<zmq::message_t> header = serialize_to_frame(generic_request);
    GOOGLE_CHECK(header != nullptr);
    frames.push_back(std::move(header));

    if (request != nullptr)
    {
        std::unique_ptr<zmq::message_t> payload = serialize_to_frame(*request);
        if (!payload)
            throw invalid_message_error("Request serialization failed.");
        frames.push_back(std::move(payload));
    }
    else
        frames.push_back(std::make_unique<zmq::message_t>(request_bytes.data(), request_bytes.size()));

    const rpc_response_context context{call, response, response_bytes, done, connection_.get_manager()};
    call->set_status(rpc::status::ACTIVE);
    connection_.send_request(frames, call->get_deadline_ms(),
                             [context](connection_manager::status status, message_iterator& iter)
                             { complete_call(context, status, iter); });
}

void rpc_channel_impl::handle_client_response(const rpc_response_context& context,
                                              connection_manager::status status, message_iterator& iter)
{
    complete_call(context, status, iter);
}

void rpc_channel_impl::complete_call(const rpc_response_context& context, connection_manager::status status,
                                     message_iterator& iter)
{
    rpc* call = context.call;
    switch (status)
    {
    case connection_manager::status::RESPONSE_RECEIVED:
    {
        const auto refuse = [&]
        {
            context.manager->count_refused_frame();
            call->set_failed(rpc_response_header::INVALID_MESSAGE, std::string());
        };
        rpc_response_header header;
        if (!iter.has_more())
        {
            refuse();
            break;
        }
        const zmq::message_t& header_frame = iter.next();
        if (!parse_from_peer(header, header_frame.data(), header_frame.size()))
        {
            refuse();
            break;
        }
        if (header.status() != rpc_response_header::OK)
        {
            call->set_failed(header.application_error(), header.error());
            break;
        }
        // A success without its payload frame is outside the protocol.
        if (!iter.has_more())
        {
            refuse();
            break;
        }
        call->set_status(rpc::status::OK);
        const zmq::message_t& payload = iter.next();
        if (context.response_message != nullptr)
        {
            if (!parse_from_peer(*context.response_message, payload.data(), payload.size()))
                refuse();
        }
        else if (context.response_bytes != nullptr)
            context.response_bytes->assign(static_cast<const char*>(payload.data()), payload.size());
        break;
    }
    case connection_manager::status::DEADLINE_REACHED:
        call->set_status(rpc::status::DEADLINE_EXCEEDED);
        break;
    case connection_manager::status::TERMINATED:
        call->set_status(rpc::status::TERMINATED);
        break;
    default:
        GOOGLE_CHECK(false) << "Unexpected status: " << int(status);
    }
    // The closure may delete the rpc and the response: everything else is done before it runs.
    call->signal();
    if (context.done != nullptr)
        context.done->run();
}
} // namespace zmqrpc
