// The broker's poll loop with timed closures.

#pragma once

#include <cstdint>
#include <list>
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

    /** Runs the closure at the given wall-clock time (now_ms); the reactor owns it until then. */
    void schedule_closure(std::uint64_t time_ms, closure* callback);

    /** Runs until set_should_quit: 0 then, -1 when the context is terminated. */
    int run();

    void set_should_quit() { should_quit_ = true; }

private:
    struct registration
    {
        zmq::socket_t* socket;
        closure* callback;
    };

    int run_due_closures();
    void rebuild_poll_items();

    bool should_quit_ = false;
    bool sockets_changed_ = false;
    std::vector<registration> sockets_;
    std::vector<zmq_pollitem_t> poll_items_;
    std::vector<registration> polled_; // the registrations of poll_items_, null once removed
    std::map<std::uint64_t, std::list<closure*>> timed_closures_;
};
} // namespace zmqrpc
