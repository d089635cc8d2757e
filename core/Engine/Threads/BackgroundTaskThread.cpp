/*
 * Serves the background task queue from its own thread. Run waits for tasks and runs them one at a
 * time until the stop flag is set. Shutdown closes the queue before stopping the thread.
 */
#include "Engine/Threads/BackgroundTaskThread.h"

#include <exception>
#include <iostream>

namespace Corvane
{

BackgroundTaskThread::BackgroundTaskThread(MillisecondClock& clock)
    : Thread("Engine BG Task")
    , queue(*this, clock)
{
    Start(threadPriority, 2, -1);
}

BackgroundTaskThread::~BackgroundTaskThread()
{
    Shutdown();
}

void BackgroundTaskThread::Shutdown()
{
    // A second Shutdown, such as the destructor's, skips the close wait.
    if (!queue.IsClosing())
        queue.Close(closeTimeoutMilliseconds);
    SetStopFlag();
    // Ends a wait in WaitForTask at once rather than after up to a second.
    queue.Signal();
    // Never left running: a task may be using what its poster owns.
    if (!Stop(stopTimeoutMilliseconds))
        Stop(-1);
}

bool BackgroundTaskThread::HasWorkerThread(TaskQueue&)
{
    return IsRunning();
}

bool BackgroundTaskThread::IsWorkerThread(TaskQueue&)
{
    return Thread::GetCurrentThreadId() == GetThreadId();
}

void BackgroundTaskThread::Run()
{
    while (!ShouldStop())
    {
        // A timed-out wait loops back to look at the stop flag.
        if (!queue.WaitForTask(waitMilliseconds))
            continue;
        try
        {
            queue.RunOneTask();
        }
        catch (const std::exception& error)
        {
            std::cerr << "Engine BG Task: a task failed: " << error.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "Engine BG Task: a task failed" << std::endl;
        }
    }
}

} // namespace Corvane
