/*
 * Checks how a shape lane turns a step's contour into the voice's shape value. A step picks a
 * contour row and sets the offset, the level, the start phase, and whether the gate's progress
 * replaces the step's progress. The value is read at the start phase when the step applies, and at
 * the voice's progress in each block after that. ReadContour is also tested on its own, and the
 * lane is stored and read back.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ShapeLane.h"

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

// Contour rows by index; the cases show allOn reading 1 everywhere and allOff reading 0.
constexpr int32_t allOn = 0;
constexpr int32_t triangle = 1;
constexpr int32_t sawUp = 4; // point / 359
constexpr int32_t allOff = 55;

struct ShapeLaneFixture : ValueLaneFixture
{
    ShapeLaneFixture() { Steps(lane, 2); }

    ShapeStep& Step(int32_t index, int32_t shape, int32_t offset, int32_t level, int32_t startPhase,
                    bool byGate)
    {
        ShapeStep& step = *lane.GetStep(index);
        Set(step.GetShape(), shape);
        Set(step.GetOffset(), offset);
        Set(step.GetLevel(), level);
        Set(step.GetStartPhase(), startPhase);
        Set(step.GetScaleByGate(), byGate ? 1 : 0);
        return step;
    }

    ShapeLane& lane = Add<ShapeLane>(Slot::shape);
};

} // namespace

TEST(ShapeLane, EachBlockReadsTheContourAtTheVoicesProgress)
{
    // The cases fit value = (offset / 100 + contour) * level / 100, with the contour read at start
    // phase + progress * 359 wrapped into 0 to 360. For example, offset 50 and level 50 at the
    // start give (0.5 + 0) * 0.5 = 0.25.
    const struct
    {
        int32_t shape;
        int32_t offset;
        int32_t level;
        int32_t startPhase;
        bool byGate;
        float stepProgress;
        float gateProgress;
        float atStep;  // the shape value when the step is applied
        float inBlock; // and in the block after
    } cases[] = {
        {sawUp, 0, 100, 0, false, 0.5f, 0.0f, 0.0f, 179.5f / 359.0f},
        {sawUp, 0, 100, 0, true, 0.5f, 0.25f, 0.0f, 89.75f / 359.0f}, // by the gate
        {sawUp, 50, 50, 0, false, 0.5f, 0.0f, 0.25f, (0.5f + 179.5f / 359.0f) * 0.5f},
        {sawUp, 0, 100, 90, false, 0.0f, 0.0f, 0.0f, 90.0f / 359.0f},
        {sawUp, 0, 100, -90, false, 0.5f, 0.0f, 0.0f, 89.5f / 359.0f}, // 270 + 179.5 wraps to 89.5
        {sawUp, 0, 100, 0, false, 1.0f, 0.0f, 0.0f, 1.0f},             // the last point
        {triangle, 0, 100, 0, false, 0.25f, 0.0f, 0.0f, 89.75f / 180.0f},
        {allOn, -100, 200, 0, false, 0.3f, 0.0f, 0.0f, 0.0f},
        {allOn, 0, -200, 0, false, 0.3f, 0.0f, -2.0f, -2.0f},
        {allOff, 100, 100, 0, false, 0.7f, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.shape << " offset " << c.offset << " level " << c.level
                                        << " phase " << c.startPhase);
        ShapeLaneFixture f;
        // Step 1 carries the case, while step 0 keeps its defaults.
        f.Step(1, c.shape, c.offset, c.level, c.startPhase, c.byGate);
        f.At(f.lane, 1);
        f.lane.UpdateStepOutput(&f.voices, 0, f.state);
        EXPECT_NEAR(f.state.shapeValue, c.atStep, 1e-5);
        // Progress is set only after the step is applied, so the step value is read at its start
        // phase.
        f.state.timing.stepProgress = c.stepProgress;
        f.state.timing.gateProgress = c.gateProgress;
        f.lane.UpdateVoice(&f.voices, 0, f.state);
        EXPECT_NEAR(f.state.shapeValue, c.inBlock, 1e-5);
    }
}

TEST(ShapeLane, WithoutAStepTheShapeValueIs1AndAResetGives0)
{
    ValueLaneFixture f;
    auto& lane = f.Add<ShapeLane>(Slot::shape);
    f.state.shapeValue = 0.3f;
    lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.state.shapeValue, 0.3f) << "no step to apply";
    lane.UpdateVoice(&f.voices, 0, f.state);
    // With no step, each block sets the shape value to 1.
    EXPECT_FLOAT_EQ(f.state.shapeValue, 1.0f);
    lane.ResetOutput(&f.voices, 0, f.state);
    // A reset gives 0.
    EXPECT_FLOAT_EQ(f.state.shapeValue, 0.0f);
    EXPECT_EQ(lane.GetLaneName(), "Shape Lane ");
}

TEST(ShapeLane, AnEvaluatedVoiceChoosesItsStepAndTakesItsFirstPoint)
{
    ShapeLaneFixture f;
    f.Step(0, allOn, 0, 50, -180, false);
    f.Step(1, allOff, 0, 100, 0, false);
    SequenceTesting::Apply(f.lane.GetSequenceControl(),
                           {0, 1, 0, 1, 0, SequenceControl::forward, false, false, 1});
    RhythmicStepGeneratorVoiceContext context;
    context.voices = &f.voices;
    context.state = &f.state;
    f.lane.EvaluateForVoice(context);
    // A value of 0 can only come from step 1, the all-off step at level 100.
    EXPECT_FLOAT_EQ(f.state.shapeValue, 0.0f) << "the solo step";

    SequenceTesting::Apply(f.lane.GetSequenceControl(), {0, 1, 0, 1});
    // Cleared so that the next evaluation chooses again; step 0, all on at level 50, then gives
    // 0.5.
    f.state.GetSequence(0).chosen = false;
    f.lane.EvaluateForVoice(context);
    EXPECT_FLOAT_EQ(f.state.shapeValue, 0.5f);
    // Its start phase of -180 reads as 180.
    f.lane.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.state.shapeValue, 0.5f);
}

TEST(ShapeLane, TheContourIsReadBetweenItsPoints)
{
    // Phases below 0 read the first point, and phases at or past 359 read the last.
    EXPECT_FLOAT_EQ(ShapeLane::ReadContour(sawUp, -5.0f), 0.0f);
    EXPECT_FLOAT_EQ(ShapeLane::ReadContour(sawUp, 359.0f), 1.0f);
    EXPECT_FLOAT_EQ(ShapeLane::ReadContour(sawUp, 400.0f), 1.0f);
    // Between points the reading is linear: 10.25 lies a quarter of the way from point 10 to point
    // 11.
    EXPECT_NEAR(ShapeLane::ReadContour(sawUp, 10.25f), 10.25f / 359.0f, 1e-6);
    // The triangle rises by 1/180 per point, and 179.5 lies halfway between points 179 and 180.
    EXPECT_NEAR(ShapeLane::ReadContour(triangle, 179.5f), (179.0f + 0.5f * 1.0f) / 180.0f, 1e-6);
    // A NaN phase reads as 0.
    EXPECT_FLOAT_EQ(ShapeLane::ReadContour(triangle, std::nanf("")), 0.0f);
    // Shapes outside the table read the nearest row.
    EXPECT_FLOAT_EQ(ShapeLane::ReadContour(-3, 100.0f), 1.0f);
    // So -3 reads like allOn, giving 1, and 99 gives 0, like allOff.
    EXPECT_FLOAT_EQ(ShapeLane::ReadContour(99, 100.0f), 0.0f);
}

TEST(ShapeLane, StoresItsStepsOnly)
{
    ShapeLaneFixture f;
    f.Step(1, triangle, -25, 150, 45, false);
    const auto written = Written<ZelmProtocolMessage::ShapeLane>(f.lane);
    ASSERT_EQ(written.steps_size(), 2);

    ValueLaneFixture other;
    auto& copy = other.Add<ShapeLane>(Slot::shape);
    ASSERT_TRUE(ReadBytes(copy, written));
    ASSERT_EQ(copy.GetNumSteps(), 2);
    EXPECT_EQ(IntOf(copy.GetStep(1)->GetShape()), triangle);
    EXPECT_EQ(IntOf(copy.GetStep(1)->GetOffset()), -25);
    EXPECT_EQ(IntOf(copy.GetStep(1)->GetLevel()), 150);
    EXPECT_EQ(IntOf(copy.GetStep(1)->GetStartPhase()), 45);
    // The sequence control is bound to the steps that were read.
    EXPECT_EQ(copy.GetSequenceControl().GetNumSteps(), 2);
    EXPECT_STREQ(copy.GetStorageTypeName(), "ShapeLane");
}
