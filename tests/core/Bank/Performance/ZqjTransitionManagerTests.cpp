/*
 * Tests a two-slot transition manager: a selected performance is installed on a timer tick once it
 * has loaded, the previous one is held while it fades, and its slot is freed on a later tick. Held
 * sounds are also ended from the front to free voices, slots, channels, effects and cost budgets.
 * The fixture builds three keyed performances under a test root and registers the manager as the
 * context's transition service. Tests drive it with SelectPerformance, Tick and RunBlocks, and one
 * test runs every block phase on the engine thread. Resource tests use HeldTestSound objects,
 * which join the held list in the order they end their active phase.
 */
#include "Bank/Performance/ZqjTransitionManager.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Slots/SlotMixState.h"
#include "HeldSoundTesting.h"
#include "MIDI/Message/MidiMessage.h"
#include "ModelTesting.h"
#include "Object/Loading/BackgroundLoader.h"
#include "PoolTesting.h"
#include "SeedTesting.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace Corvane;

namespace
{

/** Records every performance change the engine tells the product of, as (old, new); it has the
    performance vector envelope when the test says so.
*/
class PerformanceChangeProduct : public ModelTesting::TestProduct
{
public:
    // Atomic because the test thread stores it while the product may be queried; the
    // vector-envelope test switches it on after both performances are installed and expects both
    // to report the pool at once.
    bool SupportsVectorEnvelope() const override { return vectorEnvelope.load(); }

    // Each call appends one (left, taking over) pair, so tests compare the whole list; reselecting
    // the same performance must add none.
    void CarryOverDamper(PerformanceSource* oldPerformance, PerformanceSource* newPerformance) override
    {
        std::lock_guard guard(mutex);
        changes.emplace_back(oldPerformance, newPerformance);
    }

    // Returns a copy taken under the lock, so the caller can inspect it while the engine thread
    // may still append.
    std::vector<std::pair<PerformanceSource*, PerformanceSource*>> Changes()
    {
        std::lock_guard guard(mutex);
        return changes;
    }

    std::atomic<bool> vectorEnvelope{false};

private:
    std::mutex mutex;
    std::vector<std::pair<PerformanceSource*, PerformanceSource*>> changes;
};

using EngineTesting::HeldTestSound;

/** A performance whose notes the test holds down, so that it cannot end its transition. */
class KeyedPerformance : public Performance
{
public:
    using Performance::Performance;

    // Ends only when the test has no notes down and the base class also allows it; the
    // third-selection test sets notesDown to steer which slot the manager picks.
    bool CanEnd() override { return !notesDown.load() && Performance::CanEnd(); }

    std::atomic<bool> notesDown{false};
};

//==============================================================================
class ZqjTransitionManagerTest : public ::testing::Test
{
protected:
    // Each performance is created on the engine's context and added under the root before the
    // manager exists; the manager is then registered with the model services so selections route
    // through it.
    ZqjTransitionManagerTest()
    {
        for (auto& performance : performances)
        {
            performance = std::make_unique<KeyedPerformance>(engine.GetContextPointer());
            root.AddChild(performance.get());
        }
        manager = std::make_unique<ZqjTransitionManager>(engine.GetContextPointer());
        ModelServicesOf(&engine.GetContext())->SetZqjTransitions(manager.get());
    }

    // The engine thread is stopped first so no block touches the manager while it shuts down. The
    // engine is then restored as the transition service so the services no longer point at the
    // freed manager.
    ~ZqjTransitionManagerTest() override
    {
        engine.StopEngineThread();
        manager->Shutdown();
        manager.reset();
        ModelServicesOf(&engine.GetContext())->SetZqjTransitions(&engine);
        for (auto& performance : performances)
            root.RemoveChildren(root.IndexOfChild(performance.get()), 1, false);
    }

    KeyedPerformance& A() { return *performances[0]; }
    KeyedPerformance& B() { return *performances[1]; }
    KeyedPerformance& C() { return *performances[2]; }

    // The manager installs only a loaded selection; an unloaded one stays pending through ticks.
    static void Loaded(Performance& performance) { performance.NotifyLoadStatus(PoolObject::Loaded); }

    /** One tick of the transition timer. */
    void Tick() { engine.timers.Advance(ZqjTransitionManager::timerPeriodMilliseconds); }

    /** Selects the loaded performance and lets the timer install it. */
    void Install(Performance& performance)
    {
        // Must come before the selection, so that the single tick that follows can install it.
        Loaded(performance);
        manager->SelectPerformance(&performance);
        Tick();
        // A fatal assertion in a void helper returns only from the helper, not from the calling
        // test.
        ASSERT_EQ(manager->GetSlotPerformance(manager->GetCurrentSlot()), &performance);
    }

