#include "Bank/Program/Program.h"

#include "Engine/AudioThreadManager.h"
#include "TestEngine.h"
#include "VoiceModelTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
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
    bool AssignSynthesisThreads(SynthesisThreadBalance& balance) override
    {
        return program.AssignSynthesisThreads(balance);
    }
    Program& program;
};

class ProgramEngineTest : public ::testing::Test
{
protected:
    ProgramEngineTest()
        : limits(4, 8)
    {
        program = MakeSoundingProgram(engine.GetContextPointer(), &track, models.model, 0);
    }

    ~ProgramEngineTest() override
    {
        for (int32_t i = 0; i < program->GetPatches().GetNumChildren(); ++i)
            if (program->GetPatches().GetEntry(i)->IsEngaged())
                program->GetPatches().GetEntry(i)->Disengage();
    }

    /** Patches of the sounding model with these loads, engaged. */
    void AddEngagedPatches(const std::vector<int32_t>& loads)
    {
        const int32_t first = program->GetPatches().GetNumChildren();
        AddSoundingPatches(*program, models.model, static_cast<int32_t>(loads.size()));
        for (size_t i = 0; i < loads.size(); ++i)
        {
            Patch(first + static_cast<int32_t>(i)).load = loads[i];
            program->GetPatches().GetEntry(first + static_cast<int32_t>(i))->Engage();
        }
    }

    SoundingPatch& Patch(int32_t index)
    {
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

TEST_F(ProgramEngineTest, PatchesGoToTheLeastLoadedThreadLowestFirstOnTies)
{
    struct Case
    {
        std::vector<int32_t> loads;
        int32_t forced;
        std::vector<int32_t> threads;
        std::array<int32_t, 3> threadLoads;
    };
    const std::vector<Case> cases = {
        {{5, 3, 3}, -1, {0, 1, 2}, {5, 3, 3}},
        {{5, 3, 3, 1}, -1, {0, 1, 2, 1}, {5, 4, 3}},
        {{1, 1, 1, 1}, -1, {0, 1, 2, 0}, {2, 1, 1}},
        {{5, 3, 3, 1}, 2, {2, 2, 2, 2}, {0, 0, 12}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(test.loads) + " forced " + std::to_string(test.forced));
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
            EXPECT_EQ(record->threadIndices[0], test.threads[static_cast<size_t>(i)]);
            EXPECT_EQ(record->threadIndices[1], test.threads[static_cast<size_t>(i)]);
        }
        for (int32_t i = 0; i < program->GetPatches().GetNumChildren(); ++i)
            program->GetPatches().GetEntry(i)->Disengage();
    }
}

TEST_F(ProgramEngineTest, AssignmentWaitsForAPatchWithoutASlotAndThenSucceeds)
{
    int32_t last = -1;
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        while (engine.patchSlots.usedCount < engine.patchSlots.capacity - 1)
            last = engine.patchSlots.Allocate();
    }
    AddEngagedPatches({5, 3});
    ASSERT_EQ(Patch(1).GetState(), DelayedActivationBase::activationPending);

    AudioThreadManager& audio = *engine.GetContext().GetAudioThreadManager();
    OneProgram source(*program);
    audio.SetSynthesisWorkSource(&source);
    audio.RequestThreadAssignment();
    EXPECT_FALSE(audio.GetLoadBalancer().AssignPendingPatchCosts());
    EXPECT_TRUE(audio.IsThreadAssignmentRequested());

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        engine.patchSlots.Release(last);
    }
    program->ProcessPatchBlocks(0);
    ASSERT_EQ(Patch(1).GetState(), DelayedActivationBase::active);
    EXPECT_TRUE(audio.GetLoadBalancer().AssignPendingPatchCosts());
    EXPECT_FALSE(audio.IsThreadAssignmentRequested());
    EXPECT_EQ(Threads(), (std::vector<int32_t>{0, 1}));
    audio.SetSynthesisWorkSource(nullptr);
}

TEST_F(ProgramEngineTest, PerThreadPassesReachOnlyThePatchesOfTheirThread)
{
    AddEngagedPatches({5, 3, 3});
    SynthesisThreadBalance balance;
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
    EXPECT_EQ(Patch(0).log, (std::vector<std::string>{"before events", "after events", "drop samples",
                                                      "take samples", "refresh samples"}));
    EXPECT_TRUE(Patch(1).log.empty()) << "a patch that does not play";
}

TEST_F(ProgramEngineTest, CostsAddUpPatchesAndCountEngagedOnes)
{
    AddEngagedPatches({-1, -1});
    CostRecord cost;
    program->GetCost(cost);
    EXPECT_EQ(cost.synthesisCost, 2 * models.model.fixedCost);
    EXPECT_EQ(cost.count, 0);
    EXPECT_EQ(program->CountEngagedPatches(), 2);
    EXPECT_EQ(engine.cost.GetFixedSynthesisAllocated(), 2 * models.model.fixedCost);

    program->GetPatches().GetEntry(0)->Disengage();
    EXPECT_EQ(program->CountEngagedPatches(), 1);
    EXPECT_EQ(engine.cost.GetFixedSynthesisAllocated(), models.model.fixedCost);
}
