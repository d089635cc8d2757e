/*
 * Tests how the slots of an insert effect rack claim DSP slots from the engine's effect slot
 * manager, wait while none are free, end held sounds to free one, and keep their mixer cost until
 * the DSP confirms it has stopped. The fixture builds an InsertEffectGroup on a TestEngine and has
 * every engine block call the group's ProcessBlock, which writes each child's DSP slot into
 * `outputs`. Each test changes state through SetNumChildren, Activate, Deactivate and parameter
 * values, runs blocks, then checks the manager's counters, the slots' control blocks and the
 * engine's mixer cost. AcknowledgeDsp plays the DSP's part in the stop handshake.
 */
#include "Bank/Effect/DynamicInsertEffect.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Effect/InsertEffectGroup.h"
#include "EffectTesting.h"
#include "HeldSoundTesting.h"
#include "ModelTesting.h"
#include "RootTransitions.h"
#include "TestEngine.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace Corvane;
using namespace EffectTesting;

namespace
{

// The value that `outputs` and GetDspSlot hold for a position that has no DSP slot.
constexpr uint8_t none = DynamicInsertEffect::none;
// The rack id passed to Activate; a claimed slot's control block records it as rackId.
constexpr int32_t rack = 5;

/** A rack's group on the engine services' double, its blocks run by the test. */
class EffectSlotTest : public ::testing::Test
{
protected:
    // With warnOnShortCost false, a mixer cost that cannot be had switches the effect off instead
    // of warning through the owner, as the two short-cost tests show. The group is declared after
    // engine, owner and performance, so those exist before it takes their pointers.
    explicit EffectSlotTest(bool warnOnShortCost = true)
        : group("Insert Effects", engine.GetContextPointer(), &owner, warnOnShortCost, &performance)
    {
        // After this, every RunBlocks call refreshes `outputs`, so an output change is only
        // visible after at least one block.
        engine.eachBlock = [this] { group.ProcessBlock(nullptr, outputs); };
    }

    ~EffectSlotTest() override
    {
        // Clears the callback first because the group is destroyed before the engine. Deactivate
        // then gives back the group's DSP slots and drops any claims before the group goes away.
        engine.eachBlock = nullptr;
        group.Deactivate();
    }

    // Dereferences without a check, so index must be below the group's child count.
    DynamicInsertEffect& Slot(int32_t index) { return *group.GetSlot(index); }

    /** The DSP acknowledges every running change of the slot's block. */
    void AcknowledgeDsp(DynamicInsertEffect& slot)
    {
        // Copying changeCount into acknowledgedChangeCount marks every change as seen by the DSP.
        // Without this step, a disabled or retyped effect stays deactivationPending and keeps its
        // cost, as the cost tests show.
        slot.GetDspBlock()->acknowledgedChangeCount = slot.GetControlBlock()->changeCount;
    }

    /** Takes the manager's free slots as other racks would. */
    std::vector<int32_t> TakeFreeSlots()
    {
        std::vector<int32_t> taken;
        // Allocate and Release are always called under the global cost mutex in these tests. The
        // loop stops at the first negative result, which is -1 once nothing is free. With 28 free
        // slots it collects 0 through 27.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        for (int32_t slot = manager().Allocate(); slot >= 0; slot = manager().Allocate())
            taken.push_back(slot);
        return taken;
    }

    EffectSlotManager& manager() { return engine.effectSlots; }

    // Declared first so the algorithm list exists before any effect is created, and is destroyed
    // after the group and its effects.
    ScopedTestAlgorithms algorithms;
    EngineTesting::TestEngine engine;
    RecordingOwner owner;
    CountingPerformance performance;
    InsertEffectGroup group;
    // Zero-initialised; each entry holds the DSP slot of the child at that position, and there are
    // four positions here.
    InsertEffectGroup::OutputSlots outputs{};
};

class SwitchingOffSlotTest : public EffectSlotTest
{
protected:
    SwitchingOffSlotTest()
        : EffectSlotTest(false)
    {
    }
};

} // namespace

