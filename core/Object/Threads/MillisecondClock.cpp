/*
 * Serves the engine's millisecond clock: a clock a test has installed, when there is one, and
 * otherwise one process-wide SystemClock made on first use. SystemClock reads
 * Time::GetMillisecondCounter and sleeps on a condition variable that Wake signals.
 */
#include "Object/Threads/MillisecondClock.h"

#include "Object/Threads/Thread.h"
#include "Object/Threads/Time.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Corvane
{

namespace
{

class SystemClock : public MillisecondClock
{
public:
    uint32_t GetMillisecondCounter() override { return static_cast<uint32_t>(Time::GetMillisecondCounter()); }

    void Sleep(int32_t milliseconds, const std::atomic<bool>& interrupted) override
    {
        if (milliseconds <= 0)
        {
            Thread::Yield();
            return;
        }
        std::unique_lock lock(mutex);
        // The wait ends early only when it is woken with interrupted already true; a wakeup while
        // it is false goes back to sleep until the time is up.
        woken.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [&interrupted] { return interrupted.load(); });
    }

    // Whoever stops a sleeper need not wait out its sleep.
    void Wake() override
    {
        std::lock_guard lock(mutex);
        woken.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
};

// Swapped only by tests, before they build what they drive.
std::atomic<MillisecondClock*> installedClock{nullptr};

} // namespace

MillisecondClock& MillisecondClock::GetCurrent()
{
    MillisecondClock* clock = installedClock.load(std::memory_order_acquire);
    // The installed clock is read on every call, so objects made after an Install get the
    // installed clock.
    return clock != nullptr ? *clock : GetSystemClock();
}

MillisecondClock* MillisecondClock::Install(MillisecondClock* clock)
{
    return installedClock.exchange(clock, std::memory_order_acq_rel);
}

MillisecondClock& MillisecondClock::GetSystemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace Corvane
