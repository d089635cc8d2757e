#include "Bank/Program/ProgramPatchBase.h"

#include "HeldSoundTesting.h"
#include "RootTransitions.h"
#include "TestEngine.h"
#include "VoiceModelTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace VoiceModelTesting;

namespace
{

class PatchEngineTest : public ::testing::Test
{
protected:
    PatchEngineTest()
        : limits(4, 4)
    {
        program = std::make_unique<Program>("Program", engine.GetContextPointer(), &track);
        program->GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode);
        Slot().GetTypeParameter().SetValue(Value(models.model.GetIndex()), ServerObject::directChangeMode);
        program->SetVoicePool(&pool);
    }

    ~PatchEngineTest() override
    {
        if (Slot().IsEngaged())
            Slot().Disengage();
    }

    DynamicProgramPatch& Slot() { return *program->GetPatches().GetEntry(0); }
    SoundingPatch& Patch() { return static_cast<SoundingPatch&>(*Slot().GetPatch()); }

    /** Takes every free patch slot; returns the last one taken. */
    int32_t TakeAllPatchSlots()
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        int32_t last = -1;
        for (int32_t slot = engine.patchSlots.Allocate(); slot >= 0; slot = engine.patchSlots.Allocate())
            last = slot;
        return last;
    }

    void RunBlocks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            program->ProcessPatchBlocks(0);
            engine.RunBlocks(1);
        }
    }

    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    EngineTesting::TestEngine engine;
    TestProgramTrack track{engine.GetContextPointer()};
    std::unique_ptr<Program> program;
    TestVoicePool pool;
};

//==============================================================================
/** A vector with voices in its first lanes. */
struct FilledVector
{
    FilledVector(int32_t occupied, bool used = true)
    {
        for (int32_t lane = 0; lane < occupied; ++lane)
            vector.PlaceVoice(voices[static_cast<size_t>(lane)], lane);
        vector.SetInUse(used);
    }

    PatchVoiceVector vector;
    std::array<ProgramVoice, 4> voices;
};

std::vector<int32_t> Occupancies(PartialVoiceVectorList& list)
{
    std::vector<int32_t> result;
    for (PatchVoiceVector* vector = list.GetHead(); vector != nullptr;
         vector = PartialVoiceVectorList::Next(vector))
        result.push_back(vector->CountOccupiedLanes());
    return result;
}

} // namespace

//==============================================================================
TEST_F(PatchEngineTest, AnEngagedPatchTakesItsCostAndTheLowestFreeSlotAtOnce)
{
    Slot().Engage();
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(Patch().GetPatchSlotIndex(), 0);
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::allocated);
    EXPECT_FALSE(Patch().IsCountedInSlotBudget());
    EXPECT_EQ(engine.patchSlots.reservationCount, 0);
    EXPECT_EQ(Patch().log, std::vector<std::string>{"slot bound"});
    ASSERT_NE(Patch().GetPatchSlotRecord(), nullptr);
    EXPECT_EQ(Patch().GetPatchSlotRecord()->modelValue, models.model.GetIndex());
    EXPECT_EQ(program->CountEngagedPatches(), 1);

    CostRecord cost;
    program->GetCost(cost);
    EXPECT_EQ(cost.synthesisCost, 10);

    Slot().Disengage();
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::inactive);
    EXPECT_EQ(Patch().GetPatchSlotIndex(), -1);
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::none);
    EXPECT_EQ(engine.patchSlots.usedCount, 0);
    EXPECT_EQ(engine.cost.GetFixedSynthesisAllocated(), 0);
    EXPECT_EQ(program->CountEngagedPatches(), 0);
}

TEST_F(PatchEngineTest, WithEveryPatchSlotTakenThePatchWaitsAndBecomesActiveOnceOneIsFree)
{
    const int32_t lastSlot = TakeAllPatchSlots();
    Slot().Engage();
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(Patch().GetPatchSlotIndex(), -1);
    EXPECT_TRUE(Patch().IsCountedInSlotBudget());
    EXPECT_EQ(engine.patchSlots.reservationCount, 1);
    EXPECT_EQ(program->CountEngagedPatches(), 1) << "a waiting patch counts in the slot budget";
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::reserved);

    RunBlocks(5);
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(Patch().blocks, 0) << "a waiting patch does not run its model";

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        engine.patchSlots.Release(lastSlot);
    }
    RunBlocks(1);
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(Patch().GetPatchSlotIndex(), lastSlot);
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::allocated);
    EXPECT_FALSE(Patch().IsCountedInSlotBudget());
    EXPECT_EQ(engine.patchSlots.reservationCount, 0);
    EXPECT_EQ(Patch().blocks, 1);
    EXPECT_EQ(Patch().GetPatchSlotRecord()->blockStamp, engine.GetCurrentBlock() - 1);
}

TEST_F(PatchEngineTest, OnTheRootsTransitionManagerAPatchShortOfSlotsEndsHeldSoundsUntilOneIsOnItsWay)
{
    EngineTesting::RootTransitions transitions(engine);
    std::vector<std::unique_ptr<EngineTesting::HeldTestSound>> sounds;
    for (const int32_t patches : {0, 2, 1})
    {
        sounds.push_back(std::make_unique<EngineTesting::HeldTestSound>(engine.GetContextPointer(),
                                                                        CostRecord{}, patches, 0, 0));
        sounds.back()->EndActive();
    }
    const int32_t lastSlot = TakeAllPatchSlots();

    Slot().Engage();
    EXPECT_TRUE(sounds[0]->IsAborted());
    EXPECT_TRUE(sounds[1]->IsAborted()) << "the first sound with a patch slot";
    EXPECT_FALSE(sounds[2]->IsAborted());
    EXPECT_EQ(transitions.manager.GetHeld(), std::vector<ZqjStateMachine*>{sounds[2].get()});
    EXPECT_EQ(engine.patchSlots.pendingReleaseCount, 2);
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::activationPending) << "until a slot is back";

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        engine.patchSlots.Release(lastSlot);
    }
    RunBlocks(1);
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(engine.patchSlots.pendingReleaseCount, 1);
}

