/*
 * Runs the single "Bonjour" thread that watches the sockets of outstanding DNS-SD operations and
 * runs their replies. Register fetches a handler's socket from the library and lists the handler
 * with the thread. Unregister blanks its slot. The last Release marks it released and lists it, so
 * that the thread deletes it on its next pass, or deletes it at once when no thread is running.
 * The thread's mutex guards the handler list, each socket and the released flag. A separate
 * process-wide recursive mutex is held while any reply runs, so an owner can wait for a running
 * reply to end before it clears its back pointers.
 */
#include "API/Bonjour/ProcessResultHandler.h"

#include <Poco/Exception.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

namespace Bonjour
{
namespace
{
// Guards the singleton's existence, so that a release can ask whether the thread runs without
// making it.
std::mutex instanceMutex;
// Raw pointer to the singleton. The thread's destructor clears it, so null here means no thread
// exists, and Unregister and Release check it without creating one.
ProcessResultHandler::HandlerThread* instance = nullptr;

// One lock for every handler and owner: the thread holds it across each DNSServiceProcessResult,
// and LockReplies gives it to owners.
std::recursive_mutex replyMutex;
} // namespace

bool ProcessResultHandler::Register()
{
    // A negative descriptor leaves the handler out of the thread's list. Because socket stays
    // negative, a later Unregister returns at once.
    socket = DnsSdLibrary::DNSServiceRefSockFD(reference);
    if (socket < 0)
    {
        std::fputs("mDNS service is not available.\n", stderr);
        return false;
    }
    // The first registration in the process creates and starts the thread.
    auto& thread = HandlerThread::GetInstance();
    std::lock_guard<boost::mutex> lock(thread.mutex);
    // Registering twice keeps a single entry, so a handler is never polled twice in one pass.
    if (std::find(thread.handlers.begin(), thread.handlers.end(), this) == thread.handlers.end())
        thread.handlers.push_back(this);
    // Cleared under the thread's mutex, so the loop polls this handler rather than deleting it.
    released = false;
    // Wakes the loop so the new socket is checked now, not at the end of a wait of up to
    // waitMilliseconds.
    thread.Signal();
    return true;
}

void ProcessResultHandler::Unregister()
{
    // Never registered, or already unregistered.
    if (socket < 0)
        return;
    {
        std::lock_guard instanceLock(instanceMutex);
        if (instance != nullptr)
        {
            std::lock_guard<boost::mutex> lock(instance->mutex);
            // The slot is nulled rather than erased because the loop may be walking the vector by
            // index with the mutex dropped. The loop drops null slots at the end of its pass.
            std::replace(instance->handlers.begin(), instance->handlers.end(), this,
                         static_cast<ProcessResultHandler*>(nullptr));
            instance->Signal();
            // The thread reads the socket under the mutex.
            socket = -1;
            return;
        }
    }
    // With no thread there is nothing to untie, so the handler is only marked unregistered.
    socket = -1;
}

void ProcessResultHandler::Release()
{
    // Only the last release goes on. The count is a plain integer that only the owner's thread
    // changes.
    if (--referenceCount != 0)
        return;
    {
        std::lock_guard instanceLock(instanceMutex);
        // A thread that exists but no longer runs would never delete the handler, so that case
        // falls through to the immediate delete.
        if (instance != nullptr && instance->IsRunning())
        {
            std::lock_guard<boost::mutex> lock(instance->mutex);
            // Set under the thread's mutex, which is where the loop reads it.
            released = true;
            // An unregistered handler has a null slot or none at all, so it is appended again for
            // the loop to find and delete.
            if (std::find(instance->handlers.begin(), instance->handlers.end(), this) ==
                instance->handlers.end())
                instance->handlers.push_back(this);
            instance->Signal();
            return;
        }
    }
    // No running thread can be processing a reply on this handler, so it is deleted here, as the
    // thread would have done.
    delete this;
}

std::unique_lock<std::recursive_mutex> ProcessResultHandler::LockReplies()
{
    // Recursive, because a reply that stops its own service takes it again on the same thread.
    return std::unique_lock(replyMutex);
}

//==============================================================================
ProcessResultHandler::HandlerThread::HandlerThread()
    : Corvane::Thread("Bonjour")
{
}

ProcessResultHandler::HandlerThread& ProcessResultHandler::HandlerThread::GetInstance()
{
    std::lock_guard instanceLock(instanceMutex);
    if (instance == nullptr)
    {
        instance = new HandlerThread;
        instance->Start(5);
    }
    return *instance;
}

ProcessResultHandler::HandlerThread::~HandlerThread()
{
    // The stop flag and the signal make the loop leave its wait at once instead of after up to
    // waitMilliseconds.
    SetStopFlag();
    Signal();
    {
        std::lock_guard instanceLock(instanceMutex);
        // Only the registered singleton clears the pointer, so a newer instance is left alone.
        if (instance == this)
            instance = nullptr;
    }
    // The loop reads the list, so it ends before the list goes.
    Stop(-1);
    handlers.clear();
}

void ProcessResultHandler::HandlerThread::Signal()
{
    try
    {
        wakeEvent.set();
    }
    catch (const Poco::SystemException&)
    {
        // A failure to set the event comes out as a Poco::SystemException with this message.
        throw Poco::SystemException("cannot signal event");
    }
}

void ProcessResultHandler::HandlerThread::Wake()
{
    Signal();
}

void ProcessResultHandler::HandlerThread::Run()
{
    while (!ShouldStop())
    {
        {
            std::unique_lock<boost::mutex> lock(mutex);
            // The size is taken once. Entries appended while the mutex is dropped wait for the
            // next pass. Unregister only nulls slots, so indexes below count stay valid until the
            // erase at the end of the pass.
            const size_t count = handlers.size();
            for (size_t index = 0; index < count; ++index)
            {
                ProcessResultHandler* handler = handlers[index];
                if (handler == nullptr)
                    continue;
                if (handler->released)
                {
                    // The slot is nulled before unlocking, so no other pass finds the handler
                    // again. The mutex is dropped around the delete because the subclass
                    // destructor calls into the library.
                    handlers[index] = nullptr;
                    lock.unlock();
                    delete handler;
                    lock.lock();
                    continue;
                }
                int waiting = 0;
                // Only a socket with bytes waiting is handed to the library. For example, waiting
                // == 0 skips the handler until a later pass.
                if (handler->socket < 0 || ioctl(handler->socket, FIONREAD, &waiting) != 0 || waiting <= 0)
                    continue;
                // The reference is copied while locked, so the unlocked reply does not read the
                // handler's fields.
                const DNSServiceRef serviceReference = handler->reference;
                lock.unlock();
                {
                    // A reply may release its own handler; it is deleted by a later pass, so the
                    // handler is not touched here once the reply has run.
                    auto replies = LockReplies();
                    DnsSdLibrary::DNSServiceProcessResult(serviceReference);
                }
                lock.lock();
            }
            // Drops the slots that Unregister, deletions and replies nulled during this pass.
            handlers.erase(std::remove(handlers.begin(), handlers.end(), nullptr), handlers.end());
        }
        // Sockets are not waited on. A reply that arrives during the wait is picked up at the next
        // pass, up to 1000 ms later, unless Signal or Wake ends the wait early.
        wakeEvent.tryWait(waitMilliseconds);
    }
}

} // namespace Bonjour
