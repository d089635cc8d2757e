#pragma once

#include "Object/Threads/Thread.h"

#include <Poco/Event.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class EngineContext;

/** One slice of work that a ThreadPool polls. */
class ThreadPoolJob
{
public:
    virtual ~ThreadPoolJob() = default;

    /** Does one slice of work; true when there was work. */
    virtual bool Run() = 0;
};

/** A thread that polls its jobs over and over and sleeps briefly after a pass in which none of them
    had work; the engine's is "High Priority".

    The thread runs while the pool has jobs: the first job added starts it, removing the last stops
    it. The jobs run under the pool's mutex, so AddJob and RemoveJob wait for the current pass to end,
    and a job must not add or remove jobs of its own pool. A job that throws is reported on the
    standard error stream and the pass goes on with the next job.
*/
class ThreadPool : public Thread
{
public:
    /** A named pool, not started; the idle sleep is counted in whole milliseconds (so below 1000
        microseconds it only yields).
    */
    ThreadPool(EngineContext* context, const std::string& name, int priority, int startArgument,
               int32_t idleSleepMicroseconds);

    /** Stops the thread; the jobs are not deleted. */
    ~ThreadPool() override;

    /** Appends the job (not owned) and starts the thread when it is not running; returns once a
        started thread has registered its edit ring with the root.
    */
    void AddJob(ThreadPoolJob* job);

    /** Removes the job; when none is left, stops the thread. */
    void RemoveJob(ThreadPoolJob* job);

    static constexpr int stopTimeoutMilliseconds = 5000;

private:
    void Run() override;

    /** Stops the thread; one that does not end in time is reported and waited for. */
    void StopAndWait();

    EngineContext* const context;
    const int priority;
    const int startArgument;
    const int32_t idleSleepMicroseconds;
    std::vector<ThreadPoolJob*> jobs;
    std::mutex mutex;          // the jobs; held while they run
    std::mutex startStopMutex; // keeps a start and a stop of AddJob and RemoveJob apart
    // The thread touches the root's edit rings only before this is set, so they may go before it.
    Poco::Event started{Poco::Event::EVENT_MANUALRESET};
};

} // namespace Corvane
