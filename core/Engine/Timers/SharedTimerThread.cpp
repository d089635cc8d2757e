/*
 * Implements the shared timer thread as a due-sorted doubly linked list of timers whose due times
 * are relative to referenceTick, all guarded by a recursive mutex. Each pass of Run moves
 * referenceTick to now and subtracts the elapsed time from every due time. It then either fires
 * the due timers or sleeps on the clock until the first one is due, for at most 50 ms.
 * runningTimer names the timer whose callback is running, so StopTimer with wait can spin until
 * that callback returns.
 */
#include "Engine/Timers/SharedTimerThread.h"

#include "Engine/EngineContext.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "Object/Threads/EditTransactionQueueSet.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>

namespace Corvane
{

SharedTimerThread::SharedTimerThread(EngineContext* engineContext, MillisecondClock& timerClock)
    : Thread("SharedThreadTimer")
    , context(engineContext)
    , clock(timerClock)
    , referenceTick(timerClock.GetMillisecondCounter())
{
    // Waits only when Start succeeded; otherwise started would never be set.
    if (Start(threadPriority, 2, -1))
        started.wait();
}

SharedTimerThread::~SharedTimerThread()
{
    {
        std::lock_guard lock(mutex);
        // Both flags are set under the mutex, so a StartTimer that locks afterwards sees stopping
        // and links nothing in.
        SetStopFlag();
        stopping.store(true);
    }
    // Wakes the thread if it is sleeping on the clock, so it returns to its loop and sees the stop
    // flag.
    clock.Wake();
    // Never left running: it would go on using the list and the clock of this object.
    if (!Stop(stopTimeoutMilliseconds))
        Stop(-1);
}

//==============================================================================
void SharedTimerThread::StartTimer(SharedThreadTimer& timer, int32_t milliseconds)
{
    std::lock_guard lock(mutex);
    // Flooring at 1 keeps a fired timer from getting due 0 again, which would make FireDueTimers
    // refire it in the same loop forever.
    const int32_t period = std::max(milliseconds, 1);
    if (timer.period <= 0)
    {
        timer.due = milliseconds;
        timer.period = period;
        // While stopping, the timer counts as scheduled (period > 0) but is not linked; Unlink
        // later leaves head alone because the timer is neither head nor has a previous.
        if (stopping.load())
            return;
        // Due is elapsed-since-reference plus the delay. For example, with reference 1000, now
        // 1030 and 100 ms, due is 130, and the next pass subtracts 30 to give 100.
        timer.due = static_cast<int32_t>(GetElapsed(clock.GetMillisecondCounter())) + milliseconds;
        Insert(timer);
        return;
    }

    timer.due = static_cast<int32_t>(GetElapsed(clock.GetMillisecondCounter())) + milliseconds;
    timer.period = period;
    // A timer that still sits between its neighbours stays in place; otherwise it is moved to keep
    // the list sorted.
    const bool inOrder = (timer.next == nullptr || timer.next->due >= timer.due) &&
                         (timer.previous == nullptr || timer.previous->due <= timer.due);
    if (!inOrder)
    {
        Unlink(timer);
        Insert(timer);
    }
}

void SharedTimerThread::StartTimerIfStopped(SharedThreadTimer& timer, int32_t milliseconds)
{
    std::lock_guard lock(mutex);
    // The recursive mutex lets StartTimer lock again on this thread.
    if (timer.period <= 0)
        StartTimer(timer, milliseconds);
}

void SharedTimerThread::StopTimer(SharedThreadTimer& timer, bool wait)
{
    {
        std::lock_guard lock(mutex);
        // period > 0 is the scheduled test.
        if (timer.period > 0)
        {
            Unlink(timer);
            timer.period = 0;
        }
    }
    // Also when it was not scheduled: a callback that stopped its own timer may still be running, and
    // the owner that stops with wait destroys the timer next.
    if (wait)
        WaitWhileRunning(timer);
}

void SharedTimerThread::WaitWhileRunning(SharedThreadTimer& timer)
{
    // A callback that stops its own timer would spin forever here, because its callback cannot
    // return while it waits.
    if (Thread::GetCurrentThreadId() == GetThreadId())
        return;
    while (IsRunningTimer(timer))
        Thread::Yield();
}

int32_t SharedTimerThread::AdvanceAll(int32_t milliseconds)
{
    std::lock_guard lock(mutex);
    for (SharedThreadTimer* timer = head; timer != nullptr; timer = timer->next)
    {
        // A timer overdue by years stays overdue rather than wrapping round to the future.
        const int64_t due = static_cast<int64_t>(timer->due) - milliseconds;
        // For example, due -2147483000 minus 1000 is clamped to INT32_MIN.
        timer->due = static_cast<int32_t>(std::max<int64_t>(due, std::numeric_limits<int32_t>::min()));
    }
    // For an empty list Run sleeps min(1000, 50) = 50 ms.
    return head != nullptr ? head->due : idleDueMilliseconds;
}

//==============================================================================
void SharedTimerThread::Run()
{
    if (EditTransactionQueueSet* queues =
            context != nullptr ? context->GetEditTransactionQueueSet() : nullptr)
        queues->GetThreadLocalFifo();
    {
        std::lock_guard lock(mutex);
        // Counts from the start of the loop, not from construction.
        referenceTick = clock.GetMillisecondCounter();
    }
    started.set();

    while (!ShouldStop())
    {
        int32_t due = 0;
        {
            std::lock_guard lock(mutex);
            const uint32_t now = clock.GetMillisecondCounter();
            const uint32_t elapsed = GetElapsed(now);
            referenceTick = now;
            // Elapsed is clamped to INT32_MAX, so the cast stays non-negative.
            due = AdvanceAll(static_cast<int32_t>(
                std::min<uint32_t>(elapsed, static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))));
        }
        if (due <= 0)
        {
            FireDueTimers();
            // Loops back to reread the clock, so time spent in callbacks is counted before the
            // next check.
            continue;
        }
        clock.Sleep(std::min(due, maxSleepMilliseconds), stopping);
    }
}

