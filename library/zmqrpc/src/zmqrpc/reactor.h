// The broker's poll loop with timed closures.

#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <zmq.hpp>

#include "zmqrpc/closure.h"

namespace zmqrpc
{
class reactor
{
public:
    reactor() = default;
    ~reactor();

    reactor(const reactor&) = delete;
    reactor& operator=(const reactor&) = delete;

    /** Polls the socket from the next pass on; the reactor owns the socket and the closure. */
    void add_socket(zmq::socket_t* socket, closure* callback);

    /** Closes and deletes a registered socket and its closure. Safe from inside a socket closure. */
    void remove_socket(zmq::socket_t* socket);

    /** A scheduled closure, until it runs or is cancelled. */
    using timer = std::multimap<std::uint64_t, closure*>::iterator;

    /** Runs the closure at the given wall-clock time (now_ms), after those scheduled before it for the
        same time; the reactor owns it until then. */
    timer schedule_closure(std::uint64_t time_ms, closure* callback);

    /** Deletes a closure that has not run yet, without running it. */
    void cancel_closure(timer scheduled);

    /** The closures scheduled and not yet run or cancelled. */
    std::size_t pending_closures() const { return timed_closures_.size(); }

    /** Runs until set_should_quit: 0 then, -1 when the context is terminated. */
    int run();

    void set_should_quit() { should_quit_ = true; }

    /** Said by a socket's closure that found no message waiting: the socket waits for the next poll.
        A closure reads one message if one is waiting, so the reactor runs it again while it finds one,
        without polling for each message. */
    void nothing_waiting() { nothing_waiting_ = true; }

private:
    struct registration
    {
        zmq::socket_t* socket;
        closure* callback;
    };

    // Messages read from one socket before the others get their turn.
    static constexpr int max_batch = 64;

    int run_due_closures();
    void run_ready_sockets();
    void rebuild_poll_items();

    bool should_quit_ = false;
    bool sockets_changed_ = false;
    bool nothing_waiting_ = false;
    std::vector<registration> sockets_;
    std::vector<zmq_pollitem_t> poll_items_;
    std::vector<registration> polled_; // the registrations of poll_items_, null once removed
    std::multimap<std::uint64_t, closure*> timed_closures_; // in time order, then in scheduling order
};
} // namespace zmqrpc
