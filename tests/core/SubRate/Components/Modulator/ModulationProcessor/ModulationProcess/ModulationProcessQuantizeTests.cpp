/*
 * Tests ModulationProcessQuantize, which snaps each lane to one of 2n+1 evenly spaced levels from
 * -1 to 1 for n steps. The default is 2 steps. Steps are stored as a plain number and limited to 1
 * to 32 on read.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.h"

#include "../ProcessTesting.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Corvane;
using namespace ProcessTesting;

TEST(ModulationProcessQuantize, TheInputFallsOnTwoNPlusOneLevels)
{
    ModulationProcessQuantize quantize;
    ProcessState state(quantize);
    EXPECT_STREQ(quantize.GetChild(0)->GetName(), "Steps");
    EXPECT_EQ(quantize.GetStepsParameter().GetValue().GetInt(), 2);

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int32_t steps;
        FloatLanes input;
        FloatLanes expected;
    };
    // The expected values fit x·(n+1) truncated toward zero, limited to ±n, then divided by n. For
    // n = 2, 0.4·3 = 1.2 gives 1/2 = 0.5, and 0.66·3 = 1.98 also gives 0.5.
    const Case cases[] = {
        {2, {0.3f, 0.4f, 0.7f, -0.7f}, {0.0f, 0.5f, 1.0f, -1.0f}},
        {2, {0.6666667f, 0.66f, -0.34f, -0.3f}, {1.0f, 0.5f, -0.5f, 0.0f}},
        {1, {0.49f, 0.5f, -0.5f, 1.0f}, {0.0f, 1.0f, -1.0f, 1.0f}},
        {32, {1.0f, 0.97f, 0.5f, -1.0f}, {1.0f, 1.0f, 0.5f, -1.0f}},
        // Out of range, beyond the 32-bit range, not a number.
        {4, {3.0f, -3.0f, 1e30f, nan}, {1.0f, -1.0f, 1.0f, 0.0f}},
        {4, {-1e30f, -0.0f, 0.19f, 0.2f}, {-1.0f, 0.0f, 0.0f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        Set(quantize.GetStepsParameter(), c.steps);
        EXPECT_EQ(RunProcess(quantize, state, c.input), c.expected);
    }
}

TEST(ModulationProcessQuantize, StepsAreStoredAsTheirNumber)
{
    ModulationProcessQuantize quantize;
    Set(quantize.GetStepsParameter(), 17);
    ZelmProtocolMessage::ModulationProcessQuantize message;
    quantize.WriteToMessage(message);
    // Steps are stored as their count, unscaled.
    EXPECT_EQ(message.steps(), 17);

    ModulationProcessQuantize read;
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetStepsParameter().GetValue().GetInt(), 17);

    // Stored numbers outside 1 to 32 are kept within the range.
    message.set_steps(0);
    read.ReadFromMessage(message);
    // Reading 0 gives 1 and reading 1000 gives 32.
    EXPECT_EQ(read.GetStepsParameter().GetValue().GetInt(), 1);
    message.set_steps(1000);
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetStepsParameter().GetValue().GetInt(), 32);
}
