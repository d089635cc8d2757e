// The exception of a synchronous call that did not end OK.

#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zmqrpc
{
class rpc;

/** what() is the call's outcome as rpc::to_string gives it ("status: ..."). */
class rpc_error : public std::runtime_error
{
public:
    explicit rpc_error(const rpc& call);

    std::int32_t status;                 // the call's final status, never OK
    std::string error_message;           // for an application error, the server's text
    std::int32_t application_error_code; // 0 when the server sent none
};
} // namespace zmqrpc
