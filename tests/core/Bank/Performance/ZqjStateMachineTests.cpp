/*
 * Checks a sound's fade and hold state machine against a scripted engine. TestMachine answers the
 * machine's questions (can it end, does it want a hold, what it costs) from public fields that
 * tests set between calls, and the Transition fixture drives it one engine block at a time. A
 * table test reaches each starting state by replaying events, applies one event, and checks the
 * state, membership in the engine's held list, and the stopped and aborted marks. The other tests
 * trace level steps block by block, the silence bound and the gain. They also check how the engine
 * ends held machines front first to free cost, slots and channels, including from another thread
 * while the engine runs them.
 */
#include "Bank/Performance/ZqjStateMachine.h"

#include "SubRate/Modulation/Costs/FixedSynthesisCostAllocationTracker.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace EngineTesting;

namespace
{

// Level of an active, unfaded machine; the fade tests give expected levels as whole steps below
// it.
constexpr int32_t full = ZqjStateMachine::fullLevel;

/** A sounding object whose answers the test sets. */
class TestMachine : public ZqjStateMachine
{
public:
    // initial goes straight to the base; ActivationClearsTheMarksAndResetSilences shows that 1
    // builds a machine already active at full level.
    explicit TestMachine(EngineContext* context, int32_t initial = 0)
        : ZqjStateMachine(context, initial)
    {
    }

    // Each override returns one of the public fields below, so a test changes the machine's
    // answers by assigning a field before the next call.
    void GetResourceUsage(CostRecord& record) override { record = usage; }
    int32_t IsHoldingMixerSlot() override { return mixerChannels; }
    int32_t GetNumActiveInsertEffects() override { return insertEffects; }
    int32_t GetNumActivePatches() override { return patches; }
    bool CanEnd() override { return canEnd; }
    bool WantsHold() override { return wantsHold; }

    // With these defaults EndActive goes straight to fading: the machine can end and wants no
    // hold.
    bool canEnd = true;
    bool wantsHold = false;
    // Returned as the machine's cost when the engine adds up what ending it would free.
    CostRecord usage{};
    int32_t mixerChannels = 0;
    int32_t insertEffects = 0;
    int32_t patches = 0;
};

// The fixture's TestEngine supplies the context every machine is built on, and with it the held
// list and the block counter the machines share.
class Transition : public testing::Test
{
protected:
    std::unique_ptr<TestMachine> Machine()
    {
        return std::make_unique<TestMachine>(engine.GetContextPointer());
    }

    // Works on a copy of the held list and compares by address, so it says nothing about the order
    // of the list.
    bool IsHeld(ZqjStateMachine& machine)
    {
        const std::vector<ZqjStateMachine*> held = engine.GetHeld();
        return std::find(held.begin(), held.end(), &machine) != held.end();
    }

    /** One engine block in which the machine does its per-block work. */
    void Block(ZqjStateMachine& machine)
    {
        // The hook captures the machine by reference, so it is cleared straight after the block;
        // otherwise a later block could call into a machine the test has destroyed.
        engine.eachBlock = [&machine] { machine.ProcessBlock(); };
        engine.RunBlocks(1);
        engine.eachBlock = nullptr;
    }

    TestEngine engine;
};

//==============================================================================
using Setup = std::function<void(TestMachine&)>;

// Recipes that take a fresh idle machine into each named state by replaying events. The map is
// static and const, so it is built once and shared by every row.
const std::map<std::string, Setup>& States()
{
    static const std::map<std::string, Setup> states = {
        {"idle", [](TestMachine&) {}},
        {"active", [](TestMachine& m) { m.Activate(); }},
        {"waiting",
         [](TestMachine& m)
         {
             m.Activate();
             // With canEnd false, EndActive waits for release. canEnd is then restored so the
             // event under test sees the default answers.
             m.canEnd = false;
             m.EndActive();
             m.canEnd = true;
         }},
        {"holding",
         [](TestMachine& m)
         {
             m.Activate();
             // wantsHold makes EndActive hold instead of fading. It stays set afterwards.
             m.wantsHold = true;
             m.EndActive();
         }},
        {"fading",
         [](TestMachine& m)
         {
             // With the default answers, EndActive goes straight to fading.
             m.Activate();
             m.EndActive();
         }},
        {"finished", [](TestMachine& m) { m.Finish(); }},
    };
    return states;
}

// Each event first sets the answers it needs and never restores them. This is one reason each row
// uses a new machine.
const std::map<std::string, Setup>& Events()
{
    static const std::map<std::string, Setup> events = {
        {"Activate", [](TestMachine& m) { m.Activate(); }},
        {"EndActive cannot end",
         [](TestMachine& m)
         {
             m.canEnd = false;
             m.EndActive();
         }},
        {"EndActive no hold", [](TestMachine& m) { m.EndActive(); }},
        {"EndActive hold",
         [](TestMachine& m)
         {
             m.wantsHold = true;
             m.EndActive();
         }},
        {"StartHold", [](TestMachine& m) { m.StartHold(); }},
        {"Stop", [](TestMachine& m) { m.Stop(); }},
        {"Abort", [](TestMachine& m) { m.Abort(); }},
        {"Restart", [](TestMachine& m) { m.Restart(); }},
        {"Reset", [](TestMachine& m) { m.Reset(); }},
        {"Finish", [](TestMachine& m) { m.Finish(); }},
    };
    return events;
}

// Expected outcome of one event applied in one state. stopped and aborted default to false, so
// most rows give only the state and held.
struct Row
{
    const char* from;
    const char* event;
    int32_t state;
    bool held;
    bool stopped = false;
    bool aborted = false;
};

} // namespace

