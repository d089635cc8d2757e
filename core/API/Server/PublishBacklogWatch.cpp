#include "API/Server/PublishBacklogWatch.h"

#include "Object/Threads/Thread.h"

#include <zmq.h>
#include <zmq.hpp>
#include <zmqrpc/frames.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Corvane
{

namespace
{
std::atomic<int64_t> watchesMade{0};

/** The descriptor's socket as the kernel knows it: its cookie (0 when not to be had) and its peer;
    false when it is no connected TCP socket on the port.
*/
bool Identify(int fd, uint16_t port, uint64_t& cookie, std::string& peer)
{
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    uint16_t localPort = 0;
    if (local.ss_family == AF_INET)
        localPort = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    else if (local.ss_family == AF_INET6)
        localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    if (localPort != port)
        return false;
    sockaddr_storage remote{};
    length = sizeof(remote);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0)
        return false;
    peer.assign(reinterpret_cast<const char*>(&remote), length);
    socklen_t cookieLength = sizeof(cookie);
    if (getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &cookieLength) != 0)
        cookie = 0;
    return true;
}

/** A descriptor of our own for the socket while we look at it, so that the number cannot meanwhile
    be closed by ZeroMQ and given to another socket; closed at the end of the scope.
*/
class HeldDescriptor
{
public:
    explicit HeldDescriptor(int fd)
        : held(fcntl(fd, F_DUPFD_CLOEXEC, 0))
    {
    }
    ~HeldDescriptor()
    {
        if (held >= 0)
            close(held);
    }
    int Get() const { return held; }

private:
    int held;

    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
};
} // namespace

PublishBacklogWatch::PublishBacklogWatch(zmq::context_t& context, zmq::socket_t& publishing, uint16_t tcpPort,
                                         int64_t limitBytes)
    : limit(limitBytes)
    , largeBytes(std::max<int64_t>(limitBytes / 64, 1))
    , checkEveryBytes(std::max<int64_t>(limitBytes / 8, 1))
    , port(tcpPort)
{
    const std::string endpoint = "inproc://publish-backlog-watch-" + std::to_string(watchesMade.fetch_add(1));
    if (zmq_socket_monitor(publishing.handle(), endpoint.c_str(),
                           ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CLOSED) != 0)
        throw zmq::error_t();
    events = std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair);
    events->set(zmq::sockopt::linger, 0);
    // The socket's I/O thread waits while the events are not taken: no mark here.
    events->set(zmq::sockopt::rcvhwm, 0);
    zmqrpc::retry_interrupted([&] { events->connect(endpoint); });
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread = std::thread([this] { Run(); });
}

void PublishBacklogWatch::StopFollowing(zmq::socket_t& publishing)
{
    zmq_socket_monitor(publishing.handle(), nullptr, 0);
}

PublishBacklogWatch::~PublishBacklogWatch()
{
    stopping.store(true);
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof(one));
    }
    thread.join();
    events->close();
    if (wakeFd >= 0)
        close(wakeFd);
}

int64_t PublishBacklogWatch::WireBytes(size_t size)
{
    // A flags byte, then the length in one byte up to 255, else in eight.
    return static_cast<int64_t>(size) + (size > 255 ? 9 : 2);
}

void PublishBacklogWatch::Published(size_t size)
{
    const int64_t bytes = WireBytes(size);
    int64_t before = 0;
    if (bytes >= largeBytes)
    {
        // Listed before it is counted: a count that the watch reads covers only what it finds listed.
        std::lock_guard lock(largeMutex);
        large.push_back({published.load() + bytes, bytes});
        // What can matter are those within the last limit's worth and the one before them.
        if (large.size() > largeKept)
            large.pop_front();
        before = published.fetch_add(bytes);
    }
    else
        before = published.fetch_add(bytes);
    if (before / checkEveryBytes != (before + bytes) / checkEveryBytes && wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof(one));
    }
}

