// The RPC server: answers the requests that reach the endpoints it binds with the services it holds.

#pragma once

#include <map>
#include <memory>
#include <string>

#include "zmqrpc/application.h"
#include "zmqrpc/rpc_service.h"

namespace zmqrpc
{
class service;

/** Register every service, then bind. Requests are handled on the application's worker threads
    until its connection manager ends, so the server must outlive the application's threads. */
class server
{
public:
    explicit server(application& app);
    ~server();

    server(const server&) = delete;
    server& operator=(const server&) = delete;

    /** Serves the service under its short name ("ObjectService"); a second service of the same name
        replaces the first. The caller keeps ownership of the service. */
    void register_service(service* implementation);

    /** Binds the endpoint; throws zmq::error_t when ZeroMQ refuses it (for example a busy port). */
    void bind(const std::string& endpoint);

    /** Handles one request; the iterator stands before its header frame. */
    void handle_request(const client_connection& connection, message_iterator& iter);

private:
    connection_manager* connection_manager_;
    std::map<std::string, std::unique_ptr<rpc_service>> service_map_;
};
} // namespace zmqrpc