TEST_F(Transition, StateTable)
{
    using S = ZqjStateMachine::State;
    // The rows show that Activate keeps an already listed machine in the held list, while from
    // idle or finished the machine is not listed. Stop on a sounding machine fades, keeps it held
    // and marks it stopped. Abort fades too but takes the machine off the list and marks it
    // aborted.
    const Row rows[] = {
        {"idle", "Activate", S::active, false},
        {"waiting", "Activate", S::active, true},
        {"holding", "Activate", S::active, true},
        {"fading", "Activate", S::active, true},
        {"finished", "Activate", S::active, false},
        {"active", "EndActive cannot end", S::waitingForRelease, true},
        {"active", "EndActive no hold", S::fading, true},
        {"active", "EndActive hold", S::holding, true},
        {"idle", "EndActive no hold", S::idle, false},
        {"waiting", "EndActive hold", S::waitingForRelease, true},
        {"fading", "EndActive cannot end", S::fading, true},
        {"waiting", "StartHold", S::holding, true},
        {"idle", "Stop", S::idle, false},
        {"finished", "Stop", S::finished, false},
        {"active", "Stop", S::fading, true, true},
        {"waiting", "Stop", S::fading, true, true},
        {"holding", "Stop", S::fading, true, true},
        {"fading", "Stop", S::fading, true, true},
        {"idle", "Abort", S::idle, false},
        {"finished", "Abort", S::finished, false},
        {"active", "Abort", S::fading, false, false, true},
        {"waiting", "Abort", S::fading, false, false, true},
        {"holding", "Abort", S::fading, false, false, true},
        {"fading", "Abort", S::fading, false, false, true},
        {"holding", "Restart", S::active, false},
        {"fading", "Restart", S::active, false},
        {"idle", "Restart", S::active, false},
        {"holding", "Reset", S::idle, false},
        {"finished", "Reset", S::idle, false},
        {"waiting", "Finish", S::finished, false},
        {"idle", "Finish", S::finished, false},
    };
    // A new machine per row keeps one row's flags and list entry from leaking into the next.
    // SCOPED_TRACE names the state and event pair in any failure.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.from) + " + " + row.event);
        auto machine = Machine();
        States().at(row.from)(*machine);
        Events().at(row.event)(*machine);
        EXPECT_EQ(machine->GetState(), row.state);
        EXPECT_EQ(IsHeld(*machine), row.held);
        EXPECT_EQ(machine->IsStopped(), row.stopped);
        EXPECT_EQ(machine->IsAborted(), row.aborted);
    }
}

