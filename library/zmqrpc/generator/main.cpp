// protoc-gen-zmqrpc: run by protoc with --plugin=protoc-gen-zmqrpc=<this> --zmqrpc_out=<folder>.

#include <google/protobuf/compiler/plugin.h>

#include "service_generator.h"

int main(int argc, char* argv[])
{
    zmqrpc::generator::service_generator generator;
    return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
