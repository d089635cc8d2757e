/*
 * Runs pool-object loads in one of two ways: the loader thread takes queued jobs from the front of
 * a deque, and synchronous requests load directly on the calling thread. The recursive mutex
 * guards the queue, the current object and its pool, and the marking of an object as Loading; the
 * loads themselves run outside it. A shared cancel flag lets CancelLoad stop the job in progress.
 * Cancellation and removal agree through currentObject on who unloads an object and when its
 * caller may destroy it.
 */
#include "Object/Loading/BackgroundLoader.h"

#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Threads/EngineThread.h"

#include <Poco/Exception.h>

#include <algorithm>

namespace Corvane
{

BackgroundLoader::BackgroundLoader(ObjectTree* objectTree)
    : Thread("Background Loader")
    , context(objectTree)
{
    Start(5);
}

BackgroundLoader::~BackgroundLoader()
{
    // Stop returns at once when the thread is not running, so the queue is cleared here as well.
    Stop();
    std::lock_guard guard(mutex);
    queue.clear();
}

void BackgroundLoader::SetMemoryRecovery(std::function<bool()> recovery)
{
    std::lock_guard guard(mutex);
    memoryRecovery = std::move(recovery);
}

void BackgroundLoader::SignalEvent()
{
    try
    {
        workEvent.set();
    }
    catch (const Poco::SystemException&)
    {
        throw Poco::SystemException("cannot signal event");
    }
}

bool BackgroundLoader::RunsOnLoaderThread() const
{
    return GetThreadId() == Thread::GetCurrentThreadId();
}

std::deque<BackgroundLoader::Job>::iterator BackgroundLoader::FindJob(PoolObject* object)
{
    return std::find_if(queue.begin(), queue.end(),
                        [object](const Job& job) { return job.object == object; });
}

//==============================================================================
void BackgroundLoader::QueueLoad(PoolObject* object, int32_t loadType)
{
    if (object == nullptr || !IsRunning() || ShouldStop() || loadType == noLoad ||
        object->GetLoadStatus() == PoolObject::Loaded)
        return;

    // Synchronous when asked for, or for queueLoad and urgentLoad made on the loader thread
    // itself; queueLoadFromAnyThread always queues.
    const bool synchronous =
        loadType == synchronousLoad || (RunsOnLoaderThread() && loadType != queueLoadFromAnyThread);

    if (!synchronous)
    {
        {
            std::lock_guard guard(mutex);
            // An object marked Loading is already taken by the loader or a synchronous caller, so
            // no job is queued for it.
            if (object->GetLoadStatus() == PoolObject::Loading)
                return;
            auto job = FindJob(object);
            if (loadType == urgentLoad)
            {
                // An urgent request moves the object's job to the front as urgent and keeps its
                // count: a job queued with 2 requests becomes an urgent one with 3.
                int32_t count = 1;
                if (job != queue.end())
                {
                    count = job->requestCount + 1;
                    queue.erase(job);
                }
                queue.push_front({object, urgentLoad, count});
            }
            else if (job != queue.end())
            {
                ++job->requestCount;
            }
            else
            {
                queue.push_back({object, loadType, 1});
            }
        }
        // Signalled after the lock is released; Run keeps taking jobs until the queue is empty, so
        // one wake serves several requests.
        SignalEvent();
        return;
    }

    PoolObject::LoadStatus previous;
    {
        std::lock_guard guard(mutex);
        previous = object->GetLoadStatus();
        // Marking the object Loading and dropping its queued job in one locked step keeps the
        // loader thread from taking the same object.
        if (previous != PoolObject::Loading)
        {
            object->NotifyLoadStatus(PoolObject::Loading);
            auto job = FindJob(object);
            if (job != queue.end())
                queue.erase(job);
        }
    }
    if (previous == PoolObject::Loading)
    {
        // Another thread loads it; go on without it after a bounded wait.
        WaitWhileStatusLoading(object, false);
        return;
    }

    // A synchronousLoad gets a flag nobody sets, so it cannot be cancelled; a load nested on the
    // loader thread shares cancelFlag, so cancelling the current job stops it too.
    std::atomic<bool> privateCancel{false};
    RunJob(object, loadType,
           loadType != synchronousLoad && RunsOnLoaderThread() ? &cancelFlag : &privateCancel);
}

void BackgroundLoader::WaitWhileStatusLoading(PoolObject* object, bool onlyWhileCurrent)
{
    // At most waitCount polls of waitMilliseconds, 40 × 20 = 800 ms, after which the caller goes
    // on whatever the status.
    for (int i = 0; i < waitCount; ++i)
    {
        if (object->GetLoadStatus() != PoolObject::Loading)
            return;
        if (onlyWhileCurrent && !IsCurrentObject(object))
            return;
        Thread::Sleep(waitMilliseconds);
    }
}

//==============================================================================
void BackgroundLoader::RunJob(PoolObject* object, int32_t loadType, const std::atomic<bool>* cancel)
{
    // Used when cancel is null, giving the load a flag that is never set.
    static const std::atomic<bool> neverCancelled{false};
    const std::atomic<bool>& cancelRef = cancel != nullptr ? *cancel : neverCancelled;

    auto load = [&]
    {
        try
        {
            return object->Load(cancelRef, loadType);
        }
        catch (...)
        {
            // One broken load must not end the loader: it fails like any other.
            return PoolObject::Failed;
        }
    };

    PoolObject::LoadStatus status = load();
    bool cancelled = cancel != nullptr && cancel->load();

    // Only urgent and synchronous loads get a retry after running out of memory; queued loads end
    // as OutOfMemory.
    if (status == PoolObject::OutOfMemory && (loadType == urgentLoad || loadType == synchronousLoad))
    {
        std::function<bool()> recovery;
        {
            // Copied under the mutex and run without it, so the engine thread is never entered
            // with the loader's lock held.
            std::lock_guard guard(mutex);
            recovery = memoryRecovery;
        }
        bool freed = false;
        if (recovery)
        {
            auto run = [&] { freed = recovery(); };
            if (EngineThread* calls = context != nullptr ? context->GetEngineThread() : nullptr)
                calls->CallOnEngineThread(run);
            else
                run();
        }
        if (freed)
        {
            // One retry after 60 ms; the cancel flag is read again, since a cancellation may have
            // come during the first attempt or the pause.
            Thread::Sleep(retryDelayMilliseconds);
            status = load();
            cancelled = cancel != nullptr && cancel->load();
        }
    }

    // A cancelled object with unload-on-cancel set gets no status notification; it is unloaded
    // instead, and its queued job is dropped first.
    if (cancelled && object->TakeUnloadOnCancel())
    {
        {
            std::lock_guard guard(mutex);
            // Requests still queued must never reach the unloaded object.
            auto job = FindJob(object);
            if (job != queue.end())
                queue.erase(job);
        }
        UnloadUnderEditLock(object);
        // Only now: a pool that goes waits while its object is current, and the object reaches its
        // pool as it is unloaded.
        std::lock_guard guard(mutex);
        if (currentObject == object)
            ClearCurrentObject();
        return;
    }

    // Cancellation wins over the load's own result, even a Loaded one.
    object->NotifyLoadStatus(cancelled ? PoolObject::Cancelled : status);
}

void BackgroundLoader::UnloadUnderEditLock(PoolObject* object)
{
    if (context != nullptr)
    {
        ObjectTree::EditLock editLock(*context);
        object->Unload();
    }
    else
    {
        object->Unload();
    }
}

//==============================================================================
bool BackgroundLoader::TakeNextJob(Job& job)
{
    std::lock_guard guard(mutex);
    if (queue.empty())
        return false;
    // The job is popped before its status is checked, so a job for an object already Loading or
    // Loaded is dropped, not retried.
    job = queue.front();
    queue.pop_front();
    const PoolObject::LoadStatus status = job.object->GetLoadStatus();
    if (status == PoolObject::Loading || status == PoolObject::Loaded)
        return false;
    // Cancelled objects count as current too, so that CancelLoad and RemoveObject see them.
    currentObject = job.object;
    currentPool = job.object->GetPool();
    // Reset for each job so that a cancellation meant for the previous object cannot stop this
    // one.
    cancelFlag.store(false);
    // Marked Loading under the same lock, so a QueueLoad or synchronous load that runs meanwhile
    // sees the object taken.
    job.object->NotifyLoadStatus(PoolObject::Loading);
    return true;
}

void BackgroundLoader::RunTakenJob(const Job& job)
{
    RunJob(job.object, job.loadType, &cancelFlag);
    bool lateCancel;
    {
        std::lock_guard guard(mutex);
        // A cancellation that came after the load looked at the flag would otherwise be lost, and
        // an object returned to its pool meanwhile would be neither pooled nor unloaded.
        lateCancel = currentObject == job.object && cancelFlag.load() && job.object->TakeUnloadOnCancel();
        // When RunJob already unloaded and cleared, currentObject no longer matches and clearing
        // again changes nothing.
        if (!lateCancel)
            ClearCurrentObject();
        cancelFlag.store(false);
    }
    // The late unload runs outside the mutex, under the edit lock; only then is the object
    // released, so RemoveObject and HoldsObjectOf still see it held meanwhile.
    if (lateCancel)
    {
        UnloadUnderEditLock(job.object);
        std::lock_guard guard(mutex);
        ClearCurrentObject();
    }
}

void BackgroundLoader::ClearCurrentObject()
{
    currentObject = nullptr;
    currentPool = nullptr;
}

void BackgroundLoader::ProcessNextJob()
{
    Job job{};
    if (TakeNextJob(job))
        RunTakenJob(job);
}

void BackgroundLoader::Run()
{
    if (ObjectServices* services = ObjectServicesOf(context))
        if (EditTransactionQueueSet* edits = services->GetEditTransactionQueueSet())
            edits->GetThreadLocalFifo();

    while (!ShouldStop())
    {
        bool empty;
        {
            std::lock_guard guard(mutex);
            empty = queue.empty();
        }
        // With nothing queued the thread sleeps on the event until QueueLoad or Stop signals it;
        // the loop then checks ShouldStop again.
        if (empty)
        {
            workEvent.wait();
            continue;
        }
        ProcessNextJob();
    }
}

//==============================================================================
void BackgroundLoader::CancelLoad(PoolObject* object, bool force)
{
    {
        std::lock_guard guard(mutex);
        // A job in progress is only asked to stop; RunJob or RunTakenJob then does any unloading,
        // so this returns before the unload step.
        if (currentObject == object)
        {
            cancelFlag.store(true);
            return;
        }
        auto job = FindJob(object);
        if (job != queue.end())
        {
            --job->requestCount;
            // An object about to be unloaded keeps no request at all.
            if (force || job->requestCount <= 0 || object->GetUnloadOnCancel())
                queue.erase(job);
        }
    }
    // Runs outside the mutex, also when nothing was queued, so an idle object with
    // unload-on-cancel set is unloaded at once.
    if (object->TakeUnloadOnCancel())
        UnloadUnderEditLock(object);
}

void BackgroundLoader::RemoveObject(PoolObject* object)
{
    std::unique_lock guard(mutex);
    // Clearing unload-on-cancel first means neither this CancelLoad nor the loader unloads an
    // object its destructor is about to destroy; the recursive mutex lets CancelLoad lock again.
    object->SetUnloadOnCancel(false);
    CancelLoad(object, true);
    if (currentObject != object)
        return;
    // Released before waiting, since the loader needs the mutex to finish the job and clear the
    // current object.
    guard.unlock();
    if (IsRunning())
    {
        WaitWhileStatusLoading(object, true);
        // The status is final before the loader has let go of the object, and its last step still
        // reads it: the caller destroys the object next. That step is short and waits for nothing the
        // caller may hold (the object is no longer to be unloaded), so this waits it out.
        const auto loaderHoldsObject = [&]
        { return IsCurrentObject(object) && IsRunning() && !RunsOnLoaderThread(); };
        if (loaderHoldsObject())
        {
            waitingRemovals.fetch_add(1);
            // Polls every millisecond; skipped on the loader thread, which would otherwise wait
            // for itself.
            while (loaderHoldsObject())
                Thread::Sleep(1);
            waitingRemovals.fetch_sub(1);
        }
    }
    // A second forced cancel drops any job queued for the object while the lock was released.
    CancelLoad(object, true);
}

bool BackgroundLoader::WaitWhileLoading(PoolObject* object)
{
    if (!IsRunning() || object->GetLoadStatus() != PoolObject::Loading)
        return true;
    // Stops polling once the object is no longer the loader's current one, for example when a
    // synchronous caller loads it instead.
    for (int i = 0; i < waitCount; ++i)
    {
        if (!IsCurrentObject(object))
            break;
        Thread::Sleep(waitMilliseconds);
        if (object->GetLoadStatus() != PoolObject::Loading)
            return true;
    }
    return object->GetLoadStatus() != PoolObject::Loading;
}

void BackgroundLoader::Stop()
{
    if (!IsRunning())
        return;
    // Cancels the running job, then sets the stop flag and wakes a thread that waits on the empty
    // queue.
    cancelFlag.store(true);
    SetStopFlag();
    SignalEvent();
    Thread::Stop(-1);
    std::lock_guard guard(mutex);
    queue.clear();
}

//==============================================================================
int32_t BackgroundLoader::GetRequestCount(PoolObject* object)
{
    std::lock_guard guard(mutex);
    auto job = FindJob(object);
    return job != queue.end() ? job->requestCount : 0;
}

int32_t BackgroundLoader::GetQueuePosition(PoolObject* object)
{
    std::lock_guard guard(mutex);
    auto job = FindJob(object);
    return job != queue.end() ? static_cast<int32_t>(job - queue.begin()) : -1;
}

size_t BackgroundLoader::GetQueueLength()
{
    std::lock_guard guard(mutex);
    return queue.size();
}

int32_t BackgroundLoader::GetWaitingRemovals() const
{
    return waitingRemovals.load();
}

bool BackgroundLoader::IsCurrentObject(PoolObject* object)
{
    std::lock_guard guard(mutex);
    return currentObject == object;
}

bool BackgroundLoader::HoldsObjectOf(const DynamicObjectPoolBase* pool)
{
    std::lock_guard guard(mutex);
    // The object itself may be gone by now (unloaded, not yet cleared); its pool was noted.
    return currentObject != nullptr && currentPool == pool;
}

} // namespace Corvane