TEST_F(Transition, ActivationClearsTheMarksAndResetSilences)
{
    auto machine = Machine();
    machine->Activate();
    // Activating after Stop clears the stopped mark, and Restart after Abort clears the aborted
    // mark.
    machine->Stop();
    machine->Activate();
    EXPECT_FALSE(machine->IsStopped());
    machine->Abort();
    machine->Restart();
    EXPECT_FALSE(machine->IsAborted());

    // Reset leaves level 0 and step -1, the same step a silent machine is given when it fades.
    machine->Reset();
    EXPECT_EQ(machine->GetLevel(), 0);
    EXPECT_EQ(machine->GetStep(), -1);

    // SetInitialState(0) silences too but leaves the held list alone.
    machine->Activate();
    machine->canEnd = false;
    machine->EndActive();
    // The machine is waiting for release and listed when it is set back to idle, which shows that
    // the list entry survives.
    machine->SetInitialState(0);
    EXPECT_EQ(machine->GetState(), ZqjStateMachine::idle);
    EXPECT_EQ(machine->GetLevel(), 0);
    EXPECT_TRUE(IsHeld(*machine));
    // SetInitialState(1) raises the level straight to full, without a step.
    machine->SetInitialState(1);
    EXPECT_EQ(machine->GetLevel(), full);

    // Built on the stack with initial 1, so it starts active at full level without Activate.
    TestMachine initiallyActive(engine.GetContextPointer(), 1);
    EXPECT_EQ(initiallyActive.GetState(), ZqjStateMachine::active);
    EXPECT_EQ(initiallyActive.GetLevel(), full);
}

//==============================================================================
TEST_F(Transition, FromIdleFullAtOnceFromHalfFadedBackOver75Blocks)
{
    auto machine = Machine();
    // From idle, Activate jumps straight to full and leaves step 1, and a block at full does not
    // overshoot.
    machine->Activate();
    EXPECT_EQ(machine->GetLevel(), full);
    EXPECT_EQ(machine->GetStep(), 1);
    Block(*machine);
    EXPECT_EQ(machine->GetLevel(), full) << "never above full";

    // A two-block fade from full leaves exactly half of full after one block.
    machine->StartFade(2);
    Block(*machine);
    ASSERT_EQ(machine->GetLevel(), full / 2);

    // Activated again from half level, the rise is stepped. Every one of 75 steps of 7158278 is
    // checked, because their sum still stays below full.
    machine->Activate();
    EXPECT_EQ(machine->GetStep(), 7158278);
    for (int32_t block = 1; block <= 75; ++block)
    {
        Block(*machine);
        ASSERT_EQ(machine->GetLevel(), full / 2 + block * 7158278) << block;
    }
    // The 76th step would pass full, so the level is clipped to full.
    Block(*machine);
    EXPECT_EQ(machine->GetLevel(), full) << "the 76th block clips the last step";
}

TEST_F(Transition, StopFadesOver18BlocksAndFinishesTwoBlocksAfterSilence)
{
    auto machine = Machine();
    machine->Activate();
    // Stop from full takes step -59652323. Seventeen such steps are checked exactly, and the
    // eighteenth block leaves a remainder that snaps to 0.
    machine->Stop();
    EXPECT_EQ(machine->GetStep(), -59652323);

    for (int32_t block = 1; block <= 17; ++block)
    {
        Block(*machine);
        ASSERT_EQ(machine->GetLevel(), full - block * 59652323) << block;
    }
    // Block number taken before the block that reaches silence; the end block is the one after it.
    const uint32_t silentBlock = engine.GetCurrentBlock();
    Block(*machine);
    EXPECT_EQ(machine->GetLevel(), 0) << "10 snaps to silence";
    EXPECT_EQ(machine->GetEndBlock(), static_cast<int32_t>(silentBlock) + 1);
    EXPECT_TRUE(IsHeld(*machine));

    // The machine stays fading and listed for one more block, finishes in the block after that,
    // and only then leaves the held list.
    Block(*machine);
    EXPECT_EQ(machine->GetState(), ZqjStateMachine::fading) << "the silent block itself is still played";
    Block(*machine);
    EXPECT_EQ(machine->GetState(), ZqjStateMachine::finished);
    EXPECT_FALSE(IsHeld(*machine));
}

TEST_F(Transition, AbortSilencesInOneBlock)
{
    auto machine = Machine();
    machine->Activate();
    // Abort's step is the whole of full, so one block reaches level 0 and gain 0.
    machine->Abort();
    EXPECT_EQ(machine->GetStep(), -full);
    Block(*machine);
    EXPECT_EQ(machine->GetLevel(), 0);
    EXPECT_EQ(machine->GetGain(), 0.0f);
}

TEST_F(Transition, NothingToWaitOrHoldForFadesOver23Blocks)
{
    auto machine = Machine();
    machine->Activate();
    // EndActive with nothing to wait or hold for fades with step -46684427. After 22 steps the
    // 23rd leaves a remainder of 3, which snaps to silence.
    machine->EndActive();
    EXPECT_EQ(machine->GetStep(), -46684427);
    for (int32_t block = 1; block <= 22; ++block)
        Block(*machine);
    EXPECT_EQ(machine->GetLevel(), full - 22 * 46684427);
    Block(*machine);
    EXPECT_EQ(machine->GetLevel(), 0) << "3 left after 23 steps, snapped";
}

