/*
 * Checks the step lists of each lane kind. A lane built over a list is linked both ways with the
 * list and with its sequence control, the list names steps by index and holds at most 64, and the
 * steps are renamed after a removal. CheckStepList runs these checks for one list type, and the
 * first test drives it over every kind together with its storage name.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"

#include "ObjectValueTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Corvane;

namespace
{

using ObjectTesting::direct;

/** Builds a lane over the list, fills it beyond its limit and checks the steps it made. */
template <typename List> void CheckStepList(const char* storageTypeName)
{
    using Lane = RhythmicStepGeneratorLaneWithStepList<List, ZelmProtocolMessage::PulseWidthLane>;
    Lane lane("Lane", 2, false);
    List& steps = lane.GetSteps();
    EXPECT_EQ(steps.GetLane(), &lane);
    EXPECT_EQ(lane.GetStepListObject(), &steps);
    EXPECT_EQ(steps.GetSequenceControl(), &lane.GetSequenceControl());
    // Children are stored under the kind's step name.
    EXPECT_STREQ(steps.GetChildStorageTypeName(), storageTypeName);

    EXPECT_EQ(steps.CreateChild(-1, 6, direct), 6);
    EXPECT_STREQ(steps.GetChild(5)->GetName(), "5");
    EXPECT_NE(steps.GetStep(5), nullptr);
    // Indexes 6 and -1 lie outside the six steps, so GetStep gives null.
    EXPECT_EQ(steps.GetStep(6), nullptr);
    EXPECT_EQ(steps.GetStep(-1), nullptr);
    EXPECT_STREQ(steps.GetStep(5)->GetStorageTypeName(), storageTypeName);

    // Only 58 more fit: 64 minus the 6 already there.
    EXPECT_EQ(steps.CreateChild(-1, 100, direct), 58);
    EXPECT_EQ(lane.GetNumSteps(), 64);
    EXPECT_EQ(steps.CreateChild(-1, 1, direct), 0);

    // Steps after a removed one take the names of their new places.
    ASSERT_TRUE(steps.DeleteChild(2, 1, direct));
    EXPECT_STREQ(steps.GetChild(2)->GetName(), "2");
    // 63 steps remain after the removal, so the last one is named 62.
    EXPECT_STREQ(steps.GetChild(62)->GetName(), "62");
}

} // namespace

TEST(RhythmicStepGeneratorStepList, EveryListHoldsAtMost64StepsOfItsKindNamedByIndex)
{
    const struct
    {
        const char* name;
        std::function<void()> check;
    } lists[] = {
        {"WQ6Step", [] { CheckStepList<WQ6StepList>("WQ6Step"); }},
        {"PulseWidthStep", [] { CheckStepList<PulseWidthStepList>("PulseWidthStep"); }},
        {"PitchStep", [] { CheckStepList<PitchStepList>("PitchStep"); }},
        {"PitchSequencerStep", [] { CheckStepList<PitchSequencerStepList>("PitchSequencerStep"); }},
        {"StepSeqStep", [] { CheckStepList<StepSeqStepList>("StepSeqStep"); }},
        {"ShapeStep", [] { CheckStepList<ShapeStepList>("ShapeStep"); }},
        {"VectorEGStep", [] { CheckStepList<VectorEGStepList>("VectorEGStep"); }},
        {"VolumeStep", [] { CheckStepList<VolumeStepList>("VolumeStep"); }},
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE(list.name);
        list.check();
    }
}

TEST(RhythmicStepGeneratorStepList, TheMasterControlReachesTheList)
{
    RhythmicStepGeneratorLaneWithStepList<ShapeStepList, ZelmProtocolMessage::ShapeLane> lane("Lane", 0,
                                                                                              false);
    SequenceControl master("Master", SequenceControl::masterLaneIndex, true, false);
    lane.SetMasterSequenceControl(&master);
    // The master control set on the lane is passed on to its step list.
    EXPECT_EQ(lane.GetStepList()->GetMasterSequenceControl(), &master);
}
