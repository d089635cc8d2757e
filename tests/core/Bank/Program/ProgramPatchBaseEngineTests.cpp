/*
 * Exercises a sounding patch against a test engine: engaging takes a patch slot and fixed cost,
 * waits while every slot is taken, ends held sounds through the root's transition manager, or
 * warns when the cost is not granted. It also covers how the patch compacts its partial voice
 * vectors and collects finished voices. The fixture builds one program with a single sounding
 * patch, and its helpers share the voice pool of the engine's root context. Slots are taken and
 * released under the global cost mutex. A block runs as the patch's block step followed by one
 * engine block, and teardown returns every voice before the slot is disengaged.
 */
#include "Bank/Program/ProgramPatchBase.h"

#include "Bank/ModelServices.h"
#include "Bank/Voices/VoicePool.h"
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
        // The program is made in the body, after the models, limits, engine and track members it
        // uses are built in declaration order.
        program = MakeSoundingProgram(engine.GetContextPointer(), &track, models.model);
    }

    ~PatchEngineTest() override
    {
        // Voices go back to the pool first, taking their vectors off the patch's lists, and only
        // then is the slot disengaged; tests that already disengaged or never engaged skip that
        // step.
        FreeAllVoices();
        if (Slot().IsEngaged())
            Slot().Disengage();
    }

    // Entry 0 of the program's patch list; Patch() casts its patch to SoundingPatch, relying on
    // MakeSoundingProgram having put one there.
    DynamicProgramPatch& Slot() { return *program->GetPatches().GetEntry(0); }
    SoundingPatch& Patch() { return static_cast<SoundingPatch&>(*Slot().GetPatch()); }

    /** Takes every free patch slot; returns the last one taken. */
    int32_t TakeAllPatchSlots()
    {
        // The same global cost mutex the tests hold around Release, held for the whole loop.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        int32_t last = -1;
        // Allocate answers a negative index once no slot is free, which ends the loop; with no
        // free slot at all the result stays -1.
        for (int32_t slot = engine.patchSlots.Allocate(); slot >= 0; slot = engine.patchSlots.Allocate())
            last = slot;
        return last;
    }

    void RunBlocks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            // The patch's block step runs before the engine advances, so a patch that takes a
            // freed slot here carries the stamp of the block just run: after RunBlocks(1) its
            // record's blockStamp equals GetCurrentBlock() - 1.
            program->ProcessPatchBlocks(0);
            engine.RunBlocks(1);
        }
    }

    VoicePool& Pool() { return *VoicePoolOf(&engine.GetContext()); }

    /** Vectors of the root's pool for the patch, one per count, with that many started voices in their
        first lanes; the patch's list of partial vectors holds them in this order.
    */
    std::vector<PatchVoiceVector*> Vectors(const std::vector<int32_t>& occupied)
    {
        // A MIDI note-on on the first channel for note 60 at velocity 100, given to every taken
        // voice.
        const uint8_t note[3] = {0x90, 60, 100};
        // Four voices per requested vector: for {2, 3, 1} twelve voices are taken, and each run of
        // four must share one vector.
        const std::vector<ProgramVoice*> voices =
            TakeVoices(Pool(), Patch(), 4 * static_cast<int32_t>(occupied.size()), MidiMessage(note, 3));
        EXPECT_EQ(voices.size(), 4 * occupied.size());
        std::vector<PatchVoiceVector*> vectors;
        // The size guard stops indexing past the end when the pool gave fewer voices than asked;
        // the EXPECT above has already reported it.
        for (size_t i = 0; i < occupied.size() && 4 * i + 3 < voices.size(); ++i)
        {
            vectors.push_back(voices[4 * i]->vector);
            for (size_t lane = 0; lane < 4; ++lane)
            {
                ProgramVoice& voice = *voices[4 * i + lane];
                EXPECT_EQ(voice.vector, vectors.back());
                // Lanes below the count are started and the rest freed, so for a count of 2 lanes
                // 0 and 1 play and lanes 2 and 3 go back to the pool.
                if (static_cast<int32_t>(lane) < occupied[i])
                    voice.Start();
                else
                    Pool().FreeVoice(voice);
            }
        }
        PartialVoiceVectorList& partial = Patch().GetPartialVectors();
        // Empties the partial list of whatever the taking left, then refills it in the order of
        // the counts, which tests that pick vectors by position depend on.
        while (partial.PopFront() != nullptr)
        {
        }
        for (PatchVoiceVector* vector : vectors)
            partial.PushBack(vector);
        return vectors;
    }

    /** Every voice of the root's pool goes back, and its vectors leave the patch's lists. */
    void FreeAllVoices() { Pool().FreeVoicesUntilFreeVectors(Pool().GetVectorCount()); }

    static int32_t CountVoices(const std::vector<PatchVoiceVector*>& vectors)
    {
        int32_t count = 0;
        for (PatchVoiceVector* vector : vectors)
            count += vector->CountOccupiedLanes();
        return count;
    }

    ScopedSoundingModel models;
    ScopedPatchLimits limits;
    EngineTesting::TestEngine engine;
    TestProgramTrack track{engine.GetContextPointer()};
    std::shared_ptr<Program> program;
};

