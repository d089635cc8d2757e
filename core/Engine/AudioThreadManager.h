#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Corvane
{

class EngineContext;

/** Runs the engine's audio blocks for the product's audio driver.

    The driver calls RegisterCallbackThread from the thread on which it will process blocks; edits
    posted from that thread go to the audio thread's own edit ring, and engine calls made on it run
    at once instead of waiting for the thread itself.
*/
class AudioThreadManager
{
public:
    AudioThreadManager(EngineContext* context, bool threaded);

    /** Starts the audio threads, and the streaming thread that feeds their voices. */
    void Start();

    /** Stops the audio threads and the streaming thread; stopping twice does nothing. */
    void Stop();

    bool IsStarted();

    /** Once per audio block: wakes the streaming thread when voices changed anything since the last
        block.
    */
    void WakeStreaming();

    /** Records the calling thread as the driver's callback thread. */
    void RegisterCallbackThread();

    /** The platform id of the driver's callback thread, 0 before one registered. */
    uint64_t GetCallbackThreadId() const { return callbackThreadId.load(); }

    /** True when the calling thread is the driver's callback thread. */
    bool IsCallbackThread() const;

    /** True when the calling thread is one of the engine's audio threads. */
    bool IsAudioThread() const { return IsCallbackThread(); }

    /** Whether blocks are spread over the audio worker threads. */
    bool IsThreaded() const { return threaded; }

private:
    EngineContext* context;
    const bool threaded;
    std::atomic<uint64_t> callbackThreadId{0};
    std::mutex startMutex;
    bool started = false;
};

} // namespace Corvane
