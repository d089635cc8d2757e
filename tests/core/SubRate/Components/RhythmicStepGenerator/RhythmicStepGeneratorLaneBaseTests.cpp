#include "ModelTesting.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStepList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** A sequence control that records every request with the list it came for and answers with fixed
    steps.
*/
class RecordingSequenceControl : public SequenceControl
{
public:
    explicit RecordingSequenceControl(std::vector<std::string>& eventLog)
        : log(eventLog)
    {
    }

    int32_t QueryStepAdvance(ModulationSourceData*, int32_t voiceIndex, void*) override
    {
        Add("advance", nullptr, voiceIndex);
        return 40 + voiceIndex;
    }
    int32_t GetCurrentStep(SequenceControlledStepList& list, ModulationSourceData*, int32_t voiceIndex,
                           void*) override
    {
        Add("current", &list, voiceIndex);
        return 2;
    }
    int32_t DrawAllowedStep(SequenceControlledStepList& list, ModulationSourceData*, int32_t voiceIndex,
                            void*) override
    {
        Add("draw", &list, voiceIndex);
        return 3;
    }
    void SetStepForVoice(SequenceControlledStepList& list, ModulationSourceData*, int32_t voiceIndex, void*,
                         int32_t step) override
    {
        Add("set " + std::to_string(step), &list, voiceIndex);
    }
    void ResetStepForVoice(SequenceControlledStepList& list, ModulationSourceData*, int32_t voiceIndex,
                           void*) override
    {
        Add("reset", &list, voiceIndex);
    }

    SequenceControlledStepList* expectedList = nullptr;

private:
    void Add(const std::string& what, SequenceControlledStepList* list, int32_t voiceIndex)
    {
        const bool rightList = list == nullptr || list == expectedList;
        log.push_back(what + " " + std::to_string(voiceIndex) + (rightList ? "" : " (wrong list)"));
    }

    std::vector<std::string>& log;
};

/** A timing lane as the concrete lanes are built: it records where it updates its output. */
class TestTimingLane
    : public RhythmicStepGeneratorLaneWithStepList<TimingStepList, ZelmProtocolMessage::TimingLane>
{
public:
    explicit TestTimingLane(std::vector<std::string>& eventLog)
        : RhythmicStepGeneratorLaneWithStepList("Timing",
                                                std::make_unique<RecordingSequenceControl>(eventLog))
        , log(eventLog)
    {
        static_cast<RecordingSequenceControl&>(GetSequenceControl()).expectedList = &stepList;
    }

    void UpdateStepOutput(ModulationSourceData*, int32_t voiceIndex, void*) override
    {
        log.push_back("output " + std::to_string(voiceIndex));
    }

    std::vector<std::string>& log;
};

class BareLane : public RhythmicStepGeneratorLaneBase
{
public:
    explicit BareLane(std::vector<std::string>& eventLog)
        : RhythmicStepGeneratorLaneBase("Bare", std::make_unique<RecordingSequenceControl>(eventLog))
    {
    }
};

} // namespace

TEST(RhythmicStepGeneratorLane, EachVoiceRequestGoesToTheSequenceControlThenToTheOutput)
{
    std::vector<std::string> log;
    TestTimingLane lane(log);
    int voiceData = 0;

    EXPECT_EQ(lane.QueryStepAdvance(nullptr, 3, &voiceData), 43);
    lane.ChooseCurrentStep(nullptr, 1, &voiceData);
    lane.DrawAllowedStep(nullptr, 2, &voiceData);
    lane.SetStepForVoice(nullptr, 0, &voiceData, 7);
    lane.ResetStepForVoice(nullptr, 3, &voiceData);
    EXPECT_EQ(log, (std::vector<std::string>{"advance 3", "current 1", "output 1", "draw 2", "output 2",
                                             "set 7 0", "output 0", "reset 3", "output 3"}));
    EXPECT_EQ(lane.GetStepListForVoice(nullptr, 0, &voiceData), lane.GetStepList());
}

TEST(RhythmicStepGeneratorLane, MarkingStepsChangedSetsTheLaneAndTheListFlag)
{
    std::vector<std::string> log;
    TestTimingLane lane(log);
    EXPECT_FALSE(lane.AreStepsChanged());
    lane.MarkStepsChanged(true);
    EXPECT_TRUE(lane.AreStepsChanged());
    EXPECT_TRUE(lane.GetStepList()->GetFlag());
    lane.MarkStepsChanged(false);
    EXPECT_TRUE(lane.TakeStepsChanged()) << "only the concrete lane clears it";
    EXPECT_FALSE(lane.AreStepsChanged());
    EXPECT_FALSE(lane.GetStepList()->GetFlag());

    int context = 0;
    EXPECT_EQ(lane.BindVoiceContext(&context), lane.GetStepList());
    EXPECT_EQ(lane.GetStepList()->GetVoiceContext(), &context);
}

TEST(RhythmicStepGeneratorLane, ALaneWithoutAListHasNoStepsAndStillUpdatesItsOutput)
{
    std::vector<std::string> log;
    BareLane lane(log);
    EXPECT_EQ(lane.GetNumSteps(), 0);
    EXPECT_EQ(lane.GetStepList(), nullptr);
    EXPECT_EQ(lane.GetStepListObject(), nullptr);
    EXPECT_EQ(lane.GetLaneName(), "");
    int context = 0;
    EXPECT_EQ(lane.BindVoiceContext(&context), nullptr);
    lane.ChooseCurrentStep(nullptr, 0, nullptr);
    lane.MarkStepsChanged(true);
    EXPECT_TRUE(lane.AreStepsChanged());
    EXPECT_TRUE(log.empty()) << "nothing to ask the control about";
}

TEST(TimingStepList, HoldsAtMost64StepsNamedByIndex)
{
    std::vector<std::string> log;
    TestTimingLane lane(log);
    TimingStepList& steps = lane.GetSteps();
    EXPECT_EQ(lane.GetStepListObject(), &steps);
    EXPECT_STREQ(steps.GetChildStorageTypeName(), "TimingStep");

    EXPECT_EQ(steps.CreateChild(-1, 6, ServerObject::directChangeMode), 6);
    EXPECT_EQ(lane.GetNumSteps(), 6);
    EXPECT_STREQ(steps.GetChild(5)->GetName(), "5");
    EXPECT_EQ(static_cast<TimingStep*>(steps.GetChild(5))->GetLane(), &lane);

    EXPECT_EQ(steps.CreateChild(-1, 100, ServerObject::directChangeMode), 58);
    EXPECT_EQ(lane.GetNumSteps(), 64);
    EXPECT_EQ(steps.CreateChild(-1, 1, ServerObject::directChangeMode), 0);

    ModelTesting::NotificationLog deletions;
    deletions.Watch(*steps.GetChild(63));
    EXPECT_TRUE(steps.DeleteChild(60, 4, ServerObject::directChangeMode));
    EXPECT_EQ(deletions.Count("deleted: 63"), 1u);
}
