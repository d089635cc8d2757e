// What the server dispatches a request to once it has found the service by name.

#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zmqrpc
{
class server_channel_impl;
class service;

class rpc_service
{
public:
    virtual ~rpc_service() = default;

    /** Handles one request; answers through the channel or hands it on to the service. */
    virtual void dispatch_request(const std::string& method_name, const void* payload, std::size_t length,
                                  std::unique_ptr<server_channel_impl> channel) = 0;
};

/** Finds the method by name, parses the request from the service's prototype and calls the service. */
class proto_rpc_service : public rpc_service
{
public:
    explicit proto_rpc_service(service* implementation)
        : service_(implementation)
    {
    }

    void dispatch_request(const std::string& method_name, const void* payload, std::size_t length,
                          std::unique_ptr<server_channel_impl> channel) override;

private:
    service* service_; // not owned
};
} // namespace zmqrpc