TEST_F(EffectSlotTest, AnActiveRackGivesItsSlotsTheLowestFreeDspSlots)
{
    // Two children on an active rack receive DSP slots 0 and 1, which are the lowest free ones;
    // the other positions stay `none`.
    group.SetNumChildren(2);
    group.Activate(rack);
    engine.RunBlocks(1);

    EXPECT_EQ(outputs, (InsertEffectGroup::OutputSlots{0, 1, none, none}));
    EXPECT_EQ(manager().usedCount, 2);
    EXPECT_EQ(manager().reservationCount, 0);
    EXPECT_TRUE(manager().changed.load());
    EXPECT_EQ(Slot(1).GetControlBlock()->rackId, rack);
    // Claiming a slot clears its hard bypass flag. Deactivate sets the flag again, as checked
    // below.
    EXPECT_EQ(Slot(1).GetDspBlock()->flags & EffectDspBlock::hardBypassFlag, 0u);
    EXPECT_EQ(group.CountActiveEffects(), 2);

    // A slot created in the active rack claims its own at once.
    group.SetNumChildren(3);
    engine.RunBlocks(1);
    EXPECT_EQ(outputs, (InsertEffectGroup::OutputSlots{0, 1, 2, none}));

    // Deactivate gives all slots back at once: usedCount drops to 0, and each control block
    // returns to noRack. `outputs` only follows at the next block.
    group.Deactivate();
    EXPECT_EQ(manager().usedCount, 0);
    EXPECT_EQ(Slot(0).GetDspSlot(), none);
    EXPECT_EQ(manager().GetControlBlock(0)->rackId, EffectSlotControlBlock::noRack);
    EXPECT_NE(manager().GetDspBlock(0)->flags & EffectDspBlock::hardBypassFlag, 0u);
    engine.RunBlocks(1);
    EXPECT_EQ(outputs, (InsertEffectGroup::OutputSlots{none, none, none, none}));
}

TEST_F(EffectSlotTest, AClaimBeyondTheSlotsWaitsUntilOneIsReleased)
{
    // The 28 slots are all taken up front, so any claim made after this point has to wait.
    ASSERT_EQ(manager().GetNumSlots(), 28);
    const std::vector<int32_t> taken = TakeFreeSlots();
    ASSERT_EQ(taken.size(), 28u);

    group.SetNumChildren(1);
    // With nothing free, activation leaves the slot activationPending, holding a claim counted in
    // reservationCount. CountActiveEffects already counts that slot.
    group.Activate(rack);
    EXPECT_EQ(Slot(0).GetActivationState(), DelayedActivationBase::activationPending);
    EXPECT_TRUE(Slot(0).HasClaim());
    EXPECT_EQ(manager().reservationCount, 1);
    EXPECT_EQ(group.CountActiveEffects(), 1);

    // Blocks alone do not satisfy the claim while every slot is taken.
    engine.RunBlocks(5);
    EXPECT_EQ(outputs[0], none);

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Releasing slot 17 under the mutex lets the next block hand it to the waiting claim.
        // usedCount is 28 again because the claim takes slot 17 back.
        manager().Release(17);
    }
    engine.RunBlocks(1);
    EXPECT_EQ(outputs[0], 17);
    EXPECT_EQ(Slot(0).GetActivationState(), DelayedActivationBase::active);
    EXPECT_FALSE(Slot(0).HasClaim());
    EXPECT_EQ(manager().reservationCount, 0);
    EXPECT_EQ(manager().usedCount, 28);
}

