#pragma once

#include <cstdint>

namespace Corvane
{

class SharedThreadTimer;

/** The engine root's shared timer thread as its timers reach it: it keeps the scheduled timers in the
    order they are due and fires them one after the other on its one thread. Timers are started and
    stopped through SharedThreadTimer, which finds the manager through the engine root.

    A fired periodic timer is due again one period after it fired (lateness is not made up).
*/
class SharedTimerThreadManager
{
public:
    virtual ~SharedTimerThreadManager() = default;

    /** Schedules the timer due in the milliseconds with a period of the milliseconds (at least 1);
        a scheduled timer is rescheduled, which postpones it.
    */
    virtual void StartTimer(SharedThreadTimer& timer, int32_t milliseconds) = 0;

    /** StartTimer, only when the timer is not scheduled. */
    virtual void StartTimerIfStopped(SharedThreadTimer& timer, int32_t milliseconds) = 0;

    /** Unschedules the timer (nothing when it is not scheduled); with wait, and not from the timer
        thread, also waits until a running callback of the timer has returned.
    */
    virtual void StopTimer(SharedThreadTimer& timer, bool wait) = 0;
};

} // namespace Corvane
