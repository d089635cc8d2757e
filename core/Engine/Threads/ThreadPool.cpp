/*
 * Runs a set of polled jobs on one thread that exists only while the pool has jobs. AddJob and
 * RemoveJob hold startStopMutex across both the list change and the start or stop, so a start and
 * a stop never interleave. The job list itself is guarded by mutex, which Run holds for a whole
 * pass. Run first creates the thread's edit FIFO through the context and then signals started, so
 * a caller of AddJob returns only after that step. It then polls until asked to stop, sleeping
 * after any pass in which no job reported work.
 */
#include "Engine/Threads/ThreadPool.h"

#include "Engine/EngineContext.h"
#include "Object/Threads/EditTransactionQueueSet.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace Corvane
{

ThreadPool::ThreadPool(EngineContext* engineContext, const std::string& poolName, int threadPriority,
                       int threadStartArgument, int32_t idleSleep)
    : Thread(poolName)
    , context(engineContext)
    , priority(threadPriority)
    , startArgument(threadStartArgument)
    , idleSleepMicroseconds(idleSleep)
{
}

ThreadPool::~ThreadPool()
{
    StopAndWait();
}

void ThreadPool::AddJob(ThreadPoolJob* job)
{
    std::lock_guard control(startStopMutex);
    {
        std::lock_guard lock(mutex);
        jobs.push_back(job);
    }
    // A running thread picks up the new job on its next pass, because it reads the list under the
    // mutex each time.
    if (IsRunning())
        return;
    // started is manual-reset and stays set from an earlier run, so it must be cleared first;
    // otherwise wait could return before the new thread reached started.set().
    started.reset();
    // Waits only when Start succeeded; a thread that never started would never set the event.
    if (Start(priority, startArgument, -1))
        started.wait();
}

void ThreadPool::RemoveJob(ThreadPoolJob* job)
{
    std::lock_guard control(startStopMutex);
    bool none = false;
    {
        std::lock_guard lock(mutex);
        const auto found = std::find(jobs.begin(), jobs.end(), job);
        if (found != jobs.end())
            jobs.erase(found);
        none = jobs.empty();
    }
    // Outside the jobs' mutex, which the thread takes on every pass.
    if (none)
        StopAndWait();
}

void ThreadPool::StopAndWait()
{
    // A bounded stop comes first; if it times out, Stop(-1) waits with no limit, so the caller
    // never returns while the thread still runs.
    if (!Stop(stopTimeoutMilliseconds))
        Stop(-1);
}

void ThreadPool::Run()
{
    if (EditTransactionQueueSet* queues =
            context != nullptr ? context->GetEditTransactionQueueSet() : nullptr)
        queues->GetThreadLocalFifo();
    started.set();

    while (!ShouldStop())
    {
        bool idle = true;
        {
            std::lock_guard lock(mutex);
            for (ThreadPoolJob* job : jobs)
            {
                try
                {
                    // A job that throws leaves idle unchanged, so a pass in which every job throws
                    // counts as idle and is followed by the sleep.
                    if (job->Run())
                        idle = false;
                }
                catch (const std::exception& error)
                {
                    std::cerr << GetName() << ": a job failed: " << error.what() << std::endl;
                }
                catch (...)
                {
                    std::cerr << GetName() << ": a job failed" << std::endl;
                }
            }
        }
        if (idle)
            Thread::SleepMicroseconds(idleSleepMicroseconds);
    }
}

} // namespace Corvane
