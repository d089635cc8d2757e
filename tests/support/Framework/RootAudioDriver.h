#pragma once

// The product's audio driver for a real engine root: its blocks run through the root's own audio
// thread manager, with or without the audio threads, as fast as they come.

#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Object/Threads/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace EngineTesting
{

/** A thread that registers as the root's callback thread and runs one audio block after the other
    until it is stopped; the engine thread takes the model's engine calls from its first block on.
*/
class RootAudioDriver
{
public:
    /** headroom: the driver's figure for every block, which the engine's own budgets hear too. */
    explicit RootAudioDriver(Corvane::EngineContext& root, float blockHeadroom = 3.0f)
        : context(root)
        , headroom(blockHeadroom)
    {
    }

    ~RootAudioDriver() { Stop(); }

    RootAudioDriver(const RootAudioDriver&) = delete;
    RootAudioDriver& operator=(const RootAudioDriver&) = delete;

    /** Starts the audio threads and the driver; returns once a block has run. */
    void Start()
    {
        Corvane::AudioThreadManager& audio = *context.GetAudioThreadManager();
        audio.Start();
        driver = std::thread(
            [this, &audio]
            {
                audio.RegisterCallbackThread();
                threadId.store(Corvane::Thread::GetCurrentThreadId());
                Corvane::SystemCost& engineCost = *context.GetEngine()->GetSystemCost();
                while (!stopping.load())
                {
                    if (holding.load())
                        StandHeld();
                    // The engine's own budgets hear of the block too, so that it takes its calls.
                    engineCost.Update(0.0f, headroom, 0);
                    audio.ProcessBlock(&input, &output, 0.0f, headroom);
                    blocks.fetch_add(1);
                }
            });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (blocks.load() == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the driver runs no blocks");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    /** Holds the blocks back, as a driver that stops calling does: once the block in progress ends
        the driver runs no other until ResumeBlocks. Before it waits it calls whileHeld, if given, on
        its own thread, the root's callback thread. Returns once the driver stands and whileHeld has
        returned.
    */
    void HoldBlocks(std::function<void()> whileHeld = {})
    {
        std::unique_lock lock(holdMutex);
        onHold = std::move(whileHeld);
        standing = false;
        holding.store(true);
        holdChanged.wait(lock, [this] { return standing; });
    }

    void ResumeBlocks()
    {
        {
            std::lock_guard lock(holdMutex);
            holding.store(false);
        }
        holdChanged.notify_all();
    }

    /** Stops the driver and the audio threads; engine calls run on their callers from then on. */
    void Stop()
    {
        if (!driver.joinable())
            return;
        ResumeBlocks();
        stopping.store(true);
        driver.join();
        context.GetAudioThreadManager()->Stop();
        context.GetEngineCallQueue()->SetWaitLimit(1);
    }

    std::atomic<int64_t> blocks{0};
    std::atomic<uint64_t> threadId{0};

private:
    void StandHeld()
    {
        std::unique_lock lock(holdMutex);
        if (onHold)
            onHold();
        standing = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [this] { return !holding.load(); });
    }

    Corvane::EngineContext& context;
    float headroom;
    Corvane::AudioInputSet input;
    Corvane::AudioOutputSet output;
    std::thread driver;
    std::atomic<bool> stopping{false};

    std::mutex holdMutex;
    std::condition_variable holdChanged;
    std::atomic<bool> holding{false};
    bool standing = false;
    std::function<void()> onHold;
};

} // namespace EngineTesting
