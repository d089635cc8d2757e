/*
 * Tests for the lane base that the concrete lanes share. RecordingLane overrides only
 * UpdateStepOutput to log the lane argument and the timing record's position. Each base call that
 * moves a voice's sequence therefore shows whether it then refreshed the output, and at which
 * step. BareLane has no step list and covers the base paths taken when the list is null. Further
 * tests check the changed-steps flag shared by a lane and its list, and the timing step list's
 * 64-step limit.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

#include "ModelTesting.h"
#include "SequenceTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using namespace SequenceTesting;

namespace
{

/** A lane as the concrete lanes are built: it records the voice's position each time it updates
    its output.
*/
class RecordingLane : public StepLane
{
public:
    explicit RecordingLane(int32_t numSteps)
        : StepLane(numSteps)
    {
    }

    void UpdateStepOutput(const ModulationSourceData*, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override
    {
        log.push_back("output " + std::to_string(lane) + " at " +
                      std::to_string(state.GetTimingRecord().position));
    }

    std::vector<std::string> log;
};

class BareLane : public RhythmicStepGeneratorLaneBase
{
public:
    BareLane()
        : RhythmicStepGeneratorLaneBase("Bare", 0, false)
    {
    }
};

} // namespace

TEST(RhythmicStepGeneratorLane, EachVoiceRequestMovesTheSequenceThenUpdatesTheOutput)
{
    RecordingLane lane(6);
    Apply(lane.GetSequenceControl(), {1, 4, 1, 4});
    SequenceVoice voice;

    // QueryStepAdvance only reports the next step (1 from a record at 0) and logs no output. The
    // log holds exactly one entry for each of the four later calls.
    EXPECT_EQ(lane.QueryStepAdvance(nullptr, 3, voice.state), 1) << "the next step of a record at 0";
    lane.ChooseCurrentStep(nullptr, 1, voice.state);
    lane.DrawAllowedStep(nullptr, 2, voice.state);
    lane.SetStepForVoice(nullptr, 0, voice.state, 7);
    lane.ResetStepForVoice(nullptr, 3, voice.state);
    // Choosing lands on the start step 1 and drawing on step 2. Setting step 7, past end step 4,
    // ends at 4. Resetting returns to start step 1.
    EXPECT_EQ(lane.log,
              (std::vector<std::string>{"output 1 at 1", "output 2 at 2", "output 0 at 4", "output 3 at 1"}));
    EXPECT_EQ(lane.GetStepListForVoice(nullptr, 0, voice.state), lane.GetStepList());
    EXPECT_EQ(lane.GetStepList()->GetSequenceControl(), &lane.GetSequenceControl());
    EXPECT_EQ(lane.GetSequenceControl().GetStepList(), lane.GetStepList());
}

// The sequence control is child 0 and the step list child 1. A StepLane's control uses the timing
// lane index.
TEST(RhythmicStepGeneratorLane, TheControlComesFirstThenTheList)
{
    StepLane lane(2);
    ASSERT_EQ(lane.GetNumChildren(), 2);
    EXPECT_EQ(lane.GetChild(0), &lane.GetSequenceControl());
    EXPECT_EQ(lane.GetChild(1), lane.GetStepListObject());
    EXPECT_EQ(lane.GetSequenceControl().GetLaneIndex(), SequenceControl::timingLaneIndex);
}

// MarkStepsChanged(true) sets the flag on both lane and list, but MarkStepsChanged(false) does not
// clear it. TakeStepsChanged returns the flag and clears both.
TEST(RhythmicStepGeneratorLane, MarkingStepsChangedSetsTheLaneAndTheListFlag)
{
    StepLane lane;
    EXPECT_FALSE(lane.AreStepsChanged());
    lane.MarkStepsChanged(true);
    EXPECT_TRUE(lane.AreStepsChanged());
    EXPECT_TRUE(lane.GetStepList()->GetFlag());
    lane.MarkStepsChanged(false);
    EXPECT_TRUE(lane.TakeStepsChanged()) << "only the concrete lane clears it";
    EXPECT_FALSE(lane.AreStepsChanged());
    EXPECT_FALSE(lane.GetStepList()->GetFlag());

    int context = 0;
    // BindVoiceContext stores the context in the step list and returns that list.
    EXPECT_EQ(lane.BindVoiceContext(&context), lane.GetStepList());
    EXPECT_EQ(lane.GetStepList()->GetVoiceContext(), &context);
}

// Without a list the lane reports zero steps, null lists, an empty name and a null bind. Choosing
// marks nothing chosen, yet the changed flag still works.
TEST(RhythmicStepGeneratorLane, ALaneWithoutAListHasNoStepsAndStillUpdatesItsOutput)
{
    BareLane lane;
    EXPECT_EQ(lane.GetNumSteps(), 0);
    EXPECT_EQ(lane.GetStepList(), nullptr);
    EXPECT_EQ(lane.GetStepListObject(), nullptr);
    EXPECT_EQ(lane.GetLaneName(), "");
    int context = 0;
    EXPECT_EQ(lane.BindVoiceContext(&context), nullptr);
    SequenceVoice voice;
    lane.ChooseCurrentStep(nullptr, 0, voice.state);
    EXPECT_FALSE(voice.state.GetSequence(0).chosen) << "nothing to choose from";
    lane.MarkStepsChanged(true);
    EXPECT_TRUE(lane.AreStepsChanged());
}

// CreateChild returns how many steps it made and stops at 64. After 6 steps a request for 100
// makes 58, and one more makes 0. Each step is named by its index and points back to its lane.
TEST(TimingStepList, HoldsAtMost64StepsNamedByIndex)
{
    StepLane lane;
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
    // Deleting 4 steps from index 60 removes the last four, and step 63 sends exactly one deletion
    // notification.
    EXPECT_TRUE(steps.DeleteChild(60, 4, ServerObject::directChangeMode));
    EXPECT_EQ(deletions.Count("deleted: 63"), 1u);
}
