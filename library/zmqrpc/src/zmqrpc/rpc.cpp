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
    if (status_ == status::INACTIVE)
        GOOGLE_LOG(FATAL) << "CHECK failed: (status) != (status::INACTIVE): "
                          << "Request must be sent before calling wait()";
    sync_event_->wait();
}

std::string rpc::to_string() const
{
    std::string text = "status: ";
    if (rpc_response_header::status_code_IsValid(status_))
        text += rpc_response_header::status_code_Name(
            static_cast<rpc_response_header::status_code>(status_.load()));
    if (status_ == rpc_response_header::APPLICATION_ERROR)
        text += "(" + std::to_string(application_error_) + ")";
    if (!error_message_.empty())
        text += ": " + error_message_;
    return text;
}
} // namespace zmqrpc
