#include "zmqrpc/generated_code.h"

#include <cstdlib>

#include <google/protobuf/stubs/logging.h>

namespace zmqrpc::internal
{
const google::protobuf::ServiceDescriptor* find_service_descriptor(const char* schema_file,
                                                                   const char* source_file, int line)
{
    const google::protobuf::FileDescriptor* file =
        google::protobuf::DescriptorPool::generated_pool()->FindFileByName(schema_file);
    if (file == nullptr || file->service_count() == 0)
        google::protobuf::internal::LogFinisher() =
            google::protobuf::internal::LogMessage(google::protobuf::LOGLEVEL_FATAL, source_file, line)
            << "CHECK failed: file != NULL: ";
    return file->service(0);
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
    call.wait();
    if (call.get_status() != rpc::status::OK)
        throw rpc_error(call);
}
} // namespace zmqrpc::internal
