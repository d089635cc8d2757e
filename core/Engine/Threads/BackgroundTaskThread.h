#pragma once

#include "Engine/Threads/TaskQueue.h"
#include "Object/Threads/Thread.h"

namespace Corvane
{

/** The engine's "Engine BG Task" thread and the task queue it serves: work that must leave the
    calling thread but need not run on the engine thread (loading a selected performance or a track's
    program, preloading sample data).

    It waits up to a second at a time for a task and runs them one by one; a task that throws is
    reported on the standard error stream and the thread goes on with the next.
*/
class BackgroundTaskThread : public Thread, public TaskQueue::Owner
{
public:
    /** Starts the thread at priority 5; the queue counts its closing time on the current clock. */
    explicit BackgroundTaskThread(MillisecondClock& clock = MillisecondClock::GetCurrent());

    /** Shuts down, unless that was done already. */
    ~BackgroundTaskThread() override;

    TaskQueue& GetTaskQueue() { return queue; }

    /** Closes the queue (its tasks get up to closeTimeoutMilliseconds to run, the rest are discarded)
        and stops the thread; a thread that does not end within stopTimeoutMilliseconds is reported
        and waited for.
    */
    void Shutdown();

    bool HasWorkerThread(TaskQueue& taskQueue) override;
    bool IsWorkerThread(TaskQueue& taskQueue) override;

    static constexpr int threadPriority = 5;
    static constexpr int32_t waitMilliseconds = 1000;
    static constexpr int32_t closeTimeoutMilliseconds = 10000;
    static constexpr int stopTimeoutMilliseconds = 5000;

private:
    void Run() override;

    TaskQueue queue;
};

} // namespace Corvane