TEST_F(EffectSlotTest, AClaimBeyondTheSlotsEndsHeldSoundsUntilAnEffectSlotIsOnItsWay)
{
    // What a held sound frees for this claim is an effect slot; its patch slots do not help.
    const struct
    {
        const char* name;
        // Abort ends sounds front first until the insert effects they free cover the one claim.
        // Traced through the cases: in the first, {2,0} frees 0 effects and {0,1} frees 1, so
        // {1,1} is spared. In the second, {0,2} alone frees 2. In the third, no sound frees any
        // effect, so every sound is ended.
        std::vector<std::pair<int32_t, int32_t>> held; // patch slots and insert effects, front first
        std::vector<bool> ended;
    } cases[] = {
        {"a sound with only patches in front", {{2, 0}, {0, 1}, {1, 1}}, {true, true, false}},
        {"a sound with effects in front", {{0, 2}, {1, 0}}, {true, false}},
        {"no sound with effects", {{1, 0}, {1, 0}}, {true, true}},
    };
    // The held list of the test engine, then the root's own transition manager's.
    for (const bool onTheRoot : {false, true})
    {
        SCOPED_TRACE(onTheRoot ? "the root's transition manager" : "the test engine's held list");
        // Built only for the root pass, and it lives through all the cases of that pass.
        std::optional<EngineTesting::RootTransitions> transitions;
        if (onTheRoot)
            transitions.emplace(engine);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Every case starts by taking all free slots, so the claim cannot be met from free
            // slots.
            const std::vector<int32_t> taken = TakeFreeSlots();
            std::vector<std::unique_ptr<EngineTesting::HeldTestSound>> sounds;
            int32_t effectsOfEnded = 0;
            for (size_t i = 0; i < c.held.size(); ++i)
            {
                sounds.push_back(std::make_unique<EngineTesting::HeldTestSound>(
                    engine.GetContextPointer(), CostRecord{}, c.held[i].first, 0, c.held[i].second));
                // With canEnd false, EndActive leaves the sound held, waiting for release. The
                // only way it ends is by abort, which IsAborted reports.
                sounds.back()->canEnd = false; // it waits for its release, held
                sounds.back()->EndActive();
                if (c.ended[i])
                    effectsOfEnded += c.held[i].second;
            }

            group.SetNumChildren(1);
            group.Activate(rack);

            std::vector<bool> ended;
            for (const auto& sound : sounds)
                ended.push_back(sound->IsAborted());
            EXPECT_EQ(ended, c.ended);
            // pendingReleaseCount counts the insert effects of the ended sounds: 1 in the first
            // case, 2 in the second and 0 in the third.
            EXPECT_EQ(manager().pendingReleaseCount, effectsOfEnded);
            // The slot stays pending because an aborted sound's effect slots are still on their
            // way back.
            EXPECT_EQ(Slot(0).GetActivationState(), DelayedActivationBase::activationPending);

            // The next case starts from free slots and no sound held or on its way back.
            group.Deactivate();
            // The lock lasts to the end of the iteration and covers ReleaseAllHeld and every
            // Release. The pending counts are zeroed by hand so the next case starts from zero.
            std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
            engine.GetContext().GetZqjManager()->ReleaseAllHeld();
            for (const int32_t slot : taken)
                manager().Release(slot);
            manager().pendingReleaseCount = 0;
            engine.patchSlots.pendingReleaseCount = 0;
        }
    }
}

TEST_F(EffectSlotTest, DeactivatingAPendingSlotDropsItsClaimAndLeavesTheSlotsAlone)
{
    TakeFreeSlots();
    group.SetNumChildren(2);
    group.Activate(rack);
    EXPECT_EQ(manager().reservationCount, 2);
    // A copy of the used-slot bits, kept so the test can check that Deactivate left them
    // unchanged.
    const auto bits = manager().used;

    // Deactivating pending slots only drops their claims; none of the 28 slots taken by
    // TakeFreeSlots is released.
    group.Deactivate();
    EXPECT_EQ(manager().reservationCount, 0);
    EXPECT_EQ(manager().usedCount, 28);
    EXPECT_EQ(manager().used, bits);
    EXPECT_EQ(Slot(0).GetActivationState(), DelayedActivationBase::inactive);
    EXPECT_FALSE(Slot(1).HasClaim());
}

TEST_F(EffectSlotTest, AnOffSlotHoldsADspSlotButNoCostAndPassesTheDrySignal)
{
    // The slot keeps its default type, the Off effect, which has no parameters and is never
    // enabled.
    group.SetNumChildren(1);
    group.Activate(rack);
    engine.RunBlocks(1);

    EXPECT_FALSE(Slot(0).GetEffect()->IsEnabled());
    EXPECT_EQ(Slot(0).GetEffect()->GetNumChildren(), 0);
    // It still gets DSP slot 0, but reserves and allocates no mixer cost.
    EXPECT_EQ(outputs[0], 0);
    EXPECT_EQ(engine.cost.mixer.reserved + engine.cost.mixer.allocated, 0);
    const EffectSlotControlBlock& control = *Slot(0).GetControlBlock();
    EXPECT_EQ(control.running, 0);
    ASSERT_NE(control.params, nullptr);
    EXPECT_EQ(control.params->wetGainQ31, 0);
    // The dry-only gains: wet 0, and dry INT32_MAX in Q31, which is 1.0 as a float.
    EXPECT_EQ(control.params->dryGainQ31, 2147483647);
    EXPECT_EQ(control.params->wetGain, 0.0f);
    EXPECT_EQ(control.params->dryGain, 1.0f);
}