    /** Runs blocks until the performance's transition has finished; false when it never does. */
    bool RunUntilFinished(Performance& performance)
    {
        // Bounded at 10000 blocks so a transition that never finishes fails the test instead of
        // hanging; the state is checked before each block, so an already finished machine returns
        // true without running one.
        for (int32_t block = 0; block < 10000; ++block)
        {
            if (performance.GetState() == ZqjStateMachine::finished)
                return true;
            engine.RunBlocks(1);
        }
        return false;
    }

    // Both slots in index order, for comparison with array literals.
    std::array<Performance*, 2> Slots() const
    {
        return {manager->GetSlotPerformance(0), manager->GetSlotPerformance(1)};
    }

    using Change = std::pair<PerformanceSource*, PerformanceSource*>;
    // Same (old, new) order as the pairs CarryOverDamper records.
    static Change ChangeOf(Performance& from, Performance& to) { return {&from, &to}; }

    // Declaration order is construction order: the engine must exist before the root takes its
    // context, and the manager is built last in the constructor body. Destruction runs in reverse,
    // after the destructor body.
    PerformanceChangeProduct product;
    EngineTesting::TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    // Three performances, so a third selection has to contend for both occupied slots.
    std::array<std::unique_ptr<KeyedPerformance>, 3> performances;
    std::unique_ptr<ZqjTransitionManager> manager;
};

//==============================================================================
TEST_F(ZqjTransitionManagerTest, ASelectionIsInstalledOnTheTickAfterItHasLoaded)
{
    // Selecting records the pending performance and its target slot at once, before it has loaded.
    manager->SelectPerformance(&A());
    EXPECT_EQ(manager->GetPendingPerformance(), &A());
    EXPECT_EQ(manager->GetTargetSlot(), 0);

    Tick();
    EXPECT_EQ(manager->GetPendingPerformance(), &A()) << "not loaded yet";
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, nullptr}));

    // Only after loading does the next tick install it into slot 0 as the current, active slot.
    Loaded(A());
    Tick();
    EXPECT_EQ(manager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{&A(), nullptr}));
    EXPECT_EQ(manager->GetCurrentSlot(), 0);
    EXPECT_EQ(A().GetState(), ZqjStateMachine::active);
    EXPECT_TRUE(product.Changes().empty()) << "nothing played before";
}

TEST_F(ZqjTransitionManagerTest, ANewSelectionPlaysInTheOtherSlotWhileThePreviousIsHeld)
{
    // Selecting B immediately takes A out of its active phase and onto the held list, and points B
    // at the other slot.
    Install(A());
    Loaded(B());
    manager->SelectPerformance(&B());

    EXPECT_NE(A().GetState(), ZqjStateMachine::active) << "the previous one left its active phase";
    EXPECT_EQ(manager->GetHeld(), std::vector<ZqjStateMachine*>{&A()});
    EXPECT_EQ(manager->GetPendingPerformance(), &B());
    EXPECT_EQ(manager->GetTargetSlot(), 1);

    Tick();
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{&A(), &B()})) << "both sound";
    EXPECT_EQ(manager->GetCurrentSlot(), 1);
    EXPECT_EQ(B().GetState(), ZqjStateMachine::active);
    // B's installation reports the damper carry-over from A to B exactly once.
    EXPECT_EQ(product.Changes(), std::vector<Change>{ChangeOf(A(), B())});
}

TEST_F(ZqjTransitionManagerTest, AFinishedHeldPerformanceLeavesItsSlotOnTheNextTick)
{
    Install(A());
    Install(B());
    // A finishing leaves the held list at once, but its slot pointer is cleared only by the timer.
    ASSERT_TRUE(RunUntilFinished(A()));
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{&A(), &B()})) << "until the timer runs";
    EXPECT_TRUE(manager->GetHeld().empty()) << "a finished machine is no longer held";

    Tick();
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, &B()}));
    EXPECT_EQ(A().GetState(), ZqjStateMachine::idle) << "detached from the engine";
    EXPECT_EQ(B().GetState(), ZqjStateMachine::active);
}

TEST_F(ZqjTransitionManagerTest, ReselectingTheCurrentPerformanceReportsNoChangeAndReturnsToItsOwnSlot)
{
    Install(A());
    Install(B());
    ASSERT_TRUE(RunUntilFinished(A()));
    Tick();
    ASSERT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, &B()}));
    // Count taken here so the reselection below can be shown to add no change.
    const size_t changesBefore = product.Changes().size();

    // With no notes to wait for, B fades out at once, so it is stopped and waits for its own slot,
    // though the other slot is empty.
    manager->SelectPerformance(&B());
    EXPECT_TRUE(B().IsStopped());
    EXPECT_EQ(manager->GetPendingPerformance(), &B());
    EXPECT_EQ(manager->GetTargetSlot(), 1);

    // B has to finish its fade out of slot 1 before it can be installed there again.
    ASSERT_TRUE(RunUntilFinished(B()));
    Tick();
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, &B()}));
    EXPECT_EQ(manager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(B().GetState(), ZqjStateMachine::active) << "playing again";
    EXPECT_EQ(product.Changes().size(), changesBefore) << "the same performance is no change";
}

