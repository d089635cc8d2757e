#pragma once

// The engine services that the sound model calls, as one test double on a real engine root: the
// engine call queue run inline or on one test engine thread, the block counter, the fixed-cost budgets
// under the one fixed-cost mutex, the slot allocators, the transition manager's held list, the shared
// timers on a clock the test advances, the background task queue on a thread of its own, the MIDI
// sync clocks and the system preferences. The engine's own services (its system cost, MIDI sync manager
// and system preferences) still exist behind them.

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjStateMachine.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Ports/ZqjManager.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Slots/SlotAllocator.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Threads/BackgroundTaskQueue.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "Engine/Timers/SharedTimerThreadManager.h"
#include "NoTrackZqjTransitions.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Object/Threads/Thread.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"
#include "TestSystemCost.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace EngineTesting
{

using namespace Corvane;

//==============================================================================
/** The system preferences as settable figures; WritePreferences counts the writes. */
class TestPreferences : public SystemPreferencesSource
{
public:
    int32_t GetGlobalMidiChannel() override { return globalMidiChannel.load(); }
    int64_t GetLastSelectedPerformance() override { return lastSelectedPerformance.load(); }
    int32_t GetZqjHoldTimeInBlocks() override { return zqjHoldTimeInBlocks.load(); }
    int32_t GetAftertouchSource() override { return aftertouchSource.load(); }
    int32_t GetOrbikPhysicsCcAssignment() override { return orbikPhysicsCcAssignment.load(); }
    bool IsRecalling() override { return recalling.load(); }
    int32_t GetCmtId() override { return cmtId.load(); }
    bool WritePreferences() override
    {
        writes.fetch_add(1);
        return true;
    }

    std::atomic<int32_t> globalMidiChannel{0};
    std::atomic<int64_t> lastSelectedPerformance{-1};
    std::atomic<int32_t> zqjHoldTimeInBlocks{3750};
    std::atomic<int32_t> aftertouchSource{3};
    std::atomic<int32_t> orbikPhysicsCcAssignment{0};
    std::atomic<bool> recalling{false};
    std::atomic<int32_t> cmtId{0};
    std::atomic<int32_t> writes{0};
};

//==============================================================================
/** The shared timer thread on a clock that only the test moves: Advance fires every timer that
    becomes due, in the order they are due (equal dues in the order they were scheduled), on the
    calling thread. A periodic timer is due again one period after it fired. Unlike the root's own
    thread (SharedTimerThread), it fires each timer exactly at its due time.
*/
class TestTimerThread : public SharedTimerThreadManager
{
public:
    void StartTimer(SharedThreadTimer& timer, int32_t milliseconds) override
    {
        std::lock_guard lock(mutex);
        Schedule(timer, milliseconds);
    }

    void StartTimerIfStopped(SharedThreadTimer& timer, int32_t milliseconds) override
    {
        std::lock_guard lock(mutex);
        if (Find(timer) == scheduled.end())
            Schedule(timer, milliseconds);
    }

    /** As the root's thread does, waits for a running callback even when the timer is not
        scheduled (a one-shot callback stops its own timer first).
    */
    void StopTimer(SharedThreadTimer& timer, bool wait) override
    {
        {
            std::lock_guard lock(mutex);
            const auto entry = Find(timer);
            if (entry != scheduled.end())
                scheduled.erase(entry);
        }
        if (!wait || std::this_thread::get_id() == firingThread.load())
            return;
        while (running.load() == &timer)
            std::this_thread::yield();
    }

    /** Lets the milliseconds pass. */
    void Advance(int64_t milliseconds)
    {
        const int64_t target = now.load() + milliseconds;
        std::unique_lock lock(mutex);
        for (;;)
        {
            const auto next = std::min_element(scheduled.begin(), scheduled.end(),
                                               [](const Entry& a, const Entry& b) {
                                                   return a.due != b.due ? a.due < b.due : a.order < b.order;
                                               });
            if (next == scheduled.end() || next->due > target)
                break;
            SharedThreadTimer* timer = next->timer;
            now.store(std::max(now.load(), next->due));
            next->due = now.load() + next->period;
            next->order = ++orders;
            running.store(timer);
            firingThread.store(std::this_thread::get_id());
            lock.unlock();
            // As on the root's thread, a failing callback is reported and the others fire on.
            try
            {
                timer->TimerCallback();
            }
            catch (const std::exception& error)
            {
                std::cerr << "TestTimerThread: a timer callback failed: " << error.what() << std::endl;
            }
            lock.lock();
            running.store(nullptr);
            firingThread.store(std::thread::id());
        }
        now.store(target);
    }

    bool IsScheduled(SharedThreadTimer& timer)
    {
        std::lock_guard lock(mutex);
        return Find(timer) != scheduled.end();
    }

    int64_t GetNow() const { return now.load(); }

private:
    struct Entry
    {
        SharedThreadTimer* timer;
        int64_t due;
        int32_t period;
        int64_t order;
    };

    std::vector<Entry>::iterator Find(SharedThreadTimer& timer)
    {
        return std::find_if(scheduled.begin(), scheduled.end(),
                            [&timer](const Entry& entry) { return entry.timer == &timer; });
    }

    void Schedule(SharedThreadTimer& timer, int32_t milliseconds)
    {
        const Entry entry{&timer, now.load() + milliseconds, std::max(milliseconds, 1), ++orders};
        const auto found = Find(timer);
        if (found != scheduled.end())
            *found = entry;
        else
            scheduled.push_back(entry);
    }

    std::recursive_mutex mutex;
    std::vector<Entry> scheduled;
    std::atomic<int64_t> now{0};
    int64_t orders = 0;
    std::atomic<SharedThreadTimer*> running{nullptr};
    std::atomic<std::thread::id> firingThread{};
};

//==============================================================================
/** The engine's background task queue: one thread runs the posted tasks in order. Stop discards
    what has not started and waits for the running task.
*/
class TestTaskQueue : public BackgroundTaskQueue
{
public:
    TestTaskQueue()
        : worker([this] { Run(); })
    {
    }

    ~TestTaskQueue() override { Stop(); }

    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        tasks.push_back(std::move(task));
        ++posted;
        changed.notify_all();
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            tasks.clear();
            changed.notify_all();
        }
        if (worker.joinable())
            worker.join();
    }

    /** Waits until every task posted so far has run; throws after a generous minute. */
    void WaitUntilIdle()
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::minutes(1), [this] { return ran == posted || stopping; }))
            throw std::runtime_error("the background tasks do not end");
    }

    int64_t GetNumRun()
    {
        std::lock_guard lock(mutex);
        return ran;
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            changed.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (stopping)
                return;
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
            ++ran;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    int64_t posted = 0;
    int64_t ran = 0;
    bool stopping = false;
    std::thread worker;
};

