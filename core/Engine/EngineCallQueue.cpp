#include "Engine/EngineCallQueue.h"

#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Object/Threads/Thread.h"
#include "Object/Threads/Time.h"
#include "Object/Threads/TimeCounters.h"

#include <Poco/Semaphore.h>

#include <exception>

namespace Corvane
{

// Lives on the caller's stack until the call has run.
struct EngineCallQueue::Request
{
    const std::function<void()>* closure = nullptr;
    Poco::Semaphore done{0, 1};
    std::exception_ptr error;
};

namespace
{

// The queue whose call this thread is running, off the engine thread: a call made from inside it
// runs at once, since the outer call already holds what the engine would (waiting for the queue
// or its locks would wait for this very thread).
thread_local const EngineCallQueue* queueRunningCall = nullptr;

// The queue whose block this thread holds.
thread_local const EngineCallQueue* queueInBlock = nullptr;

// A call runs under the queue's locks or while its caller waits, and callers may hold the edit
// lock: so a call never waits for the edit lock.
class RunningCall
{
public:
    RunningCall(const EngineCallQueue* queue, EngineContext* context)
        : previous(queueRunningCall)
        , noEditLockWaits(*context)
    {
        queueRunningCall = queue;
    }
    ~RunningCall() { queueRunningCall = previous; }

    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    const EngineCallQueue* previous;
    const ObjectTree::NoEditLockWaits noEditLockWaits;
};

} // namespace

EngineCallQueue::Block::Block(EngineCallQueue* blockQueue)
    : queue(blockQueue != nullptr && queueInBlock != blockQueue ? blockQueue : nullptr)
{
    if (queue == nullptr)
        return;
    // A caller that waits for a block to end goes first; otherwise blocks that follow one another
    // closely could keep it waiting for good.
    while (queue->callsWaitingForBlockEnd.load() != 0)
        Thread::Yield();
    queue->blockMutex.lock();
    queueInBlock = queue;
}

EngineCallQueue::Block::~Block()
{
    if (queue == nullptr)
        return;
    queueInBlock = nullptr;
    queue->blockMutex.unlock();
}

class EngineCallQueue::BlockLetGo
{
public:
    explicit BlockLetGo(EngineCallQueue& owner)
        : queue(queueInBlock == &owner ? &owner : nullptr)
    {
        if (queue == nullptr)
            return;
        queueInBlock = nullptr;
        queue->blockMutex.unlock();
    }

    ~BlockLetGo()
    {
        if (queue == nullptr)
            return;
        queue->blockMutex.lock();
        queueInBlock = queue;
    }

    BlockLetGo(const BlockLetGo&) = delete;
    BlockLetGo& operator=(const BlockLetGo&) = delete;

private:
    EngineCallQueue* queue;
};

// The audio threads are the block: they take nothing.
class EngineCallQueue::BesideBlocks
{
public:
    explicit BesideBlocks(EngineCallQueue& owner)
        : queue(owner.IsAudioThread() ? nullptr : &owner)
    {
        if (queue == nullptr)
            return;
        queue->callsWaitingForBlockEnd.fetch_add(1);
        queue->blockMutex.lock();
        queue->callsWaitingForBlockEnd.fetch_sub(1);
    }

    ~BesideBlocks()
    {
        if (queue != nullptr)
            queue->blockMutex.unlock();
    }