TEST_F(ZqjTransitionManagerTest,
       AThirdSelectionTakesTheFirstSlotWhosePerformanceCanEndElseTheOneAfterTheCurrent)
{
    // One row per slot-choice rule, with B current in slot 1 and A in slot 0, the slot after it.
    // Traced: no notes down picks slot 0. Only A's notes down leaves B, the current one, as the
    // slot that can end, so slot 1. Both down falls back to the slot after the current, slot 0.
    struct Case
    {
        const char* name;
        bool aNotesDown; // in slot 0, after the current slot
        bool bNotesDown; // in slot 1, the current one
        int32_t target;
    };
    const Case cases[] = {
        {"the slot after the current one can end", false, false, 0},
        {"only the current slot can end", true, false, 1},
        {"neither can end", true, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the previous case's notes before installing, so stale keys cannot hold A or B on
        // the way in.
        for (auto& performance : performances)
            performance->notesDown.store(false);
        Install(A());
        Install(B());
        ASSERT_EQ(Slots(), (std::array<Performance*, 2>{&A(), &B()}));
        A().notesDown.store(c.aNotesDown);
        B().notesDown.store(c.bNotesDown);

        Loaded(C());
        manager->SelectPerformance(&C());
        EXPECT_EQ(manager->GetTargetSlot(), c.target);
        // The performance in the chosen slot is the one C must wait for.
        KeyedPerformance& displaced = c.target == 0 ? A() : B();
        EXPECT_TRUE(displaced.IsStopped()) << "the performance in the chosen slot is stopped";
        EXPECT_NE(B().GetState(), ZqjStateMachine::active);

        Tick();
        // C stays pending after this tick because the displaced performance still occupies the
        // target slot.
        EXPECT_EQ(manager->GetPendingPerformance(), &C()) << "the slot is not free yet";
        ASSERT_TRUE(RunUntilFinished(displaced));
        Tick();
        EXPECT_EQ(manager->GetSlotPerformance(c.target), &C());
        EXPECT_EQ(manager->GetCurrentSlot(), c.target);
        ASSERT_FALSE(product.Changes().empty());
        // The last reported change must be the handover into C.
        EXPECT_EQ(product.Changes().back().second, &C());

        // Every slot empty again for the next case.
        manager->SelectPerformance(nullptr);
        {
            // Every call to the manager's release functions in these tests is made while holding
            // this global cost mutex.
            std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
            manager->ReleaseAllHeld();
        }
        for (auto& performance : performances)
            ASSERT_TRUE(performance->GetState() == ZqjStateMachine::idle || RunUntilFinished(*performance));
        Tick();
        ASSERT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, nullptr}));
    }
}

TEST_F(ZqjTransitionManagerTest, SelectingNoneEndsTheCurrentPerformanceAndDropsThePendingOne)
{
    Install(A());
    // B is not loaded, so it stays pending rather than being installed.
    manager->SelectPerformance(&B());
    ASSERT_EQ(manager->GetPendingPerformance(), &B());

    // Selecting none both drops the pending B and ends the current A.
    manager->SelectPerformance(nullptr);
    EXPECT_EQ(manager->GetPendingPerformance(), nullptr);
    EXPECT_NE(A().GetState(), ZqjStateMachine::active);
    ASSERT_TRUE(RunUntilFinished(A()));
    Tick();
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, nullptr}));
}

TEST_F(ZqjTransitionManagerTest, AnUndoableEditChangesOnlyThePerformanceInASlot)
{
    Install(A());
    const int32_t before = A().GetTempoParameter().GetIntValue();
    ASSERT_EQ(B().GetTempoParameter().GetIntValue(), before);
    // Picks a value different from the current one either way: 15000 if it already is 9000,
    // otherwise 9000.
    const int32_t edited = before == 9000 ? 15000 : 9000;
    {
        // The edit lock is held across both edits; the same undoable change is applied to a
        // slotted and an unslotted performance.
        EngineContext::EditLock lock(engine.GetContext());
        for (Performance* performance : {&A(), &B()})
            performance->GetTempoParameter().SetValue(Value(edited), ServerObject::undoableChangeMode);
    }
    EXPECT_EQ(A().GetTempoParameter().GetIntValue(), edited) << "the current performance is active";
    // Only a performance in a slot takes the edit.
    EXPECT_EQ(B().GetTempoParameter().GetIntValue(), before) << "a performance in no slot is not";

    EngineContext::EditLock lock(engine.GetContext());
    // The edit reached A's undo manager, so undoing restores the original tempo.
    ASSERT_TRUE(A().GetUndoManager()->Undo());
    EXPECT_EQ(A().GetTempoParameter().GetIntValue(), before);
}