//==============================================================================
/** The clocks of the two performance slots, each advancing by its own tempo every block. */
class TestSyncClocks : public MidiSyncClocks
{
public:
    TestSyncClocks() { increments.fill(GetIncrementForTempo(120.0)); }

    const ClockState& GetClockState(int32_t slot) const override { return states[Index(slot)]; }

    void SetMasterTempo(int32_t slot, float bpm) override
    {
        master = slot;
        SetTempo(slot, bpm);
    }

    void SetTempo(int32_t slot, float bpm) override { increments[Index(slot)] = GetIncrementForTempo(bpm); }

    double GetTempo(int32_t slot) const override
    {
        return states[Index(slot)].ticksPerBlock * bpmPerTicksPerBlock;
    }

    /** One block of both clocks. */
    void Advance()
    {
        for (size_t slot = 0; slot < states.size(); ++slot)
        {
            ClockState& state = states[slot];
            state.delta = increments[slot];
            state.position += state.delta;
            state.deltaTicks = std::ldexp(static_cast<double>(state.delta), -32);
            state.ticksPerBlock = state.deltaTicks;
            state.tempoOctave = static_cast<float>(std::log2(state.ticksPerBlock * 15.625));
        }
    }

    int32_t master = -1;

private:
    static size_t Index(int32_t slot) { return slot == 1 ? 1 : 0; }

