/*
 * Drives DynamicCommonModulator slots in a TestOwner's list against a TestEngine's fixed-cost
 * system. Binding the list to a channel reserves each slot's synthesis cost.
 * ProcessDelayedActivations, run once per engine block, turns reserved costs into allocated ones
 * and activates slots. Tests either start the engine thread, which processes the list each block,
 * and then wait for blocks, or leave it stopped so OnEngine calls run inline and blocks are
 * stepped by hand. Cost counters are shared with the engine thread and are read under the global
 * cost mutex.
 */
#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"

#include "AllocationCounter.h"
#include "ModulatorSlotTesting.h"
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace ModulatorSlotTesting;
using EngineTesting::TestEngine;
using EngineTesting::TestSystemCost;

namespace
{

class CommonModulatorSlotTest : public ::testing::Test
{
protected:
    // The owner goes under the root before any slot is created or bound.
    CommonModulatorSlotTest() { root.AddChild(&owner); }

    // The engine thread goes before the model it processes.
    ~CommonModulatorSlotTest() override
    {
        engine.StopEngineThread();
        // Clearing eachBlock drops the callback that captures this fixture.
        engine.eachBlock = nullptr;
    }

    /** Blocks from now on run on the test engine thread, each processing the list. */
    void StartEngineThread()
    {
        engine.eachBlock = [this] { owner.List().ProcessDelayedActivations(); };
        // The flag is set before the thread starts, so the first block already sees it.
        owner.engineThreadRuns.store(true);
        engine.StartEngineThread();
    }

    /** Runs the call on the engine thread (or inline, before the engine thread runs) and waits. */
    void OnEngine(const std::function<void()>& call)
    {
        engine.GetContext().GetEngineCallQueue()->CallOnEngineThread(call);
    }

    bool Bind(CommonModulatorTrack* track = nullptr)
    {
        bool bound = false;
        // bound is a local captured by reference, which works only because OnEngine waits for the
        // call to finish.
        OnEngine([&] { bound = owner.List().AllocateFixedCosts(&channel, track); });
        return bound;
    }

    TestSystemCost::Budget Synthesis()
    {
        // The engine thread updates these counters during blocks, so every read and write here
        // takes the global cost mutex.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return engine.cost.synthesis;
    }

    int32_t ReserveCalls()
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return engine.cost.reserveCalls;
    }

    void SetSynthesisBudget(int32_t budget, int32_t free)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        engine.cost.synthesis.budget = budget;
        engine.cost.synthesis.free = free;
    }

    /** Output 0 of slot 0 as the engine reads it. */
    FloatLanes Output()
    {
        FloatLanes value{};
        // The slot is read on the engine side so it does not race the block that updates it.
        OnEngine([&] { value = owner.Slot(0).GetValue(&channel, 0); });
        return value;
    }

    void AddSlots(int32_t count)
    {
        ASSERT_EQ(owner.List().CreateChild(-1, count, ServerObject::directChangeMode), count);
    }

    // The engine is declared first because root and owner are built from its context pointer.
    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    TestOwner owner{engine.GetContextPointer()};
    ModulationSourceData channel;
};

TEST_F(CommonModulatorSlotTest, AnUnreferencedSlotHoldsItsCostButReadsZeroUntilASelectorRefersToIt)
{
    AddSlots(1);
    owner.SetType(0, ModulatorType::NumberGenerator);
    GeneratorOf(owner.Slot(0)).GetValueParameter().SetValue(Value(5000), ServerObject::directChangeMode);
    StartEngineThread();
    ASSERT_TRUE(Bind());
    engine.WaitForBlocks(3);

    // The number generator holds its full 1000 as soon as it is bound, though no selector refers
    // to it yet.
    EXPECT_EQ(Synthesis().allocated, 1000);
    EXPECT_EQ(Output(), AllLanes(0.0f));

    // Routing selector 0 to the slot makes it read its value, 5000 giving 0.5 on every lane.
    // Routing back to 0 makes it read zero again without giving the cost back.
    owner.Route(0, SourceId(0));
    engine.WaitForBlocks(3);
    EXPECT_EQ(Output(), AllLanes(0.5f));

    owner.Route(0, 0);
    engine.WaitForBlocks(3);
    EXPECT_EQ(Output(), AllLanes(0.0f));
    EXPECT_EQ(Synthesis().allocated, 1000);
}

