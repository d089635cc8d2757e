#pragma once

#include "Object/Threads/EngineThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Corvane
{

class EngineContext;

/** Hands closures from other threads to the engine's audio thread, which runs them between audio
    blocks (Drain, once per block), so that a call never overlaps the engine's block processing.

    CallOnEngineThread waits until the engine has run the closure; CallLocked runs the closure on the
    calling thread once the engine has taken every pending call, holding the queue so that no new
    call can be queued meanwhile. A call made on the engine thread itself runs at once.

    When the engine does not drain (it is not started yet, stopped or blocked), a CallLocked caller,
    or a CallOnEngineThread caller whose wait limit ran out, drains the pending calls itself and marks
    the queue unresponsive: calls then run directly on their callers' threads, serialised by the
    queue's locks, until the engine drains again. After Stop every call runs directly. A call that
    runs on a caller's thread still waits until no audio block is in progress (see Block), since an
    engine that does not drain may still be running its blocks. A call made from inside a call that
    the queue runs on the same thread runs at once.
    An exception thrown by a closure reaches the thread that made the call.
*/
class EngineCallQueue : public EngineThread
{
public:
    explicit EngineCallQueue(EngineContext* context);

    /** Pending calls are not run. */
    ~EngineCallQueue() override;

    /** Has the closure run on the engine thread and returns after it ran. An engine that has not
        taken the call within the wait limit counts as not running: the caller then runs the pending
        calls, its own among them, as CallLocked does.
    */
    void CallOnEngineThread(const std::function<void()>& closure) override;

    /** Runs the closure on the calling thread after the pending calls have run, holding the queue.
        A running engine is given time to take the pending calls, at most the wait limit; one that
        has not drained for engineStallMilliseconds counts as not running.
    */
    void CallLocked(const std::function<void()>& closure) override;

    /** Runs every pending call in order; called by the engine once per block. */
    void Drain();

    /** Marks the queue stopped and runs what is pending; later calls run directly. */
    void Stop();

    /** Runs the closure directly when the queue is stopped or unresponsive; false otherwise. */
    bool TryCallDirect(const std::function<void()>& closure) override;

    /** Held by the thread that runs an audio block, for the whole block: a call that runs on a
        caller's thread waits until no block is in progress, and a block that starts waits for such a
        call to end. The block lets go while its thread drains the queue or waits for the queue's
        locks, as the engine then runs no block work. Without a queue it holds nothing.
    */
    class Block
    {
    public:
        explicit Block(EngineCallQueue* queue);
        ~Block();

        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

    private:
        EngineCallQueue* queue;
    };

    /** How long CallOnEngineThread and CallLocked wait for the engine (a setting, so that a test of
        an engine that never drains runs in milliseconds).
    */
    void SetWaitLimit(int milliseconds) { waitLimitMilliseconds.store(milliseconds); }
    int GetWaitLimit() const { return waitLimitMilliseconds.load(); }

    bool IsStopped() const { return stopped.load(); }
    bool IsUnresponsive() const { return unresponsive.load(); }
    int GetNumPendingCalls() const;

    /** Calls about to run on their callers' threads that wait for the block in progress to end. */
    int GetNumCallsWaitingForBlockEnd() const { return callsWaitingForBlockEnd.load(); }

    static constexpr int numSlots = 256;
    static constexpr int engineStallMilliseconds = 50;
    static constexpr int defaultWaitLimitMilliseconds = 1000;

private:
    struct Request;
    class BlockLetGo;   // a block's thread lets go of it while it waits for the queue
    class BesideBlocks; // a call run on a caller's thread, between blocks

    bool HasPending() const { return readIndex.load() != writeIndex.load(); }
    bool IsEngineThread() const;
    bool IsInsideCall() const;  // on the engine thread, or inside a call this thread runs
    bool IsAudioThread() const; // the engine thread or a thread that works on its blocks
    bool IsEngineRunning() const;
    void Enqueue(Request& request); // under the queue mutex
    void DrainInsteadOfEngine();    // under the queue mutex
    void RunDirect(const std::function<void()>& closure, bool takeDrainMutex);

    EngineContext* context;
    std::atomic<bool> stopped{false};
    std::mutex queueMutex;
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
    std::array<std::atomic<Request*>, numSlots> slots{};
    std::mutex drainMutex;
    std::atomic<bool> unresponsive{false};
    std::atomic<int> waitLimitMilliseconds{defaultWaitLimitMilliseconds};

    // Taken by audio blocks and by calls that run on their callers' threads, after the queue's locks.
    std::mutex blockMutex;
    std::atomic<int> callsWaitingForBlockEnd{0};

    // What the engine's own drains tell about whether it runs.
    std::atomic<bool> engineDraining{false};
    std::atomic<int64_t> lastEngineDrain{0};
    std::atomic<bool> engineHasDrained{false};

    EngineCallQueue(const EngineCallQueue&) = delete;
    EngineCallQueue& operator=(const EngineCallQueue&) = delete;
};

} // namespace Corvane