TEST_F(ZqjTransitionManagerTest, DetachedPerformancesFallSilentAndLeaveTheirSlotsOnTheNextTick)
{
    Install(A());
    Install(B());
    ASSERT_EQ(manager->GetHeld(), std::vector<ZqjStateMachine*>{&A()});

    // Detaching idles both performances, empties the held list and deactivates both slot mix
    // stages immediately; only the slot pointers wait for the next tick.
    manager->DetachPerformances();
    EXPECT_EQ(A().GetState(), ZqjStateMachine::idle);
    EXPECT_EQ(B().GetState(), ZqjStateMachine::idle);
    EXPECT_TRUE(manager->GetHeld().empty()) << "a detached performance is no longer held";
    EXPECT_FALSE(manager->GetSlotMixState(0)->IsActive());
    EXPECT_FALSE(manager->GetSlotMixState(1)->IsActive());
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{&A(), &B()})) << "until the timer runs";

    Tick();
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, nullptr}));
}

TEST_F(ZqjTransitionManagerTest, AfterShutdownNoSelectionIsTaken)
{
    Install(A());
    // Shutdown empties both slots and idles A at once, without waiting for a tick.
    manager->Shutdown();
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, nullptr}));
    EXPECT_EQ(A().GetState(), ZqjStateMachine::idle);

    // After shutdown even a loaded selection is dropped rather than kept pending.
    Loaded(B());
    manager->SelectPerformance(&B());
    Tick();
    EXPECT_EQ(manager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(Slots(), (std::array<Performance*, 2>{nullptr, nullptr}));
}

TEST_F(ZqjTransitionManagerTest, SelectionsWhileTheEngineThreadPlaysEndWithTheLastOneInstalled)
{
    // All three are loaded up front, so every selection can be installed as soon as its slot
    // allows.
    for (auto& performance : performances)
        Loaded(*performance);
    // The audio side: every block phase of both slots, as the engine's block runs them.
    engine.eachBlock = [this]
    {
        manager->BeginBlock();
        manager->ProcessVoiceModelsBeforeEvents();
        manager->ProcessPerformances();
        manager->ProcessVoiceModelsAfterEvents();
        manager->PrepareTracks();
        manager->RunSynthesisPhase1(0);
        manager->RunSynthesisPhase2(0);
        manager->RunSynthesisPhase3(0);
        manager->MixBlock();
        for (int32_t slot = 0; slot < 2; ++slot)
            manager->CheckSlotFadeFinished(slot);
    };
    engine.StartEngineThread();

    // Twelve rounds cycle A, B, C, selecting from the test thread while blocks run concurrently.
    for (int32_t round = 0; round < 12; ++round)
    {
        manager->SelectPerformance(performances[static_cast<size_t>(round % 3)].get());
        Tick();
        // Now and then a channel runs short meanwhile and a held performance ends.
        if (round % 4 == 1)
        {
            std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
            manager->ReleaseHeldResources(0, 0, 1);
        }
        // Waiting two blocks lets the engine thread run between selections.
        engine.WaitForBlocks(2);
    }
    // 11 % 3 is 2, so the last selection was C.
    Performance& last = *performances[11 % 3];
    // The last one may still stand in its slot from an earlier round while it waits, pending, to be
    // installed there again: the selections have ended only once nothing is pending.
    const auto settled = [&]
    {
        return manager->GetSlotPerformance(manager->GetCurrentSlot()) == &last &&
               manager->GetPendingPerformance() == nullptr && last.GetState() == ZqjStateMachine::active;
    };
    // At most 200 ticks with five blocks before each, stopping early once the last selection is
    // current, active and nothing is pending.
    for (int32_t tick = 0; tick < 200 && !settled(); ++tick)
    {
        engine.WaitForBlocks(5);
        Tick();
    }
    EXPECT_EQ(manager->GetSlotPerformance(manager->GetCurrentSlot()), &last);
    EXPECT_EQ(manager->GetPendingPerformance(), nullptr);
    EXPECT_EQ(last.GetState(), ZqjStateMachine::active);
}

