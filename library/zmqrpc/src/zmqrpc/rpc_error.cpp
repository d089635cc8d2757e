/*
 * Builds the exception from a finished call, copying its status, error text and application error
 * code.
 */
#include "zmqrpc/rpc_error.h"

#include "zmqrpc/rpc.h"

namespace zmqrpc
{
rpc_error::rpc_error(const rpc& call)
    : std::runtime_error(call.to_string())
    , status(call.get_status())
    , error_message(call.get_error_message())
    , application_error_code(call.get_application_error_code())
{
}
} // namespace zmqrpc