TEST_F(Transition, HoldsForTheHoldTimeThenFadesOver500Blocks)
{
    // A three-block hold keeps the countdown short. The countdown starts at the hold time when
    // EndActive enters holding.
    engine.preferences.zqjHoldTimeInBlocks = 3;
    auto machine = Machine();
    machine->Activate();
    machine->wantsHold = true;
    machine->EndActive();
    EXPECT_EQ(machine->GetHoldCountdown(), 3);

    // While holding, each block counts down by one and keeps full level. Only the block after the
    // count reaches 0 switches to fading.
    for (int32_t countdown : {2, 1, 0})
    {
        Block(*machine);
        EXPECT_EQ(machine->GetHoldCountdown(), countdown);
        EXPECT_EQ(machine->GetState(), ZqjStateMachine::holding);
        EXPECT_EQ(machine->GetLevel(), full);
    }
    Block(*machine);
    EXPECT_EQ(machine->GetState(), ZqjStateMachine::fading);
    // The hold fade uses a step of full / 500, and the switching block already applies the first
    // step.
    EXPECT_EQ(machine->GetStep(), -(full / 500));
    EXPECT_EQ(machine->GetLevel(), full - full / 500) << "the fade starts in that very block";

    // The default hold time: 5 seconds.
    engine.preferences.zqjHoldTimeInBlocks = 3750;
    // Restart brings the fading machine back to active. wantsHold is still set, so EndActive holds
    // again with the countdown reloaded.
    machine->Restart();
    machine->EndActive();
    EXPECT_EQ(machine->GetHoldCountdown(), 3750);

    // Waiting for the last key, then holding.
    machine->Restart();
    machine->canEnd = false;
    machine->EndActive();
    EXPECT_EQ(machine->GetState(), ZqjStateMachine::waitingForRelease);
    // Taken after Restart and EndActive, while the level is still below full from the earlier
    // fade.
    const int32_t before = machine->GetLevel();
    Block(*machine);
    EXPECT_GT(machine->GetLevel(), before) << "restarted while fading: it rises back, waiting or not";
    // StartHold from waitingForRelease loads the hold countdown afresh.
    machine->StartHold();
    EXPECT_EQ(machine->GetHoldCountdown(), 3750);
}

TEST_F(Transition, ASecondFadeTakesOnlyASteeperStep)
{
    auto machine = Machine();
    machine->Activate();
    machine->Stop();
    // A second fade keeps the step with the larger magnitude: -59652323 from Stop beats the full /
    // 500 step of StartFade(500).
    machine->StartFade(500);
    EXPECT_EQ(machine->GetStep(), -59652323) << "gentler: kept";
    // Abort's -full is steeper, so it replaces the step while the state stays fading.
    machine->Abort();
    EXPECT_EQ(machine->GetStep(), -full) << "steeper: taken";
    EXPECT_EQ(machine->GetState(), ZqjStateMachine::fading);

    // A silent machine fades with step -1, and counts as silent from the next block on.
    auto silent = Machine();
    // Finish, Activate and Reset leave the machine at level 0, and SetWaitingForRelease puts it
    // where StartFade applies.
    silent->Finish();
    silent->Activate();
    silent->Reset();
    silent->SetWaitingForRelease();
    const uint32_t now = engine.GetCurrentBlock();
    // At level 0 any fade length gives step -1, and the end block becomes the next block.
    silent->StartFade(18);
    EXPECT_EQ(silent->GetStep(), -1);
    EXPECT_EQ(silent->GetEndBlock(), static_cast<int32_t>(now) + 1);
}

