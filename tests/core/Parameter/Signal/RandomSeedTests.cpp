/*
 * Checks RandomSeed: Advance is the 32-bit step state * 196314165 + 907633515 modulo 2^32, and
 * ToBipolar maps a state into [-1, 1]. Get returns the same seed on repeated calls.
 */
#include "Parameter/Signal/RandomSeed.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;

TEST(RandomSeedTest, AdvancesByTheEngineGeneratorStep)
{
    struct Case
    {
        uint32_t state;
        uint32_t next;
    };
    // 0xFFFFFFFF is -1 modulo 2^32, so its next state is 907633515 - 196314165.
    const Case cases[] = {
        {0u, 907633515u},
        {1u, 196314165u + 907633515u},
        {0xFFFFFFFFu, 907633515u - 196314165u},
        {12345u, static_cast<uint32_t>((12345ull * 196314165ull + 907633515ull) & 0xFFFFFFFFull)},
    };
    for (const Case& row : cases)
        EXPECT_EQ(RandomSeed::Advance(row.state), row.next) << row.state;
}

TEST(RandomSeedTest, BipolarValuesStayWithinMinusOneAndOne)
{
    // These values match reading the state as a signed 32-bit integer divided by 2^31. For
    // example, 0x40000000 is 2^30, which gives 0.5.
    EXPECT_EQ(RandomSeed::ToBipolar(0x80000000u), -1.0f);
    EXPECT_EQ(RandomSeed::ToBipolar(0u), 0.0f);
    EXPECT_EQ(RandomSeed::ToBipolar(0x40000000u), 0.5f);
    // (2^31 - 1) / 2^31 can round to 1.0f in single precision, so only an upper bound is asserted.
    EXPECT_LE(RandomSeed::ToBipolar(0x7FFFFFFFu), 1.0f);

    uint32_t state = RandomSeed::Get();
    for (int i = 0; i < 10000; ++i)
    {
        state = RandomSeed::Advance(state);
        const float value = RandomSeed::ToBipolar(state);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 1.0f);
    }
}

TEST(RandomSeedTest, TheSeedIsTakenOnce)
{
    EXPECT_EQ(RandomSeed::Get(), RandomSeed::Get());
}
