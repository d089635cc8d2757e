#pragma once

// A stand-in for the product's audio driver: a thread that registers as the engine's callback
// thread and drains the engine call queue once per block, as the engine does.

#include "Engine/AudioThreadManager.h"
#include "Engine/EngineContext.h"
#include "Object/Threads/EngineCallQueue.h"
#include "Object/Threads/Thread.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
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

/** Waits without sleeping until a condition holds. */
template <typename Condition> void SpinUntil(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

} // namespace ObjectTesting