    std::array<ClockState, 2> states{};
    std::array<int64_t, 2> increments{};
};

//==============================================================================
/** The engine services on a real engine root (with a sound library when a root folder is given).

    Engine calls run inline by default: the thread that builds the double is the engine's thread, so
    the model's engine calls made on it run at once, and RunBlocks runs blocks on it. With
    StartEngineThread, one test engine thread runs a block about every millisecond instead; calls from
    other threads then wait for its next block.

    A block: both sync clocks advance, the engine's block start runs (it takes the queued engine
    calls), eachBlock runs, and the block counter advances.

    The shared timers and the background tasks go to the doubles timers and tasks by default; with
    Timing::rootThreads the root keeps its own threads, which read the millisecond clock installed
    when the double is built (ManualClock.h).

    The held list ends machines as the engine's transition manager does and gives what they held back
    to the budgets, the slot allocators and the voice figure below. The budgets call back into the
    held list when a reservation finds them short.
*/
class TestEngine : public NoTrackZqjTransitions
{
public:
    /** Which timer thread and task queue serve the root: the doubles below, or the root's own. */
    enum class Timing
    {
        doubles,
        rootThreads
    };

    explicit TestEngine(const std::string& rootFolder = "", Timing timing = Timing::doubles)
        : context(std::make_unique<EngineContext>(0, rootFolder, 0, 0, 0.0, 0, false, false))
        , mixerChannels(MixerSlotsOf(context.get())->channelSlots)
        , effectSlots(MixerSlotsOf(context.get())->GetEffectSlotManager())
        , patchSlots(*context->GetPatchSlotManager())
    {
        cost.heldSounds = this;
        context->GetAudioThreadManager()->RegisterCallbackThread();
        ModelServicesOf(context.get())->SetZqjTransitions(this);
        context->SetSystemCost(&cost);
        context->SetMidiSyncManager(&sync);
        context->SetSystemPreferencesSource(&preferences);
        if (timing == Timing::doubles)
        {
            context->SetSharedTimerThreadManager(&timers);
            context->SetBackgroundTaskQueue(&tasks);
        }
    }

    ~TestEngine() override
    {
        StopEngineThread();
        tasks.Stop();
        // The root goes first, while the services its objects stop with still exist.
        context.reset();
    }

    EngineContext& GetContext() { return *context; }
    EngineContext* GetContextPointer() { return context.get(); }

    //==============================================================================
    /** Runs blocks on the calling thread. */
    void RunBlocks(int32_t count = 1)
    {
        for (int32_t block = 0; block < count; ++block)
            RunOneBlock();
    }

    uint32_t GetCurrentBlock() const { return context->GetCurrentBlock(); }

    /** The test's per-block work, run inside every block; set it before blocks run on a thread. */
    std::function<void()> eachBlock;

    /** One test engine thread runs the blocks from now on; returns once it has run one. */
    void StartEngineThread()
    {
        engineThread = std::make_unique<EngineThread>(*this);
        auto ready = engineThread->registered.get_future();
        engineThread->Start(8);
        ready.wait();
        WaitForBlocks(1);
    }

    void StopEngineThread()
    {
        if (engineThread == nullptr)
            return;
        engineThread->Stop(-1);
        engineThread.reset();
        context->GetAudioThreadManager()->RegisterCallbackThread();
    }

    /** Waits until the engine thread has run further blocks; throws after a generous minute. */
    void WaitForBlocks(int32_t count)
    {
        const int64_t target = blocksRun.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (blocksRun.load() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the test engine thread runs no blocks");
            std::this_thread::yield();
        }
    }

