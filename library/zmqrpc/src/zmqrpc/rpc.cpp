#include "zmqrpc/rpc.h"

#include <google/protobuf/stubs/logging.h>

namespace zmqrpc
{
rpc::rpc()
    : sync_event_(std::make_unique<sync_event>())
{
}

rpc::~rpc() = default;

void rpc::set_failed(std::int32_t application_error, const std::string& message)
{
    status_ = rpc_response_header::APPLICATION_ERROR;
    application_error_ = application_error;
    error_message_ = message;
}

void rpc::wait()
{
    const std::int32_t status = status_;
    GOOGLE_CHECK_NE(status, status::INACTIVE) << "Request must be sent before calling wait()";
    sync_event_->wait();
}

std::string rpc::to_string() const
{
    const std::int32_t status = status_;
    std::string text = "status: ";
    if (rpc_response_header::status_code_IsValid(status))
        text += rpc_response_header::status_code_Name(static_cast<rpc_response_header::status_code>(status));
    if (status == rpc_response_header::APPLICATION_ERROR)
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
