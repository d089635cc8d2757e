/*
 * Tests that a new block draws its lane seeds and then its block seed from the scoped seed source,
 * deriving each later lane seed from the one before.
 */
#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include "SeedTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace SeedTesting;

TEST(ModulatorBaseSubRateParamsTest, LaneAndBlockSeedsComeFromTheSeedSource)
{
    ScopedSeedSource source(1000u);
    const ModulatorBaseSubRateParams block;

    uint32_t expected = 1000u;
    for (size_t lane = 0; lane < block.laneSeeds.size(); ++lane)
    {
        EXPECT_EQ(block.laneSeeds[lane], expected) << lane;
        // Every lane after the first takes NextLaneSeed of the previous lane's seed.
        expected = ModulatorBaseSubRateParams::NextLaneSeed(expected);
    }
    EXPECT_EQ(block.blockSeed, 1001u);
    // The source is asked twice, first for the lane seed array and then for the block seed.
    const std::vector<const void*> asked{block.laneSeeds.data(), &block.blockSeed};
    EXPECT_EQ(source.Addresses(), asked);
}
