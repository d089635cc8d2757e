#include "Object/Threads/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Corvane
{

// The running thread and what its waiters need. Only the thread entry marks it ended; whoever waits
// for it joins it afterwards, so a wait stays valid until the thread has really gone.
struct Thread::Handle
{
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    uint64_t platformId = 0; // published by the new thread for the start handshake
    bool ended = true;
};

namespace
{

// The calling thread's id as the system gave it, 0 until asked. Asking is a system call (over a
// microsecond on a virtual machine), and the engine asks on every edit lock and every posted edit.
thread_local uint64_t currentThreadId = 0;

// A forked child's only thread has an id of its own.
void ForgetCurrentThreadId()
{
    currentThreadId = 0;
}

std::string CutName(const std::string& text)
{
    if (text.size() <= Thread::maxNameLength)
        return text;

    size_t length = Thread::maxNameLength;
    // Never leave half of a multi-byte character behind.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return text.substr(0, length);
}

// The nice value of the process when it started; the bands are relative to it.
int GetProcessNiceValue()
{
    static const int processNice = []
    {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno == 0 ? value : 0;
    }();
    return processNice;
}

} // namespace

Thread::Thread(const std::string& threadName)
    : name(CutName(threadName))
    , handle(std::make_unique<Handle>())
{
}

Thread::~Thread()
{
    stopFlag.store(true);
    {
        std::lock_guard lock(handle->mutex);
        // Deleted by its own thread: nothing can wait for it, let it finish on its own.
        if (handle->thread.joinable() && handle->thread.get_id() == std::this_thread::get_id())
        {
            handle->thread.detach();
            return;
        }
    }
    WaitForEnd(5000, true, "destructor");
}

bool Thread::Start(int priorityLevel, int /*schedulingClass*/, int /*processorIndex*/)
{
    stopFlag.store(true);
    if (!WaitForEnd(5000, true, "Start"))
        return false;

    stopFlag.store(false);
    {
        std::unique_lock lock(handle->mutex);
        handle->platformId = 0;
        handle->ended = false;
        try
        {
            handle->thread = std::thread([this] { ThreadEntry(); });
        }
        catch (const std::system_error& error)
        {
            handle->ended = true;
            std::cerr << "Thread \"" << name << "\" could not be created: " << error.what() << std::endl;
            return false;
        }

        handle->changed.wait(lock, [this] { return handle->platformId != 0; });
        threadId.store(handle->platformId);
    }

    ApplyPriority(threadId.load(), priorityLevel);
    startSemaphore.set();
    return true;
}

bool Thread::Stop(int timeoutMs)
{
    stopFlag.store(true);
    return WaitForEnd(timeoutMs, false, "Stop");
}

bool Thread::IsRunning() const
{
    std::lock_guard lock(handle->mutex);
    return handle->thread.joinable() && !handle->ended;
}

bool Thread::SetPriority(int level)
{
    const uint64_t current = GetCurrentThreadId();
    if (current != threadId.load())
        return false;
    return ApplyPriority(current, level);
}

void Thread::ThreadEntry()
{
    {
        std::lock_guard lock(handle->mutex);
        handle->platformId = GetCurrentThreadId();
    }
    handle->changed.notify_all();

    startSemaphore.wait();
    SetCurrentThreadName(name);
    Run();

    {
        std::lock_guard lock(handle->mutex);
        handle->ended = true;
        threadId.store(0);
    }
    handle->changed.notify_all();
}

bool Thread::WaitForEnd(int timeoutMs, bool keepWaitingAfterTimeout, const char* caller)
{
    std::unique_lock lock(handle->mutex);
    if (!handle->thread.joinable())
        return true;

    // A thread cannot wait for itself; it ends when its Run returns.
    if (handle->thread.get_id() == std::this_thread::get_id())
        return false;

    const auto hasEnded = [this] { return handle->ended; };
    if (timeoutMs < 0)
    {
        handle->changed.wait(lock, hasEnded);
    }
    else if (!handle->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasEnded))
    {
        std::cerr << "Thread \"" << name << "\" did not end within " << timeoutMs << " ms (" << caller << ")"
                  << (keepWaitingAfterTimeout ? "; waiting until it ends" : "; it keeps running")
                  << std::endl;
        if (!keepWaitingAfterTimeout)
            return false;
        handle->changed.wait(lock, hasEnded);
    }

    // Another waiter may have joined it meanwhile.
    if (handle->thread.joinable())
        handle->thread.join();
    return true;
}

//==============================================================================
void Thread::Sleep(int milliseconds)
{
    if (milliseconds <= 0)
    {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Thread::SleepMicroseconds(int64_t microseconds)
{
    Sleep(static_cast<int>(microseconds / 1000));
}

void Thread::Yield()
{
    Sleep(0);
}

uint64_t Thread::GetCurrentThreadId()
{
    if (currentThreadId == 0)
    {
        [[maybe_unused]] static const bool forkHandled =
            pthread_atfork(nullptr, nullptr, ForgetCurrentThreadId) == 0;
        currentThreadId = static_cast<uint64_t>(gettid());
    }
    return currentThreadId;
}

void Thread::SetCurrentThreadName(const char* threadName)
{
    if (threadName == nullptr)
        return;
    pthread_setname_np(pthread_self(), CutName(threadName).c_str());
}

void Thread::SetCurrentThreadName(const std::string& threadName)
{
    SetCurrentThreadName(threadName.c_str());
}

std::string Thread::GetCurrentThreadName()
{
    return "name lookup not implemented";
}

int Thread::GetNiceValueForLevel(int level)
{
    int offset = 0;
    if (level < 1)
        offset = 19;
    else if (level == 1)
        offset = 10;
    else if (level <= 4)
        offset = 5;
    else if (level <= 6)
        offset = 0;
    else if (level <= 8)
        offset = -5;
    else if (level == 9)
        offset = -10;
    else
        offset = -20;
    return std::clamp(GetProcessNiceValue() + offset, -20, 19);
}

bool Thread::ApplyPriority(uint64_t platformThreadId, int level)
{
    if (platformThreadId == 0)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(platformThreadId), GetNiceValueForLevel(level)) == 0;
}

void EmptyCallback(void*) {}

} // namespace Corvane