TEST_F(Transition, AFallingLevelOf10737OrLessIsSilence)
{
    // Fades whose steps land exactly on the bound: 11922 steps of 90063 leave 10738; 11385 steps of
    // 94295 leave 193249, from which steps of 193249 / 18 = 10736 reach 10737 after 17 blocks.
    auto above = Machine();
    above->Activate();
    // StartFade(11922) from full gives the step of 90063 named above, so 11922 blocks leave 10738,
    // just above the bound.
    above->StartFade(11922);
    for (int32_t block = 0; block < 11922; ++block)
        above->ProcessBlock();
    EXPECT_EQ(above->GetLevel(), 10738);
    // The step left after 10738 would go below zero, so the level lands at 0.
    above->ProcessBlock();
    EXPECT_EQ(above->GetLevel(), 0);

    auto at = Machine();
    at->Activate();
    // Fading over 11387 blocks but stopping after 11385 leaves 193249 partway through the fade.
    at->StartFade(11387);
    for (int32_t block = 0; block < 11385; ++block)
        at->ProcessBlock();
    ASSERT_EQ(at->GetLevel(), 193249);
    // Activate, then Stop from that level: Stop's step is the level over 18, which gives 10736.
    at->Activate();
    at->Stop();
    ASSERT_EQ(at->GetStep(), -10736);
    for (int32_t block = 0; block < 16; ++block)
        at->ProcessBlock();
    // After 16 steps the level sits one step above the bound.
    EXPECT_EQ(at->GetLevel(), 10737 + 10736);
    at->ProcessBlock();
    // The 17th step lands exactly on 10737, which already counts as silence.
    EXPECT_EQ(at->GetLevel(), 0);
}

TEST_F(Transition, GainIsTheSquareOfTheLevel)
{
    auto machine = Machine();
    // Gain is 0 when idle, 1 when active, and (1/2)² = 0.25 at half level. EXPECT_FLOAT_EQ allows
    // for the float arithmetic.
    EXPECT_EQ(machine->GetGain(), 0.0f);
    machine->Activate();
    EXPECT_EQ(machine->GetGain(), 1.0f);
    machine->StartFade(2);
    Block(*machine);
    EXPECT_FLOAT_EQ(machine->GetGain(), 0.25f);
}

//==============================================================================
TEST_F(Transition, HeldMachinesEndFrontFirstUntilEnoughIsFree)
{
    auto first = Machine();
    auto second = Machine();
    auto third = Machine();
    // The second figure of each record adds into the synthesis pending-release total and the third
    // into the mixer total: 100 + 200 = 300 and 1000 + 2000 = 3000.
    first->usage = CostRecord{0, 100, 1000};
    first->patches = 1;
    second->usage = CostRecord{2, 200, 2000};
    second->mixerChannels = 1;
    second->insertEffects = 2;
    second->patches = 3;
    third->usage = CostRecord{1, 400, 4000};
    // All three wait for release, so the held list has them in the order they ended.
    for (TestMachine* machine : {first.get(), second.get(), third.get()})
    {
        machine->Activate();
        machine->canEnd = false;
        machine->EndActive();
    }
    ASSERT_EQ(engine.GetHeld(), (std::vector<ZqjStateMachine*>{first.get(), second.get(), third.get()}));

    // The test holds the global cost mutex around every ReleaseHeldResources call.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    engine.ReleaseHeldResources(0, 0, 0);
    EXPECT_EQ(engine.GetHeld().size(), 3u) << "nothing asked, nothing ended";

    // Asking for 1 of the first figure walks from the front. The first machine gives 0 and the
    // second gives 2, so both are aborted and the third is kept. Patch slots pending are 1 + 3,
    // and channels and effects come from the second machine alone.
    engine.ReleaseHeldResources(1, 0, 0);
    EXPECT_EQ(engine.GetHeld(), (std::vector<ZqjStateMachine*>{third.get()}));
    EXPECT_TRUE(first->IsAborted());
    EXPECT_TRUE(second->IsAborted());
    EXPECT_FALSE(third->IsAborted());
    EXPECT_EQ(engine.voicesPendingRelease, 2);
    EXPECT_EQ(engine.cost.synthesis.pendingRelease, 300);
    EXPECT_EQ(engine.cost.mixer.pendingRelease, 3000);
    EXPECT_EQ(engine.patchSlots.pendingReleaseCount, 4);
    EXPECT_EQ(engine.mixerChannels.pendingReleaseCount, 1);
    EXPECT_EQ(engine.effectSlots.pendingReleaseCount, 2);

    // More than the list holds: it ends everything and stops.
    engine.ReleaseHeldResources(0, 0, 5);
    EXPECT_TRUE(engine.GetHeld().empty());
    EXPECT_TRUE(third->IsAborted());
    // False here with nothing listed, and true in the next test, where one machine remained.
    EXPECT_FALSE(engine.ReleaseAllHeld());
}

