#pragma once

#include "Engine/Timers/SharedTimerThreadManager.h"
#include "Object/Threads/MillisecondClock.h"
#include "Object/Threads/Thread.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Corvane
{

class EngineContext;

/** The engine root's "SharedThreadTimer" thread: all periodic and delayed work of one engine that is
    not audio-rate runs on it.

    The scheduled timers form one list sorted by due time (a timer due at the same time as others goes
    after them). The thread wakes at least every 50 ms of its clock, counts the elapsed milliseconds
    off every due time and fires the due timers one after the other, outside the list's lock. A fired
    timer is due again one period after it fired; lateness is not made up, and a late timer fires at
    the first wake after its due time.

    A callback that throws is reported on the standard error stream, and the thread goes on with the
    next timer.
*/
class SharedTimerThread : public SharedTimerThreadManager, public Thread
{
public:
    /** Starts the thread at once, at priority 5, reading the clock that is current now; returns once
        the thread has registered its edit ring with the root.
    */
    explicit SharedTimerThread(EngineContext* context,
                               MillisecondClock& clock = MillisecondClock::GetCurrent());

    /** Stops the thread: from then on no timer is linked in. A thread that does not end within
        5000 ms is reported and waited for.
    */
    ~SharedTimerThread() override;

    void StartTimer(SharedThreadTimer& timer, int32_t milliseconds) override;
    void StartTimerIfStopped(SharedThreadTimer& timer, int32_t milliseconds) override;
    void StopTimer(SharedThreadTimer& timer, bool wait) override;

    /** From any thread but the timer thread: waits (yielding) while the timer's callback runs. */
    void WaitWhileRunning(SharedThreadTimer& timer);

    /** Subtracts the milliseconds from every due time; returns the first timer's due time, or 1000
        when none is scheduled.
    */
    int32_t AdvanceAll(int32_t milliseconds);

    /** The longest the thread sleeps between two looks at the list. */
    static constexpr int32_t maxSleepMilliseconds = 50;

    /** What AdvanceAll answers for an empty list. */
    static constexpr int32_t idleDueMilliseconds = 1000;

    static constexpr int threadPriority = 5;
    static constexpr int stopTimeoutMilliseconds = 5000;

private:
    void Run() override;

    /** Milliseconds from the reference tick to now, the wrap of the counter corrected. */
    uint32_t GetElapsed(uint32_t now) const;

    /** Links the timer in by its due time, after the timers due no later. */
    void Insert(SharedThreadTimer& timer);
    void Unlink(SharedThreadTimer& timer);
    void FireDueTimers();
    bool IsRunningTimer(SharedThreadTimer& timer);

    EngineContext* const context;
    MillisecondClock& clock;
    std::recursive_mutex mutex; // the list, the due times and the reference tick
    SharedThreadTimer* head = nullptr;
    std::atomic<SharedThreadTimer*> runningTimer{nullptr};
    uint32_t referenceTick = 0;
    std::atomic<bool> stopping{false};
    // The thread touches the root's edit rings only before this is set, so they may go before it.
    Poco::Event started{Poco::Event::EVENT_MANUALRESET};
};

} // namespace Corvane