TEST_F(EffectSlotTest, AnEffectStoredInTheOlderFormReadsAsTheEffectItNames)
{
    // Records of the older form have no type; the undeclared field that holds the effect's data
    // names it (24 the factory effect 1, 25 the factory effect 2).
    const auto older = [](int fieldNumber)
    {
        ZelmProtocolMessage::Effect message;
        message.set_name("Older");
        message.GetReflection()->MutableUnknownFields(&message)->AddLengthDelimited(fieldNumber, "");
        return message.SerializeAsString();
    };
    const struct
    {
        const char* name;
        int fieldNumber;
        int32_t type;
    } cases[] = {
        {"factory effect 1", 24, 1},
        {"factory effect 2", 25, 2},
        {"a field that names no effect", 85, 0},
    };
    group.SetNumChildren(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Before each read the type is set to something other than the expected result (2 when 1
        // is expected, 1 otherwise). A correct result therefore has to come from the read.
        Slot(0).GetTypeParameter().SetValue(Value(c.type == 1 ? 2 : 1), ServerObject::directChangeMode);
        ASSERT_TRUE(Slot(0).ReadFromBuffer(older(c.fieldNumber)));
        EXPECT_EQ(Slot(0).GetEffectType(), c.type);
        // Only a registered type yields an effect with parameters. Field 85 leaves the
        // parameterless Off effect.
        EXPECT_EQ(Slot(0).GetEffect() != nullptr && Slot(0).GetEffect()->GetNumChildren() > 0, c.type != 0);
    }
}

TEST_F(EffectSlotTest, AnEnabledEffectHoldsItsCostUntilTheDspHasStopped)
{
    group.SetNumChildren(1);
    // Type 1 is the test algorithm with a mixer cost of 100.
    Slot(0).GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    group.Activate(rack);
    engine.RunBlocks(1);

    auto& effect = dynamic_cast<TestEffect&>(*Slot(0).GetEffect());
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(engine.cost.mixer.allocated, 100);
    EXPECT_EQ(group.SumFixedCosts().mixerCost, 100);
    EXPECT_EQ(effect.dspEnabled, 1);
    EXPECT_EQ(Slot(0).GetControlBlock()->running, 1);
    EXPECT_EQ(Slot(0).GetControlBlock()->algorithmIndex, 1);
    // "Wet/Dry" 50 of the unipolar range through the linear law.
    EXPECT_FLOAT_EQ(Slot(0).GetControlBlock()->params->wetGain, 0.5f);
    // The default Wet/Dry amount of 0.5 through LinearLaw gives a wet gain of 0.5, which is 0.5 ×
    // 2^31 = 1073741824 in Q31.
    EXPECT_EQ(Slot(0).GetControlBlock()->params->wetGainQ31, 1073741824);

    // Disabling first stops the effect at the control block (running 0), but keeps the cost of 100
    // until the DSP acknowledges.
    effect.enable.SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::deactivationPending);
    engine.RunBlocks(3);
    EXPECT_EQ(Slot(0).GetControlBlock()->running, 0);
    EXPECT_EQ(engine.cost.mixer.allocated, 100) << "the DSP has not stopped yet";

    // Once the DSP has acknowledged, the next block completes the stop: the slot goes inactive,
    // the cost returns to 0 and DspDisabled runs once.
    AcknowledgeDsp(Slot(0));
    engine.RunBlocks(1);
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::inactive);
    EXPECT_EQ(engine.cost.mixer.allocated, 0);
    EXPECT_EQ(effect.dspDisabled, 1);

    // Enabling again allocates the cost of 100 at once, without waiting for a block.
    effect.enable.SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_EQ(engine.cost.mixer.allocated, 100);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(EffectSlotTest, ARetypedEffectGivesTheOldCostBackBeforeTakingTheNewOne)
{
    group.SetNumChildren(1);
    Slot(0).GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    group.Activate(rack);
    engine.RunBlocks(1);
    ASSERT_EQ(engine.cost.mixer.allocated, 100);

    // Retyping to 2 (cost 300) first takes the old effect down. The old cost of 100 stays
    // allocated while the slot is deactivationPending.
    Slot(0).GetTypeParameter().SetValue(Value(2), ServerObject::directChangeMode);
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::deactivationPending);
    engine.RunBlocks(2);
    EXPECT_EQ(engine.cost.mixer.allocated, 100);

    AcknowledgeDsp(Slot(0));
    engine.RunBlocks(1);
    // After the acknowledge, 300 is allocated, which is the new effect's cost alone: the old 100
    // was returned first, not added to it.
    EXPECT_EQ(engine.cost.mixer.allocated, 300);
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(EffectSlotTest, ACostThatCannotBeHadWarnsThroughTheOwner)
{
    // A budget of 50 can never cover the cost of 100.
    engine.cost.mixer.budget = 50;
    group.SetNumChildren(1);
    Slot(0).GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    group.Activate(rack);
    engine.RunBlocks(1);

    // The slot gives up the cost and stays inactive with running 0, but it keeps DSP slot 0.
    EXPECT_EQ(owner.warnings, std::vector<std::string>{"Insufficient Fixed Cost For Insert Effect"});
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::inactive);
    EXPECT_EQ(engine.cost.mixer.reserved + engine.cost.mixer.allocated, 0);
    EXPECT_EQ(Slot(0).GetControlBlock()->running, 0);
    EXPECT_EQ(outputs[0], 0) << "the slot keeps its DSP slot, which passes the dry signal";
}

