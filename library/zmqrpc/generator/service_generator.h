// The code generator of our protoc plugin: for each schema file that declares a service, a service
// base for the server and a stub for the client, in <file>.zmqrpc.h and <file>.zmqrpc.cc.

#pragma once

#include <cstdint>
#include <string>

#include <google/protobuf/compiler/code_generator.h>

namespace zmqrpc::generator
{
class service_generator : public google::protobuf::compiler::CodeGenerator
{
public:
    bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                  google::protobuf::compiler::GeneratorContext* context, std::string* error) const override;

    // Optional fields change nothing in the service code.
    std::uint64_t GetSupportedFeatures() const override { return FEATURE_PROTO3_OPTIONAL; }
};
} // namespace zmqrpc::generator
