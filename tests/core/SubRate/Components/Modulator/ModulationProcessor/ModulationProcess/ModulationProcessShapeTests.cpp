/*
 * Checks a bend process with two parameters, "Shape" and "Mode", by running it on four lanes at a
 * time and by storing it. Each case sets the mode and the shape in hundredths of a percent, runs
 * one update and compares every lane. The storage test writes both the newer signed-percent field
 * and an older field whose sign depends on the mode, then reads the message back.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessShape.h"

#include "../ProcessTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ProcessTesting;

TEST(ModulationProcessShape, BothModesBendTheInput)
{
    ModulationProcessShape shape;
    ProcessState state(shape);
    EXPECT_STREQ(shape.GetChild(0)->GetName(), "Shape");
    EXPECT_STREQ(shape.GetChild(1)->GetName(), "Mode");
    const FloatLanes input{-1.0f, -0.5f, 0.5f, 1.0f};
    // A fresh process has shape 0, so every input comes out unchanged.
    EXPECT_EQ(RunProcess(shape, state, input), input) << "shape 0 bends nothing";

    struct Case
    {
        int32_t mode;
        int32_t k;
        FloatLanes input;
        FloatLanes expected;
    };
    // Worked examples: in mode 0 at 10000, 0.5 goes to 0.75, and at -10000 it goes to 0.25, while
    // the ends -1 and 1 never move. The input 2.0 at 5000 comes out at 1.0. Mode 1 bends the whole
    // span, so its middle 0 moves to 0.5 or -0.5 while both ends stay put.
    const Case cases[] = {
        {0, 10000, {-1.0f, -0.5f, 0.5f, 1.0f}, {-1.0f, -0.75f, 0.75f, 1.0f}},
        {0, -10000, {-1.0f, -0.5f, 0.5f, 1.0f}, {-1.0f, -0.25f, 0.25f, 1.0f}},
        {0, 5000, {0.0f, 0.5f, -0.5f, 2.0f}, {0.0f, 0.625f, -0.625f, 1.0f}},
        {1, 10000, {0.0f, 1.0f, -1.0f, 0.5f}, {0.5f, 1.0f, -1.0f, 0.875f}},
        {1, -10000, {0.0f, 1.0f, -1.0f, -0.5f}, {-0.5f, 1.0f, -1.0f, -0.875f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.k);
        // The same process and state carry over from case to case; only the two parameters change.
        Set(shape.GetModeParameter(), c.mode);
        Set(shape.GetShapeParameter(), c.k);
        const FloatLanes output = RunProcess(shape, state, c.input);
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_FLOAT_EQ(output[lane], c.expected[lane]) << lane;
    }
}

TEST(ModulationProcessShape, TheOlderFieldKeepsItsOwnSign)
{
    struct Case
    {
        int32_t mode;
        int32_t k;
        float original;
    };
    // Each case pairs a mode and a shape with the older field's expected value. Mode 0 stores the
    // shape negated (5000 gives -50 and -2500 gives 25), while mode 1 stores it as it is (5000
    // gives 50).
    for (const Case& c : {Case{0, 5000, -50.0f}, Case{1, 5000, 50.0f}, Case{0, -2500, 25.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.k);
        ModulationProcessShape shape;
        Set(shape.GetModeParameter(), c.mode);
        Set(shape.GetShapeParameter(), c.k);
        ZelmProtocolMessage::ModulationProcessShape message;
        shape.WriteToMessage(message);
        EXPECT_EQ(static_cast<int32_t>(message.mode()), c.mode);
        // The newer field holds the shape as a percent, which is the integer divided by 100.
        EXPECT_FLOAT_EQ(message.shape_signed_percent().value(), static_cast<float>(c.k) / 100.0f);
        EXPECT_FLOAT_EQ(message.original_shape_signed_percent(), c.original);

        ModulationProcessShape read;
        ASSERT_TRUE(read.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(read.GetShapeParameter().GetValue().GetInt(), c.k);
        EXPECT_EQ(read.GetModeParameter().GetValue().GetInt(), c.mode);
    }

    // A message with the older field alone: symmetric inverts it, asymmetric keeps it.
    ZelmProtocolMessage::ModulationProcessShape older;
    older.set_original_shape_signed_percent(50.0f);
    ModulationProcessShape read;
    read.ReadFromMessage(older);
    // In the default mode 0, the older field's 50 is negated and scaled back to -5000.
    EXPECT_EQ(read.GetShapeParameter().GetValue().GetInt(), -5000);
    older.set_mode(ZelmProtocolMessage::ModulationProcessShape::ASYMMETRIC);
    read.ReadFromMessage(older);
    EXPECT_EQ(read.GetShapeParameter().GetValue().GetInt(), 5000);

    // The newer field wins when both are there.
    older.mutable_shape_signed_percent()->set_value(-12.0f);
    read.ReadFromMessage(older);
    // -12 percent in the newer field gives -1200, even though the older field still holds 50.
    EXPECT_EQ(read.GetShapeParameter().GetValue().GetInt(), -1200);
}