TEST_F(ZqjTransitionManagerTest, APanicResetsThePlayStateOfBothSoundingPerformances)
{
    Install(A());
    Install(B());
    // Sets both slots' held-from-outside flag, so the panic reset can be seen clearing each one.
    for (int32_t slot = 0; slot < 2; ++slot)
        manager->GetPerformanceSlotBlock(slot)->physics.heldFromOutside = 1;

    manager->ResetActivePlayStates();
    for (int32_t slot = 0; slot < 2; ++slot)
        EXPECT_EQ(manager->GetPerformanceSlotBlock(slot)->physics.heldFromOutside, 0) << slot;

    // An empty slot's block is nobody's to reset.
    ASSERT_TRUE(RunUntilFinished(A()));
    Tick();
    ASSERT_EQ(manager->GetSlotPerformance(0), nullptr);
    manager->GetPerformanceSlotBlock(0)->physics.heldFromOutside = 1;
    manager->ResetActivePlayStates();
    EXPECT_EQ(manager->GetPerformanceSlotBlock(0)->physics.heldFromOutside, 1);
}

TEST_F(ZqjTransitionManagerTest, PreferenceChangesClearThePolyPressureAndThePhysicsControllersOfTheSlots)
{
    Install(A());
    Install(B());
    // A MIDI polyphonic key pressure message: status 0xA0, note 60, pressure 100.
    const uint8_t pressure[] = {0xA0, 60, 100};
    for (Performance* performance : {&A(), &B()})
    {
        performance->HandleMidiMessage(pressure, sizeof(pressure));
        ASSERT_EQ(performance->GetLiveChannelValues().polyPressure[60], 100);
    }
    // Clears the pressure of both installed performances, not just the current one.
    manager->ClearActivePolyPressure();
    for (Performance* performance : {&A(), &B()})
        EXPECT_EQ(performance->GetLiveChannelValues().polyPressure[60], 0);

    // The slot the first performance left keeps its block; the next one there starts from it.
    ASSERT_TRUE(RunUntilFinished(A()));
    Tick();
    ASSERT_EQ(manager->GetSlotPerformance(0), nullptr);
    for (int32_t slot = 0; slot < 2; ++slot)
    {
        OrbikPhysicsSubRateParams& physics = manager->GetPerformanceSlotBlock(slot)->physics;
        physics.heldFromOutside = 1;
        physics.controller.touch = 1;
        physics.controller.xHigh = 100;
        physics.current.x = 80.0f;
    }
    // Touch and the outside hold go to 0 and the high controller to 64, while the current position
    // is kept.
    manager->ResetActiveOrbikPhysicsMidiState();
    for (int32_t slot = 0; slot < 2; ++slot)
    {
        SCOPED_TRACE(slot);
        const OrbikPhysicsSubRateParams& physics = manager->GetPerformanceSlotBlock(slot)->physics;
        EXPECT_EQ(physics.heldFromOutside, 0);
        EXPECT_EQ(physics.controller.touch, 0);
        EXPECT_EQ(physics.controller.xHigh, 64) << "back in the middle";
        EXPECT_EQ(physics.current.x, 80.0f) << "the ball stays where it is";
    }
}

TEST_F(ZqjTransitionManagerTest, EachSlotsOutputStageMixesItsPerformanceUntilItsTransitionIsAborted)
{
    // One output stage per slot, each reporting its own index.
    std::array<SlotMixState*, 2> stages{manager->GetSlotMixState(0), manager->GetSlotMixState(1)};
    ASSERT_NE(stages[0], nullptr);
    ASSERT_NE(stages[1], nullptr);
    EXPECT_EQ(stages[0]->GetSlotIndex(), 0);
    EXPECT_EQ(stages[1]->GetSlotIndex(), 1);
    // Only mixing and the fade checks run each block, which is enough to exercise the stages.
    engine.eachBlock = [this]
    {
        manager->MixBlock();
        for (int32_t slot = 0; slot < 2; ++slot)
            manager->CheckSlotFadeFinished(slot);
    };

    Install(A());
    EXPECT_TRUE(stages[0]->IsActive()) << "the performance entered the slot's stage";
    EXPECT_FALSE(stages[1]->IsActive());
    engine.RunBlocks(2);
    // After two blocks the stage mixes at the slot block's gain.
    EXPECT_EQ(stages[0]->GetGain(), manager->GetPerformanceSlotBlock(0)->gain) << "mixed at its level";

    Install(B());
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // True here because A is held after B's installation.
        ASSERT_TRUE(manager->ReleaseAllHeld());
    }
    engine.RunBlocks(1);
    // One block later A's stage is cut off, while B's keeps mixing.
    EXPECT_TRUE(stages[0]->IsCutOff()) << "the aborted performance is no longer mixed";
    EXPECT_FALSE(stages[1]->IsCutOff());

    ASSERT_TRUE(RunUntilFinished(A()));
    Tick();
    // Once A has finished and the tick frees its slot, its stage is inactive.
    EXPECT_FALSE(stages[0]->IsActive()) << "the performance left the slot";
    EXPECT_TRUE(stages[1]->IsActive());
}

