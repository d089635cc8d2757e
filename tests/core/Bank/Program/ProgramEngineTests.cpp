/*
 * Checks how a sounding program drives its patches on the engine side: it spreads engaged patches
 * over synthesis threads by load, waits for a patch slot before assigning, runs per-thread block
 * passes, visits only engaged patches' voice models and sums costs. ProgramEngineTest builds a
 * program with no patches and engages patches carrying chosen loads; its destructor disengages
 * whatever is still engaged. FinishedVoicesTest runs a whole performance whose instrument track
 * plays the program while a driver thread runs blocks, with or without audio threads. It reaches
 * the engine only through OnEngine, which queues a call on the engine thread and waits, and it
 * polls with WaitFor until a state shows up.
 */
#include "Bank/Program/Program.h"

#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Bank/Voices/VoicePool.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "ModelTesting.h"
#include "RootAudioDriver.h"
#include "TestEngine.h"
#include "TestSystemCost.h"
#include "VoiceModelTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace VoiceModelTesting;

namespace
{

/** The sounding programs as the audio thread manager walks them: here, one. */
class OneProgram : public SynthesisWorkSource
{
public:
    explicit OneProgram(Program& soundingProgram)
        : program(soundingProgram)
    {
    }
    // Passes the program's result straight through. In the slot-waiting test, a patch still
    // waiting for its slot makes the balancer's pass report false, and the assignment request
    // stays pending until a later pass succeeds.
    bool AssignSynthesisThreads(SynthesisThreadBalance& balance) override
    {
        return program.AssignSynthesisThreads(balance);
    }
    // A reference, not ownership: the program must outlive this source, and the test detaches the
    // source from the audio thread manager before it goes out of scope.
    Program& program;
};

class ProgramEngineTest : public ::testing::Test
{
protected:
    ProgramEngineTest()
        : limits(4, 8)
    {
        // The trailing 0 gives a program with no patches here, which is why Threads() has exactly
        // one entry per load passed to AddEngagedPatches.
        program = MakeSoundingProgram(engine.GetContextPointer(), &track, models.model, 0);
    }

    ~ProgramEngineTest() override
    {
        // Engaged patches hold slots and fixed cost with the engine, as the cost test shows;
        // disengaging them here returns both before the members are destroyed.
        for (int32_t i = 0; i < program->GetPatches().GetNumChildren(); ++i)
            if (program->GetPatches().GetEntry(i)->IsEngaged())
                program->GetPatches().GetEntry(i)->Disengage();
    }

    /** Patches of the sounding model with these loads, engaged. */
    void AddEngagedPatches(const std::vector<int32_t>& loads)
    {
        // New patches are appended, so their indices start at the current count; with an empty
        // program and loads {5, 3} they land at 0 and 1.
        const int32_t first = program->GetPatches().GetNumChildren();
        AddSoundingPatches(*program, models.model, static_cast<int32_t>(loads.size()));
        for (size_t i = 0; i < loads.size(); ++i)
        {
            // The load is set before Engage, so the patch already carries it when it engages and
            // when threads are later assigned.
            Patch(first + static_cast<int32_t>(i)).load = loads[i];
            program->GetPatches().GetEntry(first + static_cast<int32_t>(i))->Engage();
        }
    }

    SoundingPatch& Patch(int32_t index)
    {
        // The cast holds because every patch here is built from the sounding model.
        return static_cast<SoundingPatch&>(*program->GetPatches().GetEntry(index)->GetPatch());
    }

    std::vector<int32_t> Threads()
    {
        std::vector<int32_t> threads;
        for (int32_t i = 0; i < program->GetPatches().GetNumChildren(); ++i)
            threads.push_back(Patch(i).GetThreadIndex());
        return threads;
    }

    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    EngineTesting::TestEngine engine;
    TestProgramTrack track{engine.GetContextPointer()};
    std::shared_ptr<Program> program;
};

} // namespace