TEST_F(SwitchingOffSlotTest, ACostThatCannotBeHadSwitchesTheEffectOff)
{
    // The same short budget, but the fixture here does not warn.
    engine.cost.mixer.budget = 50;
    group.SetNumChildren(1);
    Slot(0).GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    group.Activate(rack);
    // No block runs in this test; the enable value is read after ModelTesting::FlushEdits.
    ModelTesting::FlushEdits(engine.GetContext());

    EXPECT_TRUE(owner.warnings.empty());
    EXPECT_EQ(Slot(0).GetEffect()->enable.GetValue().GetInt(), 0);
}

TEST_F(EffectSlotTest, ADelayedCostEnablesAtTheNextBlock)
{
    // Only 50 is free, but the budget allows 100, so the cost is reserved instead of refused.
    engine.cost.mixer.free = 50;
    group.SetNumChildren(1);
    Slot(0).GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    group.Activate(rack);
    // While reserved, the slot is activationPending and its control block does not yet run.
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(engine.cost.mixer.reserved, 100);

    EXPECT_EQ(Slot(0).GetControlBlock()->running, 0);

    // The next block turns the reservation into an allocation and starts the effect.
    engine.RunBlocks(1);
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(engine.cost.mixer.allocated, 100);
    EXPECT_EQ(engine.cost.mixer.reserved, 0);
    EXPECT_EQ(Slot(0).GetControlBlock()->running, 1);
}

TEST_F(EffectSlotTest, ADisabledEffectKeepsItsCostUntilItsDspSlotHasFadedItOut)
{
    // The mixer's part of each block: every DSP slot that the rack uses runs after the model.
    StereoBlock input{};
    StereoBlock output{};
    // Mimics the mixer: after the model's block, every DSP slot the rack uses processes a block
    // with its control block. That lets the DSP block's fade run and report its state.
    engine.eachBlock = [&]
    {
        group.ProcessBlock(nullptr, outputs);
        for (const uint8_t slot : outputs)
            if (slot != none)
                manager().GetDspBlock(slot)->Process(nullptr, *manager().GetControlBlock(slot), input,
                                                     output);
    };
    group.SetNumChildren(1);
    Slot(0).GetTypeParameter().SetValue(Value(1), ServerObject::directChangeMode);
    group.Activate(rack);
    // Sixty blocks are enough for the DSP block to reach State::on.
    engine.RunBlocks(60);
    ASSERT_EQ(manager().GetDspBlock(0)->GetState(), EffectDspBlock::State::on);
    ASSERT_EQ(engine.cost.mixer.allocated, 100);

    Slot(0).GetEffect()->enable.SetValue(Value(0), ServerObject::directChangeMode);
    // Fifty blocks after disabling, the DSP block is still fading from wet to dry, and the cost is
    // kept.
    engine.RunBlocks(50);
    EXPECT_EQ(manager().GetDspBlock(0)->GetState(), EffectDspBlock::State::wetToDry);
    EXPECT_EQ(engine.cost.mixer.allocated, 100) << "fading out";
    // By sixty blocks the fade has ended in State::off. Only then does the slot go inactive and
    // free its cost, without a manual acknowledge.
    engine.RunBlocks(10);
    EXPECT_EQ(manager().GetDspBlock(0)->GetState(), EffectDspBlock::State::off);
    EXPECT_EQ(Slot(0).GetEnablement().GetState(), DelayedActivationBase::inactive);
    EXPECT_EQ(engine.cost.mixer.allocated, 0);
    engine.eachBlock = nullptr; // it reads the blocks of this test
}