TEST_F(ZqjTransitionManagerTest, AnUrgentLoadOutOfMemoryEndsTheHeldPerformancesAndLoadsAgain)
{
    Install(A());
    Install(B());
    ASSERT_EQ(manager->GetHeld().size(), 1u) << "the former performance fades out";

    // Out of sample memory while anything is still held.
    PoolTesting::TestPoolObject object("scale");
    // The load reports out of memory while anything is held, so success depends on the manager
    // ending the held performance and loading again.
    object.during = [&]
    { object.result = manager->GetHeld().empty() ? PoolObject::Loaded : PoolObject::OutOfMemory; };
    engine.GetContext().GetBackgroundLoader()->QueueLoad(&object, BackgroundLoader::synchronousLoad);
    const auto finished = [&]
    {
        const PoolObject::LoadStatus status = object.GetLoadStatus();
        return status == PoolObject::Loaded || status == PoolObject::OutOfMemory;
    };
    ASSERT_TRUE(ModelTesting::WaitUntil(finished));
    EXPECT_EQ(object.GetLoadStatus(), PoolObject::Loaded);
    // Two loads: the failed one while A was held and the repeat after it ended.
    EXPECT_EQ(object.loads.load(), 2);
    EXPECT_TRUE(manager->GetHeld().empty());
    EXPECT_EQ(manager->GetSlotPerformance(manager->GetCurrentSlot()), &B()) << "the current one plays on";
}

TEST_F(ZqjTransitionManagerTest, EachSlotBlockTakesItsOwnRandomSeedFromTheSeedSource)
{
    // A seed source starting at 1000, active while a second manager is built inside its scope.
    SeedTesting::ScopedSeedSource seeds(1000);
    ZqjTransitionManager another(engine.GetContextPointer());
    const std::vector<const void*> asked = seeds.Addresses();
    for (int32_t slot = 0; slot < 2; ++slot)
    {
        SCOPED_TRACE(slot);
        const PerformanceSlotBlock* block = another.GetPerformanceSlotBlock(slot);
        const auto found = std::find(asked.begin(), asked.end(), block);
        ASSERT_NE(found, asked.end()) << "seeded for the block's address";
        // A block's seed is 1000 plus the position at which its address asked; for example, the
        // second address to ask gets 1001.
        EXPECT_EQ(block->randomSeed, 1000u + static_cast<uint32_t>(found - asked.begin()));
    }
}

TEST_F(ZqjTransitionManagerTest, BothSlotsPlayTheirVectorEnvelopesOnTheRootsPool)
{
    VectorEGPool* pool = VectorEGPoolOf(&engine.GetContext());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(manager->GetVectorEGPool(), pool);
    Install(A());
    Install(B());
    // Without the product's vector envelope, a performance reports no pool.
    EXPECT_EQ(B().GetVectorEGPool(), nullptr) << "a product without the envelope runs none";

    // Switching the envelope on makes both performances use the root's pool without reinstalling
    // them.
    product.vectorEnvelope.store(true);
    EXPECT_EQ(A().GetVectorEGPool(), pool);
    EXPECT_EQ(B().GetVectorEGPool(), pool);
    const uint8_t noteOn[3] = {0x90, 60, 100};
    // A note-on for note 60 at velocity 100 on channel 1, sent through the manager, starts exactly
    // one envelope, owned by the current performance B.
    manager->HandleMidiMessage({}, MidiMessage(noteOn, 3));
    ASSERT_EQ(pool->GetActiveIndices().size(), 1u);
    EXPECT_EQ(pool->GetNoteEnvelope(pool->GetActiveIndices()[0]).GetPerformance(), &B())
        << "the key started a note envelope of the current performance";
}

