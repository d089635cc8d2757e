// Free loopback TCP endpoints for servers that tests and benchmarks start on their own.

#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <zmq.hpp>

namespace zmqrpc::test
{
/** Every wait of the tests is bounded by this; it only guards against a hang. */
inline constexpr std::chrono::milliseconds hang_guard{60000};

/** A free loopback TCP endpoint: ZeroMQ picks the port and lets it go again. Closing happens in the
    background, so a bind on it may still find it busy for a moment: see bind_retrying. */
inline std::string free_tcp_endpoint(zmq::context_t& context)
{
    zmq::socket_t probe(context, zmq::socket_type::router);
    probe.set(zmq::sockopt::linger, 0);
    probe.bind("tcp://127.0.0.1:*");
    std::string endpoint = probe.get(zmq::sockopt::last_endpoint);
    probe.close();
    return endpoint;
}

/** Calls bind(endpoint) again while the port is still busy from its probe. */
template <typename Bind> void bind_retrying(const std::string& endpoint, Bind bind)
{
    const auto give_up = std::chrono::steady_clock::now() + hang_guard;
    for (;;)
    {
        try
        {
            bind(endpoint);
            return;
        }
        catch (const zmq::error_t& error)
        {
            if (error.num() != EADDRINUSE || std::chrono::steady_clock::now() > give_up)
                throw;
            std::this_thread::yield();
        }
    }
}
} // namespace zmqrpc::test
