/*
 * Checks that the X and Y positions of a VectorEGStep, once read from a message, are clipped to
 * -127..127, are written back as read, and read as 0 when the fields are absent.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/VectorEGStep.h"

#include "StepTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;

TEST(VectorEGStep, PositionsStayOnThePlane)
{
    VectorEGStep step("0");
    EXPECT_STREQ(step.GetChild(1)->GetName(), "X Position");
    EXPECT_STREQ(step.GetChild(2)->GetName(), "Y Position");
    // The X position accepts modulation.
    EXPECT_TRUE(step.GetXPosition().IsModulatable());
    const struct
    {
        int32_t x, y, readX, readY;
    } cases[] = {
        {127, -127, 127, -127}, {500, -500, 127, -127}, {INT32_MIN, INT32_MAX, -127, 127}, {3, -4, 3, -4}};
    for (const auto& c : cases)
    {
        ZelmProtocolMessage::VectorEGStep message;
        *message.mutable_x_position() = Int(c.x);
        *message.mutable_y_position() = Int(c.y);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetXPosition()), c.readX) << c.x;
        EXPECT_EQ(IntOf(step.GetYPosition()), c.readY) << c.y;
        const auto written = Written<ZelmProtocolMessage::VectorEGStep>(step);
        EXPECT_EQ(written.x_position().value(), c.readX);
        EXPECT_EQ(written.y_position().value(), c.readY);
    }
    // An empty message resets both positions to 0 rather than keeping the last case's 3 and -4.
    ASSERT_TRUE(ReadBytes(step, ZelmProtocolMessage::VectorEGStep()));
    EXPECT_EQ(IntOf(step.GetXPosition()), 0);
    EXPECT_EQ(IntOf(step.GetYPosition()), 0);
}
