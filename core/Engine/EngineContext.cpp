#include "Engine/EngineContext.h"

#include "Object/Threads/Thread.h"

#include <limits>

namespace Corvane
{

namespace
{
constexpr uint32_t maxReaders = std::numeric_limits<uint32_t>::max();
}

bool EngineContext::IsEditLockedByCurrentThread() const
{
    return ownerThread.load() == Thread::GetCurrentThreadId();
}

uint32_t EngineContext::GetEditReaderCount()
{
    std::lock_guard lock(editMutex);
    return readerCount;
}

bool EngineContext::IsEditWriterActive()
{
    std::lock_guard lock(editMutex);
    return writerActive;
}

//==============================================================================
void EngineContext::LockExclusive()
{
    std::unique_lock lock(editMutex);
    writerGate.wait(lock, [this] { return !writerActive; });
    // Announced: new readers wait from here on, and this writer waits for the present ones to leave.
    writerActive = true;
    readersGone.wait(lock, [this] { return readerCount == 0; });
}

void EngineContext::UnlockExclusive()
{
    {
        std::lock_guard lock(editMutex);
        writerActive = false;
    }
    writerGate.notify_all();
}

void EngineContext::LockShared()
{
    std::unique_lock lock(editMutex);
    writerGate.wait(lock, [this] { return !writerActive && readerCount != maxReaders; });
    ++readerCount;
}

void EngineContext::UnlockShared()
{
    uint32_t remaining = 0;
    bool writerWaiting = false;
    {
        std::lock_guard lock(editMutex);
        remaining = --readerCount;
        writerWaiting = writerActive;
    }
    if (writerWaiting)
    {
        if (remaining == 0)
            readersGone.notify_one();
    }
    else if (remaining == maxReaders - 1)
    {
        writerGate.notify_all();
    }
}

//==============================================================================
EngineContext::EditLock::EditLock(EngineContext& root)
    : context(root)
{
    const uint64_t self = Thread::GetCurrentThreadId();
    if (context.ownerThread.load() == self)
    {
        ++context.recursion;
    }
    else
    {
        context.LockExclusive();
        context.ownerThread.store(self);
        context.recursion = 1;
    }
    locked = true;
}

EngineContext::EditLock::~EditLock()
{
    if (!locked)
        return;

    if (context.recursion > 1)
    {
        --context.recursion;
        return;
    }
    context.ownerThread.store(0);
    context.recursion = 0;
    context.UnlockExclusive();
}

EngineContext::EditReadLock::EditReadLock(EngineContext& root)
    : context(root)
{
    context.LockShared();
    locked = true;
}

EngineContext::EditReadLock::~EditReadLock()
{
    if (locked)
        context.UnlockShared();
}

} // namespace Corvane
