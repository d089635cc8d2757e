/*
 * Routes each posted edit to one of three kinds of ring and drains them all on one thread. The
 * audio thread pushes to audioFifo without waiting. A thread that registered a ring pushes there,
 * found through a thread-local record tagged with this set's serial. Any other thread pushes to
 * fallbackFifo under fallbackMutex. Posters other than the audio thread wait on roomAvailable when
 * their ring is full; ProcessFifo signals it as it pops.
 */
#include "Object/Threads/EditTransactionQueueSet.h"

#include "Object/Object.h"
#include "Object/ObjectServices.h"
#include "Object/Threads/Thread.h"
#include "Object/Threads/TimeCounters.h"

#include <algorithm>
#include <chrono>

namespace Corvane
{

namespace
{

// Starts at 1 so that the thread-local record's default setSerial of 0 never matches a set.
std::atomic<uint64_t> nextSerial{1};

// The ring the calling thread registered, with the set it belongs to.
struct ThreadFifo
{
    uint64_t setSerial = 0;
    EditTransactionFifo* fifo = nullptr;
};

thread_local ThreadFifo threadFifo;

} // namespace

EditTransactionQueueSet::EditTransactionQueueSet(ObjectTree* objectTree)
    : context(objectTree)
    , serial(nextSerial.fetch_add(1))
    , audioFifo("AudioThreadManager EditTransactionFifo")
    , fallbackFifo("EditTransaction fallbackFifo")
{
}

EditTransactionQueueSet::~EditTransactionQueueSet() = default;

EditTransactionFifo* EditTransactionQueueSet::GetThreadLocalFifo(EditTransactionFifo* kept)
{
    EditTransactionFifo* result = nullptr;
    {
        std::lock_guard lock(setMutex);
        // Only a ring of this set: a kept one from another root's set would never be drained here.
        const auto own = std::find_if(threadFifos.begin(), threadFifos.end(),
                                      [kept](const std::unique_ptr<EditTransactionFifo>& fifo)
                                      { return kept != nullptr && fifo.get() == kept; });
        // Any other kept ring, or none, gets a new ring appended, so a thread that passes nothing
        // on each run gains a new ring each time.
        if (own != threadFifos.end())
            result = own->get();
        else
        {
            threadFifos.push_back(std::make_unique<EditTransactionFifo>("thread-local EditTransactionFifo"));
            result = threadFifos.back().get();
        }
    }
    // Recorded after the lock is released, since only the calling thread reads this record.
    threadFifo = {serial, result};
    return result;
}

size_t EditTransactionQueueSet::GetNumThreadFifos()
{
    std::lock_guard lock(setMutex);
    return threadFifos.size();
}

EditTransactionFifo* EditTransactionQueueSet::FindThreadFifo() const
{
    // A record left by an earlier set has another serial, so that thread posts to the shared
    // fallback ring instead.
    return threadFifo.setSerial == serial ? threadFifo.fifo : nullptr;
}

bool EditTransactionQueueSet::IsAudioThread() const
{
    const ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr && services->IsAudioThread();
}

void EditTransactionQueueSet::PostEditTransaction(Object* object, std::function<void()> closure)
{
    if (IsAudioThread())
    {
        // The audio thread never waits.
        PostToThreadFifo(context, audioFifo, object, std::move(closure));
        return;
    }

    EditTransaction transaction(context, object != nullptr ? object->GetID() : 0, std::move(closure));
    if (EditTransactionFifo* own = FindThreadFifo())
    {
        PushWaitingForRoom(*own, transaction);
        return;
    }

    // Threads without a ring of their own share this one. The mutex keeps them to one producer at
    // a time, as the ring needs, and a poster waiting for room holds it meanwhile.
    std::lock_guard lock(fallbackMutex);
    PushWaitingForRoom(fallbackFifo, transaction);
}

bool EditTransactionQueueSet::PostToThreadFifo(ObjectTree* objectTree, EditTransactionFifo& fifo,
                                               Object* object, std::function<void()> closure)
{
    EditTransaction transaction(objectTree, object != nullptr ? object->GetID() : 0, std::move(closure));
    if (fifo.Push(transaction))
        return true;
    fifo.CountDrop();
    return false;
}

void EditTransactionQueueSet::PushWaitingForRoom(EditTransactionFifo& fifo, EditTransaction& transaction)
{
    if (fifo.Push(transaction))
        return;

    // The draining thread cannot wait for itself.
    if (drainingThread.load() != Thread::GetCurrentThreadId())
    {
        std::unique_lock lock(roomMutex);
        ++roomWaiters;
        // The predicate retries the push on every wakeup, so a poster returns as soon as its push
        // fits, or gives up after 50 ms.
        const bool pushed = roomAvailable.wait_for(lock, std::chrono::milliseconds(roomWaitMilliseconds),
                                                   [&] { return fifo.Push(transaction); });
        --roomWaiters;
        if (pushed)
            return;
    }
    fifo.CountDrop();
}

void EditTransactionQueueSet::ProcessAllFifos()
{
    // setMutex stays held while every edit runs, which keeps threadFifos from growing during the
    // loop; an edit that called GetThreadLocalFifo would block on it.
    std::lock_guard lock(setMutex);
    drainingThread.store(Thread::GetCurrentThreadId());

    ProcessFifo(audioFifo);
    for (auto& fifo : threadFifos)
        ProcessFifo(*fifo);
    // The only consumer of the fallback ring: its producers' mutex is not needed here.
    ProcessFifo(fallbackFifo);

    drainingThread.store(0);
}

void EditTransactionQueueSet::ProcessFifo(EditTransactionFifo& fifo)
{
    EditTransaction transaction;
    while (fifo.Pop(transaction))
    {
        {
            // A poster waiting for room may go on while the edit runs.
            std::lock_guard lock(roomMutex);
            if (roomWaiters > 0)
                roomAvailable.notify_all();
        }
        {
            const TimeCounters::Scope counted(TimeCounters::editTransaction);
            transaction.Execute();
        }
        // Resetting releases the executed closure's captures before the next pop.
        transaction = EditTransaction();
    }
}

uint64_t EditTransactionQueueSet::GetNumDroppedEdits()
{
    // These two rings are members outside threadFifos, so reading them needs no setMutex.
    uint64_t total = audioFifo.GetNumDropped() + fallbackFifo.GetNumDropped();
    std::lock_guard lock(setMutex);
    for (auto& fifo : threadFifos)
        total += fifo->GetNumDropped();
    return total;
}

} // namespace Corvane
