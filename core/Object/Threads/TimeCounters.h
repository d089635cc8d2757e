#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace Corvane
{

/** Where the server's calls spend their time, counted for the whole process: for each step, how often
    it ran and how long it took in all. The steps are the waits of a call (for the edit lock, the object
    map, the engine) and the work it does holding them, and the holds of the threads that take the
    edit lock beside the calls. A benchmark reads them before and after a run; a look at a running
    system reads them at any time.

    Counting costs two clock readings and two relaxed additions per step, so the counters are always on.
*/
class TimeCounters
{
public:
    enum Step
    {
        call,              // a call of any service, from its worker taking it to its answer sent
        exclusiveLockWait, // a call waiting for the exclusive side of the edit lock
        sharedLockWait,    // a call waiting for the shared side of the edit lock
        objectMapWait,     // a call waiting for the object map's lock, holding the edit lock
        exclusiveWork,     // a call's work holding the exclusive side
        sharedWork,        // a call's work holding the shared side
        engineCall,        // a caller waiting for the engine thread to run its call
        undoRecord,        // the undo manager recording a performed action
        publish,           // a notification serialised and handed to the publish socket
        transitionTimer,   // the transition manager's tick, waiting for and holding the edit lock
        editTransaction,   // an edit of the edit-transaction thread, waiting for and holding the lock
        numSteps
    };

    struct Count
    {
        uint64_t times = 0;
        uint64_t nanoseconds = 0;
    };

    /** Counts one run of the step that took so long. */
    static void Add(Step step, std::chrono::nanoseconds duration)
    {
        Counter& counter = Counters()[static_cast<size_t>(step)];
        counter.times.fetch_add(1, std::memory_order_relaxed);
        counter.nanoseconds.fetch_add(static_cast<uint64_t>(duration.count()), std::memory_order_relaxed);
    }

    static Count Get(Step step)
    {
        const Counter& counter = Counters()[static_cast<size_t>(step)];
        return {counter.times.load(std::memory_order_relaxed),
                counter.nanoseconds.load(std::memory_order_relaxed)};
    }

    /** The step's name, one word. */
    static const char* GetName(Step step)
    {
        static constexpr std::array<const char*, numSteps> names{
            "call",           "exclusive-lock-wait", "shared-lock-wait", "object-map-wait",
            "exclusive-work", "shared-work",         "engine-call",      "undo-record",
            "publish",        "transition-timer",    "edit-transaction"};
        return names[static_cast<size_t>(step)];
    }

    /** Every step, one line each: "<name> <times> <nanoseconds>". */
    static std::string Report()
    {
        std::string report;
        for (int step = 0; step < numSteps; ++step)
        {
            const Count count = Get(static_cast<Step>(step));
            report += std::string(GetName(static_cast<Step>(step))) + ' ' + std::to_string(count.times) +
                      ' ' + std::to_string(count.nanoseconds) + '\n';
        }
        return report;
    }

    /** Counts the step from its construction to its end. */
    class Scope
    {
    public:
        explicit Scope(Step counted)
            : step(counted)
            , start(std::chrono::steady_clock::now())
        {
        }
        ~Scope() { Add(step, std::chrono::steady_clock::now() - start); }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Step step;
        std::chrono::steady_clock::time_point start;
    };

private:
    struct Counter
    {
        std::atomic<uint64_t> times{0};
        std::atomic<uint64_t> nanoseconds{0};
    };
    static std::array<Counter, numSteps>& Counters()
    {
        static std::array<Counter, numSteps> counters;
        return counters;
    }
};

} // namespace Corvane
