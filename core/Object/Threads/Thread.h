#pragma once

#include <Poco/Semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Corvane
{

/** A named framework thread with a priority level.

    Subclass it and implement Run, which loops until ShouldStop() becomes true. Start creates the
    thread, names it (at most 15 characters, the limit the system shows) and applies the priority
    before Run is entered; Stop sets the stop flag and waits for Run to return.

    A thread is never killed: when it does not end within the time given to Stop, the overrun is
    reported on the standard error stream and Stop returns with the thread still running. Start, the
    destructor and a Stop without time-out keep waiting until it has ended, because Run uses the
    object.

    Priority levels go from 0 to 10 in seven bands. On Linux every band is a nice value of the normal
    time-sharing class, relative to the nice value the process was started with:

        level below 1   idle            +19
        level 1         lowest          +10
        levels 2 to 4   below normal    +5
        levels 5 and 6  normal          0
        levels 7 and 8  above normal    -5
        level 9         highest         -10
        level 10 up     time critical   -20

    (clamped to the system's range -20 to 19). Lowering a thread's priority always works; raising it
    above the process's own needs root or a nice limit (RLIMIT_NICE) and is otherwise refused, which
    ApplyPriority and SetPriority report by returning false.
*/
class Thread
{
public:
    /** Creates an idle thread object; the name is cut to its first 15 characters. */
    explicit Thread(const std::string& name);

    /** Sets the stop flag and waits for a running thread to end (reporting it after 5000 ms). */
    virtual ~Thread();

    /** The thread body; implementations return soon after ShouldStop() becomes true. */
    virtual void Run() = 0;

    /** Starts the thread at a priority level (0 to 10). A thread that is still running is stopped
        first. The scheduling class and the processor index are accepted for callers that pass them
        and not used on this platform.

        Returns false (and reports why) when the thread could not be created. Throws
        Poco::SystemException "cannot signal semaphore" when the new thread cannot be released.
    */
    bool Start(int priorityLevel, int schedulingClass = 2, int processorIndex = -1);

    /** Sets the stop flag and waits for the thread to end, at most timeoutMs milliseconds
        (negative: without limit). Returns true when no thread runs any more; false when the thread
        overran the time-out (reported) and is still running.
    */
    bool Stop(int timeoutMs);

    /** True from Start until Run has returned. */
    bool IsRunning() const;

    /** Applies a priority level to this thread; only from the thread itself (otherwise returns
        false and changes nothing). Returns whether the system accepted it.
    */
    bool SetPriority(int level);

    /** Asks Run to return, without waiting. */
    void SetStopFlag() { stopFlag.store(true); }

    /** The stop flag that Run polls. */
    bool ShouldStop() const { return stopFlag.load(std::memory_order_relaxed); }

    /** The name, as cut by the constructor. */
    const std::string& GetName() const { return name; }

    /** The platform id of the running thread, 0 when none runs. */
    uint64_t GetThreadId() const { return threadId.load(); }

    //==============================================================================
    static void Sleep(int milliseconds);

    /** Sleeps microseconds / 1000 whole milliseconds (so less than 1000 µs sleeps 0 ms). */
    static void SleepMicroseconds(int64_t microseconds);

    /** Gives up the rest of the time slice. */
    static void Yield();

    /** The platform id of the calling thread (never 0). */
    static uint64_t GetCurrentThreadId();

    /** Names the calling thread as the system shows it (cut to 15 characters). */
    static void SetCurrentThreadName(const char* threadName);
    static void SetCurrentThreadName(const std::string& threadName);

    /** Kept for callers that ask; the name is not looked up. */
    static std::string GetCurrentThreadName();

    /** Maps a priority level to the platform priority (see the class comment) and applies it to
        the thread with the given platform id. Returns whether the system accepted it.
    */
    static bool ApplyPriority(uint64_t platformThreadId, int level);

    /** The nice value that ApplyPriority gives a level. */
    static int GetNiceValueForLevel(int level);

    /** The longest name the system keeps. */
    static constexpr size_t maxNameLength = 15;

private:
    struct Handle;

    void ThreadEntry();
    bool WaitForEnd(int timeoutMs, bool keepWaitingAfterTimeout, const char* caller);

    const std::string name;
    std::unique_ptr<Handle> handle;
    std::atomic<bool> stopFlag{false};
    std::atomic<uint64_t> threadId{0};
    Poco::Semaphore startSemaphore{0, 1};

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
};

/** A callback that does nothing, for places that require one. */
void EmptyCallback(void*);

} // namespace Corvane
