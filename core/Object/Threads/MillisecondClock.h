#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{

/** The millisecond counter that the engine's timers and task queue read, and the sleeps they make
    on it.

    The system clock is the framework's monotonic counter (Time::GetMillisecondCounter) cut to 32 bits,
    so it wraps as the counters of the engine's timing code expect. A test installs a clock of its own
    before it builds the objects it drives: each object takes the clock that is current when it is
    made and keeps it, so that its sleeps and readings come from one clock.
*/
class MillisecondClock
{
public:
    virtual ~MillisecondClock() = default;

    /** The count of milliseconds, wrapping at 2^32. */
    virtual uint32_t GetMillisecondCounter() = 0;

    /** Sleeps the milliseconds of this clock (0 or less: gives up the time slice), or less once
        interrupted is true and Wake has been called since.
    */
    virtual void Sleep(int32_t milliseconds, const std::atomic<bool>& interrupted) = 0;

    /** Ends the sleeps whose interrupted flag is set. */
    virtual void Wake() = 0;

    //==============================================================================
    /** The installed clock, or the system clock when none is installed. */
    static MillisecondClock& GetCurrent();

    /** Makes clock the current one (nullptr: the system clock again) and returns the clock it
        replaces. The caller keeps clock alive while anything made meanwhile uses it.
    */
    static MillisecondClock* Install(MillisecondClock* clock);

    static MillisecondClock& GetSystemClock();
};

} // namespace Corvane
