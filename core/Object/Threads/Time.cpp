/*
 * Reads the system's monotonic clock and converts its seconds and nanoseconds into the three
 * counter resolutions.
 */
#include "Object/Threads/Time.h"

#include <ctime>

namespace Corvane
{

namespace
{

timespec ReadMonotonicClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

} // namespace

int64_t Time::GetMillisecondCounter()
{
    const timespec now = ReadMonotonicClock();
    // Integer division drops the part below a millisecond: 2 s and 1,500,000 ns give 2001.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

double Time::GetMillisecondCounterHiRes()
{
    const timespec now = ReadMonotonicClock();
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

uint64_t Time::GetMicrosecondCounter()
{
    return static_cast<uint64_t>(GetMillisecondCounterHiRes() * 1000.0);
}

} // namespace Corvane
