/*
 * Tests StepSeqLane on a fixture whose lane has two steps and whose sequence range is 0..1. Each
 * test sets a step's value mode and signed percent, places the voice with At, and then drives the
 * lane in one of two ways: UpdateStepOutput, as at a step change, or UpdateVoice, as in a
 * following block. Each test then reads value 0 of output 0 from the shared voice state. The tests
 * also cover the previous output kept across a step change and a reset, the empty lane, and the
 * storage round trip.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/StepSeqLane.h"

#include "Steps/StepTesting.h"
#include "ValueLaneTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;

struct StepSeqLaneFixture : ValueLaneFixture
{
    // Runs after the lane member below is initialised, because members are set up before the
    // constructor body.
    StepSeqLaneFixture() { Steps(lane, 2); }

    // The percent is the step value; 50 gives an output of 0.5, as the cases below show.
    void Step(int32_t index, int32_t mode, int32_t percent)
    {
        Set(lane.GetStep(index)->GetValueMode(), mode);
        Set(lane.GetStep(index)->GetStepValue(), percent);
    }

    float Output() const { return state.outputs[0].values[0]; }

    // Adds a step-sequencer slot to the fixture's lane list and keeps its lane as its class.
    StepSeqLane& lane = Add<StepSeqLane>(Slot::stepSequencer);
};

} // namespace

TEST(StepSeqLane, EachValueModeGivesItsOutputAtTheStepAndBetweenSteps)
{
    // The default voice's first lane seed, passed to FirstDraw, reproduces the random number the
    // lane will draw. For example, a bipolar draw of -0.5 maps to a unipolar draw of 0.25.
    const uint32_t seed = SequenceTesting::SequenceVoice().state.laneSeeds[0];
    const float bipolar = FirstDraw(seed);
    const float unipolar = (bipolar + 1.0f) * 0.5f;
    const struct
    {
        int32_t mode;
        float atStep;
        float afterChange; // in the next block, once the step value went from 50 to 80 %
    } cases[] = {
        {StepSeqLane::valuePlusContinuousMod, 0.5f, 0.8f},
        {StepSeqLane::valueTimesRandomBipolar, 0.5f * bipolar, 0.8f * bipolar},
        {StepSeqLane::valueTimesRandomUnipolar, 0.5f * unipolar, 0.8f * unipolar},
        {StepSeqLane::valuePlusSampleAndHold, 0.5f, 0.5f},
    };
    // Only sample and hold keeps 0.5 after the change; the random modes keep their draw but follow
    // the new value.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        StepSeqLaneFixture f;
        f.Step(1, c.mode, 50);
        f.At(f.lane, 1);
        // A step change: this call draws or samples for the step.
        f.lane.UpdateStepOutput(&f.voices, 0, f.state);
        EXPECT_FLOAT_EQ(f.Output(), c.atStep);
        // No mode writes the auxiliary output.
        EXPECT_EQ(f.state.outputs[0].auxiliary[0], 0.0f);
        Set(f.lane.GetStep(1)->GetStepValue(), 80);
        // A block update re-reads the step value without a new draw.
        f.lane.UpdateVoice(&f.voices, 0, f.state);
        EXPECT_FLOAT_EQ(f.Output(), c.afterChange);
    }
}

// -60 % gives -0.6 unshaped, and half of that, -0.3, once the switch multiplies by the shape value
// 0.5.
TEST(StepSeqLane, UseShapeScalesTheOutputByTheShapeValue)
{
    StepSeqLaneFixture f;
    f.Step(0, StepSeqLane::valuePlusContinuousMod, -60);
    f.state.shapeValue = 0.5f;
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.Output(), -0.6f);
    Set(f.lane.GetUseShapeParameter(), 1);
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.Output(), -0.3f);
    // The scaling also holds at the next step change, not only in block updates.
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.Output(), -0.3f);
}

// A step change moves the last output, 0.2, into the previous output; a reset does the same with
// 0.7 and writes 0.
TEST(StepSeqLane, TheOutputBeforeAStepChangeOrResetIsKept)
{
    StepSeqLaneFixture f;
    f.Step(0, StepSeqLane::valuePlusContinuousMod, 20);
    f.Step(1, StepSeqLane::valuePlusContinuousMod, 70);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    f.At(f.lane, 1);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.lane.GetPreviousOutput(f.state), 0.2f);
    EXPECT_FLOAT_EQ(f.Output(), 0.7f);

    f.lane.ResetOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.lane.GetPreviousOutput(f.state), 0.7f);
    EXPECT_FLOAT_EQ(f.Output(), 0.0f);
}

// Voice 2 is the only index written, so the other three values stay at 0.4. The lane name ends in
// a space.
TEST(StepSeqLane, WithoutAStepTheOutputIs0AndOnlyTheVoicesLaneIsWritten)
{
    ValueLaneFixture f;
    auto& lane = f.Add<StepSeqLane>(Slot::stepSequencer);
    f.state.outputs[0].values = {0.4f, 0.4f, 0.4f, 0.4f};
    lane.UpdateVoice(&f.voices, 2, f.state);
    EXPECT_EQ(f.state.outputs[0].values, (FloatLanes{0.4f, 0.4f, 0.0f, 0.4f}));
    EXPECT_EQ(lane.GetLaneName(), "Step Sequence Lane ");
}

// Round trip through the lane's own message, and then through an empty one.
TEST(StepSeqLane, StoresItsStepsAndShapeSwitch)
{
    StepSeqLaneFixture f;
    f.Step(1, StepSeqLane::valuePlusSampleAndHold, -35);
    Set(f.lane.GetUseShapeParameter(), 1);
    const auto written = Written<ZelmProtocolMessage::StepSeqLane>(f.lane);
    ASSERT_EQ(written.steps_size(), 2);
    EXPECT_TRUE(written.use_shape().value());

    StepSeqLaneFixture copy;
    ASSERT_TRUE(ReadBytes(copy.lane, written));
    EXPECT_EQ(IntOf(copy.lane.GetUseShapeParameter()), 1);
    EXPECT_EQ(IntOf(copy.lane.GetStep(1)->GetValueMode()), StepSeqLane::valuePlusSampleAndHold);
    EXPECT_EQ(IntOf(copy.lane.GetStep(1)->GetStepValue()), -35);

    // An absent switch reads as off.
    ZelmProtocolMessage::StepSeqLane bare;
    // Reading replaces the lane's state, so an empty message leaves the switch off and no steps.
    ASSERT_TRUE(ReadBytes(copy.lane, bare));
    EXPECT_EQ(IntOf(copy.lane.GetUseShapeParameter()), 0);
    EXPECT_EQ(copy.lane.GetNumSteps(), 0);
}
