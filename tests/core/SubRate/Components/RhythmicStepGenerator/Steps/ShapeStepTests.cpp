/*
 * Checks that a ShapeStep writes its parameters into a ZelmProtocolMessage::ShapeStep and reads
 * them back from serialized bytes, using the StepTesting helpers Written and ReadBytes. The tests
 * cover the values of a new step, and the scaling of level and offset between integer percent and
 * stored fractions. They also cover the clipping of stored numbers outside the ranges, fields
 * missing from the message, and RecallDefaultSettings in a ParameterFixture. That last test
 * restores the values and removes the modulations added to four parameters.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/ShapeStep.h"

#include "StepTesting.h"

#include "ParameterTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

TEST(ShapeStep, ANewStepWritesAllOnAtFullLevel)
{
    ShapeStep step("0");
    // GetChild is indexed in this order, so the order of the six children is part of what the test
    // fixes, not only their names.
    const char* const names[] = {"Probability", "Shape", "Offset", "Level", "Start Phase", "Scale by Gate"};
    ASSERT_EQ(step.GetNumChildren(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(step.GetChild(i)->GetName(), names[i]);
    // A new step writes SQUARE even though its shape parameter reads 0 after a recall, because the
    // parameter holds a list position rather than the enum number.
    const auto written = Written<ZelmProtocolMessage::ShapeStep>(step);
    EXPECT_EQ(written.shape().value(), ZelmProtocolMessage::SQUARE);
    EXPECT_EQ(written.level().value(), 1.0f);
    EXPECT_EQ(written.offset().value(), 0.0f);
    EXPECT_TRUE(written.scale_by_gate().value());
}

TEST(ShapeStep, LevelsAndOffsetsAreStoredAsFractions)
{
    ShapeStep step("0");
    // Level 150 is written as 1.5 and offset -37 as -0.37, but the start phase of -90 stays in
    // degrees, unscaled.
    step.GetLevel().SetValue(Value(150), ServerObject::directChangeMode);
    step.GetOffset().SetValue(Value(-37), ServerObject::directChangeMode);
    step.GetStartPhase().SetValue(Value(-90), ServerObject::directChangeMode);
    const auto written = Written<ZelmProtocolMessage::ShapeStep>(step);
    EXPECT_FLOAT_EQ(written.level().value(), 1.5f);
    EXPECT_FLOAT_EQ(written.offset().value(), -0.37f);
    EXPECT_EQ(written.start_phase_degrees().value(), -90.0f);

    // Reading into a second, differently named step shows that each fraction converts back to the
    // exact integer it came from.
    ShapeStep copy("1");
    ASSERT_TRUE(ReadBytes(copy, written));
    EXPECT_EQ(IntOf(copy.GetLevel()), 150);
    EXPECT_EQ(IntOf(copy.GetOffset()), -37);
    EXPECT_EQ(IntOf(copy.GetStartPhase()), -90);
}

// The shape reads as a list position: SQUARE reads as 0, OFF as 55 and ATTACK_RELEASE_PUNCHY as
// 18, while UNUSED_SHAPE, 7777 and -1 all read as 1. Fractions are scaled by 100, clipped and
// rounded. Offset 3.0 becomes 300 and clips to 100, and level 9.0 clips to 200. Phase 720 clips to
// 180 and -1e9 to -180. Offset 0.004 rounds to 0 and level 0.006 to 1.
TEST(ShapeStep, StoredNumbersOutOfRangeAreClippedOrReadAsTriangle)
{
    const struct
    {
        int32_t shape;
        float offset, level, phase;
        int32_t readShape, readOffset, readLevel, readPhase;
    } cases[] = {
        {ZelmProtocolMessage::SQUARE, 0.0f, 1.0f, 0.0f, 0, 0, 100, 0},
        {ZelmProtocolMessage::OFF, 0.5f, -2.0f, 180.0f, 55, 50, -200, 180},
        {ZelmProtocolMessage::UNUSED_SHAPE, 3.0f, 9.0f, 720.0f, 1, 100, 200, 180},
        {7777, -3.0f, -1e9f, -1e9f, 1, -100, -200, -180},
        {-1, 0.004f, 0.006f, 0.4f, 1, 0, 1, 0},
        {ZelmProtocolMessage::ATTACK_RELEASE_PUNCHY, 0.0f, 1.0f, 0.0f, 18, 0, 100, 0},
    };
    // A single step is reused, which is sound only because every case sets all four fields, so
    // nothing carries over from the case before.
    ShapeStep step("0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shape);
        ZelmProtocolMessage::ShapeStep message;
        *message.mutable_shape() = Int(c.shape);
        *message.mutable_offset() = Float(c.offset);
        *message.mutable_level() = Float(c.level);
        *message.mutable_start_phase_degrees() = Float(c.phase);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetShape()), c.readShape);
        EXPECT_EQ(IntOf(step.GetOffset()), c.readOffset);
        EXPECT_EQ(IntOf(step.GetLevel()), c.readLevel);
        EXPECT_EQ(IntOf(step.GetStartPhase()), c.readPhase);
    }
}

// The message carries only the offset. The absent shape and level read as zero, so shape 0 lands
// on list position 1. The absent scale-by-gate and probability keep the values they had before the
// read.
TEST(ShapeStep, AbsentLeadingFieldsReadAsZeroAndAbsentLaterOnesAreKept)
{
    ShapeStep step("0");
    // Shape 5 and scale-by-gate 0 differ from what the read gives or keeps, so each expectation
    // below can only come from the read.
    step.GetShape().SetValue(Value(5), ServerObject::directChangeMode);
    step.GetScaleByGate().SetValue(Value(0), ServerObject::directChangeMode);
    step.GetProbabilityParameter().SetValue(Value(70), ServerObject::directChangeMode);
    ZelmProtocolMessage::ShapeStep message;
    *message.mutable_offset() = Float(0.25f);
    ASSERT_TRUE(ReadBytes(step, message));
    EXPECT_EQ(IntOf(step.GetShape()), 1) << "shape number 0 is the triangle";
    EXPECT_EQ(IntOf(step.GetLevel()), 0);
    EXPECT_EQ(IntOf(step.GetOffset()), 25);
    EXPECT_EQ(IntOf(step.GetScaleByGate()), 0);
    EXPECT_EQ(IntOf(step.GetProbabilityParameter()), 70);

    *message.mutable_scale_by_gate() = Bool(true);
    ASSERT_TRUE(ReadBytes(step, message));
    EXPECT_EQ(IntOf(step.GetScaleByGate()), 1);
}

TEST(ShapeStep, RecallingDefaultsWithoutAFileRestoresFullLevelWithoutModulations)
{
    ParameterTesting::ParameterFixture fixture;
    ShapeStep step("0");
    // The step is placed in the fixture's performance before the modulations are added and the
    // defaults are recalled.
    fixture.performance.AddChild(&step);
    step.GetShape().SetValue(Value(9), ServerObject::directChangeMode);
    step.GetLevel().SetValue(Value(-80), ServerObject::directChangeMode);
    step.GetScaleByGate().SetValue(Value(0), ServerObject::directChangeMode);
    for (IntParameter* parameter :
         {&step.GetOffset(), &step.GetLevel(), &step.GetStartPhase(), &step.GetProbabilityParameter()})
        ParameterTesting::ParameterFixture::AddModulation(*parameter, 4, 10);

    // Recall reports success without any file. It brings back shape 0, level 100 and scale-by-gate
    // 1, and leaves each modulated parameter with no children.
    EXPECT_TRUE(step.RecallDefaultSettings());
    EXPECT_EQ(IntOf(step.GetShape()), 0);
    EXPECT_EQ(IntOf(step.GetLevel()), 100);
    EXPECT_EQ(IntOf(step.GetScaleByGate()), 1);
    for (IntParameter* parameter :
         {&step.GetOffset(), &step.GetLevel(), &step.GetStartPhase(), &step.GetProbabilityParameter()})
        EXPECT_EQ(parameter->GetNumChildren(), 0) << parameter->GetName();
}
