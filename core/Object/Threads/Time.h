#pragma once

#include <cstdint>

namespace Corvane
{

/** The framework's clocks: one monotonic counter in three resolutions.

    The counter runs from an arbitrary start (the system's monotonic clock), never goes backwards and
    does not wrap. The operations make one system call and no allocation, so the audio thread may use
    them.
*/
class Time
{
public:
    /** The counter in whole milliseconds. */
    static int64_t GetMillisecondCounter();

    /** The counter in milliseconds with sub-millisecond resolution. */
    static double GetMillisecondCounterHiRes();

    /** The counter in microseconds (GetMillisecondCounterHiRes × 1000). */
    static uint64_t GetMicrosecondCounter();
};

} // namespace Corvane
