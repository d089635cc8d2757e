// Waits that someone may end early, on the host's clock and on the simulated one.

#include "Platform/Clock.h"
#include "Platform/SimulatedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Corvane::Platform;

TEST(HostClock, AWaitEndsWhenItsStopSaysSo)
{
    auto& clock = Clock::Host();

    EXPECT_FALSE(clock.SleepUnless(60000, [] { return true; })) << "a stop raised before: no wait at all";

    // A stop raised meanwhile ends a minute's wait; were it not looked at, the wait would last the minute.
    std::atomic<bool> stop{false};
    std::thread stopper(
        [&stop]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stop = true;
        });
    EXPECT_FALSE(clock.SleepUnless(60000, [&stop] { return stop.load(); }));
    stopper.join();

    const auto before = clock.GetMilliseconds();
    EXPECT_TRUE(clock.SleepUnless(30, [] { return false; }));
    EXPECT_GE(clock.GetMilliseconds() - before, 30) << "without a stop the whole time passes";
}

TEST(SimulatedClock, AWaitIsOneSleepThatItsStopMayCutShort)
{
    SimulatedClock clock;

    EXPECT_FALSE(clock.SleepUnless(2000, [] { return true; }));
    EXPECT_TRUE(clock.GetSleeps().empty());
    EXPECT_EQ(clock.GetMilliseconds(), 0);

    bool stop = false;
    clock.onSleep = [&stop](std::int64_t) { stop = true; }; // raised while it sleeps
    EXPECT_FALSE(clock.SleepUnless(2000, [&stop] { return stop; }));

    clock.onSleep = {};
    EXPECT_TRUE(clock.SleepUnless(2000, [] { return false; }));
    EXPECT_EQ(clock.GetSleeps(), (std::vector<int>{2000, 2000}));
    EXPECT_EQ(clock.GetMilliseconds(), 4000);
}
