/*
 * Tests VectorEGLane on a fixture of five steps with known X/Y points, the voice starting at step
 * 0. The lane writes four outputs, X+, X-, Y+ and Y-, each the point divided by 127, with each
 * minus output mirroring its plus output. A step change sets the point with UpdateStepOutput.
 * Later UpdateVoice calls move it towards the next step's point by the timing's step progress. The
 * tests also cover the vector controllers' shift and clamp, jumping with SetStepForVoice,
 * evaluation of a chosen step, the empty lane, and fields left out of storage.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VectorEGLane.h"

#include "Steps/StepTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "ValueLaneTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;

/** A vector lane of its 5 new steps, the voice's point at step 0. */
struct VectorLaneFixture : ValueLaneFixture
{
    VectorLaneFixture()
    {
        // Steps only creates the steps the lane lacks, then sets the sequence range to 0..4.
        Steps(lane, 5);
        // Points within -127..127; step 4 is the last and has no next step.
        const int32_t points[5][2] = {{-100, 20}, {100, -20}, {0, 127}, {-127, -127}, {50, 50}};
        for (int32_t i = 0; i < 5; ++i)
        {
            Set(lane.GetStep(i)->GetXPosition(), points[i][0]);
            Set(lane.GetStep(i)->GetYPosition(), points[i][1]);
        }
    }

    /** X+, X-, Y+, Y- of the voice, times 127. */
    std::array<float, 4> Outputs() const
    {
        // Outputs 0..3 for voice 0, multiplied back into position units.
        return {state.outputs[0].values[0] * 127.0f, state.outputs[1].values[0] * 127.0f,
                state.outputs[2].values[0] * 127.0f, state.outputs[3].values[0] * 127.0f};
    }

    // Within 1e-3, each minus output has to be the negation of its plus output, and no output may
    // write its auxiliary value.
    void ExpectPoint(float x, float y) const
    {
        const auto out = Outputs();
        EXPECT_NEAR(out[0], x, 1e-3);
        EXPECT_NEAR(out[1], -x, 1e-3);
        EXPECT_NEAR(out[2], y, 1e-3);
        EXPECT_NEAR(out[3], -y, 1e-3);
        for (const auto& output : state.outputs)
            EXPECT_EQ(output.auxiliary[0], 0.0f);
    }

    VectorEGLane& lane = Add<VectorEGLane>(Slot::vectorEG);
};

} // namespace

TEST(VectorEGLane, ANewLaneHasFiveStepsAndTheOtherKindsNone)
{
    // Built directly rather than through a slot; a new vector lane starts with five steps.
    VectorEGLane lane(0, false);
    EXPECT_EQ(lane.GetNumSteps(), 5);
    EXPECT_EQ(lane.GetSequenceControl().GetNumSteps(), 5);
    EXPECT_EQ(lane.GetLaneName(), "Vector EG Lane ");
}

// Linear between step 0 (-100, 20) and step 1 (100, -20). For example, progress 0.75 gives -100 +
// 0.75·200 = 50 and 20 - 0.75·40 = -10.
TEST(VectorEGLane, ThePointMovesFromTheStepTowardsTheNextOverTheStep)
{
    VectorLaneFixture f;
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    f.ExpectPoint(-100.0f, 20.0f);

    const struct
    {
        float progress;
        float x;
        float y;
    } blocks[] = {{0.0f, -100.0f, 20.0f}, {0.5f, 0.0f, 0.0f}, {0.75f, 50.0f, -10.0f}, {1.0f, 100.0f, -20.0f}};
    for (const auto& block : blocks)
    {
        SCOPED_TRACE(block.progress);
        f.Progress(block.progress);
        f.lane.UpdateVoice(&f.voices, 0, f.state);
        f.ExpectPoint(block.x, block.y);
    }

    // The last step heads for itself.
    f.At(f.lane, 4);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    f.Progress(0.5f);
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    f.ExpectPoint(50.0f, 50.0f);
}

// Each controller unit away from 64 shifts by 127/63, so 1 and 127 shift by -127 and +127, and 0
// shifts no farther than 1. For example, 96 moves 50 by 32·127/63 ≈ 64.5. The shifted point then
// clamps to ±127: 100 + 127 reads 127.
TEST(VectorEGLane, TheVectorControllersShiftThePointWithinItsRange)
{
    const struct
    {
        int32_t controllerX;
        int32_t controllerY;
        int32_t step;
        float x;
        float y;
    } cases[] = {
        {64, 64, 0, -100.0f, 20.0f},
        {0, 127, 2, -127.0f, 127.0f}, // -127 and +127 before clamping
        {1, 64, 2, -127.0f, 127.0f},  // 1 shifts as far as 0
        {127, 0, 1, 127.0f, -127.0f}, // clamped
        {96, 32, 4, 50.0f + 32.0f * 127.0f / 63.0f, 50.0f - 32.0f * 127.0f / 63.0f},
        {0, 0, 3, -127.0f, -127.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.controllerX << " " << c.controllerY << " step " << c.step);
        VectorLaneFixture f;
        f.targets.vectorX = c.controllerX;
        f.targets.vectorY = c.controllerY;
        f.At(f.lane, c.step);
        f.lane.UpdateStepOutput(&f.voices, 0, f.state);
        f.ExpectPoint(c.x, c.y);
    }
}