    BesideBlocks(const BesideBlocks&) = delete;
    BesideBlocks& operator=(const BesideBlocks&) = delete;

private:
    EngineCallQueue* queue;
};

EngineCallQueue::EngineCallQueue(EngineContext* engineContext)
    : context(engineContext)
{
    for (auto& slot : slots)
        slot.store(nullptr);
}

EngineCallQueue::~EngineCallQueue() = default;

bool EngineCallQueue::IsEngineThread() const
{
    const AudioThreadManager* manager = context->GetAudioThreadManager();
    return manager != nullptr && manager->IsCallbackThread();
}

bool EngineCallQueue::IsAudioThread() const
{
    const AudioThreadManager* manager = context->GetAudioThreadManager();
    return manager != nullptr && manager->IsAudioThread();
}

bool EngineCallQueue::IsInsideCall() const
{
    return queueRunningCall == this || IsEngineThread();
}

bool EngineCallQueue::IsEngineRunning() const
{
    if (engineDraining.load())
        return true;
    return engineHasDrained.load() &&
           Time::GetMillisecondCounter() - lastEngineDrain.load() <= engineStallMilliseconds;
}

int EngineCallQueue::GetNumPendingCalls() const
{
    const int32_t pending = writeIndex.load() - readIndex.load();
    return pending < 0 ? pending + numSlots : pending;
}

void EngineCallQueue::RunDirect(const std::function<void()>& closure, bool takeDrainMutex)
{
    std::lock_guard queueLock(queueMutex);
    const RunningCall running(this, context);
    if (!takeDrainMutex)
    {
        const BesideBlocks beside(*this);
        closure();
        return;
    }
    std::lock_guard drainLock(drainMutex);
    const BesideBlocks beside(*this);
    closure();
}

void EngineCallQueue::CallOnEngineThread(const std::function<void()>& closure)
{
    if (IsInsideCall())
    {
        // Waiting here would wait for this very thread.
        closure();
        return;
    }

    const TimeCounters::Scope counted(TimeCounters::engineCall);
    const BlockLetGo letGo(*this);
    Request request;
    request.closure = &closure;
    {
        // Stopped and unresponsive are decided under the queue mutex, so that no call is queued
        // after the last drain.
        std::lock_guard lock(queueMutex);
        const RunningCall running(this, context);
        if (stopped.load())
        {
            const BesideBlocks beside(*this);
            closure();
            return;
        }
        if (unresponsive.load())
        {
            std::lock_guard drainLock(drainMutex);
            const BesideBlocks beside(*this);
            closure();
            return;
        }
        Enqueue(request);
    }

    if (!request.done.tryWait(GetWaitLimit()))
    {
        {
            std::lock_guard lock(queueMutex);
            DrainInsteadOfEngine();
        }
        // Run by now, unless the engine took it just before and is running it.
        request.done.wait();
    }
    if (request.error)
        std::rethrow_exception(request.error);
}

void EngineCallQueue::Enqueue(Request& request)
{
    const int32_t write = writeIndex.load();
    const int32_t next = write == numSlots - 1 ? 0 : write + 1;
    // A full ring: wait for the engine, holding the queue.
    while (next == readIndex.load())
        Thread::Sleep(1);
    slots[static_cast<size_t>(write)].store(&request);
    writeIndex.store(next);
}

void EngineCallQueue::Drain()
{
    const BlockLetGo letGo(*this);
    const bool onEngine = IsEngineThread();
    if (onEngine)
    {
        engineDraining.store(true);
        // The engine drains again: calls can go through it once more.
        unresponsive.store(false);
    }

    for (;;)
    {
        int32_t read = readIndex.load();
        if (read == writeIndex.load())
            break;

        // Claim the request before freeing its slot; a second drainer finds the slot empty.
        Request* request = slots[static_cast<size_t>(read)].exchange(nullptr);
        readIndex.compare_exchange_strong(read, read == numSlots - 1 ? 0 : read + 1);
        if (request == nullptr)
            continue;

        try
        {
            const RunningCall running(this, context);
            (*request->closure)();
        }
        catch (...)
        {
            request->error = std::current_exception();
        }
        request->done.set();
    }

    if (onEngine)
    {
        lastEngineDrain.store(Time::GetMillisecondCounter());
        engineHasDrained.store(true);
        engineDraining.store(false);
    }
}

void EngineCallQueue::CallLocked(const std::function<void()>& closure)
{
    if (queueRunningCall == this)
    {
        // A call of this queue runs on this thread and already holds the queue.
        closure();
        return;
    }
    const BlockLetGo letGo(*this);
    if (IsEngineThread())
    {
        // The engine takes its own calls; the second drain takes what a caller queued while this
        // thread waited for the queue.
        Drain();
        std::lock_guard lock(queueMutex);
        Drain();
        const ObjectTree::NoEditLockWaits noEditLockWaits(*context);
        closure();
        return;
    }

    std::lock_guard lock(queueMutex);
    if (HasPending() && !unresponsive.load() && !stopped.load())
    {
        // An engine blocked inside a call still counts as running: the wait limit ends that too.
        const int64_t giveUpAt = Time::GetMillisecondCounter() + GetWaitLimit();
        while (HasPending() && IsEngineRunning() && Time::GetMillisecondCounter() < giveUpAt)
            Thread::Sleep(1);
    }

    if (HasPending())
        DrainInsteadOfEngine();
    const RunningCall running(this, context);
    closure();
}

void EngineCallQueue::DrainInsteadOfEngine()
{
    std::lock_guard drainLock(drainMutex);
    const BesideBlocks beside(*this);
    if (HasPending())
    {
        unresponsive.store(true);
        Drain();
    }
}

void EngineCallQueue::Stop()
{
    stopped.store(true);
    const BlockLetGo letGo(*this);
    std::lock_guard queueLock(queueMutex);
    std::lock_guard drainLock(drainMutex);
    const BesideBlocks beside(*this);
    Drain();
}

bool EngineCallQueue::TryCallDirect(const std::function<void()>& closure)
{
    if (queueRunningCall == this)
    {
        closure();
        return true;
    }
    const BlockLetGo letGo(*this);
    if (stopped.load())
    {
        RunDirect(closure, false);
        return true;
    }
    if (unresponsive.load())
    {
        RunDirect(closure, true);
        return true;
    }
    return false;
}

} // namespace Corvane
