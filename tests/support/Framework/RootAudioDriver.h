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
#include <cstdint>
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

    /** Stops the driver and the audio threads; engine calls run on their callers from then on. */
    void Stop()
    {
        if (!driver.joinable())
            return;
        stopping.store(true);
        driver.join();
        context.GetAudioThreadManager()->Stop();
        context.GetEngineCallQueue()->SetWaitLimit(1);
    }

    std::atomic<int64_t> blocks{0};
    std::atomic<uint64_t> threadId{0};

private:
    Corvane::EngineContext& context;
    float headroom;
    Corvane::AudioInputSet input;
    Corvane::AudioOutputSet output;
    std::thread driver;
    std::atomic<bool> stopping{false};
};

} // namespace EngineTesting
