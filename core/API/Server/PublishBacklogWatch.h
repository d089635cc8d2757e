// Bounds in bytes what a TCP subscriber of the publish channel leaves unread in the server.

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zmq
{
class context_t;
class socket_t;
} // namespace zmq

namespace Corvane
{

/** Follows the TCP connections of a publish socket and ends the one whose subscriber leaves more
    than a limit of bytes unread in the server, besides the notification being sent to it. The
    socket's own mark counts notifications, which may each be large; ZeroMQ has no mark in bytes and
    does not show what it holds for each peer.

    What a connection holds is estimated as the bytes published since the watch began following it,
    less the bytes its kernel socket took since then (acknowledged by the peer or still queued in the
    kernel), less the least that this figure has been. That least absorbs what was never the
    connection's: the handshake, the notifications published before its subscription took effect. A
    connection whose kernel queue is empty is taken to hold nothing, which also absorbs what a
    narrower subscription skips. Every inexact figure errs toward holding less, so that a subscriber
    that reads is not cut: what the kernel took is read after what was published, and a sample during
    which a notification was published does not lower the least. A notification of at least a
    sixty-fourth of the limit that the connection may still be sending is allowed on top of it.

    Past the limit, the connection is reset: shut down with a linger of zero, so that ZeroMQ, which
    owns the descriptor and closes it once it sees the end, closes it abortively. A closing handshake
    would wait behind what the kernel still queues for a peer that does not read, and the kernel drops
    such a closed connection silently once its window has stayed shut for a few minutes: the peer
    would never learn that it must connect again. The kernel's queue for it goes at once, and the
    socket drops the peer's queue. The subscriber may connect again. Each look at a connection goes
    through a duplicate of its descriptor whose socket has the cookie and peer taken when the
    connection was accepted: the number may meanwhile have gone to another socket.

    Threads: the constructor runs on the thread that owns the publish socket, before the socket is
    bound; Published runs on the publishing threads, one at a time, and takes no lock that another
    thread holds for long; the watch's own thread ("Publish watch") reads the socket's events and
    samples the connections after every eighth of the limit published and every sampling period. The
    destructor joins it, after StopFollowing.
*/
class PublishBacklogWatch
{
public:
    static constexpr int64_t defaultLimitBytes = 4 << 20;
    static constexpr int32_t samplingPeriodMilliseconds = 100;

    /** Starts following the socket's TCP connections, accepted on the port. Throws zmq::error_t
        when the socket cannot be monitored.
    */
    PublishBacklogWatch(zmq::context_t& context, zmq::socket_t& publishing, uint16_t tcpPort,
                        int64_t limitBytes = defaultLimitBytes);

    /** Stops the socket's events; on the thread that owns the socket, before it closes it. The
        socket sends its events without waiting for nothing: once the watch no longer reads them,
        an event of its closing would block ZeroMQ's I/O thread.
    */
    void StopFollowing(zmq::socket_t& publishing);

    /** Joins the watch's thread; StopFollowing must have run, or the socket never been bound. */
    ~PublishBacklogWatch();

    /** Counts a notification of this size about to be sent. Cheap: an atomic addition, plus a short
        lock for a large notification and a wake of the watch's thread once in a while.
    */
    void Published(size_t size);

    /** The bytes that a notification of this size takes on the wire (flags and length first). */
    static int64_t WireBytes(size_t size);

private:
    struct Connection
    {
        uint64_t cookie = 0;  // the kernel's identity of the socket, 0 when not to be had
        std::string peer;     // its peer address, as the kernel gave it
        bool sampled = false; // whether least holds a figure yet
        int64_t least = 0;    // the least of published - taken so far
        bool cut = false;     // reset; forgotten at its end
    };

    /** A notification of at least largeBytes: where it ends in the published bytes, and its size. */
    struct Large
    {
        int64_t end;
        int64_t size;
    };

    void Run();
    void ReadEvents();
    void Follow(int fd);
    void SampleAll();

    /** Samples one connection; false when its descriptor is no longer that connection's. */
    bool Sample(int fd, Connection& connection);

    /** The largest notification still in the last bytes published. */
    int64_t LargestWithin(int64_t bytes, int64_t publishedNow);

    const int64_t limit;
    const int64_t largeBytes; // a sixty-fourth of the limit
    static constexpr size_t largeKept = 65;
    const int64_t checkEveryBytes;
    const uint16_t port;

    std::atomic<int64_t> published{0};
    std::mutex largeMutex;
    std::deque<Large> large; // under largeMutex: the latest, oldest first

    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::unique_ptr<zmq::socket_t> events; // the watch's thread alone, once started
    std::map<int, Connection> connections; // the watch's thread alone
    std::thread thread;

    PublishBacklogWatch(const PublishBacklogWatch&) = delete;
    PublishBacklogWatch& operator=(const PublishBacklogWatch&) = delete;
};

} // namespace Corvane