// Occupied-lane counts in list order, from the head through Next to the end.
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
    // With slots free, engaging binds slot 0 at once with no reservation, and the program's cost
    // shows a synthesis cost of 10.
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

    // Disengaging gives back the slot, the cost and the engagement count together.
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
    // With every slot taken, the patch reserves a place in the slot budget and in the cost, and
    // counts as engaged while it waits.
    const int32_t lastSlot = TakeAllPatchSlots();
    Slot().Engage();
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(Patch().GetPatchSlotIndex(), -1);
    EXPECT_TRUE(Patch().IsCountedInSlotBudget());
    EXPECT_EQ(engine.patchSlots.reservationCount, 1);
    EXPECT_EQ(program->CountEngagedPatches(), 1) << "a waiting patch counts in the slot budget";
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::reserved);

    // Five blocks with no free slot leave it pending and its model unrun.
    RunBlocks(5);
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::activationPending);
    EXPECT_EQ(Patch().blocks, 0) << "a waiting patch does not run its model";

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Freeing one slot lets the next patch block step take it: the patch gets exactly the
        // released slot, runs one block and drops its reservation.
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
    // Three held sounds, ended while active, using 0, 2 and 1 patch slots, registered in that
    // order.
    EngineTesting::RootTransitions transitions(engine);
    std::vector<std::unique_ptr<EngineTesting::HeldTestSound>> sounds;
    for (const int32_t patches : {0, 2, 1})
    {
        sounds.push_back(std::make_unique<EngineTesting::HeldTestSound>(engine.GetContextPointer(),
                                                                        CostRecord{}, patches, 0, 0));
        sounds.back()->EndActive();
    }
    const int32_t lastSlot = TakeAllPatchSlots();

    // Engaging with no free slot aborts held sounds in order: the first, using none, and the
    // second, using two, both end, putting two slot releases on the way; the third stays held and
    // the patch stays pending.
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
    // After the released slot is taken in the next block, one of the two pending releases is still
    // counted.
    RunBlocks(1);
    EXPECT_EQ(Patch().GetState(), DelayedActivationBase::active);
    EXPECT_EQ(engine.patchSlots.pendingReleaseCount, 1);
}

TEST_F(PatchEngineTest, AWaitingPatchDisengagedGivesBackItsPlaceInTheSlotBudget)
{
    TakeAllPatchSlots();
    Slot().Engage();
    ASSERT_EQ(engine.patchSlots.reservationCount, 1);
    // Disengaging while pending removes the reservation and the cost state, leaving the budget as
    // before engaging.
    Slot().Disengage();
    EXPECT_EQ(engine.patchSlots.reservationCount, 0);
    EXPECT_FALSE(Patch().IsCountedInSlotBudget());
    EXPECT_EQ(Patch().GetCostState(), FixedCostAllocationTrackerBase::none);
}

