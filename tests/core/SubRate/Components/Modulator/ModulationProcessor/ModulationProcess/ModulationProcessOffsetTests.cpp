/*
 * Tests ModulationProcessOffset, which outputs level × input + offset per lane and stores both
 * values as signed percent. Parameters use 10000 for 1.0.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOffset.h"

#include "../ProcessTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ProcessTesting;

TEST(ModulationProcessOffset, LevelScalesAndOffsetShifts)
{
    ModulationProcessOffset offset;
    ProcessState state(offset);
    EXPECT_STREQ(offset.GetChild(0)->GetName(), "Level");
    EXPECT_STREQ(offset.GetChild(1)->GetName(), "Offset");
    const FloatLanes input{-1.0f, -0.3f, 0.25f, 1.0f};
    // With the defaults the output equals the input in every lane.
    EXPECT_EQ(RunProcess(offset, state, input), input) << "the defaults pass the input through";

    struct Case
    {
        int32_t level;
        int32_t shift;
        FloatLanes expected;
    };
    // For example, level -10000 and offset 2500 turn input -1 into -1·-1 + 0.25 = 1.25.
    const Case cases[] = {
        {5000, 0, {-0.5f, -0.15f, 0.125f, 0.5f}},
        {-10000, 2500, {1.25f, 0.55f, 0.0f, -0.75f}},
        {20000, -20000, {-4.0f, -2.6f, -1.5f, 0.0f}},
        {0, 5000, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.shift);
        Set(offset.GetLevelParameter(), c.level);
        Set(offset.GetOffsetParameter(), c.shift);
        const FloatLanes output = RunProcess(offset, state, input);
        // Lanes are compared with a float tolerance because products such as -0.3·-1 + 0.25 may
        // round.
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_FLOAT_EQ(output[lane], c.expected[lane]) << lane;
    }
}

TEST(ModulationProcessOffset, BothValuesAreStoredAsPercent)
{
    ModulationProcessOffset offset;
    Set(offset.GetLevelParameter(), -15000);
    Set(offset.GetOffsetParameter(), 1234);
    ZelmProtocolMessage::ModulationProcessOffset message;
    offset.WriteToMessage(message);
    // The stored percent is the parameter divided by 100, so -15000 becomes -150 and 1234 becomes
    // 12.34.
    EXPECT_FLOAT_EQ(message.level_signed_percent(), -150.0f);
    EXPECT_FLOAT_EQ(message.offset_signed_percent(), 12.34f);

    ModulationProcessOffset read;
    ASSERT_TRUE(read.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(read.GetLevelParameter().GetValue().GetInt(), -15000);
    EXPECT_EQ(read.GetOffsetParameter().GetValue().GetInt(), 1234);
}
