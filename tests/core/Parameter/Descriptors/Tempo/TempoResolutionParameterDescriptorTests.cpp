/*
 * Checks that resolutions listed shortest first map to stored numbers: items 0 to 5 store 6 down
 * to 1, item 6 stores 7 and item 7 stores 0.
 */
#include "Parameter/Descriptors/Tempo/TempoResolutionParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(TempoResolutionParameterDescriptor, ShortestFirstStoredAsTempoResolution)
{
    TempoResolutionParameterDescriptor resolution("Test Resolution", true);
    const std::pair<int32_t, int32_t> stored[] = {{0, 6}, {1, 5}, {2, 4}, {3, 3},
                                                  {4, 2}, {5, 1}, {6, 7}, {7, 0}};
    for (const auto& [index, number] : stored)
    {
        EXPECT_EQ(resolution.ConvertValueToStorage(Value(index)), Value(number)) << index;
        EXPECT_EQ(resolution.ConvertValueFromStorage(Value(number)), Value(index)) << number;
    }
    EXPECT_EQ(resolution.ConvertValueToText(resolution.ConvertValueFromStorage(Value(7))), "1/4 triplet");
    // Stored numbers outside 0 to 7 read as item 5, the one stored as 1.
    for (const int32_t unknown : {8, -1, 1000})
        EXPECT_EQ(resolution.ConvertValueFromStorage(Value(unknown)), Value(5)) << "1/8 for " << unknown;
    EXPECT_TRUE(resolution.CanModulate());
}
