#pragma once

// A millisecond clock that only the test moves, and a cycle counter that only the test advances, for
// the engine's timing code.

#include "Object/Threads/CycleCounter.h"
#include "Object/Threads/MillisecondClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace EngineTesting
{

/** A millisecond clock that stands still until the test moves it. A thread that sleeps on it sleeps
    until the test has moved it far enough (or the thread is told to stop).

    NextWake waits until some thread sleeps on the clock and every thread whose wake time has come
    has gone back to sleep, so what it did on waking is done; MoveTo then wakes the threads due.
*/
class ManualClock : public Corvane::MillisecondClock
{
public:
    explicit ManualClock(int64_t start = 0)
        : time(start)
    {
    }

    uint32_t GetMillisecondCounter() override
    {
        std::lock_guard lock(mutex);
        return static_cast<uint32_t>(time);
    }

    void Sleep(int32_t milliseconds, const std::atomic<bool>& interrupted) override
    {
        std::unique_lock lock(mutex);
        if (milliseconds <= 0)
            return;
        const int64_t target = time + milliseconds;
        sleeps.push_back(milliseconds);
        targets.insert(target);
        changed.notify_all();
        changed.wait(lock, [&] { return time >= target || interrupted.load(); });
        targets.erase(targets.find(target));
        changed.notify_all();
    }

    void Wake() override
    {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }

    //==============================================================================
    int64_t Now()
    {
        std::lock_guard lock(mutex);
        return time;
    }

    /** Waits until a thread sleeps and none is left whose wake time has come; the earliest wake time.
        Throws after a generous minute.
    */
    int64_t NextWake()
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::minutes(1),
                              [this] { return !targets.empty() && *targets.begin() > time; }))
            throw std::runtime_error("nothing sleeps on the manual clock");
        return *targets.begin();
    }

    /** Moves the clock to the time (never back), waking the threads due. */
    void MoveTo(int64_t to)
    {
        std::lock_guard lock(mutex);
        time = std::max(time, to);
        changed.notify_all();
    }

    /** Lets the milliseconds pass wake by wake: every sleeper due on the way wakes at its time and has
        gone back to sleep before the clock moves on.
    */
    void Pass(int64_t milliseconds)
    {
        const int64_t end = Now() + milliseconds;
        for (;;)
        {
            const int64_t wake = NextWake();
            if (wake > end)
            {
                MoveTo(end);
                return;
            }
            MoveTo(wake);
        }
    }

    /** The lengths of the sleeps asked for so far. */
    std::vector<int32_t> GetSleeps()
    {
        std::lock_guard lock(mutex);
        return sleeps;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int64_t time;
    std::multiset<int64_t> targets;
    std::vector<int32_t> sleeps;
};

/** Installs a clock for what is made while it lives. */
class InstalledClock
{
public:
    explicit InstalledClock(Corvane::MillisecondClock& clock)
        : previous(Corvane::MillisecondClock::Install(&clock))
    {
    }
    ~InstalledClock() { Corvane::MillisecondClock::Install(previous); }

private:
    Corvane::MillisecondClock* previous;
};

/** A cycle counter that moves only when the test says, installed while it lives. */
class ManualCycleCounter : public Corvane::CycleCounter
{
public:
    ManualCycleCounter()
        : previous(Corvane::CycleCounter::Install(this))
    {
    }
    ~ManualCycleCounter() override { Corvane::CycleCounter::Install(previous); }

    uint64_t Read() override { return cycles.load(); }
    void Advance(uint64_t count) { cycles.fetch_add(count); }

private:
    std::atomic<uint64_t> cycles{1000};
    Corvane::CycleCounter* previous;
};

} // namespace EngineTesting
