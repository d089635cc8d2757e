// The connection manager: one broker thread that owns every network socket of the layer, and a pool
// of worker threads that run response callbacks, request handlers and posted closures. Threads meet
// only through messages on inproc sockets.

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <zmq.hpp>

#include "zmqrpc/closure.h"
#include "zmqrpc/frames.h"
#include "zmqrpc/sync_event.h"

namespace zmqrpc
{
class connection;
class client_connection;
class connection_manager;

/** What a connection manager leaves to the channels and calls that may end after it: the manager while
    it runs, reached one use at a time, so that its end waits for the uses under way and refuses the
    next ones; and its count of refused frames, which the answer of a call may add to after the manager
    has gone. */
class manager_link
{
public:
    /** Runs use(manager) and answers true while the manager runs; false, without running it, once the
        manager has begun to end. Uses may run on several threads at once, and one may run within
        another. */
    template <typename Use> bool with_manager(Use&& use)
    {
        connection_manager* reached = enter();
        if (reached == nullptr)
            return false;
        struct leaving
        {
            manager_link& link;
            ~leaving() { link.leave(); }
        } guard{*this};
        use(*reached);
        return true;
    }

    /** Runs the closure on a worker while the manager runs, else here and now. */
    void post_or_run(closure* done);

    void count_refused_frame() { refused_frames.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<std::uint64_t> refused_frames{0};

private:
    friend class connection_manager;

    connection_manager* enter();
    void leave();

    /** From the end of the manager's start to the beginning of its end. */
    void attach(connection_manager* running);

    /** Refuses new uses and waits for those under way. */
    void detach();

    std::mutex lock;
    std::condition_variable left;
    connection_manager* manager = nullptr; // under lock
    int uses = 0;                          // under lock
};

/** The largest frame that a peer may send to a network socket of the layer; a peer announcing more is
    disconnected. Without a limit ZeroMQ takes whatever size a peer announces, allocates it and keeps the
    partial frame for as long as the peer goes on sending. The limit lies far above what the services
    carry: files move in chunks of 128 KiB, and stored objects and database records in batches that the
    caller sizes. */
inline constexpr std::int64_t max_message_size = std::int64_t{64} << 20;

class connection_manager
{
public:
    /** What a response callback is told. */
    enum class status
    {
        RESPONSE_RECEIVED = 2, // the remaining frames of the message are the answer
        DEADLINE_REACHED = 3,  // the deadline passed first; no frames follow
        TERMINATED = 4,        // the connection or the manager ended first; no frames follow
    };

    /** What the broker holds at one moment: for tests, benchmarks and a look at a running system. */
    struct statistics
    {
        std::uint64_t pending_calls = 0;       // sent, and neither answered nor expired nor ended
        std::uint64_t pending_timers = 0;      // timed closures not yet run, deadlines among them
        std::uint64_t peak_pending_timers = 0; // the most there were at once
        std::uint64_t idle_workers = 0;        // workers with no command left to do
        std::uint64_t queued_commands = 0;     // commands sent to workers and not yet done
        std::uint64_t refused_frames = 0;      // malformed messages and frames from peers, refused
    };

    /** Starts the broker and the workers; returns once all of them are running. */
    connection_manager(zmq::context_t* context, int worker_threads, std::function<void()> thread_start_hook);

    /** Stops and joins every thread. Calls still pending complete with TERMINATED first. Must not be
        called on the broker or on one of the manager's workers. Channels that outlive the manager find
        it gone through their link, and the calls they are given then end at once. */
    virtual ~connection_manager();

    connection_manager(const connection_manager&) = delete;
    connection_manager& operator=(const connection_manager&) = delete;

    /** Opens a new connection socket to the endpoint; throws zmq::error_t when ZeroMQ refuses it. */
    virtual connection connect(const std::string& endpoint);

    /** Binds a new server socket whose requests go to the handler; throws zmq::error_t when ZeroMQ
        refuses the endpoint (for example a TCP port in use). */
    virtual void bind(const std::string& endpoint,
                      std::function<void(const client_connection&, message_iterator&)> handler);