// Patches are placed in patch order, not sorted by load: each goes to the thread with the smallest
// running total, and the lowest thread index wins a tie.
TEST_F(ProgramEngineTest, PatchesGoToTheLeastLoadedThreadLowestFirstOnTies)
{
    struct Case
    {
        std::vector<int32_t> loads;
        int32_t forced;
        std::vector<int32_t> threads;
        // Running load per thread after the pass; three threads in this balance.
        std::array<int32_t, 3> threadLoads;
    };
    // Second case: 5, 3 and 3 fill threads 0 to 2, then load 1 meets a tie of 3 on threads 1 and 2
    // and goes to 1, giving totals {5, 4, 3}. Third case: the fourth 1 ties all three threads and
    // goes to 0. With a forced thread every patch goes there, so thread 2 sums 5+3+3+1 = 12.
    const std::vector<Case> cases = {
        {{5, 3, 3}, -1, {0, 1, 2}, {5, 3, 3}},
        {{5, 3, 3, 1}, -1, {0, 1, 2, 1}, {5, 4, 3}},
        {{1, 1, 1, 1}, -1, {0, 1, 2, 0}, {2, 1, 1}},
        {{5, 3, 3, 1}, 2, {2, 2, 2, 2}, {0, 0, 12}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(test.loads) + " forced " + std::to_string(test.forced));
        // A fresh program per case, so patches from the previous case do not take part in this
        // pass.
        program = MakeSoundingProgram(engine.GetContextPointer(), &track, models.model, 0);
        AddEngagedPatches(test.loads);
        SynthesisThreadBalance balance;
        balance.forcedThread = test.forced;
        EXPECT_TRUE(program->AssignSynthesisThreads(balance));
        EXPECT_EQ(Threads(), test.threads);
        EXPECT_EQ(balance.loads, test.threadLoads);
        for (int32_t i = 0; i < program->GetPatches().GetNumChildren(); ++i)
        {
            const PatchSlotRecord* record = Patch(i).GetPatchSlotRecord();
            ASSERT_NE(record, nullptr);
            // The slot record keeps two thread indices, and both must match the thread the patch
            // was given.
            EXPECT_EQ(record->threadIndices[0], test.threads[static_cast<size_t>(i)]);
            EXPECT_EQ(record->threadIndices[1], test.threads[static_cast<size_t>(i)]);
        }
        // Releases this case's slots and cost before the next case replaces the program.
        for (int32_t i = 0; i < program->GetPatches().GetNumChildren(); ++i)
            program->GetPatches().GetEntry(i)->Disengage();
    }
}

TEST_F(ProgramEngineTest, AssignmentWaitsForAPatchWithoutASlotAndThenSucceeds)
{
    int32_t last = -1;
    {
        // Slot counts are shared with cost tracking, so they are changed under the global cost
        // mutex.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Leaves exactly one slot free; `last` keeps the most recent allocation so it can be
        // released later.
        while (engine.patchSlots.usedCount < engine.patchSlots.capacity - 1)
            last = engine.patchSlots.Allocate();
    }
    AddEngagedPatches({5, 3});
    // Load 5 takes the free slot; the second patch finds none and waits.
    ASSERT_EQ(Patch(1).GetState(), DelayedActivationBase::activationPending);

    AudioThreadManager& audio = *engine.GetContext().GetAudioThreadManager();
    OneProgram source(*program);
    audio.SetSynthesisWorkSource(&source);
    audio.RequestThreadAssignment();
    // While the second patch is pending the balancer pass fails, and the request stays up so it is
    // retried.
    EXPECT_FALSE(audio.GetLoadBalancer().AssignPendingPatchCosts());
    EXPECT_TRUE(audio.IsThreadAssignmentRequested());

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Frees one slot so the pending patch can activate.
        engine.patchSlots.Release(last);
    }
    // A block pass is what moves the pending patch to active once a slot is free.
    program->ProcessPatchBlocks(0);
    ASSERT_EQ(Patch(1).GetState(), DelayedActivationBase::active);
    EXPECT_TRUE(audio.GetLoadBalancer().AssignPendingPatchCosts());
    EXPECT_FALSE(audio.IsThreadAssignmentRequested());
    // With both patches active the retry assigns 5 to thread 0 and 3 to thread 1.
    EXPECT_EQ(Threads(), (std::vector<int32_t>{0, 1}));
    // The manager holds only a pointer to `source`, so it is detached before `source` leaves
    // scope.
    audio.SetSynthesisWorkSource(nullptr);
}

TEST_F(ProgramEngineTest, PerThreadPassesReachOnlyThePatchesOfTheirThread)
{
    AddEngagedPatches({5, 3, 3});
    SynthesisThreadBalance balance;
    // Loads {5, 3, 3} go to threads 0, 1 and 2, so only patch 1 belongs to thread 1.
    ASSERT_TRUE(program->AssignSynthesisThreads(balance));

    program->ProcessPatchBlocks(1);
    EXPECT_EQ(Patch(0).blocks, 0);
    EXPECT_EQ(Patch(1).blocks, 1);
    EXPECT_EQ(Patch(2).blocks, 0);
}

