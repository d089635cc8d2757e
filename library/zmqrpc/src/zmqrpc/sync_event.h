// A latching event: once signalled, every wait returns at once.

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zmqrpc
{
class sync_event
{
public:
    /** Sets the flag and wakes every waiter. The flag is never cleared. */
    void signal();

    /** Blocks until the event has been signalled. */
    void wait();

    /** Waits at most the given time; true when the event was signalled. */
    bool wait_for(std::chrono::milliseconds timeout);

    bool is_signalled();

private:
    bool ready_ = false;
    std::mutex mutex_;
    std::condition_variable condition_;
};
} // namespace zmqrpc
