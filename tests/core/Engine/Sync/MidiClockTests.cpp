#include "Engine/Sync/MidiClockBroadcaster.h"
#include "Engine/Sync/MidiClockGenerator.h"
#include "Engine/Sync/MidiClockSync.h"
#include "Sync/MidiClockTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiClockTests
{

using namespace Corvane;
using namespace MidiClockTesting;

TEST(MidiClockGenerator, IncrementsPerBlockFollowTheTempo)
{
    struct Case
    {
        double bpm;
        uint64_t increment;
    };
    for (const Case& c : {Case{120.0, 274877907}, Case{100.0, 229064922}, Case{500.0, 1145324612}})
    {
        SCOPED_TRACE(c.bpm);
        EXPECT_EQ(MidiClockGenerator::GetIncrementForTempo(c.bpm), c.increment);
    }
}

TEST(MidiClockGenerator, CountsOneTickPerBoundaryAndSchedulesItsTimeInsideTheBlock)
{
    ClockOutput output;
    fakeNow = 1000000;
    {
        MidiClockBroadcaster broadcaster(output, &FakeNow);
        MidiClockGenerator generator;

        // At 120 BPM a tick falls every 15.625 blocks: the first in block 16, 0.375 blocks before
        // its end.
        int32_t blocksWithTicks = 0;
        int32_t ticks = 0;
        for (int32_t block = 1; block <= 1000; ++block)
        {
            MidiClockStep step;
            generator.Advance(step, &broadcaster);
            ticks += step.ticks;
            blocksWithTicks += step.ticks > 0 ? 1 : 0;
            EXPECT_LE(step.ticks, 1);
            if (block == 15)
            {
                EXPECT_EQ(step.ticks, 0);
            }
            if (block == 16)
            {
                EXPECT_EQ(step.ticks, 1);
                EXPECT_NEAR(step.fraction, 0.024, 1e-9);
                EXPECT_EQ(broadcaster.GetLastScheduled(), 1000000u + 833u);

                // A later tick that would go out earlier than this one goes out with it.
                fakeNow = 1000000 - 50000;
            }
        }
        EXPECT_EQ(ticks, 64);
        EXPECT_EQ(blocksWithTicks, 64);
        EXPECT_EQ(broadcaster.GetLastScheduled(), 1000000u + 833u);
        fakeNow = 2000000;

        // The 64 times lie in the past of the fake clock's now: every tick goes out (the ring of 32
        // holds whatever the thread has not taken yet, so at least 32 are sent).
        EXPECT_TRUE(output.WaitForClocks(32));
    }
    EXPECT_GE(output.Clocks(), 32);
}

TEST(MidiClockGenerator, WithoutBroadcasterCountsTicksAndSendsNothing)
{
    MidiClockGenerator generator;
    generator.increment = MidiClockGenerator::GetIncrementForTempo(100.0);
    int32_t ticks = 0;
    for (int32_t block = 0; block < 1875; ++block)
    {
        MidiClockStep step;
        generator.Advance(step, nullptr);
        ticks += step.ticks;
    }
    // 1875 blocks are 2.5 s: 100 BPM gives 100 ticks (rounded increment a hair below).
    EXPECT_EQ(ticks, 99);
}

TEST(MidiClockBroadcaster, SendsEveryScheduledTickInOrderAndStopsPromptly)
{
    ClockOutput output;
    fakeNow = 5000;
    MidiClockBroadcaster broadcaster(output, &FakeNow);
    for (uint64_t tick = 0; tick < 20; ++tick)
        broadcaster.ScheduleSend(4000 + tick); // already due
    EXPECT_TRUE(output.WaitForClocks(20));

    // A time a minute ahead: the destructor still ends the thread at once.
    broadcaster.ScheduleSend(fakeNow + 60000000);
}

//==============================================================================
/** Feeds a follower with ticks at given times, block by block. */
class FollowerFeed
{
public:
    /** Queues the events due before the end of the next block, then runs the block. */
    MidiClockStep RunBlock()
    {
        const double end = static_cast<double>(block + 1) * MidiClock::blockMicroseconds;
        while (next < pending.size() && static_cast<double>(pending[next].first) < end)
        {
            sync.QueueEvent(pending[next].first, pending[next].second);
            ++next;
        }
        ++block;
        MidiClockStep step;
        step.fraction = untouched;
        sync.ProcessBlock(step);
        if (step.fraction != untouched)
        {
            ticks += step.ticks;
            maxAdvance = std::max(maxAdvance, step.ticks + step.fraction - lastFraction);
            lastFraction = step.fraction;
        }
        return step;
    }

    /** Runs blocks until every queued event has been taken. */
    void RunAll()
    {
        while (next < pending.size())
            RunBlock();
    }

    void AddTicks(int32_t count, double intervalMicroseconds, double firstMicroseconds)
    {
        for (int32_t tick = 0; tick < count; ++tick)
            Add(static_cast<uint64_t>(firstMicroseconds + tick * intervalMicroseconds));
    }

    void Add(uint64_t time, uint8_t status = MidiClock::timingClock) { pending.emplace_back(time, status); }

    double Now() const { return static_cast<double>(block) * MidiClock::blockMicroseconds; }

    static constexpr double untouched = -7.0;

    MidiClockSync sync;
    std::vector<std::pair<uint64_t, uint8_t>> pending;
    size_t next = 0;
    int64_t block = 0;
    int64_t ticks = 0;
    double lastFraction = 0.0;
    double maxAdvance = 0.0;
};

TEST(MidiClockSync, TakesEventsOnlyOnceItRunsAndTheFirstTickOnlySetsTheTime)
{
    FollowerFeed feed;
    feed.sync.QueueEvent(1, MidiClock::timingClock); // dropped: no block has run yet
    MidiClockStep step = feed.RunBlock();
    EXPECT_EQ(step.fraction, FollowerFeed::untouched);
    EXPECT_EQ(feed.sync.GetState(), MidiClockSync::idle);

    feed.AddTicks(2, 20833.0, feed.Now() + 100.0);
    step = feed.RunBlock();
    EXPECT_EQ(step.ticks, 0);
    EXPECT_EQ(step.fraction, 0.0);
    EXPECT_EQ(feed.sync.GetState(), MidiClockSync::running);
    EXPECT_EQ(feed.sync.GetTickCount(), 1);

    int32_t ticksSeen = 0;
    for (int32_t block = 0; block < 16; ++block)
        ticksSeen += feed.RunBlock().ticks;
    EXPECT_EQ(ticksSeen, 1);
    EXPECT_EQ(feed.sync.GetTickCount(), 2);
}

TEST(MidiClockSync, FallsIdleAfter105BlocksWithoutEvents)
{
    FollowerFeed feed;
    feed.RunBlock();
    feed.AddTicks(3, 20000.0, feed.Now() + 10.0);
    feed.RunAll();
    for (int32_t block = 0; block < MidiClockSync::idleTimeoutBlocks; ++block)
    {
        SCOPED_TRACE(block);
        ASSERT_NE(feed.RunBlock().fraction, FollowerFeed::untouched);
        ASSERT_NE(feed.sync.GetState(), MidiClockSync::idle);
    }
    EXPECT_EQ(feed.RunBlock().fraction, FollowerFeed::untouched);
    EXPECT_EQ(feed.sync.GetState(), MidiClockSync::idle);
    EXPECT_EQ(feed.RunBlock().fraction, FollowerFeed::untouched);

    // The next clock starts afresh: its first tick only sets the time again.
    feed.AddTicks(1, 0.0, feed.Now() + 10.0);
    const MidiClockStep step = feed.RunBlock();
    EXPECT_EQ(step.ticks, 0);
    EXPECT_EQ(feed.sync.GetTickCount(), 1);
}

TEST(MidiClockSync, ConvergesOnASteadyClockAndShowsTheNewTempoAfter96Estimates)
{
    FollowerFeed feed;
    feed.RunBlock();
    const double start = feed.Now() + 10.0;
    feed.AddTicks(60, 25000.0, start);
    feed.RunAll();
    EXPECT_NEAR(feed.sync.GetTicksPerBlock(), 0.0533333, 1e-4);
    EXPECT_NEAR(feed.sync.GetTicksPerBlock() * 1875.0, 100.0, 0.1);
    EXPECT_EQ(feed.sync.GetDisplayedTempo(), 120.0); // fewer than 96 estimates so far

    feed.AddTicks(60, 25000.0, start + 60 * 25000.0);
    feed.RunAll();
    EXPECT_NEAR(feed.sync.GetDisplayedTempo(), 100.0, 0.1);

    // The local position follows the incoming ticks: one behind at most (the first only set the time).
    EXPECT_NEAR(static_cast<double>(feed.ticks) + feed.lastFraction, 119.0, 1.0);
    EXPECT_LE(feed.maxAdvance, MidiClockSync::maxTicksPerBlock + 1e-12);
}

TEST(MidiClockSync, CapsTheTempoAt500Bpm)
{
    for (const double bpm : {500.0, 600.0, 2000.0})
    {
        SCOPED_TRACE(bpm);
        FollowerFeed feed;
        feed.RunBlock();
        feed.AddTicks(200, 60000000.0 / (bpm * 24.0), feed.Now() + 10.0);
        feed.RunAll();
        EXPECT_NEAR(feed.sync.GetTicksPerBlock() * 1875.0, 500.0, 0.5);
        EXPECT_LE(feed.sync.GetTicksPerBlock(), MidiClockSync::maxTicksPerBlock);
    }
}

TEST(MidiClockSync, ALateTickLeavesTheFitAndJitterStaysBounded)
{
    FollowerFeed feed;
    feed.RunBlock();
    const double start = feed.Now() + 10.0;
    feed.AddTicks(40, 25000.0, start);
    feed.Add(static_cast<uint64_t>(start + 40 * 25000.0 + 4000.0)); // 4 ms late
    feed.AddTicks(3, 25000.0, start + 41 * 25000.0);
    feed.RunAll();
    EXPECT_NEAR(feed.sync.GetTicksPerBlock() * 1875.0, 100.0, 0.2);

    // A clock that wanders by 20 ms: the jitter estimate stops at 8 ms.
    FollowerFeed rough;
    rough.RunBlock();
    const double roughStart = rough.Now() + 10.0;
    for (int32_t tick = 0; tick < 100; ++tick)
        rough.Add(static_cast<uint64_t>(roughStart + tick * 40000.0 + (tick % 2 == 0 ? 0.0 : 20000.0)));
    rough.RunAll();
    EXPECT_DOUBLE_EQ(rough.sync.GetJitter(), 0.008);
    EXPECT_EQ(rough.sync.GetJitterBlocks(), 6.0);

    // Steady again: the estimate falls by at most 0.9991 a tick.
    for (int32_t tick = 100; tick < 140; ++tick)
    {
        const double before = rough.sync.GetJitter();
        rough.Add(static_cast<uint64_t>(roughStart + tick * 40000.0));
        rough.RunAll();
        SCOPED_TRACE(tick);
        EXPECT_GE(rough.sync.GetJitter(), before * 0.9991 - 1e-15);
    }
}

TEST(MidiClockSync, ATransportByteResynchronisesWithoutCountingTheGap)
{
    FollowerFeed feed;
    feed.RunBlock();
    const double start = feed.Now() + 10.0;
    feed.AddTicks(30, 25000.0, start);
    feed.RunAll();
    const double tempo = feed.sync.GetTicksPerBlock();

    // A stop, 100 ms of silence, a continue and the ticks again.
    const double resume = start + 29 * 25000.0 + 100000.0;
    feed.Add(static_cast<uint64_t>(start + 29 * 25000.0 + 1000.0), MidiClock::stop);
    feed.Add(static_cast<uint64_t>(resume - 1000.0), MidiClock::resume);
    feed.AddTicks(3, 25000.0, resume);
    feed.RunAll();
    EXPECT_EQ(feed.sync.GetState(), MidiClockSync::running);
    EXPECT_NEAR(feed.sync.GetTicksPerBlock(), tempo, 1e-3);
}

TEST(MidiClockSync, AnInputThreadQueuesWhileTheAudioThreadDrains)
{
    MidiClockSync sync;
    MidiClockStep step;
    sync.ProcessBlock(step);

    // Two blocks per tick, in step, so that the clock never falls idle in between.
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> queued{0};
    constexpr int64_t ticks = 2000;
    std::thread input(
        [&]
        {
            for (int64_t tick = 1; tick <= ticks; ++tick)
            {
                sync.QueueEvent(static_cast<uint64_t>(tick) * 20000, MidiClock::timingClock);
                ++queued;
                while (blocks.load() < 2 * tick)
                    std::this_thread::yield();
            }
        });
    while (blocks.load() < 2 * ticks)
    {
        if (blocks.load() < 2 * queued.load())
        {
            sync.ProcessBlock(step);
            ++blocks;
        }
        else
            std::this_thread::yield();
    }
    input.join();
    EXPECT_EQ(sync.GetTickCount(), ticks);
    EXPECT_NEAR(sync.GetTicksPerBlock() * 1875.0, 60000000.0 / (20000.0 * 24.0), 0.01);
}

} // namespace MidiClockTests
