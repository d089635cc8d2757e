#pragma once

#include "Object/Threads/EditTransaction.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane
{

class ObjectTree;
class Object;

/** The edit rings of one engine root and their draining.

    A thread that must not block (above all the audio thread) posts an edit as a closure; the
    engine's "Edit Transaction" thread runs it later under the edit lock. The audio thread has a ring
    of its own, every long-lived thread that posts edits registers one (GetThreadLocalFifo at the
    start of its Run), and other threads share a fallback ring under a mutex.

    A full ring drops an edit from the audio thread at once. Other threads wait up to
    roomWaitMilliseconds for the ring to drain before they drop it. Every drop is counted.
*/
class EditTransactionQueueSet
{
public:
    explicit EditTransactionQueueSet(ObjectTree* context);
    ~EditTransactionQueueSet();

    /** Creates a ring for the calling thread; its later posts go there without a lock. A thread
        object that runs again passes the ring it got before (kept): it posts there again, and its
        edits still waiting there stay, rather than a ring for every run.
    */
    EditTransactionFifo* GetThreadLocalFifo(EditTransactionFifo* kept = nullptr);

    /** The rings the threads registered. */
    size_t GetNumThreadFifos();

    /** Queues an edit of the object (null: an edit that concerns no object). */
    void PostEditTransaction(Object* object, std::function<void()> closure);

    /** Pushes an edit onto the given ring without waiting; false when the ring is full. */
    static bool PostToThreadFifo(ObjectTree* context, EditTransactionFifo& fifo, Object* object,
                                 std::function<void()> closure);

    /** Runs the edits of every ring: the audio ring, the thread rings in registration order, then
        the fallback ring. An edit must not call this or GetThreadLocalFifo.
    */
    void ProcessAllFifos();

    /** Runs the edits of one ring. */
    void ProcessFifo(EditTransactionFifo& fifo);

    /** Edits dropped by all rings because they were full. */
    uint64_t GetNumDroppedEdits();

    EditTransactionFifo& GetAudioFifo() { return audioFifo; }
    EditTransactionFifo& GetFallbackFifo() { return fallbackFifo; }

    static constexpr int roomWaitMilliseconds = 50;

private:
    bool IsAudioThread() const;
    void PushWaitingForRoom(EditTransactionFifo& fifo, EditTransaction& transaction);
    EditTransactionFifo* FindThreadFifo() const;

    ObjectTree* context;
    const uint64_t serial; // tells this set's thread rings from those of sets that went before
    EditTransactionFifo audioFifo;
    std::vector<std::unique_ptr<EditTransactionFifo>> threadFifos;
    EditTransactionFifo fallbackFifo;
    std::mutex fallbackMutex;
    std::mutex setMutex;

    std::mutex roomMutex;
    std::condition_variable roomAvailable;
    int roomWaiters = 0; // guarded by roomMutex
    std::atomic<uint64_t> drainingThread{0};

    EditTransactionQueueSet(const EditTransactionQueueSet&) = delete;
    EditTransactionQueueSet& operator=(const EditTransactionQueueSet&) = delete;
};

} // namespace Corvane
