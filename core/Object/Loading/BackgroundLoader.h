#pragma once

#include "Object/Loading/PoolObject.h"
#include "Object/Threads/Thread.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace Corvane
{

class ObjectTree;

/** Loads pool objects on the thread "Background Loader", so that callers do not wait for disk and
    sample memory. The engine root owns one.

    Load types:
        0  queue at the back; on the loader thread itself, load at once
        1  queue at the back, on any thread
        2  urgent: queue at the front; on the loader thread itself, load at once
        3  load at once on the calling thread, not cancellable
        4  do nothing

    At most one job per object is queued; repeated requests raise its request count, and a
    cancellation withdraws one request. Loads run without the loader's mutex; unloading always runs
    under the engine root's edit lock. A load that throws ends as Failed and the loader goes on.
*/
class BackgroundLoader : public Thread
{
public:
    enum LoadType : int32_t
    {
        queueLoad = 0,
        queueLoadFromAnyThread = 1,
        urgentLoad = 2,
        synchronousLoad = 3,
        noLoad = 4
    };

    /** Starts the thread at priority level 5. */
    explicit BackgroundLoader(ObjectTree* context);

    /** Stops the thread when it runs and drops the queued jobs. */
    ~BackgroundLoader() override;

    void QueueLoad(PoolObject* object, int32_t loadType);

    /** Withdraws one request of the object (all with force), or asks its running load to stop. An
        object whose unloadOnCancel flag is set is then unloaded, and none of its jobs stays queued.
    */
    void CancelLoad(PoolObject* object, bool force);

    /** For destructors of pool objects: withdraws the object's jobs and waits (at most 800 ms) while
        it is being loaded.
    */
    void RemoveObject(PoolObject* object);

    /** True when the thread does not run or the object is not loading; otherwise waits (at most
        800 ms) while it is the current object and answers whether its load ended.
    */
    bool WaitWhileLoading(PoolObject* object);

    /** Stops the thread; the queued jobs are dropped. */
    void Stop();

    /** One load on the calling thread; cancel may be null. */
    void RunJob(PoolObject* object, int32_t loadType, const std::atomic<bool>* cancel);

    /** Takes and runs one queued job on the calling thread, without waiting. */
    void ProcessNextJob();

    /** Wakes the thread; throws Poco::SystemException "cannot signal event" when that fails. */
    void SignalEvent();

    /** The engine's recovery from a full sample memory, run on the engine thread before an urgent
        or synchronous load that ran out of memory is tried once more; true when it freed anything.
    */
    void SetMemoryRecovery(std::function<bool()> recovery);

    void Run() override;

    //==============================================================================
    /** For tests and diagnostics: the queued requests of an object (0 when none) and its place in
        the queue (-1 when none).
    */
    int32_t GetRequestCount(PoolObject* object);
    int32_t GetQueuePosition(PoolObject* object);
    size_t GetQueueLength();
    bool IsCurrentObject(PoolObject* object);
    /** How many RemoveObject calls wait now for the loader to let go of their object. */
    int32_t GetWaitingRemovals() const;
    /** Whether the object being loaded or unloaded now belongs to the pool. */
    bool HoldsObjectOf(const DynamicObjectPoolBase* pool);

    static constexpr int waitCount = 40;
    static constexpr int waitMilliseconds = 20;
    static constexpr int retryDelayMilliseconds = 60;

private:
    struct Job
    {
        PoolObject* object;
        int32_t loadType;
        int32_t requestCount;
    };

    std::deque<Job>::iterator FindJob(PoolObject* object);

    /** Takes the front job and prepares it; false when there is nothing to run. */
    bool TakeNextJob(Job& job);
    void RunTakenJob(const Job& job);
    /** Under the mutex: no object is being loaded or unloaded. */
    void ClearCurrentObject();
    bool RunsOnLoaderThread() const;
    void WaitWhileStatusLoading(PoolObject* object, bool onlyWhileCurrent);
    void UnloadUnderEditLock(PoolObject* object);

    ObjectTree* context;
    Poco::Event workEvent{Poco::Event::EVENT_AUTORESET};
    std::recursive_mutex mutex;
    std::deque<Job> queue;
    PoolObject* currentObject = nullptr;
    const DynamicObjectPoolBase* currentPool = nullptr;
    std::atomic<bool> cancelFlag{false};
    std::atomic<int32_t> waitingRemovals{0};
    std::function<bool()> memoryRecovery;
};

} // namespace Corvane