uint32_t SharedTimerThread::GetElapsed(uint32_t now) const
{
    uint32_t elapsed = now - referenceTick;
    // When now has wrapped below referenceTick, the modular difference loses one more. For
    // example, reference 4294967290 and now 5 give 11 - 1 = 10.
    if (now < referenceTick)
        --elapsed;
    return elapsed;
}

void SharedTimerThread::Insert(SharedThreadTimer& timer)
{
    // Strictly greater, so a timer with the same due goes after the head.
    if (head == nullptr || head->due > timer.due)
    {
        timer.previous = nullptr;
        timer.next = head;
        if (head != nullptr)
            head->previous = &timer;
        head = &timer;
        return;
    }
    SharedThreadTimer* after = head;
    while (after->next != nullptr && after->next->due <= timer.due)
        after = after->next;
    timer.previous = after;
    timer.next = after->next;
    if (after->next != nullptr)
        after->next->previous = &timer;
    after->next = &timer;
}

void SharedTimerThread::Unlink(SharedThreadTimer& timer)
{
    if (timer.previous != nullptr)
        timer.previous->next = timer.next;
    else if (head == &timer)
        head = timer.next;
    if (timer.next != nullptr)
        timer.next->previous = timer.previous;
    timer.previous = nullptr;
    timer.next = nullptr;
}

void SharedTimerThread::FireDueTimers()
{
    std::unique_lock lock(mutex);
    // head is reread each time because reinsertion and callbacks reorder the list; the loop ends
    // at the first timer not yet due.
    for (SharedThreadTimer* timer = head; timer != nullptr && timer->due <= 0; timer = head)
    {
        // Lateness is dropped: period 100 with due -30 becomes 100, not 70.
        timer->due = timer->period;
        Unlink(*timer);
        // Relinked before the callback, so a callback that stops or restarts its own timer finds
        // it linked.
        Insert(*timer);
        // Set while still locked, so a waiter that locks afterwards sees it.
        runningTimer.store(timer);
        // Unlocked so other threads can start and stop timers while the callback runs.
        lock.unlock();
        try
        {
            timer->TimerCallback();
        }
        catch (const std::exception& error)
        {
            std::cerr << "SharedThreadTimer: a timer callback failed: " << error.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "SharedThreadTimer: a timer callback failed" << std::endl;
        }
        lock.lock();
        runningTimer.store(nullptr);
    }
}

bool SharedTimerThread::IsRunningTimer(SharedThreadTimer& timer)
{
    std::lock_guard lock(mutex);
    // Also false once the thread has ended, so a waiter stops spinning.
    return runningTimer.load() == &timer && IsRunning();
}

} // namespace Corvane