TEST_F(PatchEngineTest, WithoutFixedCostThePatchStaysIdleAndWarns)
{
    // A fixed cost of 2000000 is not granted: the patch stays inactive with no slot, the track
    // gets a warning and nothing is reserved.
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
    // Counts are occupied lanes per vector in list order; partialAfter is what is left on the
    // partial list. For {1, 2} the single voice moves into the 2-vector, making 3, and the emptied
    // vector leaves; for {3, 3} three voices would need three free lanes but only one exists, so
    // nothing moves.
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
        const std::vector<PatchVoiceVector*> vectors = Vectors(test.occupied);
        const int32_t voicesBefore = CountVoices(vectors);
        // Free vectors before compaction, to count how many the compaction hands back.
        const int32_t freeBefore = Pool().GetFreeVectors().GetCount();

        Patch().CompactVoiceVectors();

        PartialVoiceVectorList& partial = Patch().GetPartialVectors();
        std::vector<int32_t> after = Occupancies(partial);
        // Both sides are sorted, so only the counts left are compared, not their order.
        std::sort(after.begin(), after.end());
        std::vector<int32_t> expected = test.partialAfter;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        EXPECT_EQ(CountVoices(vectors), voicesBefore) << "no voice is lost";
        const auto emptied =
            std::count_if(vectors.begin(), vectors.end(),
                          [](PatchVoiceVector* vector) { return vector->CountOccupiedLanes() == 0; });
        EXPECT_EQ(Pool().GetFreeVectors().GetCount() - freeBefore, emptied)
            << "an emptied vector goes back to the pool";
        // Each case starts from a pool with every voice free and empty patch lists.
        FreeAllVoices();
    }
}

TEST_F(PatchEngineTest, CompactionOfOneToThreeLanesFillsTheFullestVectorWithTheMovedVoice)
{
    const std::vector<PatchVoiceVector*> vectors = Vectors({2, 3, 1});
    PatchVoiceVector& two = *vectors[0];
    PatchVoiceVector& three = *vectors[1];
    PatchVoiceVector& one = *vectors[2];
    // The voice in lane 0 of the 1-lane vector is the one expected to move.
    ProgramVoice& moved = *one.GetProgramVoice(0);

    // The 3-lane vector's only free lane is lane 3, so the moved voice lands there and fills it;
    // the now-full and the emptied vectors leave the partial list, leaving the 2-lane vector alone
    // on it.
    Patch().CompactVoiceVectors();

    EXPECT_EQ(three.CountOccupiedLanes(), 4);
    EXPECT_EQ(three.GetProgramVoice(3), &moved);
    EXPECT_EQ(moved.vector, &three);
    EXPECT_EQ(moved.lane, 3);
    EXPECT_EQ(one.CountOccupiedLanes(), 0);
    PartialVoiceVectorList& partial = Patch().GetPartialVectors();
    ASSERT_EQ(partial.GetCount(), 1);
    EXPECT_EQ(partial.GetHead(), &two);
}

TEST_F(PatchEngineTest, FinishedVoicesGoBackToThePoolAndTheRestAreCompacted)
{
    // Engaged here; the idle test below shows collection does nothing otherwise.
    Slot().Engage();
    const std::vector<PatchVoiceVector*> vectors = Vectors({2, 2});
    PatchVoiceVector& first = *vectors[0];
    PatchVoiceVector& second = *vectors[1];
    ProgramVoice& finished = *first.GetProgramVoice(1);
    // Lane 1 of the first vector is marked finished; four voices are in use before collection.
    Patch().finished = {&finished};
    ASSERT_EQ(Pool().CountVoices(VoicePool::Usage::inUse), 4);

    // Frees the finished voice, then compacts: the first vector's remaining voice joins the
    // second, 2 + 1 = 3 lanes, and the first empties, leaving one partial vector.
    Patch().CollectFinishedVoices();

    EXPECT_EQ(Pool().CountVoices(VoicePool::Usage::inUse), 3) << "only the finished voice goes back";
    EXPECT_EQ(finished.GetState(), ProgramVoice::State::Free);
    EXPECT_EQ(second.CountOccupiedLanes(), 3) << "the remaining voice joined the other vector";
    EXPECT_EQ(first.CountOccupiedLanes(), 0);
    EXPECT_EQ(Patch().GetPartialVectors().GetCount(), 1);
}

TEST_F(PatchEngineTest, AnIdlePatchCollectsNothing)
{
    const std::vector<PatchVoiceVector*> vectors = Vectors({1});
    ProgramVoice& voice = *vectors[0]->GetProgramVoice(0);
    // The patch was never engaged, so the finished voice keeps playing and stays in use.
    Patch().finished = {&voice};
    Patch().CollectFinishedVoices();
    EXPECT_EQ(Pool().CountVoices(VoicePool::Usage::inUse), 1);
    EXPECT_EQ(voice.GetState(), ProgramVoice::State::Playing);
}
