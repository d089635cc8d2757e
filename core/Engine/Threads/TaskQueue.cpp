/*
 * Keeps a mutex-guarded deque of calls, each with an optional completion. Posters push under the
 * mutex and set the wake event; the worker pops one task under the mutex and runs it outside the
 * lock. Closing is checked once without the lock and again under it, and Close sets it under the
 * same mutex, so no call is queued once Close has begun. A completion lives on its waiting
 * poster's stack and is set either after its call runs or by DiscardAll.
 */
#include "Engine/Threads/TaskQueue.h"

#include "Object/Threads/CycleCounter.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Corvane
{

TaskQueue::TaskQueue(Owner& queueOwner, MillisecondClock& closeClock)
    : owner(queueOwner)
    , clock(closeClock)
{
}

TaskQueue::~TaskQueue()
{
    wake.set();
    // No poster is left waiting for a call that will never run.
    DiscardAll();
}

bool TaskQueue::Post(std::function<void()> call, bool checkOwner)
{
    if (closing.load())
        return false;
    if (checkOwner && !owner.HasWorkerThread(*this))
    {
        // With no worker thread, a queued call would never run, so it runs here instead.
        call();
        return true;
    }
    std::lock_guard lock(mutex);
    if (closing.load())
        return false;
    tasks.push_back({std::move(call), nullptr});
    wake.set();
    return true;
}

void TaskQueue::Post(std::function<void()> task)
{
    Post(std::move(task), true);
}

bool TaskQueue::PostAndWait(std::function<void()> call)
{
    if (closing.load())
        return false;
    // A worker waiting on its own call would never wake, so the worker runs the call inline.
    if (!owner.HasWorkerThread(*this) || owner.IsWorkerThread(*this))
    {
        call();
        return true;
    }
    Completion completion;
    {
        std::lock_guard lock(mutex);
        if (closing.load())
            return false;
        tasks.push_back({std::move(call), &completion});
        wake.set();
    }
    // The completion stays on this frame until done is set, by the worker or by DiscardAll.
    completion.done.wait();
    // Pairs with DiscardAll writing discarded under the mutex.
    std::lock_guard lock(mutex);
    return !completion.discarded;
}

bool TaskQueue::WaitForTask(int32_t milliseconds)
{
    if (HasTasks())
        return true;
    // A negative wait counts as 0, so the shortest wait is 1 ms.
    return wake.tryWait(static_cast<long>(std::max(milliseconds, 0)) + 1);
}

bool TaskQueue::RunOneTask()
{
    Task task;
    {
        std::lock_guard lock(mutex);
        if (tasks.empty())
            return false;
        task = std::move(tasks.front());
        tasks.pop_front();
    }

    // Set however the call ends, so that its poster never waits for ever.
    struct SetDone
    {
        Completion* completion;
        ~SetDone()
        {
            if (completion != nullptr)
                completion->done.set();
        }
    } setDone{task.completion};
    task.call();
    return true;
}

int32_t TaskQueue::RunTasksFor(int32_t budgetCycles)
{
    if (!HasTasks())
        return budgetCycles;

    const uint64_t start = CycleCounter::Now();
    uint32_t spent = 0;
    while (RunOneTask())
    {
        // Elapsed cycles are clamped to 32 bits, so a very long call still counts as over budget.
        spent = static_cast<uint32_t>(std::min<uint64_t>(CycleCounter::Now() - start, 0xFFFFFFFFu));
        if (!HasTasks() || spent >= static_cast<uint32_t>(budgetCycles))
            break;
    }
    // A budget of 1000 with 1500 spent returns -500.
    const int64_t left = static_cast<int64_t>(budgetCycles) - spent;
    return static_cast<int32_t>(std::max<int64_t>(left, std::numeric_limits<int32_t>::min()));
}

void TaskQueue::Signal()
{
    wake.set();
}

void TaskQueue::Close(int32_t milliseconds)
{
    {
        std::lock_guard lock(mutex);
        closing.store(true);
    }
    // Never set, so each Sleep runs its full step.
    static const std::atomic<bool> uninterrupted{false};
    const uint32_t start = clock.GetMillisecondCounter();
    // The elapsed time is an unsigned difference, so it stays right across a wrap of the
    // millisecond counter.
    while (HasTasks() && static_cast<int64_t>(clock.GetMillisecondCounter() - start) < milliseconds)
        clock.Sleep(closeStepMilliseconds, uninterrupted);
    DiscardAll();
}

size_t TaskQueue::GetNumQueued()
{
    std::lock_guard lock(mutex);
    return tasks.size();
}

bool TaskQueue::HasTasks()
{
    std::lock_guard lock(mutex);
    return !tasks.empty();
}

void TaskQueue::DiscardAll()
{
    std::lock_guard lock(mutex);
    for (Task& task : tasks)
    {
        if (task.completion != nullptr)
        {
            // Waiting posters wake and learn that their calls did not run.
            task.completion->discarded = true;
            task.completion->done.set();
        }
    }
    tasks.clear();
}

} // namespace Corvane