TEST_F(CommonModulatorSlotTest, ChangingFromLfoToEgReleasesTheLfosCostAndReservesTheEgs)
{
    AddSlots(1);
    owner.SetType(0, ModulatorType::LFO);
    owner.Route(0, SourceId(0));
    StartEngineThread();
    ASSERT_TRUE(Bind());
    engine.WaitForBlocks(3);
    ASSERT_EQ(Synthesis().allocated, 1300);
    const int32_t reservations = ReserveCalls();

    DynamicCommonModulator& slot = owner.Slot(0);
    // Inside PerformEdit the type change is expected to release the LFO's 1300 and make exactly
    // one new reservation, for the EG's 1000, which is then fully allocated.
    slot.PerformEdit([&] { owner.SetType(0, ModulatorType::EG); });
    engine.WaitForBlocks(3);

    const TestSystemCost::Budget synthesis = Synthesis();
    EXPECT_EQ(synthesis.allocated, 1000);
    EXPECT_EQ(synthesis.reserved, 0);
    EXPECT_EQ(engine.cost.faults, 0);
    EXPECT_EQ(ReserveCalls(), reservations + 1);
    // The selector keeps its id because an EG also offers output 0.
    EXPECT_EQ(owner.Selector(0).GetSourceId(), SourceId(0));
    // Activation state and sub-rate params belong to the engine side, so they are read on the
    // engine thread.
    OnEngine(
        [&]
        {
            EXPECT_EQ(slot.GetActivationState(), DelayedActivationBase::active);
            EXPECT_EQ(slot.GetBuiltType(), static_cast<int32_t>(ModulatorType::EG));
            ASSERT_NE(slot.GetSubRateParams(&channel), nullptr);
            EXPECT_EQ(slot.GetSubRateParams(&channel)->laneActive[0], -1);
        });
}

TEST_F(CommonModulatorSlotTest, ARefusedCostWithoutATrackSwitchesTheSlotOffUntilItIsSwitchedOnAgain)
{
    AddSlots(1);
    owner.SetType(0, ModulatorType::LFO);
    // A budget of 500 cannot take the LFO's 1300.
    SetSynthesisBudget(500, 500);
    StartEngineThread();

    EXPECT_FALSE(Bind());
    // Pending edits are flushed so the enable state is checked after they land.
    ModelTesting::FlushEdits(engine.GetContext());
    DynamicCommonModulator& slot = owner.Slot(0);
    EXPECT_FALSE(slot.IsEnabled());
    EXPECT_TRUE(slot.IsDisabledByCost());

    const int32_t reservations = ReserveCalls();
    engine.WaitForBlocks(3);
    // A slot disabled by cost asks for nothing on later blocks.
    EXPECT_EQ(ReserveCalls(), reservations);
    EXPECT_EQ(Synthesis().allocated, 0);

    SetSynthesisBudget(100000, 100000);
    // Switching it on with room in the budget allocates the cost again and clears the cost flag.
    slot.GetEnableParameter().SetValue(Value(1), ServerObject::directChangeMode);
    engine.WaitForBlocks(3);
    EXPECT_EQ(Synthesis().allocated, 1300);
    EXPECT_FALSE(slot.IsDisabledByCost());
}

TEST_F(CommonModulatorSlotTest, ARefusedCostOnATrackAsksTheTrackToGiveUpWithTheWarning)
{
    AddSlots(2);
    owner.SetType(0, ModulatorType::EG);
    owner.SetType(1, ModulatorType::LFO);
    // A budget of 1500 covers the EG's 1000 but leaves 500, too little for the LFO's 1300.
    SetSynthesisBudget(1500, 1500);
    TestTrack track;
    StartEngineThread();

    // With a track, the refusal goes to the track as a warning and switches the track off instead
    // of the slot.
    EXPECT_FALSE(Bind(&track));
    EXPECT_EQ(track.Warnings(), std::vector<std::string>{"Insufficient Fixed Cost For Common Modulator"});
    EXPECT_FALSE(track.IsTrackEnabled());

    // The slot before the refused one keeps its cost; the refused slot stays on, and nothing is
    // asked again while the track is off.
    const int32_t reservations = ReserveCalls();
    engine.WaitForBlocks(3);
    EXPECT_EQ(Synthesis().allocated, 1000);
    EXPECT_TRUE(owner.Slot(1).IsEnabled());
    EXPECT_FALSE(owner.Slot(1).IsDisabledByCost());
    EXPECT_EQ(ReserveCalls(), reservations);
    EXPECT_EQ(track.Warnings().size(), 1u);
}

