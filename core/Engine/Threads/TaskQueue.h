#pragma once

#include "Engine/Threads/BackgroundTaskQueue.h"
#include "Object/Threads/MillisecondClock.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Corvane
{

/** A first-in first-out queue of deferred calls that one worker thread runs one at a time.

    Any thread may post; a poster may also wait for its call (PostAndWait). The worker waits with
    WaitForTask and runs with RunOneTask or RunTasksFor. The mutex is never held while a call runs.

    Close stops the queue accepting calls, gives the worker time to finish the queued ones, and then
    discards the rest: a poster waiting for a discarded call wakes up and is told it did not run.

    Waiting calls use Poco's events, which throw Poco::SystemException "cannot signal event" or
    "wait for event failed" when the system fails them.
*/
class TaskQueue : public BackgroundTaskQueue
{
public:
    /** Whoever runs the worker thread. */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual bool HasWorkerThread(TaskQueue& queue) = 0;
        virtual bool IsWorkerThread(TaskQueue& queue) = 0;
    };

    /** Close counts its time on the clock that is current now. */
    explicit TaskQueue(Owner& owner, MillisecondClock& clock = MillisecondClock::GetCurrent());

    /** Wakes the worker and discards what is left, as Close does but without waiting. */
    ~TaskQueue() override;

    /** Queues the call for the worker; with checkOwner and no worker thread, runs it at once on the
        calling thread instead. False (the call dropped) once the queue is closing.
    */
    bool Post(std::function<void()> call, bool checkOwner);

    /** The model's posts: Post with the owner check. */
    void Post(std::function<void()> task) override;

    /** Runs the call on the worker and waits for it; at once when there is no worker thread or the
        caller is the worker. False when the queue is closing or the call was discarded by Close.
    */
    bool PostAndWait(std::function<void()> call);

    /** True at once when calls are queued; otherwise waits up to the milliseconds + 1 for a post or a
        Signal and tells whether one came.
    */
    bool WaitForTask(int32_t milliseconds);

    /** Runs the oldest call; false when none is queued. A waiting poster is released even when the
        call throws, and the exception goes on to the caller.
    */
    bool RunOneTask();

    /** Runs calls one after the other while calls are queued and the cycles spent (CycleCounter)
        stay below the budget; at least one when any is queued. Returns the budget minus the cycles
        spent, floored at the smallest 32-bit integer (the budget itself when none was queued).
    */
    int32_t RunTasksFor(int32_t budgetCycles);

    /** Wakes a worker waiting in WaitForTask. */
    void Signal();

    /** Accepts no more calls; waits in steps of 100 ms while calls are queued, at most the
        milliseconds; then discards what is left without running it.
    */
    void Close(int32_t milliseconds);

    bool IsClosing() const { return closing.load(); }

    /** The calls waiting to run. */
    size_t GetNumQueued();

    static constexpr int32_t closeStepMilliseconds = 100;

private:
    /** What a waiting poster learns: its call has run or was discarded. */
    struct Completion
    {
        Poco::Event done{Poco::Event::EVENT_AUTORESET};
        bool discarded = false; // written under the queue's mutex before done is set
    };

    struct Task
    {
        std::function<void()> call;
        Completion* completion = nullptr;
    };

    bool HasTasks();
    void DiscardAll();

    Owner& owner;
    MillisecondClock& clock;
    std::deque<Task> tasks;
    std::mutex mutex;
    Poco::Event wake{Poco::Event::EVENT_AUTORESET};
    std::atomic<bool> closing{false};

    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
};

} // namespace Corvane