    /** Runs the closure later on a worker thread. */
    virtual void post_closure(closure* callback);

    /** Blocks until terminate. */
    virtual void run();
    virtual void terminate();

    /** Closes a connection socket; its pending calls complete with TERMINATED. */
    void close_connection(std::uint64_t connection_id);

    /** Runs the closure on a worker once the peer's connection has ended (client_connection::get_peer),
        at once when it already has, and at the manager's end for peers still connected. Peers over TCP
        end when their connection closes; peers over inproc, which ZeroMQ reports no end of, end with
        the manager. */
    void watch_peer(std::uint64_t peer, closure* ended);

    /** Asks the broker; blocks for its answer. */
    statistics get_statistics();

    /** Counts a message or frame from a peer that the layer refused as malformed. Refusals are counted
        rather than logged, so that a peer cannot fill the log. */
    void count_refused_frame() { link_->count_refused_frame(); }

    /** The manager's link, for what may outlive it. */
    const std::shared_ptr<manager_link>& get_link() const { return link_; }

    /** The calling thread's own socket to the broker, created on first use. */
    zmq::socket_t& get_frontend_socket();

private:
    void worker_thread(std::function<void()> thread_start_hook);

    zmq::context_t* context_;
    std::uint64_t serial_ = 0; // unique in the process
    std::thread broker_;
    std::vector<std::thread> workers_;
    std::mutex frontend_sockets_lock_;
    std::unordered_map<std::thread::id, std::unique_ptr<zmq::socket_t>> frontend_sockets_;
    std::string frontend_endpoint_;
    sync_event termination_;
    const std::shared_ptr<manager_link> link_ = std::make_shared<manager_link>();
};

using response_callback = std::function<void(connection_manager::status, message_iterator&)>;
using request_handler = std::function<void(const client_connection&, message_iterator&)>;

/** Where the callback of a call runs. */
enum class delivery
{
    worker, // on a worker thread, which it may occupy as long as it needs
    broker, // on the broker, as the outcome arrives: it may only keep what it is given, never block or throw
};

/** The record that travels with every request command. */
struct pending_response
{
    std::int64_t deadline_ms = -1; // -1: no deadline
    std::uint64_t start_time_ms = 0;
    response_callback callback;
    delivery where = delivery::worker;
};

/** One connection socket of a manager, by its id. */
class connection
{
public:
    connection(connection_manager* manager, std::uint64_t connection_id)
        : manager_(manager)
        , connection_id_(connection_id)
    {
    }

    /** Hands the request to the broker and returns; the callback runs later, exactly once, unless there
        is neither a deadline nor an answer. */
    void send_request(frame_list& request, std::int64_t deadline_ms, response_callback callback,
                      delivery where = delivery::worker) const;

    connection_manager* get_manager() const { return manager_; }
    std::uint64_t get_connection_id() const { return connection_id_; }

private:
    connection_manager* manager_;
    std::uint64_t connection_id_;
};

/** The peer of one request that a server socket received: where its reply goes. */
class client_connection
{
public:
    client_connection(connection_manager* manager, std::uint64_t socket_id, std::uint64_t peer,
                      std::string sender, std::string event_id)
        : manager_(manager)
        , socket_id_(socket_id)
        , peer_(peer)
        , sender_(std::move(sender))
        , event_id_(std::move(event_id))
    {
    }

    /** Sends the reply frames to the peer through the broker; returns at once. */
    void reply(frame_list& frames) const;

    connection_manager* get_manager() const { return manager_; }
    std::uint64_t get_socket_id() const { return socket_id_; }

    /** The peer's connection: the same for every request it sends, never the same for two connections
        in the process, and never 0. */
    std::uint64_t get_peer() const { return peer_; }
    const std::string& get_sender() const { return sender_; }
    const std::string& get_event_id() const { return event_id_; }

private:
    connection_manager* manager_;
    std::uint64_t socket_id_;
    std::uint64_t peer_;
    std::string sender_;
    std::string event_id_;
};
} // namespace zmqrpc
