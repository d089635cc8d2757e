#pragma once

#include "Engine/Mixer/MixerBlockPort.h"
#include "Engine/Ports/StreamingPort.h"
#include "Engine/Threads/AudioThread.h"
#include "Engine/Threads/SynthesisWorkSource.h"
#include "Engine/Voices/SynthesisVoiceVector.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Corvane
{

class AudioThreadManager;
class EngineContext;

/** A rendezvous of a fixed number of parties: Wait returns to all of them once the last one has
    come, and the barrier starts over for the next round.
*/
class AudioBarrier
{
public:
    virtual ~AudioBarrier() = default;
    virtual void Wait() = 0;

    /** Comes as one party without waiting for the others: in place of a party that will not come. */
    virtual void Arrive() = 0;
};

/** Keeps the synthesis threads' loads even: assigns the patches that wait for a thread, and moves
    vectors from the most loaded threads to the least loaded ones. Runs between blocks.
*/
class LoadBalancer
{
public:
    explicit LoadBalancer(AudioThreadManager& manager);
    virtual ~LoadBalancer() = default;

    /** Assigns every sounding patch a thread; false while a patch that needs a patch slot has none
        yet, so that it is asked again a block later.
    */
    bool AssignPendingPatchCosts();

    /** Moves vectors, lightest first, from the most loaded threads to the least loaded ones, within
        half the difference of their deficits; nothing while balancing is off or a thread is forced.
    */
    void Rebalance();

    /** Every patch goes to the thread (-1: none, the least loaded one). */
    void SetForcedSynthesisThread(int32_t thread) { forcedThread.store(thread); }
    void SetEnabled(bool on) { enabled.store(on); }
    int32_t GetForcedSynthesisThread() const { return forcedThread.load(); }
    bool IsEnabled() const { return enabled.load(); }

private:
    AudioThreadManager& manager;
    // Set on the edit side (the debug settings), read by the blocks.
    std::atomic<bool> enabled{true};
    std::atomic<int32_t> forcedThread{-1};
};

/** Runs the engine's audio blocks for the product's audio driver.

    The driver calls RegisterCallbackThread from the thread on which it will process blocks; edits
    posted from that thread go to the audio thread's own edit ring, and engine calls made on it run
    at once instead of waiting for the thread itself.
*/
class AudioThreadManager
{
public:
    /** Makes a barrier for the given number of parties. */
    using BarrierFactory = std::unique_ptr<AudioBarrier> (*)(unsigned int parties);

    /** A barrier whose waiters sleep until the last party comes. */
    static std::unique_ptr<AudioBarrier> MakeBlockingBarrier(unsigned int parties);

    /** The barrier the threads meet at unless the manager is made with another. A party comes with
        one atomic step and its waiters spin and yield for a few microseconds before they sleep, so
        parties that come close together meet without the system, and the last one wakes only those
        asleep, who then queue for no lock. With the blocking barrier every waiter sleeps and
        takes a lock on waking, at each of a block's five barriers.
    */
    static std::unique_ptr<AudioBarrier> MakeSpinThenBlockBarrier(unsigned int parties);

    /** Threaded: blocks are spread over three "Synthesis" threads and one "Mixer" thread, which
        exist from here on and run from Start. The barriers come from makeBarrier, so that another
        kind can be measured against the usual one.
    */
    AudioThreadManager(EngineContext* context, bool threaded,
                       BarrierFactory makeBarrier = MakeSpinThenBlockBarrier);

    /** Stops the threads before the barriers they wait at go. */
    ~AudioThreadManager();

    /** Creates the barriers that do not exist yet; the engine root calls it once it is built. */
    void CreateBarriers();

    /** Starts the audio threads at priority 8, and the streaming thread that feeds their voices;
        starting twice does nothing. When an audio thread cannot be created, the ones that started
        are stopped again and false is returned: the manager does not run, so that no block waits
        at a barrier for a party that never comes.
    */
    bool Start();

    /** Waits for a block in progress, then stops the streaming thread and the audio threads;
        stopping twice, or without a start, does nothing. Never from the callback thread.
    */
    void Stop();

    bool IsStarted() const { return running.load(); }

    /** One audio block of 64 frames, from the driver's callback thread between Start and Stop. Load
        is the driver's figure for the previous block (1.0 a whole block period), headroom its
        headroom figure. A block asked for once the engine root or the manager no longer runs returns
        at once. The mixer reads the block's input from input and mixes into output, which the
        driver reads once the call returns; null for either leaves the mixer on its own.
    */
    void ProcessBlock(const AudioInputSet* input, AudioOutputSet* output, float load, float headroom);

    /** The mixer that the blocks run; the root installs it before Start and takes it out (null)
        only once stopped.
    */
    void SetMixer(MixerBlockPort* blockMixer) { mixer = blockMixer; }

    /** The streaming that starts, stops and wakes with the audio threads; the root installs it
        before Start and takes it out (null) only once stopped.
    */
    void SetStreaming(StreamingPort* port) { streaming.store(port); }

    /** The mixer's start of a block alone: it takes the block's input and output. */
    void BeginMixerBlock(const AudioInputSet* input, AudioOutputSet* output);

    /** The mix stage of a block, on the mixer thread or, unthreaded, the callback thread: the
        transition slots' mix, then the test tone over the main output.
    */
    void RunMixStage();

    /** The end of a block alone: the transition slots take over their finished fades, and the mixer
        goes back to its own buffers.
    */
    void FinishBlock();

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

    /** True when the calling thread is the callback thread or one of the audio threads. */
    bool IsAudioThread() const;

    /** Whether blocks are spread over the audio worker threads. */
    bool IsThreaded() const { return threaded; }

    //==============================================================================
    // The synthesis threads: each renders the voice vectors in its list, kept sorted by load.
    static constexpr int32_t numSynthesisThreads = 3;

    /** The programs whose patches the threads render; null for none. */
    void SetSynthesisWorkSource(SynthesisWorkSource* source) { workSource = source; }

    LoadBalancer& GetLoadBalancer() { return loadBalancer; }

    /** Asks for the patches' threads to be assigned at the end of the next block; the request stays
        until every patch that needs a patch slot had one. Any thread: the system cost asks from the
        threads that reserve fixed costs.
    */
    void RequestThreadAssignment() { assignmentRequested.store(true); }
    void RequestRebalance() { rebalanceRequested = true; }
    bool IsThreadAssignmentRequested() const { return assignmentRequested.load(); }
    bool IsRebalanceRequested() const { return rebalanceRequested; }

    /** 3 when the three threads hold equally many vectors, else how many hold the most. */
    int32_t CountBusiestThreads() const;

    /** The vector joins the thread's list at its place by load; the threads are rebalanced. */
    void AddVoiceVector(int32_t thread, SynthesisVoiceVector* vector);

    /** The vector leaves its thread's list. */
    void RemoveVoiceVector(SynthesisVoiceVector* vector);

    /** The load of a vector in a thread's list changes by delta; it keeps its place by load. */
    void AdjustVoiceVectorCost(SynthesisVoiceVector* vector, int32_t delta);

    /** The vector moves to the thread's list, at its place by load. */
    void MoveVoiceVectorToThread(SynthesisVoiceVector* vector, int32_t thread)
    {
        MoveVoiceVector(vector, thread);
    }

    /** The synthesis thread with the smallest load, the lowest of equals. */
    int32_t GetLeastLoadedSynthesisThread() const;

    int32_t GetThreadLoad(int32_t thread) const { return loads[static_cast<size_t>(thread)]; }
    const SynthesisThreadList& GetThreadList(int32_t thread) const
    {
        return threadLists[static_cast<size_t>(thread)];
    }

    //==============================================================================
    // The audio threads' side.
    static constexpr int32_t numJobLists = numSynthesisThreads + 1;
    static constexpr int32_t mixerJobList = numSynthesisThreads;
    static constexpr int audioThreadPriority = 8;
    static constexpr int threadStopTimeoutMs = 5000;

    enum class Barrier
    {
        start,
        work,
        synthesisA,
        synthesisB,
        end
    };

    /** Waits at the barrier until all its parties arrived. */
    void PassBarrier(Barrier barrier);

    TrackJobList& GetJobList(int32_t index) { return jobLists[static_cast<size_t>(index)]; }
    const SynthesisThread& GetSynthesisThread(int32_t index) const
    {
        return *synthesisThreads[static_cast<size_t>(index)];
    }
    const MixerThread& GetMixerThread() const { return *mixerThread; }

    /** The caller's cycles in the last block, as the next block reports them. */
    uint32_t GetCallbackCycles() const { return callbackStopwatch.GetCycles(); }

private:
    friend class LoadBalancer;

    void RunBlock(const AudioInputSet* input, AudioOutputSet* output, float load, float headroom);

    /** Stops the audio threads that started, which wait at the start barrier or are on their way
        to it: the caller comes there in its own place and in that of each thread that did not start.
    */
    void StopAudioThreads();
    void InsertVoiceVector(int32_t thread, SynthesisVoiceVector* vector);
    void MoveVoiceVector(SynthesisVoiceVector* vector, int32_t thread);

    EngineContext* context;
    const bool threaded;
    std::atomic<uint64_t> callbackThreadId{0};

    std::mutex startMutex;
    std::atomic<bool> running{false};
    std::atomic<StreamingPort*> streaming{nullptr};
    // Blocks between their check of the running flag and their end; Stop waits for none to be left.
    std::atomic<int32_t> blocksInProgress{0};

    const BarrierFactory makeBarrier;
    std::array<std::unique_ptr<AudioBarrier>, 5> barriers;
    std::array<TrackJobList, numJobLists> jobLists;
    std::array<std::unique_ptr<SynthesisThread>, numSynthesisThreads> synthesisThreads;
    std::unique_ptr<MixerThread> mixerThread;
    /** Which audio threads the last start started: the synthesis threads, then the mixer thread. */
    std::array<bool, numSynthesisThreads + 1> threadsStarted{};
    CycleStopwatch callbackStopwatch;

    // The synthesis threads' vectors, changed on the engine side of the block.
    std::array<SynthesisThreadList, numSynthesisThreads> threadLists;
    std::array<int32_t, numSynthesisThreads> loads{};
    SynthesisWorkSource* workSource = nullptr;
    MixerBlockPort* mixer = nullptr;
    LoadBalancer loadBalancer{*this};
    std::atomic<bool> assignmentRequested{false};
    bool rebalanceRequested = false;
};

} // namespace Corvane
