#include "Object/ObjectTree.h"

#include "Object/ObjectServices.h"

#include "Object/Threads/Thread.h"

#include <chrono>
#include <limits>

namespace Corvane
{

namespace
{
constexpr uint32_t maxReaders = std::numeric_limits<uint32_t>::max();
}

bool ObjectTree::IsEditLockedByCurrentThread() const
{
    return ownerThread.load() == Thread::GetCurrentThreadId();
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
        tree.LockExclusive();
        tree.ownerThread.store(self);
        tree.recursion = 1;
    }
    locked = true;
}

ObjectTree::EditLock::EditLock(EngineContext& context)
    : EditLock(ObjectTreeOf(context))
{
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
    tree.LockShared();
    locked = true;
}

ObjectTree::EditReadLock::EditReadLock(EngineContext& context)
    : EditReadLock(ObjectTreeOf(context))
{
}

ObjectTree::EditReadLock::EditReadLock(ObjectTree& owner, const std::function<bool()>& giveUp)
    : tree(owner)
{
    locked = tree.LockSharedUnless(giveUp);
}

ObjectTree::EditReadLock::~EditReadLock()
{
    if (locked)
        tree.UnlockShared();
}

//==============================================================================
ObjectServices* ObjectServicesOf(EngineContext* context)
{
    return context != nullptr ? ObjectTreeOf(*context).GetServices() : nullptr;
}

} // namespace Corvane
