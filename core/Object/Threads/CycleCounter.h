#pragma once

#include <cstdint>

namespace Corvane
{

/** The processor's cycle counter, which the engine measures its work in (cycles per audio block).

    It measures time only: random seeds come from SeedSource. A test installs a counter of its own so
    that budgets counted in cycles run out when it says.
*/
class CycleCounter
{
public:
    virtual ~CycleCounter() = default;

    /** The counter's reading. */
    virtual uint64_t Read() = 0;

    /** The installed counter's reading, or the processor's time-stamp counter when none is installed
        (a steady clock's count in nanoseconds where there is no such counter).
    */
    static uint64_t Now();

    /** Makes counter serve every later Now (nullptr: the processor's counter again) and returns the
        counter it replaces. The caller keeps counter alive while it is installed.
    */
    static CycleCounter* Install(CycleCounter* counter);
};

} // namespace Corvane
