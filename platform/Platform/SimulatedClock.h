#pragma once

#include "Platform/Clock.h"

#include <functional>
#include <mutex>
#include <vector>

namespace Corvane::Platform
{

/**
    A clock whose time moves only when someone sleeps on it or advances it: waits of minutes take no
    real time, and every sleep is recorded so that a test can check how a caller polled.

    onSleep, when set, runs after each sleep on the sleeping thread with the new time; a test uses it
    to make something happen at a moment of simulated time (a device appears, a flag is raised).
*/
class SimulatedClock final : public Clock
{
public:
    explicit SimulatedClock(std::int64_t startMilliseconds = 0);

    std::int64_t GetMilliseconds() override;
    void Sleep(int milliseconds) override;

    /** Moves the time forward without counting as a sleep. */
    void Advance(std::int64_t milliseconds);

    /** Every sleep so far, in order, in milliseconds. */
    std::vector<int> GetSleeps() const;
    void ClearSleeps();

    std::function<void(std::int64_t now)> onSleep;

private:
    mutable std::mutex lock;
    std::int64_t now;
    std::vector<int> sleeps;
};

} // namespace Corvane::Platform
