#pragma once

// A stand-in for the product's audio driver: a thread that registers as the engine's callback
// thread and drains the engine call queue once per block, as the engine does.

#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Object/Threads/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace ObjectTesting
{

inline std::unique_ptr<Corvane::EngineContext> MakeEngineContext()
{
    return std::make_unique<Corvane::EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
}

class EngineStyleThread : public Corvane::Thread
{
public:
    explicit EngineStyleThread(Corvane::EngineContext& engineContext)
        : Thread("Audio Callback")
        , context(engineContext)
    {
    }

    ~EngineStyleThread() override { Stop(-1); }

    /** Starts the thread and returns once it is the engine's callback thread. */
    void StartBlocks()
    {
        auto ready = registered.get_future();
        Start(8);
        ready.wait();
    }

    void Run() override
    {
        context.GetAudioThreadManager()->RegisterCallbackThread();
        registered.set_value();
        while (!ShouldStop())
        {
            if (betweenBlocks)
                betweenBlocks();
            context.GetEngineCallQueue()->Drain();
            // One block of 64 frames at 48 kHz lasts about 1.3 ms.
            Thread::Sleep(1);
        }
    }

    /** Runs on the thread before each block's drain; set before StartBlocks. */
    std::function<void()> betweenBlocks;

private:
    Corvane::EngineContext& context;
    std::promise<void> registered;
};

/** A gate that one thread waits at until another opens it. */
class Gate
{
public:
    void Open()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }

    void Wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }

    /** Waits until the gate opens or the time is up; whether it opened. For a test of what must not
        happen meanwhile: the time only bounds how long the test looks out for it.
    */
    bool OpensWithin(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

/** Runs a call on a thread of its own and answers whether it returned within a minute. When it did
    not, the engine call queue is stopped, which runs what is pending, so that the thread can end.
*/
inline bool ReturnsWithinAMinute(Corvane::EngineContext& context, const std::function<void()>& call)
{
    auto returned = std::async(std::launch::async, call);
    if (returned.wait_for(std::chrono::minutes(1)) == std::future_status::ready)
        return true;
    context.GetEngineCallQueue()->Stop();
    return false;
}

/** Waits without sleeping until a condition holds. */
template <typename Condition> void SpinUntil(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

} // namespace ObjectTesting