//==============================================================================
TEST_F(ZqjTransitionManagerTest, HeldSoundsEndFromTheFrontUntilEnoughIsFree)
{
    struct Case
    {
        const char* name;
        std::function<void(ZqjTransitionManager&)> release;
        // Count ended from the front of the held list. Traced for three voices: the first sound
        // frees 2, short of 3, and the second brings the total to 4, so 2 end. Likewise 20 of
        // synthesis at 10 each ends 2, and 6 of mixing at 5 each ends 2.
        int32_t ended;
    };
    // Each held sound holds 2 voices, 1 patch slot, 1 mixer channel, 1 insert effect and costs 10
    // of synthesis and 5 of mixing.
    const std::vector<Case> cases = {
        {"nothing asked", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(0, 0, 0); }, 0},
        {"one voice", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(1, 0, 0); }, 1},
        {"three voices", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(3, 0, 0); }, 2},
        {"two patch slots", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(0, 2, 0); }, 2},
        {"three mixer channels", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(0, 0, 3); }, 3},
        {"more than all hold", [](ZqjTransitionManager& m) { m.ReleaseHeldResources(100, 0, 0); }, 3},
        {"one insert effect", [](ZqjTransitionManager& m) { m.ReleaseHeldInsertEffects(1); }, 1},
        {"no insert effect", [](ZqjTransitionManager& m) { m.ReleaseHeldInsertEffects(0); }, 0},
        {"20 of synthesis", [](ZqjTransitionManager& m) { m.ReleaseHeldFixedCosts(20, 0); }, 2},
        {"6 of mixing", [](ZqjTransitionManager& m) { m.ReleaseHeldFixedCosts(0, 6); }, 2},
        {"all", [](ZqjTransitionManager& m) { EXPECT_TRUE(m.ReleaseAllHeld()); }, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineTesting::TestSystemCost& cost = engine.cost;
        // The counters live on the shared test engine, so they are zeroed for each case.
        cost.synthesis.pendingRelease = 0;
        cost.mixer.pendingRelease = 0;
        engine.patchSlots.pendingReleaseCount = 0;
        engine.mixerChannels.pendingReleaseCount = 0;
        engine.effectSlots.pendingReleaseCount = 0;

        std::vector<std::unique_ptr<HeldTestSound>> sounds;
        std::vector<ZqjStateMachine*> expected;
        for (int32_t i = 0; i < 3; ++i)
        {
            sounds.push_back(
                std::make_unique<HeldTestSound>(engine.GetContextPointer(), CostRecord{2, 10, 5}, 1, 1, 1));
            // Ending the active phase appends the sound to the held list.
            sounds.back()->EndActive();
            expected.push_back(sounds.back().get());
        }
        ASSERT_EQ(manager->GetHeld(), expected) << "in the order they left their active phase";

        {
            std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
            c.release(*manager);
        }
        // The first c.ended sounds are gone and the rest stay in their original order.
        expected.erase(expected.begin(), expected.begin() + c.ended);
        EXPECT_EQ(manager->GetHeld(), expected);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(sounds[static_cast<size_t>(i)]->IsAborted(), i < c.ended) << i;
        // Each ended sound passes its whole cost and counts to pending release, even when only
        // part of it was asked for.
        EXPECT_EQ(cost.synthesis.pendingRelease, 10 * c.ended);
        EXPECT_EQ(cost.mixer.pendingRelease, 5 * c.ended);
        EXPECT_EQ(engine.patchSlots.pendingReleaseCount, c.ended);
        EXPECT_EQ(engine.mixerChannels.pendingReleaseCount, c.ended);
        EXPECT_EQ(engine.effectSlots.pendingReleaseCount, c.ended);
    }
    // The last case ended everything, so nothing is left to release.
    EXPECT_FALSE(manager->ReleaseAllHeld()) << "nothing is held";
}

