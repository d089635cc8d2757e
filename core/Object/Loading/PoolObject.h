#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Corvane
{

class BinaryFileRead;
class DynamicObjectPoolBase;
class DynamicObjectPoolManager;
class ObjectTree;
class GlobalProgressItem;

/** The mix-in base of objects that live in an object pool: expensive to load, shared by everything
    that uses the same database row, handed out with a reference count and loaded in the background.

    It holds the pool, the database row, the reference count and the load status, and tells the
    registered LoadStatusListeners when a load ends.

    Lock order: the process-wide load-status mutex, then a listener's mutex, then the edit lock (a
    progress item's), then an object's listener-list mutex. Statuses that end no wait (NotLoaded,
    Loading) are stored without the load-status mutex, so unloading under the edit lock is safe. A final
    status is stored under the load-status mutex and told to the listeners after it is released: their
    progress items and their handlers of ObjectLoadFinished and AllObjectsLoaded may take the edit lock.

    Listeners are told without the list's mutex held. As with ListenerList, a listener removed is
    never called after its removal returns: the removal waits until no other thread is still inside a
    callback to it, so that its owner may destroy it right after. A callback may take the listener's
    mutex, so nobody removes a listener while holding it.
*/
class PoolObject
{
public:
    enum LoadStatus : int32_t
    {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2,
        OutOfMemory = 3,
        Failed = 4,
        Cancelled = 5
    };

    //==============================================================================
    /** A party that waits for pool objects to load (an instrument track waits for its sounds): it
        keeps the set of objects it waits for, adds up their load sizes and drives a progress item
        from 0 to 100 % while they load.

        The destructor does not detach from the objects: owners call StopWatchingAll first. It waits
        for a callback that has returned to end its delivery, so that a listener may go as soon as
        its last callback (the final status of the last object it awaited) has returned.
    */
    class LoadStatusListener
    {
    public:
        LoadStatusListener() = default;
        virtual ~LoadStatusListener();

        /** The last awaited object finished. */
        virtual void AllObjectsLoaded();

        /** An awaited object ended with OutOfMemory or Failed; told while it still counts as awaited. */
        virtual void ObjectLoadFinished(PoolObject* object, LoadStatus status);

        /** Starts waiting for an object that has not finished; an object that failed is reported at
            once, a loaded one changes nothing.
        */
        virtual void WatchObject(PoolObject* object);

        /** Detaches from every awaited object; returns once no object's callback to this listener
            runs on another thread.
        */
        void StopWatchingAll();

        /** Forgets the awaited objects without detaching from them. */
        void Reset();

        /** Detaches from the object; returns once none of its callbacks to this listener runs on
            another thread.
        */
        void StopWatching(PoolObject* object);

        void SetProgressItem(GlobalProgressItem* item) { progressItem = item; }
        GlobalProgressItem* GetProgressItem() const { return progressItem; }

        int32_t GetTotalLoadSize();
        size_t GetNumAwaited();

    private:
        friend class PoolObject;

        /** Sets the item to 100 % once nothing is awaited; under the mutex. */
        void FinishProgress();

        /** A callback of the object to this listener starts or ends on the calling thread. */
        void BeginDelivery(PoolObject* object);
        void EndDelivery(PoolObject* object);

        /** Waits until no callback of the object (of any object, for null) to this listener runs on
            another thread.
        */
        void AwaitDeliveries(PoolObject* object);

        std::mutex mutex;
        GlobalProgressItem* progressItem = nullptr;
        std::vector<PoolObject*> awaited;
        int32_t totalLoadSize = 0;

        // The callbacks running, with their threads; a mutex of their own, since callbacks take
        // the listener's mutex.
        using Delivery = std::pair<PoolObject*, std::thread::id>;
        std::mutex deliveryMutex;
        std::condition_variable deliveryEnded;
        std::vector<Delivery> deliveries;

        LoadStatusListener(const LoadStatusListener&) = delete;
        LoadStatusListener& operator=(const LoadStatusListener&) = delete;
    };

    //==============================================================================
    PoolObject();

    /** Leaves the engine's list of idle objects and the awaited lists of its listeners. */
    virtual ~PoolObject();

    /** Called by the pool right after it created the object and set its pool and row. */
    virtual void OnCreated();
    virtual const char* GetPoolName();
    virtual ObjectTree* GetObjectTree();

    /** Hands the object back to its pool, which removes and unloads it. */
    virtual void ReturnToPool();

    /** Loads the object: Loaded, OutOfMemory, Failed or Cancelled (when cancel became true). */
    virtual LoadStatus Load(const std::atomic<bool>& cancel, int32_t loadType) = 0;

    /** The weight of the load in progress totals. */
    virtual int32_t GetLoadSize();

    /** Releases what the load produced; by default deletes the object. */
    virtual void Unload();

    //==============================================================================
    /** Adds one reference; the pool does it when it hands the object out. */
    void Retain() { referenceCount.fetch_add(1); }

    /** Drops one reference (never below 0); at 0 the pool decides under its mutex whether it keeps,
        returns or deletes the object.
    */
    void Release(bool returnNow);

    /** Sets the status; a final status (above Loading) is reported to the listeners, who stop
        waiting for the object. No lock of the object's is held while they are told.
    */
    void NotifyLoadStatus(LoadStatus status);

    /** Takes the listener out; returns once no callback of this object to it runs on another
        thread. The caller must not hold the listener's mutex.
    */
    void RemoveLoadStatusListener(LoadStatusListener* listener);

    /** The entries of the listener list, with those removed during a broadcast that its end has not
        yet compacted away.
    */
    size_t GetNumListenerEntries();

    /** Adds an amount to every listener's progress item, under the edit lock. */
    void ReportLoadProgress(int32_t bytes);

    /** Reads from an open file, reporting each piece read as load progress. */
    bool ReadWithLoadProgress(BinaryFileRead& file, void* buffer, int64_t length,
                              const std::atomic<bool>& cancel);

    /** Stores a new row and has the pool re-key the object from the old row. */
    void SetDatabaseRow(int64_t row);

    /** Whether the pool's entry for the object's row is this object. */
    bool IsPooledUnderRow();

    LoadStatus GetLoadStatus() const { return static_cast<LoadStatus>(loadStatus.load()); }
    int32_t GetPoolReferenceCount() const { return referenceCount.load(); }
    int64_t GetDatabaseRow() const { return rowId.load(); }
    DynamicObjectPoolBase* GetPool() const { return pool; }

    bool GetUnloadOnCancel() const { return unloadOnCancel.load(); }
    void SetUnloadOnCancel(bool shouldUnload) { unloadOnCancel.store(shouldUnload); }

    /** Reads and clears the flag in one step, so that only one party unloads the object. */
    bool TakeUnloadOnCancel() { return unloadOnCancel.exchange(false); }

    /** Stores the status without telling anybody; for the background loader, under its mutex. */
    void StoreLoadStatus(LoadStatus status) { loadStatus.store(status); }

    /** The process-wide mutex that guards status changes together with listener registrations. */
    static std::mutex& GetLoadStatusMutex();

protected:
    /** Drops one reference unless there is none; returns the count before. */
    int32_t DropReference();

private:
    friend class DynamicObjectPoolBase;
    friend class DynamicObjectPoolManager;

    template <typename Handler> void BroadcastToListeners(Handler handler);
    void AddListenerEntry(LoadStatusListener* listener);

    /** Takes the listener out of the list without waiting for callbacks that run. */
    void RemoveListenerEntry(LoadStatusListener* listener);

    DynamicObjectPoolBase* pool = nullptr;
    std::atomic<int64_t> rowId{-1};
    std::atomic<int32_t> referenceCount{0};
    std::atomic<int32_t> loadStatus{NotLoaded};
    std::atomic<bool> unloadOnCancel{false};

    std::vector<LoadStatusListener*> listeners;
    int broadcastDepth = 0;
    bool needsCompaction = false;
    std::mutex listMutex;

    // Links of the engine's list of idle objects; changed only under the edit lock.
    PoolObject* idlePrevious = nullptr;
    PoolObject* idleNext = nullptr;
    bool idleLinked = false;

    PoolObject(const PoolObject&) = delete;
    PoolObject& operator=(const PoolObject&) = delete;
};

} // namespace Corvane