TEST_F(ProgramEngineTest, OnlyTheEngagedPatchesVoiceModelsAreVisited)
{
    AddEngagedPatches({5, 3});
    program->GetPatches().GetEntry(1)->Disengage();
    for (int32_t i = 0; i < 2; ++i)
        Patch(i).log.clear();

    program->ProcessVoiceModelsBeforeEvents();
    program->ProcessVoiceModelsAfterEvents();
    program->DropSampleReferences();
    program->RefreshSamples(false);
    program->RefreshSamples(true);
    // RefreshSamples(false) logs as taking samples and RefreshSamples(true) as refreshing them, in
    // call order.
    EXPECT_EQ(Patch(0).log, (std::vector<std::string>{"before events", "after events", "drop samples",
                                                      "take samples", "refresh samples"}));
    EXPECT_TRUE(Patch(1).log.empty()) << "a patch that does not play";
}

TEST_F(ProgramEngineTest, CostsAddUpPatchesAndCountEngagedOnes)
{
    AddEngagedPatches({-1, -1});
    CostRecord cost;
    program->GetCost(cost);
    // Each engaged patch adds the model's fixed cost, so two patches give twice that, while the
    // count stays 0.
    EXPECT_EQ(cost.synthesisCost, 2 * models.model.fixedCost);
    EXPECT_EQ(cost.count, 0);
    EXPECT_EQ(program->CountEngagedPatches(), 2);
    EXPECT_EQ(engine.cost.GetFixedSynthesisAllocated(), 2 * models.model.fixedCost);

    program->GetPatches().GetEntry(0)->Disengage();
    EXPECT_EQ(program->CountEngagedPatches(), 1);
    // Disengaging one patch hands its fixed cost back to the engine's tracking.
    EXPECT_EQ(engine.cost.GetFixedSynthesisAllocated(), models.model.fixedCost);
}

//==============================================================================
namespace
{

/** An instrument track whose sounds play the test's program through a timbre voice allocator on
    the root's voice pool.
*/
class SoundingProgramTrack : public TrackTesting::TestTrack
{
public:
    SoundingProgramTrack(DynamicTrack* slot, std::shared_ptr<Program> played)
        : TestTrack(slot, true)
        , program(std::move(played))
    {
    }

    void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode) override
    {
        auto made = std::make_unique<TimbreVoiceAllocator>(EngineContextOf(GetObjectTree()));
        // Keeps a raw pointer before ownership moves into the sounding data, so the test can read
        // the allocator's voice count; it is valid only while that data lives.
        allocator = made.get();
        result = std::make_unique<SoundingInstrumentTrackData>(*this, program, std::move(made), mode);
    }

    std::shared_ptr<Program> program;
    TimbreVoiceAllocator* allocator = nullptr;
};

class SoundingProgramSlot : public DynamicTrack
{
public:
    SoundingProgramSlot(Performance* owner, std::shared_ptr<Program> played)
        : DynamicTrack("Slot", owner)
        , program(std::move(played))
    {
    }

    Track* CreateObjectForType(int32_t type) override
    {
        // The off type keeps the base behaviour; every other type creates a track that plays the
        // shared program.
        if (type == offType)
            return DynamicTrack::CreateObjectForType(type);
        return new SoundingProgramTrack(this, program);
    }

    std::shared_ptr<Program> program;
};

