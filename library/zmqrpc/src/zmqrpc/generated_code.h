// What the generated service bases and stubs share, so that the code generated per method stays small.

#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include "zmqrpc/closure.h"
#include "zmqrpc/reply.h"
#include "zmqrpc/rpc.h"
#include "zmqrpc/rpc_channel.h"
#include "zmqrpc/rpc_error.h"
#include "zmqrpc/service.h"

namespace zmqrpc::internal
{
/** A schema file registered in the protocol library's generated pool that declares a service, or none.
    The generated code checks the answer itself, so that a failed check names its own file and line. */
const google::protobuf::FileDescriptor* find_service_file(const char* schema_file);

/** The fatal report of a method index outside the service. */
[[noreturn]] void bad_method_index(const char* source_file, int line);

/** A synchronous call: sends the request, waits for its completion (bounded by deadline_ms, -1 for
    none) and throws rpc_error unless it ended OK. */
void call_and_wait(rpc_channel& channel, const std::string& service_name,
                   const google::protobuf::MethodDescriptor* method, const google::protobuf::Message& request,
                   google::protobuf::Message* response, std::int32_t deadline_ms);
} // namespace zmqrpc::internal