TEST_F(PatchEngineTest, AWaitingPatchDisengagedGivesBackItsPlaceInTheSlotBudget)
{
    TakeAllPatchSlots();
    Slot().Engage();
    ASSERT_EQ(engine.patchSlots.reservationCount, 1);
    Slot().Disengage();
    EXPECT_EQ(engine.patchSlots.reservationCount, 0);
    EXPECT_FALSE(Patch().IsCountedInSlotBudget());
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::none);
}

TEST_F(PatchEngineTest, WithoutFixedCostThePatchStaysIdleAndWarns)
{
    models.model.fixedCost = 2000000;
    Slot().Engage();
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::inactive);
    EXPECT_EQ(Patch().GetPatchSlotIndex(), -1);
    EXPECT_EQ(track.warnings, std::vector<std::string>{"Insufficient Fixed Cost For Patch"});
    EXPECT_EQ(engine.patchSlots.reservationCount, 0);
}

//==============================================================================
TEST_F(PatchEngineTest, CompactionMovesVoicesFromTheEmptiestIntoTheFullestVectors)
{
    struct Case
    {
        std::vector<int32_t> occupied;
        std::vector<int32_t> partialAfter;
    };
    const std::vector<Case> cases = {
        // The single voice fills the vector with 3, which leaves; the emptied one leaves too.
        {{1, 2, 3}, {2}},
        {{3, 1, 2}, {2}},
        {{1, 1}, {2}},
        {{1, 2}, {3}},
        // Not enough free lanes elsewhere for the emptiest vector's voices.
        {{3, 3}, {3, 3}},
        // The two voices fill both fuller vectors, and all three leave.
        {{2, 3, 3}, {}},
        {{2}, {2}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(test.occupied));
        std::vector<std::unique_ptr<FilledVector>> vectors;
        PartialVoiceVectorList& partial = Patch().GetPartialVectors();
        for (int32_t occupied : test.occupied)
        {
            vectors.push_back(std::make_unique<FilledVector>(occupied));
            partial.PushBack(&vectors.back()->vector);
        }
        int32_t voicesBefore = 0;
        for (auto& filled : vectors)
            voicesBefore += filled->vector.CountOccupiedLanes();

        Patch().CompactVoiceVectors();

        std::vector<int32_t> after = Occupancies(partial);
        std::sort(after.begin(), after.end());
        std::vector<int32_t> expected = test.partialAfter;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        int32_t voicesAfter = 0;
        for (auto& filled : vectors)
            voicesAfter += filled->vector.CountOccupiedLanes();
        EXPECT_EQ(voicesAfter, voicesBefore) << "no voice is lost";
        while (partial.PopFront() != nullptr)
        {
        }
    }
}

TEST_F(PatchEngineTest, CompactionOfOneToThreeLanesFillsTheFullestVectorWithTheMovedVoice)
{
    FilledVector one(1), two(2), three(3);
    PartialVoiceVectorList& partial = Patch().GetPartialVectors();
    partial.PushBack(&two.vector);
    partial.PushBack(&three.vector);
    partial.PushBack(&one.vector);

    Patch().CompactVoiceVectors();

    EXPECT_EQ(three.vector.CountOccupiedLanes(), 4);
    EXPECT_EQ(three.vector.GetProgramVoice(3), &one.voices[0]);
    EXPECT_EQ(one.voices[0].vector, &three.vector);
    EXPECT_EQ(one.voices[0].lane, 3);
    EXPECT_EQ(one.vector.CountOccupiedLanes(), 0);
    ASSERT_EQ(partial.GetCount(), 1);
    EXPECT_EQ(partial.GetHead(), &two.vector);
    partial.PopFront();
}

TEST_F(PatchEngineTest, FinishedVoicesGoBackToThePoolAndTheRestAreCompacted)
{
    Slot().Engage();
    FilledVector first(2), second(2);
    PatchThreadVoiceList& thread = Patch().GetThreadVoiceList(1);
    thread.PushBack(&first.vector);
    thread.PushBack(&second.vector);
    Patch().GetPartialVectors().PushBack(&first.vector);
    Patch().GetPartialVectors().PushBack(&second.vector);
    Patch().finished = {&first.voices[1]};

    Patch().CollectFinishedVoices();

    EXPECT_EQ(pool.freed, std::vector<ProgramVoice*>{&first.voices[1]});
    EXPECT_EQ(second.vector.CountOccupiedLanes(), 3) << "the remaining voice joined the other vector";
    EXPECT_EQ(first.vector.CountOccupiedLanes(), 0);
    EXPECT_EQ(Patch().GetPartialVectors().GetCount(), 1);
    while (Patch().GetPartialVectors().PopFront() != nullptr)
    {
    }
    while (thread.PopFront() != nullptr)
    {
    }
}

TEST_F(PatchEngineTest, AnIdlePatchCollectsNothing)
{
    FilledVector first(1);
    Patch().GetThreadVoiceList(0).PushBack(&first.vector);
    Patch().finished = {&first.voices[0]};
    Patch().CollectFinishedVoices();
    EXPECT_TRUE(pool.freed.empty());
    Patch().GetThreadVoiceList(0).PopFront();
}