/** A performance on the engine root's transition manager with one instrument track that plays a
    program of the sounding model, whose blocks a driver thread runs on the root's audio thread
    manager, with or without its audio threads. The test reaches the engine side only through calls
    on the engine thread, as the model does.
*/
class FinishedVoicesTest : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter reaches the engine context and selects whether audio threads are used.
    FinishedVoicesTest()
        : context(std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, GetParam()))
        , root(context.get())
        , programTrack(context.get())
        , performance(std::make_unique<Performance>(context.get()))
    {
        // The cost object and quiet cost are set before any object is added, so everything built
        // later sees them.
        context->SetSystemCost(&cost);
        QuietCost(*context);
        root.AddChild(performance.get());
        program = MakeSoundingProgram(context.get(), &programTrack, models.model);
        // In the tree, so that edits of the program from the test's thread pause its slots while
        // the engine uses it.
        root.AddChild(&programTrack);
        programTrack.AddChild(program.get());
        TrackList& tracks = performance->GetTrackList();
        ServerObject* slot = new SoundingProgramSlot(performance.get(), program);
        tracks.InsertChildren(&slot, 1, 0);
        // Setting the type to instrument makes the slot create its track through
        // CreateObjectForType, i.e. a SoundingProgramTrack.
        ObjectTesting::Set(tracks.GetEntry(0)->GetTypeParameter(), DynamicTrack::instrumentType);

        // The driver runs before the performance is loaded and selected, so the timer tick can
        // start the sound on running blocks.
        driver.Start();
        performance->NotifyLoadStatus(PoolObject::Loaded);
        Manager().SelectPerformance(performance.get());
        Manager().OnTimer();
        // Setup finishes only once the sound data exists, the program plays through it and the
        // patch is active.
        WaitFor(
            [this]
            {
                SoundingInstrumentTrackData* data = Data();
                return data != nullptr && program->GetSoundingData() == data &&
                       Patch().GetState() == DelayedActivationBase::active;
            });
    }

    ~FinishedVoicesTest() override
    {
        // Shutting the manager down and stopping the driver first means no block runs while the
        // objects below are removed.
        Manager().Shutdown();
        driver.Stop();
        {
            // As the performance pool does: the transition manager's timer may still be looking at
            // the performance it just let go of, under this lock.
            ObjectTree::EditLock editLock(*context);
            root.RemoveChildren(root.IndexOfChild(performance.get()), 1, false);
            performance.reset();
        }
        // Undoes the constructor's tree links in reverse order: the program leaves its track, then
        // the track leaves the root.
        programTrack.RemoveChildren(programTrack.IndexOfChild(program.get()), 1, false);
        root.RemoveChildren(root.IndexOfChild(&programTrack), 1, false);
    }

    ZqjTransitionManager& Manager() { return *ZqjTransitionManagerOf(context.get()); }
    VoicePool& Pool() { return *VoicePoolOf(context.get()); }
    DynamicProgramPatch& Slot() { return *program->GetPatches().GetEntry(0); }
    SoundingPatch& Patch() { return static_cast<SoundingPatch&>(*Slot().GetPatch()); }

    SoundingProgramTrack& Instrument()
    {
        return static_cast<SoundingProgramTrack&>(*performance->GetTrackList().GetEntry(0)->GetTrack());
    }

    SoundingInstrumentTrackData* Data()
    {
        // Null until the track has its sounding data, which WaitFor in the constructor relies on.
        return dynamic_cast<SoundingInstrumentTrackData*>(Instrument().GetCurrentData());
    }

    /** Runs on the engine thread, in the next block, and waits for it. */
    void OnEngine(const std::function<void()>& call)
    {
        context->GetEngineCallQueue()->CallOnEngineThread(call);
    }

    /** Waits until the condition, asked on the engine thread, holds; throws after a generous minute. */
    void WaitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Each poll costs one engine block because OnEngine waits for the call; a hung condition
        // fails after a minute instead of blocking the run.
        for (bool held = false;;)
        {
            OnEngine([&] { held = condition(); });
            if (held)
                return;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the condition never held");
        }
    }

    /** Waits until the driver has run the blocks. */
    void WaitForBlocks(int64_t count)
    {
        // The target is fixed before waiting, so `count` blocks beyond the current total are
        // awaited.
        const int64_t target = driver.blocks.load() + count;
        WaitFor([&] { return driver.blocks.load() >= target; });
    }

    void Play(const TrackTesting::Bytes& message)
    {
        // `message` is captured by reference, which holds because OnEngine returns only after the
        // call has run.
        OnEngine([&] { Data()->HandleMidiMessage({}, TrackTesting::Midi(message)); });
    }

    /** What the pool and the sound hold, read on the engine thread. */
    struct Held
    {
        int32_t voicesInUse = 0;
        int32_t freeVectors = 0;
        int32_t allocatorVoices = 0;
        int32_t transitionState = 0;
    };

    Held Read()
    {
        Held held;
        OnEngine(
            [&]
            {
                held = {Pool().CountVoices(VoicePool::Usage::inUse), Pool().GetFreeVectors().GetCount(),
                        Instrument().allocator->GetVoiceCount(), Data()->GetTransitionState()};
            });
        return held;
    }

    ProgramVoice::State StateOf(ProgramVoice* voice)
    {
        // A default only: the engine-thread call overwrites it.
        ProgramVoice::State state = ProgramVoice::State::Free;
        OnEngine([&] { state = voice->GetState(); });
        return state;
    }

    ScopedSoundingModel models;
    EngineTesting::TestSystemCost cost{1000000, 1000000, 1000000, 1000000};
    std::unique_ptr<EngineContext> context;
    ModelTesting::TestRoot root;
    TestProgramTrack programTrack;
    std::shared_ptr<Program> program;
    std::unique_ptr<Performance> performance;
    // Headroom for every voice start.
    EngineTesting::RootAudioDriver driver{*context, 4.0f};
};

} // namespace

