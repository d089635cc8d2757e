/*
 * The client channel: call_method_full serialises a header frame and a payload frame, marks the
 * rpc ACTIVE and sends through the manager link. A call with a closure completes on a worker in
 * complete_call, which reads the answer, signals and then runs the closure. For a call without
 * closure, the broker keeps the frames in the rpc, and the waiting thread parses them through
 * read_kept_answer. read_answer alone maps a transport outcome and its frames onto the rpc and the
 * response.
 */
#include "zmqrpc/rpc_channel.h"

#include <google/protobuf/stubs/logging.h>

namespace zmqrpc
{
namespace
{
/** Moves the header and payload frames of a response out of the message; frames beyond them are no
    part of the answer, and the iterator drops them. */
void take_answer(connection_manager::status status, message_iterator& iter, frame_list& answer)
{
    // For a deadline or termination the answer stays empty, and read_answer works from the status
    // alone.
    if (status != connection_manager::status::RESPONSE_RECEIVED)
        return;
    // At most the header and payload are taken; a message with one frame leaves a one-frame
    // answer, which read_answer refuses for a success.
    while (answer.size() < 2 && iter.has_more())
        answer.push_back(std::move(iter.next()));
}
} // namespace

rpc_channel_impl::~rpc_channel_impl()
{
    // The close goes through the link, so it reaches the manager only while that manager still
    // exists.
    link_->with_manager([this](connection_manager& manager)
                        { manager.close_connection(connection_.get_connection_id()); });
}

void rpc_channel_impl::call_method(const std::string& service_name,
                                   const google::protobuf::MethodDescriptor* method,
                                   const google::protobuf::Message& request,
                                   google::protobuf::Message* response, rpc* call, closure* done)
{
    // The message path: an empty request string and no byte response; the descriptor gives only
    // the method's name.
    call_method_full(service_name, method->name(), &request, std::string(), response, nullptr, call, done);
}

void rpc_channel_impl::call_method_bytes(const std::string& service_name, const std::string& method_name,
                                         const std::string& request, std::string* response, rpc* call,
                                         closure* done)
{
    // The byte path: no request message, so the request string becomes the payload frame as it is.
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
        // An rpc serves one call, so reusing one that has already been sent fails this fatal
        // check.
        GOOGLE_CHECK_EQ(rpc_->get_status(), status::INACTIVE);
    }
    rpc_request_header generic_request;
    generic_request.set_service(service_name);
    generic_request.set_method(method_name);

    frame_list frames(2);
    // The header holds only two strings, so a failure to serialise it is treated as fatal rather
    // than thrown.
    GOOGLE_CHECK(serialize_to_frame(generic_request, frames[0]));
    if (request != nullptr)
    {
        // This throws while the rpc is still INACTIVE, so the same rpc may be sent again.
        if (!serialize_to_frame(*request, frames[1]))
            throw invalid_message_error("Request serialization failed.");
    }
    else
        frames[1].rebuild(request_bytes.data(), request_bytes.size());

    // Set before the send, so that the completion, which writes the final status, always comes
    // after it.
    call->set_status(rpc::status::ACTIVE);
    response_callback callback;
    delivery where = delivery::worker;
    if (done == nullptr)
    {
        // Whoever waits reads the answer: the broker only keeps it in the rpc and wakes the waiter.
        call->kept_.emplace();
        call->kept_->response_message = response;
        call->kept_->response_bytes = response_bytes;
        // A shared link lets read_kept_answer count a refused frame even after the manager has
        // ended.
        call->kept_->link = link_;
        // Runs on the broker: it only stores the outcome and frames and signals, and wait() does
        // the parsing.
        callback = [call](connection_manager::status status, message_iterator& iter)
        {
            kept_answer& kept = *call->kept_;
            kept.outcome = status;
            take_answer(status, iter, kept.frames);
            call->signal();
        };
        where = delivery::broker;
    }
    else
    {
        // The callback captures raw pointers, not the channel, so the call can still complete
        // after the channel is gone.
        const rpc_response_context context{call, response, response_bytes, done, link_.get()};
        callback = [context](connection_manager::status status, message_iterator& iter)
        { complete_call(context, status, iter); };
    }
    // sent is false when the manager has ended and the lambda has not run.
    const bool sent = link_->with_manager(
        [&](connection_manager&)
        { connection_.send_request(frames, call->get_deadline_ms(), std::move(callback), where); });
    if (sent)
        return;
    // The application has ended: nothing could answer, so the call ends here, as one pending at its end.
    call->kept_.reset();
    call->set_status(rpc::status::TERMINATED);
    call->signal();
    if (done != nullptr)
        done->run();
}

void rpc_channel_impl::handle_client_response(const rpc_response_context& context,
                                              connection_manager::status status, message_iterator& iter)
{
    // The virtual hook only forwards to the static path, which needs no channel.
    complete_call(context, status, iter);
}

void rpc_channel_impl::complete_call(const rpc_response_context& context, connection_manager::status status,
                                     message_iterator& iter)
{
    frame_list answer;
    take_answer(status, iter, answer);
    read_answer(context, status, answer);
    // The closure may delete the rpc and the response: everything else is done before it runs.
    context.call->signal();
    if (context.done != nullptr)
        context.done->run();
}

void rpc_channel_impl::read_kept_answer(rpc& call)
{
    kept_answer& kept = *call.kept_;
    // The context has no closure: for a kept answer, the wait itself is the completion.
    read_answer({&call, kept.response_message, kept.response_bytes, nullptr, kept.link.get()}, kept.outcome,
                kept.frames);
    // The frames are freed once parsed; call_once in wait() keeps this from running twice.
    kept.frames.clear();
}

void rpc_channel_impl::read_answer(const rpc_response_context& context, connection_manager::status status,
                                   frame_list& answer)
{
    rpc* call = context.call;
    switch (status)
    {
    case connection_manager::status::RESPONSE_RECEIVED:
    {
        // Each malformed answer is counted on the link and fails the call as an application error
        // with code INVALID_MESSAGE and an empty text.
        const auto refuse = [&]
        {
            context.link->count_refused_frame();
            call->set_failed(rpc_response_header::INVALID_MESSAGE, std::string());
        };
        rpc_response_header header;
        if (answer.empty() || !parse_from_peer(header, answer[0].data(), answer[0].size()))
        {
            refuse();
            break;
        }
        // The header's own error code and text reach the caller, and the status becomes
        // APPLICATION_ERROR.
        if (header.status() != rpc_response_header::OK)
        {
            call->set_failed(header.application_error(), header.error());
            break;
        }
        // A success without its payload frame is outside the protocol.
        if (answer.size() < 2)
        {
            refuse();
            break;
        }
        // OK is set first; a payload that fails to parse then turns it into APPLICATION_ERROR
        // through refuse.
        call->set_status(rpc::status::OK);
        const zmq::message_t& payload = answer[1];
        // With neither a message nor a byte target, the payload is dropped and the call still ends
        // OK.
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
        // No frames are read: the call ends with only its status.
        call->set_status(rpc::status::DEADLINE_EXCEEDED);
        break;
    case connection_manager::status::TERMINATED:
        call->set_status(rpc::status::TERMINATED);
        break;
    default:
        // Any other transport status stops the process here.
        GOOGLE_CHECK(false) << "Unexpected status: " << int(status);
    }
}
} // namespace zmqrpc
