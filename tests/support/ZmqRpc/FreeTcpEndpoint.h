// Free loopback TCP endpoints for servers that tests and benchmarks start on their own.

#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zmqrpc::test
{
/** Every wait of the tests is bounded by this; it only guards against a hang. */
inline constexpr std::chrono::milliseconds hang_guard{60000};

/** A loopback TCP endpoint whose port stays reserved while the object lives, so that a server binds it at
    the first try. A port that is picked and let go again may be taken by another process before the
    server binds it, and a ZeroMQ socket lets its port go only in the background. The reservation is a
    plain socket that sets SO_REUSEADDR and never listens: Linux lets a listener that sets it too, as
    ZeroMQ's do, share the port, while a bind without it fails and the ports that the kernel picks for
    others' binds and outgoing connections pass over it. */
class reserved_tcp_endpoint
{
public:
    /** A port that the kernel picks. */
    reserved_tcp_endpoint()
        : reserved_tcp_endpoint(0)
    {
    }

    /** The given port; throws std::system_error when another socket holds it. */
    explicit reserved_tcp_endpoint(int port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "reserving a TCP port");
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t length = sizeof address;
        if (port < 0 || port > 65535 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            const int error = port < 0 || port > 65535 ? EINVAL : errno;
            ::close(fd_);
            throw std::system_error(error, std::generic_category(), "reserving a TCP port");
        }
        port_ = ntohs(address.sin_port);
        endpoint_ = "tcp://127.0.0.1:" + std::to_string(port_);
    }

    ~reserved_tcp_endpoint() { ::close(fd_); }

    reserved_tcp_endpoint(const reserved_tcp_endpoint&) = delete;
    reserved_tcp_endpoint& operator=(const reserved_tcp_endpoint&) = delete;

    /** "tcp://127.0.0.1:" and the port. */
    const std::string& get() const { return endpoint_; }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
    std::string endpoint_;
};

/** A free port whose successor is free too, both reserved while the object lives: the framework's
    server takes the port for its calls and the next one for its notifications. */
class reserved_tcp_port_pair
{
public:
    reserved_tcp_port_pair()
    {
        for (int attempt = 0; attempt < 100 && second_ == nullptr; ++attempt)
        {
            first_ = std::make_unique<reserved_tcp_endpoint>();
            try
            {
                second_ = std::make_unique<reserved_tcp_endpoint>(first_->port() + 1);
            }
            catch (const std::system_error&)
            {
                // Taken, or past the last port: another pair.
            }
        }
        if (second_ == nullptr)
            throw std::runtime_error("no two adjacent free ports");
    }

    /** The first of the two. */
    int port() const { return first_->port(); }

private:
    std::unique_ptr<reserved_tcp_endpoint> first_;
    std::unique_ptr<reserved_tcp_endpoint> second_;
};
} // namespace zmqrpc::test