TEST_P(FinishedVoicesTest, VoicesThatFinishOnTheirOwnGoBackToThePoolEachBlockUnlessTheirSlotIsPaused)
{
    const Held before = Read();
    std::vector<ProgramVoice*> started;
    // The hook runs on the engine thread, collecting voices in start order, and is set there so no
    // block sees it half-written.
    OnEngine([&] { Patch().onStart = [&started](ProgramVoice& voice) { started.push_back(&voice); }; });
    Play({0x90, 60, 100});
    Play({0x90, 64, 100});
    WaitFor([&] { return started.size() == 2; });
    ProgramVoice* first = started[0];
    ProgramVoice* second = started[1];
    ASSERT_EQ(Read().voicesInUse, 2);
    ASSERT_EQ(Read().freeVectors, before.freeVectors - 1) << "both voices share a vector";

    // The sound ends its active phase with its keys down: it waits for its voices.
    OnEngine([&] { Data()->EndActive(); });
    ASSERT_EQ(Read().transitionState, ZqjStateMachine::waitingForRelease);

    // The first note dies away after its release; the second still sounds.
    Play({0x80, 60, 0});
    // Marks the first voice as having finished by itself; the next block should collect it.
    OnEngine([&] { Patch().finished = {first}; });
    WaitFor([&] { return Pool().CountVoices(VoicePool::Usage::inUse) == 1; });
    EXPECT_EQ(StateOf(first), ProgramVoice::State::Free);
    EXPECT_EQ(StateOf(second), ProgramVoice::State::Playing) << "a voice still sounding is kept";
    Held held = Read();
    EXPECT_EQ(held.allocatorVoices, 1);
    EXPECT_EQ(held.freeVectors, before.freeVectors - 1);
    EXPECT_EQ(held.transitionState, ZqjStateMachine::waitingForRelease) << "a voice still sounds";

    // The damper holds the second note past its key; it dies away while its patch's slot is paused.
    Play({0xB0, 64, 127});
    Play({0x80, 64, 0});
    ASSERT_EQ(Read().transitionState, ZqjStateMachine::waitingForRelease);
    // Counting the program track as used by the engine makes the edit below pause the patch's
    // slot.
    programTrack.AddToEngineCounter(1);
    Slot().PerformEdit(
        [&]
        {
            ASSERT_EQ(Slot().GetPauseCount(), 1);
            OnEngine([&] { Patch().finished = {second}; });
            // Twenty blocks give the engine ample chances to collect the finished voice if a
            // paused slot wrongly did so.
            WaitForBlocks(20);
            EXPECT_EQ(Read().voicesInUse, 1) << "a paused slot collects nothing";
            EXPECT_EQ(StateOf(second), ProgramVoice::State::Playing);
        });
    // Ending the edit resumes the slot, so the pending finished voice is collected by the wait
    // below.
    programTrack.AddToEngineCounter(-1);

    WaitFor([&] { return Pool().CountVoices(VoicePool::Usage::inUse) == 0; });
    EXPECT_EQ(StateOf(second), ProgramVoice::State::Free);
    held = Read();
    EXPECT_EQ(held.freeVectors, before.freeVectors) << "the emptied vector is free again";
    EXPECT_EQ(held.allocatorVoices, 0);
    EXPECT_EQ(held.transitionState, ZqjStateMachine::holding) << "the last voice gone, the hold starts";
    // The hook captures the local `started` by reference, so it is cleared before the test
    // returns.
    OnEngine([&] { Patch().onStart = nullptr; });
}

// The parameter names the instances: true is Threaded, false is CallerOnly.
INSTANTIATE_TEST_SUITE_P(AudioThreads, FinishedVoicesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& testInfo)
                         { return testInfo.param ? "Threaded" : "CallerOnly"; });