void PublishBacklogWatch::Run()
{
    Thread::SetCurrentThreadName("Publish watch");
    while (!stopping.load())
    {
        zmq::pollitem_t items[] = {{events->handle(), 0, ZMQ_POLLIN, 0}, {nullptr, wakeFd, ZMQ_POLLIN, 0}};
        // A signal does not end the watch: the wait goes on for the time left.
        if (zmqrpc::poll_sockets(items, wakeFd >= 0 ? 2 : 1, samplingPeriodMilliseconds) < 0)
            return; // the context ends: nothing more to follow
        if ((items[1].revents & ZMQ_POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd, &count, sizeof(count));
        }
        if (stopping.load())
            return;
        ReadEvents();
        SampleAll();
    }
}

void PublishBacklogWatch::ReadEvents()
{
    for (;;)
    {
        zmq::message_t frame;
        try
        {
            if (!zmqrpc::retry_interrupted([&] { return events->recv(frame, zmq::recv_flags::dontwait); }))
                return;
            // Two frames: the event and its value, then the endpoint.
            zmq::message_t endpoint;
            if (frame.more())
                (void)zmqrpc::retry_interrupted([&] { return events->recv(endpoint); });
        }
        catch (const zmq::error_t&)
        {
            return;
        }
        zmqrpc::monitor_event event;
        if (!zmqrpc::monitor_event_from_frame(frame, event))
            continue;
        const int fd = event.value;
        if (event.number == ZMQ_EVENT_ACCEPTED)
            Follow(fd);
        else if (event.number == ZMQ_EVENT_DISCONNECTED || event.number == ZMQ_EVENT_CLOSED)
            connections.erase(fd);
    }
}

void PublishBacklogWatch::Follow(int fd)
{
    // The event may come after the connection ended and its number went to another socket: only a
    // connection on the publish port is followed. Its own end or another acceptance on the number
    // follows this event.
    const HeldDescriptor held(fd);
    Connection connection;
    if (held.Get() < 0 || !Identify(held.Get(), port, connection.cookie, connection.peer))
    {
        connections.erase(fd);
        return;
    }
    connections[fd] = connection;
    Sample(fd, connections[fd]);
}

void PublishBacklogWatch::SampleAll()
{
    for (auto it = connections.begin(); it != connections.end();)
    {
        if (Sample(it->first, it->second))
            ++it;
        else
            it = connections.erase(it);
    }
}

bool PublishBacklogWatch::Sample(int fd, Connection& connection)
{
    const HeldDescriptor held(fd);
    uint64_t cookie = 0;
    std::string peer;
    if (held.Get() < 0 || !Identify(held.Get(), port, cookie, peer) || cookie != connection.cookie ||
        peer != connection.peer)
        return false;
    if (connection.cut)
        return true;

    // In this order, each figure errs toward a smaller backlog: what the kernel took is read after
    // what was published, the queue before the acknowledged bytes.
    const int64_t publishedBefore = published.load();
    int queued = 0;
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (ioctl(held.Get(), SIOCOUTQ, &queued) != 0 ||
        getsockopt(held.Get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
        return true;
    const bool quiet = published.load() == publishedBefore;
    const int64_t taken = static_cast<int64_t>(info.tcpi_bytes_acked) + queued;
    const int64_t estimate = publishedBefore - taken;

    if (queued == 0 && quiet)
    {
        // Nothing waits in the kernel: the connection is taken to hold nothing.
        connection.least = estimate;
        connection.sampled = true;
        return true;
    }
    if (!connection.sampled)
    {
        if (quiet)
        {
            connection.least = estimate;
            connection.sampled = true;
        }
        return true;
    }
    if (quiet && estimate < connection.least)
        connection.least = estimate;
    const int64_t holds = estimate - connection.least;
    if (holds <= limit || holds - LargestWithin(holds, publishedBefore) <= limit)
        return true;
    const linger abortive{1, 0};
    if (setsockopt(held.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive)) == 0 &&
        shutdown(held.Get(), SHUT_RDWR) == 0)
        connection.cut = true;
    return true;
}

int64_t PublishBacklogWatch::LargestWithin(int64_t bytes, int64_t publishedNow)
{
    std::lock_guard lock(largeMutex);
    int64_t largest = 0;
    for (auto it = large.rbegin(); it != large.rend() && it->end > publishedNow - bytes; ++it)
        if (it->end <= publishedNow)
            largest = std::max(largest, it->size);
    return largest;
}

} // namespace Corvane
