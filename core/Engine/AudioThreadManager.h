#pragma once

#include "Engine/SynthesisVoiceVector.h"
#include "Engine/SynthesisWorkSource.h"

#include <array>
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

    //==============================================================================
    // The synthesis threads: each renders the voice vectors in its list, kept sorted by load.
    static constexpr int32_t numSynthesisThreads = 3;

    /** The programs whose patches the threads render; null for none. */
    void SetSynthesisWorkSource(SynthesisWorkSource* source) { workSource = source; }

    /** Every patch goes to the thread (-1: none, the least loaded one). */
    void SetForcedThread(int32_t thread) { forcedThread = thread; }
    void SetBalancing(bool on) { balancing = on; }

    void RequestThreadAssignment() { assignmentRequested = true; }
    void RequestRebalance() { rebalanceRequested = true; }
    bool IsThreadAssignmentRequested() const { return assignmentRequested; }

    /** Assigns every sounding patch a thread, when asked to; the request stays until every patch that
        needs a patch slot had one. Returns whether that happened.
    */
    bool AssignPatchThreads();

    /** Moves vectors, lightest first, from the most loaded threads to the least loaded ones, within
        half the difference of their deficits. Once after each request, while balancing is on and no
        thread is forced.
    */
    void RebalanceThreads();

    /** 3 when the three threads hold equally many vectors, else how many hold the most. */
    int32_t CountBusiestThreads() const;

    /** The vector joins the thread's list at its place by load; the threads are rebalanced. */
    void AddVoiceVector(int32_t thread, SynthesisVoiceVector* vector);

    /** The vector leaves its thread's list. */
    void RemoveVoiceVector(SynthesisVoiceVector* vector);

    int32_t GetThreadLoad(int32_t thread) const { return loads[static_cast<size_t>(thread)]; }
    const SynthesisThreadList& GetThreadList(int32_t thread) const
    {
        return threadLists[static_cast<size_t>(thread)];
    }

private:
    void InsertVoiceVector(int32_t thread, SynthesisVoiceVector* vector);
    void MoveVoiceVector(SynthesisVoiceVector* vector, int32_t thread);

    EngineContext* context;
    const bool threaded;
    std::atomic<uint64_t> callbackThreadId{0};
    std::mutex startMutex;
    bool started = false;

    // The synthesis threads, changed on the engine thread between blocks.
    std::array<SynthesisThreadList, numSynthesisThreads> threadLists;
    std::array<int32_t, numSynthesisThreads> loads{};
    SynthesisWorkSource* workSource = nullptr;
    int32_t forcedThread = -1;
    bool balancing = true;
    bool assignmentRequested = false;
    bool rebalanceRequested = false;
};

} // namespace Corvane
