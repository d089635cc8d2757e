#include "Engine/Threads/AudioThreadManager.h"

#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Mixer/TestSignalGenerator.h"
#include "Engine/Ports/ZqjManager.h"
#include "Object/Threads/Thread.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace Corvane
{

namespace
{
// The parties of each barrier, in the order of AudioThreadManager::Barrier.
constexpr std::array<unsigned int, 5> barrierParties{5, 4, 3, 3, 5};

// The barriers in the order they are created in.
constexpr std::array<AudioThreadManager::Barrier, 5> barrierCreationOrder{
    AudioThreadManager::Barrier::start, AudioThreadManager::Barrier::end, AudioThreadManager::Barrier::work,
    AudioThreadManager::Barrier::synthesisA, AudioThreadManager::Barrier::synthesisB};

/** Refuses a count of 0, as a barrier nobody can pass would hang its first party. */
unsigned int CheckedParties(unsigned int count)
{
    if (count == 0)
        throw std::invalid_argument("barrier constructor: count cannot be zero.");
    return count;
}

class BlockingBarrier : public AudioBarrier
{
public:
    explicit BlockingBarrier(unsigned int count)
        : parties(CheckedParties(count))
        , remaining(count)
    {
    }

    void Wait() override
    {
        std::unique_lock lock(mutex);
        const unsigned int round = generation;
        if (Come())
            return;
        roundOver.wait(lock, [&] { return generation != round; });
    }

    void Arrive() override
    {
        std::lock_guard lock(mutex);
        Come();
    }

private:
    /** Under the mutex: counts the party in; the last one starts the next round and wakes the rest. */
    bool Come()
    {
        if (--remaining != 0)
            return false;
        remaining = parties;
        ++generation;
        roundOver.notify_all();
        return true;
    }

    const unsigned int parties;
    std::mutex mutex;
    std::condition_variable roundOver;
    unsigned int remaining;
    unsigned int generation = 0;
};

class SpinThenBlockBarrier : public AudioBarrier
{
public:
    explicit SpinThenBlockBarrier(unsigned int count)
        : parties(CheckedParties(count))
        , remaining(count)
    {
    }

    void Wait() override
    {
        // The round cannot move on before this party has come.
        const unsigned int round = generation.load(std::memory_order_acquire);
        if (Come(round))
            return;
        const auto roundOver = [&] { return generation.load(std::memory_order_acquire) != round; };
        for (int spin = 0; spin < spinsBeforeYielding; ++spin)
            if (roundOver())
                return;
        // With fewer processors than parties, the party still to come may need this one's processor.
        for (int yield = 0; yield < yieldsBeforeSleeping; ++yield)
        {
            if (roundOver())
                return;
            Thread::Yield();
        }
        while (!roundOver())
            generation.wait(round, std::memory_order_acquire);
    }

    void Arrive() override { Come(generation.load(std::memory_order_acquire)); }

private:
    /** Counts the party in; the last one starts the next round and wakes the rest. */
    bool Come(unsigned int round)
    {
        if (remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return false;
        // Those released see the count reset before they can come to the next round.
        remaining.store(parties, std::memory_order_relaxed);
        // Sequentially consistent, not only a release: the notification wakes the sleepers only when
        // it sees them registered, and a sleeper registers before it reads the round. Without the full
        // fence this store could still sit unseen in the processor's store buffer while the
        // notification read an empty register, and a party that went to sleep in that moment never
        // woke: audio threads then hung at a barrier for good, about once in a few thousand runs of
        // the threaded block tests on a loaded machine.
        generation.store(round + 1, std::memory_order_seq_cst);
        generation.notify_all();
        return true;
    }

    // Short on purpose: a long spin keeps a party that shares the processor from coming, and a
    // pause instruction in the loop can make a virtual machine give the processor away. The spin
    // and the yields together take a few microseconds.
    static constexpr int spinsBeforeYielding = 64;
    static constexpr int yieldsBeforeSleeping = 4;

    const unsigned int parties;
    std::atomic<unsigned int> remaining;
    std::atomic<unsigned int> generation{0};
};
} // namespace

std::unique_ptr<AudioBarrier> AudioThreadManager::MakeBlockingBarrier(unsigned int parties)
{
    return std::make_unique<BlockingBarrier>(parties);
}

std::unique_ptr<AudioBarrier> AudioThreadManager::MakeSpinThenBlockBarrier(unsigned int parties)
{
    return std::make_unique<SpinThenBlockBarrier>(parties);
}

AudioThreadManager::AudioThreadManager(EngineContext* engineContext, bool threadedBlocks,
                                       BarrierFactory barrierFactory)
    : context(engineContext)
    , threaded(threadedBlocks)
    , makeBarrier(barrierFactory)
{
    // Twice the tracks: both transition slots may play a full set.
    for (TrackJobList& jobList : jobLists)
        jobList.reserve(static_cast<size_t>(2 * SynthLimits::GetNominalMaxTracks()));
    callbackStopwatch.Restart();
    for (std::unique_ptr<SynthesisThread>& thread : synthesisThreads)
        thread = std::make_unique<SynthesisThread>(context, *this);
    mixerThread = std::make_unique<MixerThread>(context, *this);
}

AudioThreadManager::~AudioThreadManager()
{
    Stop();
    jobLists = {};
    mixerThread.reset();
    for (auto thread = synthesisThreads.rbegin(); thread != synthesisThreads.rend(); ++thread)
        thread->reset();
    for (auto barrier = barriers.rbegin(); barrier != barriers.rend(); ++barrier)
        barrier->reset();
}

void AudioThreadManager::CreateBarriers()
{
    for (Barrier barrier : barrierCreationOrder)
    {
        const auto index = static_cast<size_t>(barrier);
        if (barriers[index] == nullptr)
            barriers[index] = makeBarrier(barrierParties[index]);
    }
}

void AudioThreadManager::PassBarrier(Barrier barrier)
{
    barriers[static_cast<size_t>(barrier)]->Wait();
}

bool AudioThreadManager::Start()
{
    std::lock_guard lock(startMutex);
    if (running.load())
        return true;
    if (threaded)
    {
        // The threads would wait at barriers that do not exist yet.
        CreateBarriers();
        for (int32_t index = 0; index < numSynthesisThreads; ++index)
            threadsStarted[static_cast<size_t>(index)] =
                synthesisThreads[static_cast<size_t>(index)]->Start(index, index);
        threadsStarted[numSynthesisThreads] = mixerThread->Start(0, mixerJobList);
        if (std::find(threadsStarted.begin(), threadsStarted.end(), false) != threadsStarted.end())
        {
            StopAudioThreads();
            return false;
        }
    }
    if (StreamingPort* port = streaming.load())
        port->StartStreaming();
    running.store(true);
    return true;
}

void AudioThreadManager::Stop()
{
    std::lock_guard lock(startMutex);
    if (!running.load())
        return;
    // No block starts from here on; the one in progress ends first, since the start barrier below
    // takes the caller's place.
    running.store(false);
    while (blocksInProgress.load() != 0)
        Thread::Yield();

    if (StreamingPort* port = streaming.load())
        port->StopStreaming();
    if (threaded)
        StopAudioThreads();
}

void AudioThreadManager::StopAudioThreads()
{
    for (std::unique_ptr<SynthesisThread>& thread : synthesisThreads)
        thread->SetStopFlag();
    mixerThread->SetStopFlag();
    AudioBarrier& start = *barriers[static_cast<size_t>(Barrier::start)];
    start.Arrive();
    for (const bool started : threadsStarted)
        if (!started)
            start.Arrive();
    for (std::unique_ptr<SynthesisThread>& thread : synthesisThreads)
        thread->Stop(threadStopTimeoutMs);
    mixerThread->Stop(threadStopTimeoutMs);
    threadsStarted = {};
}

void AudioThreadManager::ProcessBlock(const AudioInputSet* input, AudioOutputSet* output, float load,
                                      float headroom)
{
    blocksInProgress.fetch_add(1);
    if (running.load() && context != nullptr && context->IsRunning())
    {
        // Engine calls that run on their callers' threads wait for the block to end.
        const EngineCallQueue::Block block(context->GetEngineCallQueue());
        RunBlock(input, output, load, headroom);
    }
    blocksInProgress.fetch_sub(1);
}

void AudioThreadManager::BeginMixerBlock(const AudioInputSet* input, AudioOutputSet* output)
{
    if (mixer != nullptr)
        mixer->BeginBlock(input, output);
}

void AudioThreadManager::RunMixStage()
{
    if (ZqjManager* zqj = context != nullptr ? context->GetZqjManager() : nullptr)
        zqj->MixBlock();
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    TestSignalGenerator* testSignal = engine != nullptr ? engine->GetTestSignalGenerator() : nullptr;
    MixerBusBuffer* mainOutput = mixer != nullptr ? mixer->GetOutputBus(0) : nullptr;
    if (engine != nullptr && mainOutput != nullptr)
        engine->ProcessMainOutput(*mainOutput);
    if (testSignal != nullptr && mainOutput != nullptr)
        testSignal->RenderBlock(*mainOutput);
}

void AudioThreadManager::RunBlock(const AudioInputSet* input, AudioOutputSet* output, float load,
                                  float headroom)
{
    if (FixedCostBudgets* cost = context->GetSystemCost())
        cost->Update(load, headroom, callbackStopwatch.GetCycles());
    callbackStopwatch.Restart();
    if (Engine* engine = context->GetEngine())
        engine->BeginBlock(load);
    // Before the audio threads start: the synthesis lanes' sums are gathered for the mix stage.
    BeginMixerBlock(input, output);
    callbackStopwatch.Pause();

    ZqjManager* zqj = context->GetZqjManager();
    if (threaded)
    {
        for (TrackJobList& jobList : jobLists)
            jobList.clear();
        if (zqj != nullptr)
            zqj->DistributeTrackJobs(jobLists);
        PassBarrier(Barrier::start);
        PassBarrier(Barrier::end);
    }
    else
    {
        if (zqj != nullptr)
        {
            zqj->PrepareTracks();
            for (int32_t lane = 0; lane < numSynthesisThreads; ++lane)
                zqj->RunSynthesisPhase1(lane);
            for (int32_t lane = 0; lane < numSynthesisThreads; ++lane)
                zqj->RunSynthesisPhase2(lane);
            for (int32_t lane = 0; lane < numSynthesisThreads; ++lane)
                zqj->RunSynthesisPhase3(lane);
        }
        RunMixStage();
    }

    callbackStopwatch.Resume();
    WakeStreaming();
    FinishBlock();
    callbackStopwatch.Pause();

    if (assignmentRequested)
        loadBalancer.AssignPendingPatchCosts();
    if (rebalanceRequested)
        loadBalancer.Rebalance();
    context->AdvanceBlockCounter();
}

void AudioThreadManager::FinishBlock()
{
    if (ZqjManager* zqj = context != nullptr ? context->GetZqjManager() : nullptr)
        for (int32_t slot = 0; slot < 2; ++slot)
            zqj->CheckSlotFadeFinished(slot);
    // The driver's buffers are its own again once the block returns.
    if (mixer != nullptr)
        mixer->UseOwnBuffers();
}

void AudioThreadManager::WakeStreaming()
{
    if (StreamingPort* port = streaming.load())
        port->WakeStreamingIfPending();
}

void AudioThreadManager::RegisterCallbackThread()
{
    callbackThreadId.store(Thread::GetCurrentThreadId());
}

bool AudioThreadManager::IsCallbackThread() const
{
    return callbackThreadId.load() == Thread::GetCurrentThreadId();
}

bool AudioThreadManager::IsAudioThread() const
{
    if (IsCallbackThread())
        return true;
    const uint64_t current = Thread::GetCurrentThreadId();
    for (const std::unique_ptr<SynthesisThread>& thread : synthesisThreads)
        if (thread->GetThreadId() == current)
            return true;
    return mixerThread->GetThreadId() == current;
}

} // namespace Corvane
