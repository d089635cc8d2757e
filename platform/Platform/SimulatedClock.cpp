/*
 * Keeps the simulated time and the record of sleeps under one mutex, so a test thread can read
 * them while the code under test sleeps on another.
 */
#include "Platform/SimulatedClock.h"

namespace Corvane::Platform
{

SimulatedClock::SimulatedClock(std::int64_t startMilliseconds)
    : now(startMilliseconds)
{
}

std::int64_t SimulatedClock::GetMilliseconds()
{
    const std::scoped_lock guard(lock);
    return now;
}

void SimulatedClock::Sleep(int milliseconds)
{
    std::int64_t after = 0;
    {
        const std::scoped_lock guard(lock);
        // A zero or negative sleep is still recorded but leaves the time where it was.
        now += milliseconds > 0 ? milliseconds : 0;
        sleeps.push_back(milliseconds);
        after = now;
    }
    // The callback runs after the lock is released, so it may call GetMilliseconds or Advance
    // without deadlocking.
    if (onSleep)
        onSleep(after);
}

void SimulatedClock::Advance(std::int64_t milliseconds)
{
    const std::scoped_lock guard(lock);
    now += milliseconds;
}

std::vector<int> SimulatedClock::GetSleeps() const
{
    const std::scoped_lock guard(lock);
    return sleeps;
}

void SimulatedClock::ClearSleeps()
{
    const std::scoped_lock guard(lock);
    sleeps.clear();
}

} // namespace Corvane::Platform
