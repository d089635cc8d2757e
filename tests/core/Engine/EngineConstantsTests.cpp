/*
 * Checks EngineConstants against the values engine units expect: floatSpacingBelowOne is the gap
 * below 1.0f, equal to 2 to the power -24, and silentBlock is 512 zero bytes.
 */
#include "Engine/EngineConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Corvane;

TEST(EngineConstantsTest, ValuesAsTheEngineUnitsReadThem)
{
    EXPECT_EQ(EngineConstants::reciprocalOf10000, 1.0f / 10000.0f);
    EXPECT_EQ(EngineConstants::oneHundred, 100);
    EXPECT_EQ(EngineConstants::floatSpacingBelowOne, 1.0f - std::nextafter(1.0f, 0.0f));
    EXPECT_EQ(EngineConstants::floatSpacingBelowOne, std::ldexp(1.0f, -24));
}

TEST(EngineConstantsTest, SilentBlockIs512BytesOfZeros)
{
    EXPECT_EQ(sizeof(EngineConstants::silentBlock), 512u);
    EXPECT_TRUE(std::all_of(EngineConstants::silentBlock.begin(), EngineConstants::silentBlock.end(),
                            [](float sample) { return sample == 0.0f; }));
    // The data must also start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(EngineConstants::silentBlock.data()) % 16, 0u);
}