TEST_F(ZqjTransitionManagerTest, ReleasingForAStealGivesTheVoicesOfEveryEndedSoundToTheRequest)
{
    struct Case
    {
        const char* name;
        bool all;
        std::vector<bool> ended; // of a sound that holds, one still waiting for its notes, one that fades
    };
    const std::vector<Case> cases = {
        {"only those that hold on or fade out", false, {true, false, true}},
        {"all", true, {true, true, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.cost.synthesis.pendingRelease = 0;
        engine.cost.mixer.pendingRelease = 0;
        std::vector<std::unique_ptr<HeldTestSound>> sounds;
        for (int32_t i = 0; i < 3; ++i)
        {
            // Costs of i+1 voices, 10·(i+1) synthesis and 100·(i+1) mixing, so each sum shows
            // exactly which sounds were freed.
            sounds.push_back(std::make_unique<HeldTestSound>(
                engine.GetContextPointer(), CostRecord{i + 1, 10 * (i + 1), 100 * (i + 1)}, 0, 0, 0));
            // Sound 1 cannot end, so it waits for release instead of holding.
            sounds.back()->canEnd = i != 1;
            sounds.back()->EndActive();
        }
        // Sound 2 moves from holding into a fade.
        sounds[2]->StartFade(ZqjStateMachine::fadeOnStopBlocks);
        ASSERT_EQ(sounds[0]->GetState(), ZqjStateMachine::holding);
        ASSERT_EQ(sounds[1]->GetState(), ZqjStateMachine::waitingForRelease);
        ASSERT_EQ(sounds[2]->GetState(), ZqjStateMachine::fading);

        StealRequest request;
        CostRecord freed;
        {
            std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
            // The fade-state release takes only holding and fading sounds. For the first case that
            // is sounds 0 and 2, freeing 1+3=4 voices, 10+30=40 of synthesis and 100+300=400 of
            // mixing; the all variant also takes the waiting one.
            freed = c.all ? manager->ReleaseAllHeldWith(request) : manager->ReleaseHeldInFadeStates(request);
        }
        CostRecord expected;
        std::vector<ZqjStateMachine*> stillHeld;
        for (size_t i = 0; i < sounds.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(sounds[i]->IsAborted(), c.ended[i]);
            EXPECT_EQ(sounds[i]->givenUpWhileSounding, c.ended[i]) << "its voices went before it ended";
            if (c.ended[i])
                expected += sounds[i]->usage;
            else
                stillHeld.push_back(sounds[i].get());
        }
        // The freed voices are credited to the steal request.
        EXPECT_EQ(request.stolenCount, expected.count);
        EXPECT_EQ(freed.count, expected.count);
        EXPECT_EQ(freed.synthesisCost, expected.synthesisCost);
        EXPECT_EQ(freed.mixerCost, expected.mixerCost);
        EXPECT_EQ(engine.cost.synthesis.pendingRelease, expected.synthesisCost);
        EXPECT_EQ(engine.cost.mixer.pendingRelease, expected.mixerCost);
        EXPECT_EQ(manager->GetHeld(), stillHeld);
    }
}

TEST_F(ZqjTransitionManagerTest, AReservationBeyondTheSystemCostsBudgetEndsHeldSoundsUntilItFits)
{
    struct Case
    {
        const char* name;
        bool synthesis;
    };
    for (const Case& c : {Case{"synthesis", true}, Case{"mixer", false}})
    {
        SCOPED_TRACE(c.name);
        // A system cost with budgets (the test engine's root has no processor figure) that the manager
        // gives what ended sounds held back to.
        SystemCost systemCost(engine.GetContextPointer(), 1600000, 1);
        // Restores the test engine's cost on every exit from the iteration, including a fatal
        // assertion.
        struct Installed
        {
            EngineTesting::TestEngine& engine;
            ~Installed() { engine.GetContext().SetSystemCost(&engine.cost); }
        } installed{engine};
        engine.GetContext().SetSystemCost(&systemCost);
        const int32_t budget =
            c.synthesis ? systemCost.GetFixedSynthesisBudget() : systemCost.GetFixedMixerBudget();
        const auto reserve = [&](int32_t amount)
        {
            bool over = false;
            return c.synthesis ? systemCost.ReserveSynthesisCost(amount, false, over)
                               : systemCost.ReserveMixerCost(amount, false, over);
        };
        // 30000 of the tested cost per sound, with no other usage.
        const CostRecord each = c.synthesis ? CostRecord{0, 30000, 0} : CostRecord{0, 0, 30000};
        std::vector<std::unique_ptr<HeldTestSound>> sounds;
        for (int32_t i = 0; i < 3; ++i)
        {
            sounds.push_back(std::make_unique<HeldTestSound>(engine.GetContextPointer(), each, 0, 0, 0));
            sounds.back()->EndActive();
        }

        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Leaves 40000 of headroom below the budget.
        ASSERT_TRUE(reserve(budget - 40000));
        // 20000 beyond the budget: one held sound; then 60000 more, 50000 beyond what is on its way
        // back: the other two.
        EXPECT_TRUE(reserve(60000));
        // The first held sound, sounds[0], was ended, so the remaining two keep their order.
        EXPECT_EQ(manager->GetHeld(), (std::vector<ZqjStateMachine*>{sounds[1].get(), sounds[2].get()}));
        // The ended sound's 30000 is on its way back as pending release.
        EXPECT_EQ(c.synthesis ? systemCost.GetFixedSynthesisPendingRelease()
                              : systemCost.GetFixedMixerPendingRelease(),
                  30000);
        EXPECT_TRUE(reserve(60000));
        EXPECT_TRUE(manager->GetHeld().empty());
        // With nothing held, a reservation that does not fit is refused.
        EXPECT_FALSE(reserve(20000)) << "nothing more to end";
    }
}

TEST_F(ZqjTransitionManagerTest, AHeldPerformanceIsEndedWhenAMixerChannelRunsShort)
{
    Install(A());
    Install(B());
    ASSERT_EQ(manager->GetHeld(), std::vector<ZqjStateMachine*>{&A()});

    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // One mixer channel requested; A, the only held performance, is aborted.
    manager->ReleaseHeldResources(0, 0, 1);
    EXPECT_TRUE(A().IsAborted());
    EXPECT_TRUE(manager->GetHeld().empty());
    // B, the current performance, is not on the held list and so is never a candidate.
    EXPECT_FALSE(B().IsAborted()) << "the current performance is not held";
}

} // namespace
