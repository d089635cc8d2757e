#include "Object/ObjectTree.h"

#include "Object/ObjectServices.h"

#include "Object/Threads/Thread.h"

#include <cassert>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace Corvane
{

namespace
{
constexpr uint32_t maxReaders = std::numeric_limits<uint32_t>::max();

// The calling thread's shared holds, innermost first, linked through the guards themselves: a
// lookup costs a few pointer steps and a hold allocates nothing.
thread_local ObjectTree::EditReadLock* sharedHolds = nullptr;

// The calling thread's innermost call that must not wait for an edit lock.
thread_local const ObjectTree::NoEditLockWaits* noWaits = nullptr;
} // namespace

bool ObjectTree::IsEditLockedByCurrentThread() const
{
    return ownerThread.load() == Thread::GetCurrentThreadId();
}

bool ObjectTree::IsEditReadLockedByCurrentThread() const
{
    for (const EditReadLock* hold = sharedHolds; hold != nullptr; hold = hold->nextHeld)
        if (&hold->tree == this)
            return true;
    return false;
}

bool ObjectTree::IsInNoEditLockWaits() const
{
    for (const NoEditLockWaits* scope = noWaits; scope != nullptr; scope = scope->outer)
        if (scope->tree == this)
            return true;
    return false;
}

// With writers preferred, a second shared hold waits behind a writer that waits for the first.
void ObjectTree::CheckMayWaitForShared() const
{
    assert(!IsEditLockHeldByCurrentThread() && "a holder of the edit lock asks for its shared side");
    assert(!IsInNoEditLockWaits() && "a call that holders wait for asks for the edit lock");
}

// Not called for the owner's own re-entry, which never waits.
void ObjectTree::CheckMayWaitForExclusive() const
{
    assert(!IsEditReadLockedByCurrentThread() && "a reader asks for the exclusive side of the edit lock");
    assert(!IsInNoEditLockWaits() && "a call that holders wait for asks for the edit lock");
}

ObjectTree::NoEditLockWaits::NoEditLockWaits(const ObjectTree& owner)
    : tree(&owner)
    , outer(noWaits)
{
    noWaits = this;
}

ObjectTree::NoEditLockWaits::~NoEditLockWaits()
{
    noWaits = outer;
}

uint32_t ObjectTree::GetEditReaderCount()
{
    std::lock_guard lock(editMutex);
    return readerCount;
}

bool ObjectTree::IsEditWriterActive()
{
    std::lock_guard lock(editMutex);
    return writerActive;
}

//==============================================================================
void ObjectTree::LockExclusive()
{
    std::unique_lock lock(editMutex);
    writerGate.wait(lock, [this] { return !writerActive; });
    // Announced: new readers wait from here on, and this writer waits for the present ones to leave.
    writerActive = true;
    readersGone.wait(lock, [this] { return readerCount == 0; });
}

// The wake-ups are sent with the mutex held: the next holder may destroy the tree as soon as it
// has the lock, and must not find a releasing thread still signalling.
void ObjectTree::UnlockExclusive()
{
    std::lock_guard lock(editMutex);
    writerActive = false;
    writerGate.notify_all();
}

void ObjectTree::LockShared()
{
    std::unique_lock lock(editMutex);
    writerGate.wait(lock, [this] { return !writerActive && readerCount != maxReaders; });
    ++readerCount;
}

void ObjectTree::UnlockShared()
{
    std::lock_guard lock(editMutex);
    const uint32_t remaining = --readerCount;
    if (writerActive)
    {
        if (remaining == 0)
            readersGone.notify_one();
    }
    else if (remaining == maxReaders - 1)
    {
        writerGate.notify_all();
    }
}

namespace
{
// How often a waiter that may give up asks whether it should.
constexpr std::chrono::milliseconds giveUpPollInterval{2};
} // namespace

bool ObjectTree::LockExclusiveUnless(const std::function<bool()>& giveUp)
{
    std::unique_lock lock(editMutex);
    while (writerActive)
    {
        if (giveUp())
            return false;
        writerGate.wait_for(lock, giveUpPollInterval);
    }
    writerActive = true;
    while (readerCount != 0)
    {
        if (giveUp())
        {
            writerActive = false;
            writerGate.notify_all();
            return false;
        }
        readersGone.wait_for(lock, giveUpPollInterval);
    }
    return true;
}

bool ObjectTree::LockSharedUnless(const std::function<bool()>& giveUp)
{
    std::unique_lock lock(editMutex);
    while (writerActive || readerCount == maxReaders)
    {
        if (giveUp())
            return false;
        writerGate.wait_for(lock, giveUpPollInterval);
    }
    ++readerCount;
    return true;
}

//==============================================================================
ObjectTree::EditLock::EditLock(ObjectTree& owner)
    : tree(owner)
{
    const uint64_t self = Thread::GetCurrentThreadId();
    if (tree.ownerThread.load() == self)
    {
        ++tree.recursion;
    }
    else
    {
        tree.CheckMayWaitForExclusive();
        tree.LockExclusive();
        tree.ownerThread.store(self);
        tree.recursion = 1;
    }
    locked = true;
}

ObjectTree::EditLock::EditLock(ObjectTree& owner, const std::function<bool()>& giveUp)
    : tree(owner)
{
    const uint64_t self = Thread::GetCurrentThreadId();
    if (tree.ownerThread.load() == self)
    {
        ++tree.recursion;
    }
    else
    {
        tree.CheckMayWaitForExclusive();
        if (!tree.LockExclusiveUnless(giveUp))
            return;
        tree.ownerThread.store(self);
        tree.recursion = 1;
    }
    locked = true;
}

ObjectTree::EditLock::~EditLock()
{
    if (!locked)
        return;

    if (tree.recursion > 1)
    {
        --tree.recursion;
        return;
    }
    tree.ownerThread.store(0);
    tree.recursion = 0;
    tree.UnlockExclusive();
}

ObjectTree::EditReadLock::EditReadLock(ObjectTree& owner)
    : tree(owner)
{
    tree.CheckMayWaitForShared();
    tree.LockShared();
    Held();
}

ObjectTree::EditReadLock::EditReadLock(ObjectTree& owner, const std::function<bool()>& giveUp)
    : tree(owner)
{
    tree.CheckMayWaitForShared();
    if (tree.LockSharedUnless(giveUp))
        Held();
}

ObjectTree::EditReadLock::~EditReadLock()
{
    if (!locked)
        return;
    Released();
    tree.UnlockShared();
}

void ObjectTree::EditReadLock::Held()
{
    locked = true;
    nextHeld = sharedHolds;
    sharedHolds = this;
}

// Guards usually go innermost first, but one held through a pointer may go in any order.
void ObjectTree::EditReadLock::Released()
{
    for (EditReadLock** link = &sharedHolds; *link != nullptr; link = &(*link)->nextHeld)
        if (*link == this)
        {
            *link = nextHeld;
            return;
        }
    assert(false && "a shared hold of the edit lock ends on a thread that did not take it");
}

//==============================================================================
size_t ObjectTree::ClaimPortSlot()
{
    static std::atomic<size_t> claimed{0};
    const size_t slot = claimed.fetch_add(1);
    if (slot >= maxPorts)
        throw std::logic_error("more port types than the object tree keeps");
    return slot;
}

//==============================================================================
ObjectServices* ObjectServicesOf(ObjectTree* tree)
{
    return tree != nullptr ? tree->GetServices() : nullptr;
}

} // namespace Corvane
