/*
 * The out-of-line parts of rpc: an application failure is recorded, wait() blocks for completion
 * and, for a call sent without closure, parses the kept answer on the waiter's thread, and
 * to_string formats the outcome.
 */
#include "zmqrpc/rpc.h"

#include <google/protobuf/stubs/logging.h>

#include "zmqrpc/rpc_channel.h"

namespace zmqrpc
{
void rpc::set_failed(std::int32_t application_error, const std::string& message)
{
    status_ = rpc_response_header::APPLICATION_ERROR;
    application_error_ = application_error;
    error_message_ = message;
}

void rpc::wait()
{
    const std::int32_t code = status_;
    GOOGLE_CHECK_NE(code, status::INACTIVE) << "Request must be sent before calling wait()";
    sync_event_.wait();
    // call_once makes the first waiter parse the kept frames; a concurrent wait blocks until that
    // parse ends, and a later wait finds it already done.
    if (kept_)
        std::call_once(kept_read_, [this] { rpc_channel_impl::read_kept_answer(*this); });
}

std::string rpc::to_string() const
{
    const std::int32_t code = status_;
    std::string text = "status: ";
    // A code outside the enum gets no name, so the text then holds only the prefix and any error.
    if (rpc_response_header::status_code_IsValid(code))
        text += rpc_response_header::status_code_Name(static_cast<rpc_response_header::status_code>(code));
    if (code == rpc_response_header::APPLICATION_ERROR)
    {
        text += '(';
        text += std::to_string(application_error_);
        text += ')';
    }
    if (!error_message_.empty())
    {
        text += ": ";
        text += error_message_;
    }
    return text;
}
} // namespace zmqrpc
