/*
 * Checks SeedSource. CounterSeed adds the counter to the address shifted right by three, wrapping
 * in 32 bits. With nothing installed, Take answers with the time stamp counter plus that address
 * part. An installed ScopedSeedSource instead answers with its own values, counting up from its
 * start and recording each address it is asked about. Sources nest: the innermost answers, and the
 * outer one resumes its own count once the inner goes. RandomSeed::Get draws from an installed
 * source too.
 */
#include "Parameter/Signal/SeedSource.h"

#include "SeedTesting.h"

#include "Parameter/Signal/RandomSeed.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace SeedTesting;

TEST(SeedSourceTest, TheCounterSeedAddsTheAddressShiftedRightByThree)
{
    struct Case
    {
        uint32_t counter;
        uintptr_t address;
        uint32_t seed;
    };
    // Worked rows: 0x1000 >> 3 = 0x200, and 0x1007 drops its low three bits the same way.
    // 0xFFFFFFFF + (0x10 >> 3) = 0xFFFFFFFF + 2 wraps to 1.
    const Case cases[] = {
        {0u, 0x1000u, 0x200u},
        {5u, 0x1007u, 5u + 0x200u},
        {0xFFFFFFFFu, 0x10u, 1u},
        {7u, static_cast<uintptr_t>(0x7FFFFFFF8ull), 7u + 0xFFFFFFFFu},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(SeedSource::CounterSeed(row.counter, reinterpret_cast<const void*>(row.address)), row.seed);
    }
}

TEST(SeedSourceTest, WithoutAnInstalledSourceTheCounterServes)
{
    // Any source left installed by another test would break this test's premise, so its absence is
    // asserted first.
    ASSERT_EQ(SeedSource::Installed(), nullptr);
    int state = 0;
    const uint32_t addressPart = SeedSource::CounterSeed(0u, &state);
    const uint32_t before = SeedSource::ReadTimeStampCounter();
    // Subtracting the address part leaves the counter reading taken inside Take, which must lie
    // between the two outer readings.
    const uint32_t counter = SeedSource::Take(&state) - addressPart;
    const uint32_t after = SeedSource::ReadTimeStampCounter();
    // Differences, so that a counter that wraps between the readings still passes.
    EXPECT_LE(counter - before, after - before);
}

TEST(SeedSourceTest, AnInstalledSourceAnswersUntilItGoes)
{
    int state = 0;
    {
        ScopedSeedSource outer(100u);
        EXPECT_EQ(SeedSource::Take(&state), 100u);
        {
            ScopedSeedSource inner(7u);
            EXPECT_EQ(SeedSource::Installed(), &inner);
            EXPECT_EQ(SeedSource::Take(&state), 7u);
            EXPECT_EQ(inner.Addresses(), std::vector<const void*>{&state});
        }
        EXPECT_EQ(SeedSource::Installed(), &outer);
        // The outer source gave 100 before the inner one existed and now gives 101. Its count is
        // kept apart from the inner source's count.
        EXPECT_EQ(SeedSource::Take(&state), 101u);
    }
    EXPECT_EQ(SeedSource::Installed(), nullptr);
}

TEST(SeedSourceTest, TheRandomSeedRepeatsUnderAnInstalledSource)
{
    // Once the source is gone, Get returns the start-up seed again, so the source's values never
    // replace it.
    const uint32_t startUp = RandomSeed::Get();
    {
        ScopedSeedSource source(42u);
        EXPECT_EQ(RandomSeed::Get(), 42u);
        EXPECT_EQ(RandomSeed::Get(), 43u);
    }
    EXPECT_EQ(RandomSeed::Get(), startUp);
}
