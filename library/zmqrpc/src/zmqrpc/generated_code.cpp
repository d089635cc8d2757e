/*
 * Helpers that generated service bases and stubs call out of line: a lookup of a schema file in
 * the generated pool that answers only if the file declares a service, a fatal report for a bad
 * method index, and a blocking call that turns any end other than OK into an rpc_error.
 */
#include "zmqrpc/generated_code.h"

#include <cstdlib>

#include <google/protobuf/stubs/logging.h>

namespace zmqrpc::internal
{
const google::protobuf::FileDescriptor* find_service_file(const char* schema_file)
{
    const google::protobuf::FileDescriptor* file =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(schema_file);
    // A file that is registered but declares no service gives null, just as a missing file does.
    return file != nullptr && file->service_count() > 0 ? file : nullptr;
}

void bad_method_index(const char* source_file, int line)
{
    google::protobuf::internal::LogFinisher() =
        google::protobuf::internal::LogMessage(google::protobuf::LOGLEVEL_FATAL, source_file, line)
        << "Bad method index; this should never happen.";
    std::abort(); // not reached: a fatal report throws
}

void call_and_wait(rpc_channel& channel, const std::string& service_name,
                   const google::protobuf::MethodDescriptor* method, const google::protobuf::Message& request,
                   google::protobuf::Message* response, std::int32_t deadline_ms)
{
    rpc call;
    call.set_deadline_ms(deadline_ms);
    channel.call_method(service_name, method, request, response, &call, nullptr);
    // The rpc lives in this frame, so the wait before returning keeps it valid for the whole call.
    call.wait();
    if (call.get_status() != rpc::status::OK)
        throw rpc_error(call);
}
} // namespace zmqrpc::internal
