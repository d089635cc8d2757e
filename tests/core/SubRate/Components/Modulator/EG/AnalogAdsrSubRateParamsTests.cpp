/*
 * Checks the building blocks of the analog ADSR state. The Countdown runs from 1 to 0 over a
 * duration and reports expiry. The LevelFollower moves a level toward a target at a curve ratio
 * over a time. The block copies and clears whole lanes. Each step is one update of 1/750 s, and
 * IntLanes masks use -1 for a set lane and 0 for a clear one.
 */
#include "SubRate/Components/Modulator/EG/AnalogAdsrSubRateParams.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;

namespace
{

// A mask that starts no lane.
constexpr IntLanes none{};
constexpr IntLanes all{-1, -1, -1, -1};
// One update at 750 updates a second, about 1.33 ms.
constexpr float dt = 1.0f / 750.0f;

/** Steps a countdown until it expires; the number of the step that answered it expired. */
int32_t StepsUntilExpired(AnalogAdsrSubRateParams::Countdown& countdown, float duration)
{
    // No lane is started on these steps. The first step whose lane 0 reports expiry is returned,
    // or -1 if none does within 10000 steps.
    for (int32_t step = 1; step <= 10000; ++step)
        if (countdown.Step(none, AllLanes(duration))[0] != 0)
            return step;
    return -1;
}

} // namespace

TEST(AnalogAdsrCountdown, StartsAtOneOrExpiresAtOnceBelowHalfAnUpdate)
{
    struct Case
    {
        float duration;
        float start;
        bool expiredAtStart;
    };
    // Half an update is about 0.667 ms. A duration of 0.5 ms or 0.49 of an update falls below it
    // and expires at start with the count at 0, while exactly half an update starts at 1.
    const Case cases[] = {{0.0f, 0.0f, true},
                          {0.0005f, 0.0f, true},
                          {0.49f * dt, 0.0f, true},
                          {0.5f * dt, 1.0f, false},
                          {0.01f, 1.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.duration);
        AnalogAdsrSubRateParams::Countdown countdown;
        // Only lane 0 is started.
        const IntLanes expired = countdown.Step({-1, 0, 0, 0}, AllLanes(c.duration));
        EXPECT_EQ(countdown.c[0], c.start);
        EXPECT_EQ(expired[0] != 0, c.expiredAtStart);
        EXPECT_EQ(expired[1], 0) << "a lane at 0 that was not started does not expire again";
    }
}

TEST(AnalogAdsrCountdown, RunsDownOverItsDurationAndExpiresOnce)
{
    AnalogAdsrSubRateParams::Countdown countdown;
    countdown.Step(all, AllLanes(0.01f));
    // 10 ms is 7.5 updates: at 0 in the eighth step.
    EXPECT_EQ(StepsUntilExpired(countdown, 0.01f), 8);
    EXPECT_EQ(countdown.c[0], 0.0f);
    // An expired countdown reports its expiry only once.
    EXPECT_EQ(countdown.Step(none, AllLanes(0.01f))[0], 0);

    // A running countdown whose duration becomes 0 ends now, without a division by 0.
    countdown.Step(all, AllLanes(1.0f));
    // The zero duration meets a running countdown: every lane reports expiry and sits at 0.
    const IntLanes expired = countdown.Step(none, AllLanes(0.0f));
    EXPECT_EQ(expired, all);
    EXPECT_EQ(countdown.c, AllLanes(0.0f));
}

TEST(AnalogAdsrLevelFollower, ArrivesExactlyAtTheTargetAfterRateTimesTimeUpdates)
{
    // k = 1/7 over 0.75 s: from 0 the level reaches 1.0 after 562.5 updates, so in the 563rd.
    AnalogAdsrSubRateParams::LevelFollower follower;
    const FloatLanes ratios = AllLanes(1.0f / 7.0f);
    int32_t arrival = 0;
    double previous = 0.0;
    for (int32_t update = 1; update <= 600 && arrival == 0; ++update)
    {
        // Every update aims at 1.0 with ratio 1/7 over 0.75 s, which is 562.5 updates.
        follower.Step(AllLanes(1.0f), ratios, AllLanes(0.75f));
        // The level rises monotonically and never passes the target.
        EXPECT_GE(follower.level[0], previous);
        EXPECT_LE(follower.level[0], 1.0);
        previous = follower.level[0];
        // Arrival means exact equality, so the follower must land on the target rather than cross
        // it.
        if (follower.level[0] == 1.0)
            arrival = update;
    }
    EXPECT_EQ(arrival, 563);
}

