// The way back of one request: a service answers through it exactly once.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <google/protobuf/message.h>
#include <zmq.hpp>

#include "zmqrpc/connection_manager.h"
#include "zmqrpc/proto/zmqrpc.pb.h"

namespace zmqrpc
{
/** Sends the answer of one request. None of the operations deletes the channel: whoever holds it
    does, after answering (normally the service's reply). */
class server_channel
{
public:
    /** Answers with a response message; throws invalid_message_error and sends nothing when the
        message cannot be serialised. */
    virtual void send(const google::protobuf::Message& response) = 0;

    /** Answers with an application error: the caller sees APPLICATION_ERROR with this code and text. */
    virtual void send_error(std::int32_t application_error, const std::string& text) = 0;

    virtual ~server_channel() = default;

    /** Answers with raw response bytes. */
    virtual void send_bytes(const std::string& bytes) = 0;

    /** The connection the request came on (client_connection::get_peer); 0 when it is not known. */
    virtual std::uint64_t get_peer() const { return 0; }

    /** Runs the closure once the peer's connection has ended (connection_manager::watch_peer); a
        channel that knows no peer runs it at once. */
    virtual void watch_peer(closure* ended) { ended->run(); }
};

class server_channel_impl : public server_channel
{
public:
    explicit server_channel_impl(const client_connection& connection)
        : connection_(connection)
    {
    }

    void send(const google::protobuf::Message& response) override;
    void send_error(std::int32_t application_error, const std::string& text) override;
    void send_bytes(const std::string& bytes) override;
    std::uint64_t get_peer() const override { return connection_.get_peer(); }
    void watch_peer(closure* ended) override
    {
        connection_.get_manager()->watch_peer(connection_.get_peer(), ended);
    }

    /** Answers a request whose frames could not be read, and counts them as refused. */
    void refuse(std::int32_t application_error);

    /** Sends the header and the payload frame to the peer that asked. */
    void send_generic_response(const rpc_response_header& header, zmq::message_t payload);

    /** The parsed request lives as long as the channel, so that a service may answer later. */
    void set_request(std::unique_ptr<google::protobuf::Message> request) { request_ = std::move(request); }
    google::protobuf::Message* get_request() const { return request_.get(); }

private:
    client_connection connection_;
    std::unique_ptr<google::protobuf::Message> request_;
};
} // namespace zmqrpc
