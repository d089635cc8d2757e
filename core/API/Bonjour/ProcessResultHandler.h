// An outstanding DNS-SD operation whose replies the "Bonjour" thread delivers.

#pragma once

#include "API/Bonjour/DnsSdLibrary.h"
#include "Object/Threads/DeletedAtShutdown.h"
#include "Object/Threads/Thread.h"

#include <Poco/Event.h>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

namespace Bonjour
{

/** The base of the two kinds of outstanding DNS-SD operation.

    Its owner starts the operation in the library, then Registers it, so that the "Bonjour" thread
    waits for its replies and runs them, and holds it by Retain and Release. When the last reference
    goes, the handler thread deletes it (at once when that thread does not run), so that a handler is
    never deleted while its reply is being processed. Reference counts are plain: the owner's thread
    alone retains and releases a handler.
*/
class ProcessResultHandler
{
public:
    class HandlerThread;

    /** The subclasses deallocate the DNS-SD reference. */
    virtual ~ProcessResultHandler() = default;

    /** Ties the handler to the handler thread; false (reported) when the library is not available. */
    bool Register();

    /** Unties it from the handler thread. */
    void Unregister();

    void Retain() { ++referenceCount; }

    /** The last release hands the handler to the handler thread for deletion. */
    void Release();

    /** Held by the handler thread while a reply runs, and by an owner while it clears the back
        pointers of its handlers, so that a reply never runs against an owner that has stopped.
        Recursive, as a reply may stop its own owner.
    */
    static std::unique_lock<std::recursive_mutex> LockReplies();

protected:
    ProcessResultHandler() = default;

    DNSServiceRef reference = nullptr; // set by the library once the operation started
    int32_t socket = -1;               // -1 while not registered with the handler thread
    bool released = false;             // under the handler thread's mutex
    int32_t referenceCount = 0;

private:
    ProcessResultHandler(const ProcessResultHandler&) = delete;
    ProcessResultHandler& operator=(const ProcessResultHandler&) = delete;
};

//==============================================================================
/** The single "Bonjour" thread: it waits for replies on the sockets of the registered handlers,
    runs them through the library, and deletes the handlers whose last reference has gone. It
    lives from the first registration until the shutdown registry deletes it.
*/
class ProcessResultHandler::HandlerThread : public Corvane::Thread, public Corvane::DeletedAtShutdown
{
public:
    /** The singleton, created and started on first use. */
    static HandlerThread& GetInstance();

    /** Stops the loop; handlers still listed are not deleted. */
    ~HandlerThread() override;

    void Run() override;

    /** Asks for a pass now rather than at the end of the current wait (a reply that a test made). */
    void Wake();

    static constexpr long waitMilliseconds = 1000;

private:
    friend class ProcessResultHandler;

    HandlerThread();

    void Signal();

    std::vector<ProcessResultHandler*> handlers; // entries may be null
    boost::mutex mutex;
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
};

} // namespace Bonjour
