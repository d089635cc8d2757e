#include "zmqrpc/reactor.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <google/protobuf/stubs/logging.h>

#include "zmqrpc/frames.h"

namespace zmqrpc
{
reactor::~reactor()
{
    for (auto& entry : sockets_)
    {
        entry.socket->close();
        delete entry.socket;
        delete entry.callback;
    }
    for (auto& [time, callback] : timed_closures_)
        delete callback;
}

void reactor::add_socket(zmq::socket_t* socket, closure* callback)
{
    sockets_.push_back({socket, callback});
    sockets_changed_ = true;
}

void reactor::remove_socket(zmq::socket_t* socket)
{
    auto found = std::find_if(sockets_.begin(), sockets_.end(),
                              [socket](const registration& entry) { return entry.socket == socket; });
    if (found == sockets_.end())
        return;
    // The current pass may still hold this socket's poll item: forget it there too.
    for (auto& entry : polled_)
        if (entry.socket == socket)
            entry = {nullptr, nullptr};
    found->socket->close();
    delete found->socket;
    delete found->callback;
    sockets_.erase(found);
    sockets_changed_ = true;
}

reactor::timer reactor::schedule_closure(std::uint64_t time_ms, closure* callback)
{
    // Inserted after the entries of the same time, so that they run in the order scheduled.
    return timed_closures_.emplace(time_ms, callback);
}

void reactor::cancel_closure(timer scheduled)
{
    delete scheduled->second;
    timed_closures_.erase(scheduled);
}

void reactor::rebuild_poll_items()
{
    poll_items_.clear();
    for (auto& entry : sockets_)
        poll_items_.push_back({entry.socket->handle(), 0, ZMQ_POLLIN, 0});
    polled_ = sockets_;
    sockets_changed_ = false;
}

int reactor::run_due_closures()
{
    if (timed_closures_.empty())
        return -1;
    const std::uint64_t now = now_ms();
    // A closure may schedule or cancel others: each leaves the map before it runs.
    while (!timed_closures_.empty() && timed_closures_.begin()->first <= now)
    {
        closure* due = timed_closures_.begin()->second;
        timed_closures_.erase(timed_closures_.begin());
        due->run();
    }
    if (timed_closures_.empty())
        return -1;
    const std::uint64_t wait = timed_closures_.begin()->first - now;
    return static_cast<int>(std::min<std::uint64_t>(wait, std::numeric_limits<int>::max()));
}

void reactor::run_ready_sockets()
{
    // The ready sockets take turns, one message each, while messages are waiting, up to a batch, so
    // that neither another socket nor a timer waits long.
    for (int round = 0; round < max_batch; ++round)
    {
        bool more = false;
        for (std::size_t i = 0; i < poll_items_.size(); ++i)
        {
            if ((poll_items_[i].revents & ZMQ_POLLIN) == 0)
                continue;
            // As at the start of a pass, the timed closures that fell due go first: a call whose
            // deadline has passed when it is sent ends by its deadline, before its answer is read.
            run_due_closures();
            nothing_waiting_ = false;
            if (polled_[i].callback != nullptr)
                polled_[i].callback->run();
            // The run may have removed the socket.
            if (nothing_waiting_ || polled_[i].socket == nullptr)
                poll_items_[i].revents = 0;
            else
                more = true;
        }
        if (!more)
            return;
    }
    for (auto& item : poll_items_)
        item.revents = 0;
}

int reactor::run()
{
    while (!should_quit_)
    {
        if (sockets_changed_)
            rebuild_poll_items();
        const int timeout = run_due_closures();
        if (sockets_changed_)
            rebuild_poll_items();
        if (poll_sockets(poll_items_.data(), static_cast<int>(poll_items_.size()), timeout) < 0)
        {
            const int zmq_err = zmq_errno();
            GOOGLE_CHECK_NE(zmq_err, 14);
            if (zmq_err == ETERM)
                return -1;
            continue;
        }
        run_ready_sockets();
    }
    return 0;
}
} // namespace zmqrpc