TEST(AnalogAdsrLevelFollower, AZeroTimeArrivesAtOnceAndNoSegmentPassesItsTarget)
{
    AnalogAdsrSubRateParams::LevelFollower follower;
    follower.level = {0.0, 1.0, 0.25, -0.5};
    // Rising, falling and already-arrived lanes all take their targets at once when the time is 0.
    follower.Step({1.0f, 0.0f, 0.25f, 0.5f}, AllLanes(40.0f), AllLanes(0.0f));
    EXPECT_EQ(follower.level, (std::array<double, 4>{1.0, 0.0, 0.25, 0.5}));

    // Falling segments stop at their target from above.
    follower.level = {1.0, 1.0, 1.0, 1.0};
    for (int32_t update = 0; update < 2000; ++update)
    {
        // Ratios from 0.001 to 40 on the four lanes, each over 0.1 s, which is 75 updates. The
        // target 0.3f is compared as its double value.
        follower.Step(AllLanes(0.3f), {0.001f, 0.1f, 1.0f, 40.0f}, AllLanes(0.1f));
        for (double level : follower.level)
            ASSERT_GE(level, static_cast<double>(0.3f));
    }
    // After 2000 updates, far past the 75-update time, each lane sits exactly on the float target.
    for (double level : follower.level)
        EXPECT_EQ(level, static_cast<double>(0.3f));
}

TEST(AnalogAdsrLevelFollower, AZeroRatioOnlyApproachesItsTarget)
{
    // k = 0: the gap shrinks by c = 0.01^(1 / (750 x 0.1)) per update and never closes.
    AnalogAdsrSubRateParams::LevelFollower follower;
    follower.level = {1.0, 1.0, 1.0, 1.0};
    const double c = std::pow(0.01, 1.0 / 75.0);
    double gap = 0.5;
    for (int32_t update = 0; update < 300; ++update)
    {
        follower.Step(AllLanes(0.5f), AllLanes(0.0f), AllLanes(0.1f));
        gap *= c;
        // The gap after n updates stays within 0.1 percent of 0.5 × c^n.
        EXPECT_NEAR((follower.level[0] - 0.5) / gap, 1.0, 1e-3);
    }
    // After 300 updates the level is still above the target.
    EXPECT_GT(follower.level[0], 0.5);
}

TEST(AnalogAdsrSubRateParams, CopyLaneTakesEveryRowButTheRates)
{
    AnalogAdsrSubRateParams source;
    source.releasedAtStart[2] = 1;
    source.gate[2] = 7;
    source.previousLoop[2] = -1;
    source.previousNoteOnTriggering[2] = 3;
    source.attackRandom[2] = 0.25f;
    source.releaseRandom[2] = -0.5f;
    source.stage[2] = 4;
    source.delay.c[2] = 0.5f;
    source.hold.c[2] = 0.75f;
    source.retriggerWindow.c[2] = 1.0f;
    source.follower.level[2] = 0.125;
    // The block-wide rates get odd values here to show that CopyLane leaves them alone.
    source.delay.dt = 1.0f;
    source.follower.rate = 1.0;

    AnalogAdsrSubRateParams copy;
    // Copies lane 2 of the source into lane 0 of the copy.
    copy.CopyLane(0, 2, source);
    // The flag rows come out as -1 whatever non-zero value they held: 1, 7, -1 and 3 all become
    // -1.
    EXPECT_EQ(copy.releasedAtStart[0], -1);
    EXPECT_EQ(copy.gate[0], -1);
    EXPECT_EQ(copy.previousLoop[0], -1);
    EXPECT_EQ(copy.previousNoteOnTriggering[0], -1);
    EXPECT_EQ(copy.attackRandom[0], 0.25f);
    EXPECT_EQ(copy.releaseRandom[0], -0.5f);
    EXPECT_EQ(copy.stage[0], 4);
    EXPECT_EQ(copy.delay.c[0], 0.5f);
    EXPECT_EQ(copy.hold.c[0], 0.75f);
    EXPECT_EQ(copy.retriggerWindow.c[0], 1.0f);
    EXPECT_EQ(copy.follower.level[0], 0.125);
    // The rates keep the copy's own values: one update as dt, and 750 updates a second.
    EXPECT_EQ(copy.delay.dt, dt);
    EXPECT_EQ(copy.follower.rate, 750.0);

    // Clearing lane 0 zeroes its stage, its follower level and its countdowns.
    copy.ClearLane(0);
    EXPECT_EQ(copy.stage[0], 0);
    EXPECT_EQ(copy.follower.level[0], 0.0);
    EXPECT_EQ(copy.delay.c[0], 0.0f);
    EXPECT_EQ(copy.attackRandom[0], 0.25f) << "the voice's random values stay";
}