TEST_F(Transition, SlotAndChannelRequestsCountTheirOwnFigures)
{
    std::vector<std::unique_ptr<TestMachine>> machines;
    for (int32_t i = 0; i < 4; ++i)
    {
        machines.push_back(Machine());
        machines.back()->Activate();
        machines.back()->canEnd = false;
        machines.back()->EndActive();
    }
    // Machine 0 offers no patch slot and machine 1 offers two, so a request for one patch slot
    // ends both.
    machines[1]->patches = 2;
    machines[2]->mixerChannels = 1;

    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    engine.ReleaseHeldResources(0, 1, 0);
    EXPECT_EQ(engine.GetHeld().size(), 2u) << "the first two give a patch slot";
    // The third figure is channels. Machine 2 is the first of those left to hold one, so it ends
    // and only machine 3 remains.
    engine.ReleaseHeldResources(0, 0, 1);
    EXPECT_EQ(engine.GetHeld().size(), 1u);
    EXPECT_EQ(engine.GetHeld().front(), machines[3].get());
    EXPECT_TRUE(engine.ReleaseAllHeld());
    EXPECT_TRUE(engine.GetHeld().empty());
}

TEST_F(Transition, AHeldMachineThatIgnoresAbortStillLeavesTheList)
{
    auto machine = Machine();
    machine->Activate();
    machine->canEnd = false;
    machine->EndActive();
    // Abort on an idle machine does nothing (see the table), yet the request still takes the
    // machine off the list.
    machine->SetInitialState(0); // idle, still listed
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    engine.ReleaseHeldResources(1, 0, 0);
    EXPECT_TRUE(engine.GetHeld().empty());
}

TEST_F(Transition, AReservationShortOfBudgetEndsHeldSoundsFirst)
{
    auto held = Machine();
    held->usage = CostRecord{0, 600, 0};
    held->Activate();
    held->canEnd = false;
    held->EndActive();

    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Budget of 1000 with 800 still allocated: 500 more fits only once the held sound's 600 are
    // freed.
    engine.cost.synthesis = {1000, 1000};
    engine.cost.synthesis.allocated = 800; // what the held sound still uses
    FixedSynthesisCostAllocationTracker tracker;
    bool delayed = false;
    // Reserve succeeds by ending the held sound and sets delayed, with 600 pending release.
    ASSERT_TRUE(tracker.Reserve(engine.cost, 500, delayed));
    EXPECT_TRUE(held->IsAborted());
    EXPECT_TRUE(delayed) << "the freed cost comes back only when the sound has ended";
    EXPECT_EQ(engine.cost.synthesis.pendingRelease, 600);

    FixedSynthesisCostAllocationTracker second;
    // No held sound is left to end, so the second reservation fails.
    EXPECT_FALSE(second.Reserve(engine.cost, 500, delayed)) << "nothing more to end";
    // Gives back the first reservation so the engine's cost figures return to where they were.
    tracker.Release(engine.cost);
}

TEST_F(Transition, ADestroyedMachineLeavesTheList)
{
    auto machine = Machine();
    machine->Activate();
    machine->Stop();
    ASSERT_TRUE(IsHeld(*machine));
    // Destroying a held machine takes its entry off the engine's list.
    machine.reset();
    EXPECT_TRUE(engine.GetHeld().empty());
}

TEST_F(Transition, HeldSoundsEndFromAnotherThreadWhileTheEngineRunsThem)
{
    std::vector<std::unique_ptr<TestMachine>> machines;
    for (int32_t i = 0; i < 8; ++i)
    {
        machines.push_back(Machine());
        // Each of the eight machines costs 1 of every figure, so each request of 1 ends the first
        // listed machine.
        machines.back()->usage = CostRecord{1, 10, 10};
    }
    // On the engine thread, finished or idle machines activate, active ones end (fading, with the
    // defaults) and every machine processes its block. Machines keep joining and leaving the held
    // list as a result.
    engine.eachBlock = [&machines]
    {
        for (auto& machine : machines)
        {
            if (machine->GetState() == ZqjStateMachine::finished ||
                machine->GetState() == ZqjStateMachine::idle)
                machine->Activate();
            else if (machine->GetState() == ZqjStateMachine::active)
                machine->EndActive();
            machine->ProcessBlock();
        }
    };
    engine.StartEngineThread();
    // Meanwhile the test thread ends held machines 200 times under the cost mutex, racing the
    // engine over the list.
    for (int32_t round = 0; round < 200; ++round)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        engine.ReleaseHeldResources(1, 0, 0);
    }
    engine.WaitForBlocks(5);
    // The engine thread stops before the hook is cleared, because the hook reads the machines
    // vector.
    engine.StopEngineThread();
    engine.eachBlock = nullptr;

    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // With the engine stopped, ending everything must empty the list.
    engine.ReleaseAllHeld();
    EXPECT_TRUE(engine.GetHeld().empty());
}
