#pragma once

#include "Object/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Corvane
{

class EngineThread;
class ObjectDirectory;
class ObjectServices;

/** The state that the objects of one engine root share: the edit lock that serialises model edits
    against each other and against readers, the listener mutex, notification depth and deferred
    listener clean-up of the tree, its object directory and notification publisher, the way to the
    engine thread and the services of the engine root.

    The engine root is one and hands itself to its objects as their tree, so that the object model
    needs nothing of the engine above it. What the layers above keep in the tree for their objects
    they keep as ports (SetPort), which the tree holds without knowing them.

    The edit lock is exclusive and re-entrant for writers (EditLock) and shared for readers
    (EditReadLock). It prefers writers: once a writer waits, new readers wait until it has left.
    So a thread that holds either side never asks for the shared side again (a writer announced in
    between waits for the first hold, the second for the writer), a reader never asks for the
    exclusive side (it would wait for itself), and a holder never waits for a thread that asks for
    the lock; it passes the held lock down or asks IsEditLockHeldByCurrentThread. Debug builds
    assert all but the last, and calls that holders wait for (NoEditLockWaits) must not wait for it.
*/
class ObjectTree
{
public:
    ObjectTree() = default;

    //==============================================================================
    /** Holds the exclusive side of the edit lock for its lifetime; re-entrant for its thread. */
    class EditLock
    {
    public:
        explicit EditLock(ObjectTree& tree);
        /** Waits for the exclusive side until it is free or giveUp answers true (asked every few
            milliseconds while waiting); then it holds nothing. For waiters that the tree's owner must
            be able to release, such as the server's calls when the server stops.
        */
        EditLock(ObjectTree& tree, const std::function<bool()>& giveUp);
        ~EditLock();

        /** False when the lock gave up waiting. */
        bool IsLocked() const { return locked; }

    private:
        ObjectTree& tree;
        bool locked = false;

        EditLock(const EditLock&) = delete;
        EditLock& operator=(const EditLock&) = delete;
    };

    /** Holds the shared side of the edit lock for its lifetime; for code that only reads the model. */
    class EditReadLock
    {
    public:
        explicit EditReadLock(ObjectTree& tree);
        /** Waits for the shared side until it is free or giveUp answers true, as EditLock does. */
        EditReadLock(ObjectTree& tree, const std::function<bool()>& giveUp);
        ~EditReadLock();

        /** False when the lock gave up waiting. */
        bool IsLocked() const { return locked; }

    private:
        friend class ObjectTree;

        ObjectTree& tree;
        bool locked = false;
        // The thread's next shared hold, of this tree or another: the thread's holds are a list.
        EditReadLock* nextHeld = nullptr;

        void Held();
        void Released();

        EditReadLock(const EditReadLock&) = delete;
        EditReadLock& operator=(const EditReadLock&) = delete;
    };

    /** The platform id of the thread that holds the exclusive side, 0 when none. */
    uint64_t GetEditLockOwner() const { return ownerThread.load(); }

    /** True when the calling thread holds the exclusive side. */
    bool IsEditLockedByCurrentThread() const;

    /** True when the calling thread holds the shared side. */
    bool IsEditReadLockedByCurrentThread() const;

    /** True when the calling thread holds either side: such a thread must not take the shared side
        again, so code that only reads takes nothing then.
    */
    bool IsEditLockHeldByCurrentThread() const
    {
        return IsEditLockedByCurrentThread() || IsEditReadLockedByCurrentThread();
    }

    //==============================================================================
    /** Marks the calling thread, for its lifetime, as running a call that other threads may wait for
        while they hold this tree's edit lock, such as a call of the engine call queue: the call must
        not wait for the lock, as its waiter would wait for it in turn. Only the owner of the
        exclusive side may take that side again. Debug builds assert it; scopes nest.
    */
    class NoEditLockWaits
    {
    public:
        explicit NoEditLockWaits(const ObjectTree& tree);
        ~NoEditLockWaits();

    private:
        const ObjectTree* tree;
        const NoEditLockWaits* outer;

        friend class ObjectTree;

        NoEditLockWaits(const NoEditLockWaits&) = delete;
        NoEditLockWaits& operator=(const NoEditLockWaits&) = delete;
    };

    /** The number of threads holding the shared side. */
    uint32_t GetEditReaderCount();

    /** True while a writer holds the exclusive side or waits for the readers to leave. */
    bool IsEditWriterActive();

    //==============================================================================
    /** Receives every notification of the tree's published objects; null until a server runs. */
    Object::Listener* GetObjectNotificationPublisher() const { return objectNotificationPublisher.load(); }
    void SetObjectNotificationPublisher(Object::Listener* publisher)
    {
        objectNotificationPublisher.store(publisher);
    }

    /** The tree's broadcast depth; changed only under the listener mutex. */
    void AdjustNotificationDepth(int32_t delta) { notificationDepth += delta; }
    int32_t GetNotificationDepth() const { return notificationDepth; }

    std::mutex& GetListenerMutex() { return listenerMutex; }
    Object::DeferredListenerCleanup& GetDeferredListenerCleanup() { return deferredListenerCleanup; }

    /** The directory of the root server object, through which undo actions and services find objects
        by full path; null until the root server object is installed.
    */
    ObjectDirectory* GetObjectDirectory() const { return objectDirectory.load(); }
    void SetObjectDirectory(ObjectDirectory* directory) { objectDirectory.store(directory); }

    /** The way to the engine thread; null until the engine root has made its call queue. */
    EngineThread* GetEngineThread() const { return engineThread.load(); }
    void SetEngineThread(EngineThread* thread) { engineThread.store(thread); }

    /** The services of the engine root (ObjectServicesOf); null until the composition root hands them
        to the tree.
    */
    ObjectServices* GetServices() const { return services.load(); }
    void SetServices(ObjectServices* rootServices) { services.store(rootServices); }

    //==============================================================================
    /** Keeps the port of a layer above for the tree's objects, one per port type; null takes it out.
        The layer that owns the port reads it through a function of its own (FixedCostBudgetsOf, for
        one). Installed while the tree is made, before its objects ask; reads take no lock.
    */
    template <typename Port> void SetPort(Port* port)
    {
        ports[PortSlot<Port>()].store(port, std::memory_order_release);
    }

    /** The port of the type; null until one is installed. */
    template <typename Port> Port* GetPort() const
    {
        // Audio-rate code asks for ports in every block: one load, no search.
        return static_cast<Port*>(ports[PortSlot<Port>()].load(std::memory_order_acquire));
    }

private:
    // One slot per port type, the same in every translation unit and every tree.
    template <typename Port> static size_t PortSlot()
    {
        static const size_t slot = ClaimPortSlot();
        return slot;
    }

    static size_t ClaimPortSlot();

    void LockExclusive();
    void UnlockExclusive();
    void LockShared();
    void UnlockShared();
    bool LockExclusiveUnless(const std::function<bool()>& giveUp);
    bool LockSharedUnless(const std::function<bool()>& giveUp);
    void CheckMayWaitForShared() const;
    void CheckMayWaitForExclusive() const;
    bool IsInNoEditLockWaits() const;

    // The edit lock.
    std::mutex editMutex;
    std::condition_variable readersGone;
    std::condition_variable writerGate;
    uint32_t readerCount = 0;
    bool writerActive = false;
    std::atomic<uint64_t> ownerThread{0};
    int32_t recursion = 0;

    // The notification state.
    std::atomic<Object::Listener*> objectNotificationPublisher{nullptr};
    int32_t notificationDepth = 0;
    std::mutex listenerMutex;
    Object::DeferredListenerCleanup deferredListenerCleanup;

    std::atomic<ObjectDirectory*> objectDirectory{nullptr};
    std::atomic<EngineThread*> engineThread{nullptr};
    std::atomic<ObjectServices*> services{nullptr};

    // The ports of the layers above: a handful of slots, each port type's claimed once per process.
    static constexpr size_t maxPorts = 8;
    std::atomic<void*> ports[maxPorts] = {};

    ObjectTree(const ObjectTree&) = delete;
    ObjectTree& operator=(const ObjectTree&) = delete;
};

} // namespace Corvane
