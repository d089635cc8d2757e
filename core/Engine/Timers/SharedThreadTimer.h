#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Corvane
{

class EngineContext;
class SharedTimerThreadManager;

/** Periodic or delayed work of one engine that is not audio-rate: a derived class implements
    TimerCallback, which the engine root's shared timer thread calls each time the timer is due.

    Starting a timer that is already scheduled postpones it: a timer restarted every 500 ms with
    1000 ms never fires, which is what a delayed write wants. A callback may stop or restart its own
    timer. Timers do not stop themselves when they go: every derived class stops its timer, with the
    wait flag, in its destructor, so that no callback runs into a destroyed object.

    An engine root without a timer thread schedules nothing.
*/
class SharedThreadTimer
{
public:
    SharedThreadTimer() = default;
    virtual ~SharedThreadTimer() = default;

    virtual void TimerCallback() = 0;

    /** Schedules the timer to fire in the milliseconds and then every milliseconds (at least 1);
        reschedules it when it is scheduled already.
    */
    void StartTimer(EngineContext* context, int32_t milliseconds);

    /** StartTimer, only when the timer is not scheduled. */
    void StartTimerIfStopped(EngineContext* context, int32_t milliseconds);

    /** Unschedules the timer from the thread it was last scheduled on (else the root's); with wait,
        also waits until a running callback of it has returned (unless called from that callback).
    */
    void StopTimer(EngineContext* context, bool wait);

    /** A timer that calls the function on each tick and stops itself, waiting, when it goes. */
    static std::unique_ptr<SharedThreadTimer> CreateFunctionCallTimer(EngineContext* context,
                                                                      std::function<void()> function);

private:
    // The shared timer thread's list, kept in the timers themselves so that starting and stopping a
    // timer allocates nothing; only that thread's manager reads and writes them, under its mutex.
    friend class SharedTimerThread;
    int32_t due = 0;    // milliseconds left, relative to the manager's reference tick
    int32_t period = 0; // 0 while not scheduled
    SharedThreadTimer* previous = nullptr;
    SharedThreadTimer* next = nullptr;
    std::atomic<SharedTimerThreadManager*> scheduledOn{nullptr};

    SharedThreadTimer(const SharedThreadTimer&) = delete;
    SharedThreadTimer& operator=(const SharedThreadTimer&) = delete;
};

} // namespace Corvane