// Halfway through step 0, a jump to a step that is not the last writes its point at once. A jump
// to the last step leaves the outputs as they were until the next block.
TEST(VectorEGLane, SettingTheLastStepKeepsThePointWhereItHasGot)
{
    VectorLaneFixture f;
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    f.Progress(0.5f);

    // Another step jumps to its point.
    f.lane.SetStepForVoice(&f.voices, 0, f.state, 2);
    EXPECT_EQ(f.state.GetSequence(0).position, 2);
    f.ExpectPoint(0.0f, 127.0f);

    // The last one: the point stays halfway between step 2 and step 3, and moves on from there.
    f.lane.SetStepForVoice(&f.voices, 0, f.state, 4);
    EXPECT_EQ(f.state.GetSequence(0).position, 4);
    {
        SCOPED_TRACE("not applied");
        f.ExpectPoint(0.0f, 127.0f);
    }
    // From there it glides to the last step's point over the step.
    const struct
    {
        float progress;
        float x;
        float y;
    } blocks[] = {{0.0f, -63.5f, 0.0f}, {0.5f, -6.75f, 25.0f}, {1.0f, 50.0f, 50.0f}};
    for (const auto& block : blocks)
    {
        SCOPED_TRACE(block.progress);
        f.Progress(block.progress);
        f.lane.UpdateVoice(&f.voices, 0, f.state);
        f.ExpectPoint(block.x, block.y);
    }
}

TEST(VectorEGLane, AnEvaluatedVoiceTakesThePointOfItsChosenStep)
{
    VectorLaneFixture f;
    // With this range, evaluation picks step 3, so the outputs take its point (-127, -127).
    SequenceTesting::Apply(f.lane.GetSequenceControl(), {3, 4, 0, 4});
    RhythmicStepGeneratorVoiceContext context;
    context.voices = &f.voices;
    context.state = &f.state;
    f.lane.EvaluateForVoice(context);
    f.ExpectPoint(-127.0f, -127.0f);
}

// An empty stored message leaves no steps. The point is then the centre (0, 0) shifted by the
// controller: X 96 gives 32·127/63.
TEST(VectorEGLane, WithoutStepsTheOutputsComeFromTheCentre)
{
    VectorLaneFixture f;
    ASSERT_TRUE(ReadBytes(f.lane, ZelmProtocolMessage::VectorEGLane()));
    EXPECT_EQ(f.lane.GetNumSteps(), 0);
    f.targets.vectorX = 96;
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    f.ExpectPoint(32.0f * 127.0f / 63.0f, 0.0f);
}

// The retired fields are read without effect and never written. Dropping the last step shows that
// reading shrinks the list to the stored four.
TEST(VectorEGLane, StoresItsStepsAndNoneOfTheRetiredSettings)
{
    // The retired fields through reflection, as their accessors are marked deprecated.
    using Message = ZelmProtocolMessage::VectorEGLane;
    const auto* equalPower = Message::descriptor()->FindFieldByName("equal_power_enable");
    const auto* centre = Message::descriptor()->FindFieldByName("yminus_center_value");
    VectorLaneFixture f;
    Message message = Written<Message>(f.lane);
    const auto& reflection = *message.GetReflection();
    ASSERT_EQ(message.steps_size(), 5);
    EXPECT_FALSE(reflection.HasField(message, equalPower));
    // The x-plus centre field is still checked through its generated accessor.
    EXPECT_FALSE(message.has_xplus_center_value());

    ZelmProtocolMessage::BoolParameter on;
    on.set_value(true);
    reflection.MutableMessage(&message, equalPower)->CopyFrom(on);
    *message.mutable_yminus_center_value() = Int(40);
    message.mutable_steps()->RemoveLast();
    VectorLaneFixture copy;
    ASSERT_TRUE(ReadBytes(copy.lane, message));
    ASSERT_EQ(copy.lane.GetNumSteps(), 4);
    EXPECT_EQ(IntOf(copy.lane.GetStep(1)->GetXPosition()), 100);
    EXPECT_EQ(IntOf(copy.lane.GetStep(3)->GetYPosition()), -127);
    const Message rewritten = Written<Message>(copy.lane);
    EXPECT_FALSE(rewritten.GetReflection()->HasField(rewritten, centre));
    EXPECT_FALSE(rewritten.GetReflection()->HasField(rewritten, equalPower));
}