TEST_F(CommonModulatorSlotTest, ACostThatMustWaitForFreeCyclesActivatesABlockLater)
{
    AddSlots(1);
    owner.SetType(0, ModulatorType::LFO);
    // There are 100000 in budget but only 1000 free, so the LFO's 1300 can be reserved but not
    // allocated in the block of the bind.
    SetSynthesisBudget(100000, 1000);
    // The engine thread is not started, so Bind runs inline and RunBlocks steps the block by hand.
    engine.eachBlock = [this] { owner.List().ProcessDelayedActivations(); };

    ASSERT_TRUE(Bind());
    DynamicCommonModulator& slot = owner.Slot(0);
    EXPECT_EQ(slot.GetActivationState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(slot.GetCostState(), FixedCostAllocationTrackerBase::reserved);
    // No sub-rate params exist until the activation has happened.
    EXPECT_EQ(slot.GetSubRateParams(&channel), nullptr);

    // One block later the reservation turns into an allocation and the slot activates.
    engine.RunBlocks(1);
    EXPECT_EQ(slot.GetActivationState(), DelayedActivationBase::active);
    EXPECT_EQ(slot.GetCostState(), FixedCostAllocationTrackerBase::allocated);
    EXPECT_EQ(Synthesis().allocated, 1300);
    EXPECT_NE(slot.GetSubRateParams(&channel), nullptr);
}

TEST_F(CommonModulatorSlotTest, SwitchingASlotOffGivesItsCostBackAndSwitchingItOnTakesItAgain)
{
    AddSlots(1);
    owner.SetType(0, ModulatorType::LFO);
    StartEngineThread();
    ASSERT_TRUE(Bind());
    engine.WaitForBlocks(2);
    ASSERT_EQ(Synthesis().allocated, 1300);

    DynamicCommonModulator& slot = owner.Slot(0);
    // Switching off returns the whole cost and leaves the slot inactive, and switching on takes
    // the 1300 again.
    slot.GetEnableParameter().SetValue(Value(0), ServerObject::directChangeMode);
    engine.WaitForBlocks(2);
    EXPECT_EQ(Synthesis().allocated, 0);
    OnEngine([&] { EXPECT_EQ(slot.GetActivationState(), DelayedActivationBase::inactive); });

    slot.GetEnableParameter().SetValue(Value(1), ServerObject::directChangeMode);
    engine.WaitForBlocks(2);
    EXPECT_EQ(Synthesis().allocated, 1300);

    // Releasing the list's costs brings the allocation to zero without a cost fault.
    OnEngine([&] { owner.List().ReleaseFixedCosts(); });
    EXPECT_EQ(Synthesis().allocated, 0);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(CommonModulatorSlotTest, AStepSequencersRandomOrderComesFromTheRootsRowPoolAndGoesBackWithItsBlock)
{
    SequenceRowPool& rows = *SequenceRowPoolOf(&engine.GetContext());
    // The pool comes from the engine context, so its free count shows what the slot takes and
    // gives back.
    const int32_t allRows = rows.GetNumFreeRows();
    AddSlots(1);
    owner.SetType(0, ModulatorType::StepSequencer);
    PlayStepsInRandomOrder(owner.Slot(0));
    owner.Route(0, SourceId(0));
    ASSERT_TRUE(Bind());
    // Without an engine thread, one inline pass activates the slot.
    OnEngine([&] { owner.List().ProcessDelayedActivations(); });

    auto* state = dynamic_cast<RhythmicStepGeneratorSubRateParams*>(owner.Slot(0).GetSubRateParams(&channel));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->rowPool, &rows);
    EXPECT_GE(state->GetSequence(0).permutationRow, 0) << "the step lane plays in a shuffled order";
    // Random order takes exactly one row from the shared pool.
    EXPECT_EQ(rows.GetNumFreeRows(), allRows - 1);

    // The slot lets its block go when the list gives its costs back.
    OnEngine([&] { owner.List().ReleaseFixedCosts(); });
    EXPECT_EQ(rows.GetNumFreeRows(), allRows);
}

TEST_F(CommonModulatorSlotTest, RemovingSlotsFromABoundListGivesTheirCostBack)
{
    AddSlots(3);
    owner.SetType(0, ModulatorType::LFO);
    owner.SetType(1, ModulatorType::EG);
    owner.SetType(2, ModulatorType::ADSR);
    StartEngineThread();
    ASSERT_TRUE(Bind());
    engine.WaitForBlocks(2);
    ASSERT_EQ(Synthesis().allocated, 3300);

    // Deleting two slots from index 1 removes the EG and the ADSR, leaving only the LFO's 1300 of
    // the 3300.
    owner.List().PerformEdit([&] { owner.List().DeleteChild(1, 2, ServerObject::directChangeMode); });
    engine.WaitForBlocks(2);
    EXPECT_EQ(Synthesis().allocated, 1300);
    EXPECT_EQ(engine.cost.faults, 0);
}

TEST_F(CommonModulatorSlotTest, SlotsAreNamedByPrefixKindAndCountUntilTheirNameIsEdited)
{
    AddSlots(3);
    EXPECT_EQ(owner.Slot(0).GetNameParameter().GetValue().ToText(), "Off");

    owner.SetType(0, ModulatorType::LFO);
    owner.SetType(1, ModulatorType::LFO);
    owner.SetType(2, ModulatorType::ModulationProcessor);
    // Default names are "Performance", the kind's name stem and a count among slots of the same
    // kind, so the two LFOs are 1 and 2 and the modulation processor starts at 1.
    EXPECT_EQ(owner.Slot(0).GetNameParameter().GetValue().ToText(), "Performance LFO 1");
    EXPECT_EQ(owner.Slot(1).GetNameParameter().GetValue().ToText(), "Performance LFO 2");
    EXPECT_EQ(owner.Slot(2).GetNameParameter().GetValue().ToText(),
              "Performance " + owner.Slot(2).GetTypedObject()->GetDefaultNameStem() + " 1");

    owner.Slot(1).GetNameParameter().SetValue(Value(std::string("Wobble")), ServerObject::directChangeMode);
    // An edited name survives a type change, while the unedited slot set to Off shows "Off".
    owner.SetType(1, ModulatorType::EG);
    EXPECT_EQ(owner.Slot(1).GetNameParameter().GetValue().ToText(), "Wobble");

    owner.SetType(0, ModulatorType::Off);
    EXPECT_EQ(owner.Slot(0).GetNameParameter().GetValue().ToText(), "Off");
}

TEST_F(CommonModulatorSlotTest, ProcessingEveryKindAllocatesNothing)
{
    AddSlots(ModulatorDescriptors::numModulatorTypes);
    // Slot i gets type i, so SourceId of a type below points at the slot of that kind.
    for (int32_t type = 0; type < ModulatorDescriptors::numModulatorTypes; ++type)
        owner.SetType(type, static_cast<ModulatorType>(type));
    // The kinds that compute something, one selector each.
    const std::vector<ModulatorType> computing{ModulatorType::LFO,
                                               ModulatorType::EG,
                                               ModulatorType::ADSR,
                                               ModulatorType::AnalogADSR,
                                               ModulatorType::KeyTrack,
                                               ModulatorType::NoteTable,
                                               ModulatorType::StepSequencer,
                                               ModulatorType::NumberGenerator,
                                               ModulatorType::ModulationProcessor,
                                               ModulatorType::VectorEG};
    for (size_t i = 0; i < computing.size(); ++i)
        owner.Route(static_cast<int32_t>(i), SourceId(static_cast<int32_t>(computing[i])));
    ASSERT_TRUE(Bind());
    // Three warm-up blocks let the delayed activations and any setup work finish before
    // allocations are counted.
    for (int32_t block = 0; block < 3; ++block)
        owner.List().ProcessDelayedActivations();

    const long before = AllocationCount();
    for (int32_t block = 0; block < 100; ++block)
        owner.List().ProcessDelayedActivations();
    EXPECT_EQ(AllocationCount() - before, 0);
    // The LFO holds 1300 and each of the nine other enabled kinds holds 1000.
    EXPECT_EQ(Synthesis().allocated, 1300 + 9 * 1000); // every enabled slot holds its cost
}

TEST_F(CommonModulatorSlotTest, AStoredLfoWithTempoSyncRoundTripsUnchanged)
{
    AddSlots(1);
    owner.SetType(0, ModulatorType::LFO);
    ZelmProtocolMessage::Modulator stored;
    owner.Slot(0).WriteToMessage(stored);

    // A plain integer descriptor is needed only to push Value(9) through the note-length storage
    // converter.
    static const IntegerParameterDescriptor plain("Plain", 0, 1, false, false);
    ZelmProtocolMessage::MidiSync& sync = *stored.mutable_lfo()->mutable_midi_sync();
    sync.mutable_midi_sync_on()->set_value(true);
    sync.mutable_duration()->set_value(
        NoteLengthParameterDescriptor::GetStorageConverter().ConvertValueToStorage(plain, Value(9)).GetInt());
    sync.mutable_times()->set_value(3);

    // Reading the tempo-sync settings back and writing again must give the same bytes as the
    // message read.
    owner.Slot(0).ReadFromMessage(stored);
    ZelmProtocolMessage::Modulator written;
    owner.Slot(0).WriteToMessage(written);
    ASSERT_TRUE(written.lfo().has_midi_sync());
    EXPECT_EQ(written.SerializeAsString(), stored.SerializeAsString());
}

} // namespace
