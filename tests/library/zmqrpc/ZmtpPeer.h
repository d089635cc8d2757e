// A hostile peer on a plain TCP socket: it speaks just enough of ZeroMQ's wire protocol (the greeting
// and the NULL handshake) to announce frames of any size, and then sends body bytes for as long as the
// other side listens.

#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FreeTcpEndpoint.h"

namespace zmqrpc::test
{
class ZmtpPeer
{
public:
    /** Takes a connected TCP socket. */
    explicit ZmtpPeer(int fd)
        : fd_(fd)
    {
    }

    /** Connects to 127.0.0.1 at the port of a "tcp://127.0.0.1:<port>" endpoint. */
    static int connect_to(const std::string& endpoint)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port =
            htons(static_cast<std::uint16_t>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        return fd;
    }

    ~ZmtpPeer() { ::close(fd_); }

    ZmtpPeer(const ZmtpPeer&) = delete;
    ZmtpPeer& operator=(const ZmtpPeer&) = delete;

    /** The greeting of version 3.0 with the NULL mechanism, then READY as a socket of the given type. */
    void handshake(const std::string& socket_type)
    {
        std::string greeting(64, '\0');
        greeting[0] = '\xff';
        greeting[9] = '\x7f';
        greeting[10] = 3; // major version; the minor stays 0
        greeting.replace(12, 4, "NULL");
        std::string ready = "\x05READY";
        ready += static_cast<char>(std::strlen("Socket-Type"));
        ready += "Socket-Type";
        ready += big_endian(socket_type.size(), 4);
        ready += socket_type;
        std::string command = "\x04"; // a short command frame
        command += static_cast<char>(ready.size());
        send_all(greeting + command + ready);
    }

    /** Announces a long frame of the given size, with more frames to follow, and sends none of it. */
    void announce_frame(std::uint64_t size) { send_all("\x03" + big_endian(size, 8)); }

    /** Sends body bytes until the other side closes the connection, or until the limit: true when it
        closed. */
    bool closed_before_taking(std::size_t limit)
    {
        const std::string chunk(64 * 1024, 'x');
        std::size_t sent = 0;
        while (sent < limit)
        {
            pollfd item{fd_, POLLIN | POLLOUT, 0};
            if (::poll(&item, 1, static_cast<int>(hang_guard.count())) != 1)
                return false;
            if (item.revents & (POLLIN | POLLHUP | POLLERR))
            {
                char discard[4096];
                const ssize_t read = ::recv(fd_, discard, sizeof discard, 0); // its greeting, or the end
                if (read <= 0)
                    return true;
                continue;
            }
            const ssize_t written = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0 && (errno == EPIPE || errno == ECONNRESET))
                return true;
            if (written > 0)
                sent += static_cast<std::size_t>(written);
        }
        return false;
    }

private:
    static std::string big_endian(std::uint64_t value, int bytes)
    {
        std::string text;
        for (int i = bytes - 1; i >= 0; --i)
            text += static_cast<char>(value >> (8 * i));
        return text;
    }

    void send_all(const std::string& bytes)
    {
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    int fd_;
};

/** The process's resident memory in bytes. */
inline std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
} // namespace zmqrpc::test
