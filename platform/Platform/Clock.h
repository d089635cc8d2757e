#pragma once

#include "Platform/CurrentLayer.h"

#include <cstdint>
#include <functional>

namespace Corvane::Platform
{

/**
    Time for the waits of seconds: polling a service, searching for a volume, pausing between boot steps.

    Code that waits asks Clock::Current() rather than the system, so that a simulation (SimulatedClock)
    can stand in and a test of a 30-second time-out runs in microseconds.
*/
class Clock
{
public:
    virtual ~Clock() = default;

    /** A steady count of milliseconds, like the time since the system started. */
    virtual std::int64_t GetMilliseconds() = 0;

    /** Blocks the calling thread for the given time (a simulation advances its count instead). */
    virtual void Sleep(int milliseconds) = 0;

    /** Sleep for a wait that someone may end early (a user who quits while a device is awaited): blocks
        for the given time or until stop answers true; true when the whole time passed. The host looks
        at stop every few milliseconds; a simulation, whose sleeps take no time, asks before and after
        one Sleep. */
    virtual bool SleepUnless(int milliseconds, const std::function<bool()>& stop)
    {
        if (stop())
            return false;
        Sleep(milliseconds);
        return !stop();
    }

    static Clock& Current() { return CurrentLayer<Clock>::Get(); }

    /** The system's steady clock and real sleeps. */
    static Clock& Host();
};

} // namespace Corvane::Platform