    //==============================================================================
    // The held list.
    void Register(ZqjStateMachine* machine) override
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        if (std::find(held.begin(), held.end(), machine) == held.end())
            held.push_back(machine);
    }

    void Unregister(ZqjStateMachine* machine) override
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        const auto found = std::find(held.begin(), held.end(), machine);
        if (found != held.end())
            held.erase(found);
    }

    void ReleaseHeldResources(int32_t voices, int32_t slots, int32_t channels) override
    {
        EndHeldWhile(
            [=](const Freed& freed) {
                return freed.cost.count < voices || freed.patchSlots < slots ||
                       freed.mixerChannels < channels;
            });
    }

    void ReleaseHeldInsertEffects(int32_t effects) override
    {
        EndHeldWhile([=](const Freed& freed) { return freed.insertEffects < effects; });
    }

    void ReleaseHeldFixedCosts(int32_t synthesis, int32_t mixer) override
    {
        EndHeldWhile([=](const Freed& freed)
                     { return freed.cost.mixerCost < mixer || freed.cost.synthesisCost < synthesis; });
    }

    bool ReleaseAllHeld() override
    {
        return EndHeldWhile([](const Freed&) { return true; }).machines > 0;
    }

    /** Writes the performance down; the transition itself is the engine's. */
    void SetNextPerformance(Performance* performance) override
    {
        nextPerformance.store(performance);
        nextPerformanceCount.fetch_add(1);
    }

    std::atomic<Performance*> nextPerformance{nullptr};
    std::atomic<int32_t> nextPerformanceCount{0};

    /** The held machines, front first. */
    std::vector<ZqjStateMachine*> GetHeld()
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return held;
    }

    //==============================================================================
    TestSystemCost cost{1000000, 1000000, 1000000, 1000000};

    // The mixer's, the effects' and the patches' slots are the root's own (below).

    /** The voice pool's count of voices that ended held sounds will free soon. */
    int32_t voicesPendingRelease = 0;

    TestPreferences preferences;
    TestTimerThread timers;
    TestTaskQueue tasks;
    TestSyncClocks sync;

private:
    using Freed = ZqjStateMachine::Released;

    /** Ends held machines from the front while more is wanted, then counts what they held as soon
        free.
    */
    template <typename More> Freed EndHeldWhile(More more)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        Freed freed;
        while (!held.empty() && more(freed))
            held.front()->EndHeld(freed);
        cost.AddPendingRelease(freed.cost);
        voicesPendingRelease += freed.cost.count;
        patchSlots.pendingReleaseCount += freed.patchSlots;
        mixerChannels.pendingReleaseCount += freed.mixerChannels;
        effectSlots.pendingReleaseCount += freed.insertEffects;
        return freed;
    }

    class EngineThread : public Thread
    {
    public:
        explicit EngineThread(TestEngine& owner)
            : Thread("Test Engine")
            , engine(owner)
        {
        }

        ~EngineThread() override { Stop(-1); }

        void Run() override
        {
            engine.context->GetAudioThreadManager()->RegisterCallbackThread();
            registered.set_value();
            while (!ShouldStop())
            {
                engine.RunOneBlock();
                Thread::Sleep(1);
            }
        }

        std::promise<void> registered;

    private:
        TestEngine& engine;
    };

    void RunOneBlock()
    {
        sync.Advance();
        // As the audio thread manager does before each block: the engine's own budgets hear of an idle
        // block, so that the block's queued work runs.
        Engine& engine = *context->GetEngine();
        if (SystemCost* own = engine.GetSystemCost())
            own->Update(0.0f, idleHeadroom, 0);
        engine.BeginBlock(0.0f);
        if (eachBlock)
            eachBlock();
        context->AdvanceBlockCounter();
        blocksRun.fetch_add(1);
    }

    /** A driver's headroom with time to spare in every block. */
    static constexpr float idleHeadroom = 3.0f;

    std::vector<ZqjStateMachine*> held;
    std::atomic<int64_t> blocksRun{0};
    std::unique_ptr<EngineThread> engineThread;

    // Last, so that it goes first.
    std::unique_ptr<EngineContext> context;

public:
    /** The mixer-channel slots of the root's mixer. */
    SlotAllocator<MixerSlots::maxChannelSlots, -1>& mixerChannels;

    /** The effect DSP slots of the root's mixer. */
    EffectSlotManager& effectSlots;

    /** The root's patch slots. */
    PatchSlotManager& patchSlots;
};

} // namespace EngineTesting
