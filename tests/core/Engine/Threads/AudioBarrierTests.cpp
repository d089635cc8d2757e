/*
 * Checks both barriers the thread manager can make, the blocking one and the spin-then-block one,
 * by running each test over the barrierKinds table. The tests check that a round's writes are seen
 * after the barrier, that no party leaves before the last one arrives, that Arrive counts a party
 * without waiting, and that a barrier for zero parties is refused.
 */
#include "Engine/Threads/AudioThreadManager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

// Pairs a trace label with the factory that builds that kind of barrier for a given party count.
struct BarrierKind
{
    const char* name;
    AudioThreadManager::BarrierFactory make;
};

const std::array<BarrierKind, 2> barrierKinds{{
    {"blocking", AudioThreadManager::MakeBlockingBarrier},
    {"spin then block", AudioThreadManager::MakeSpinThenBlockBarrier},
}};

} // namespace

// Each party writes the round number into its own slot, waits, then reads every slot; any slot not
// holding the current round is counted as a mismatch.
TEST(AudioBarrierTests, EveryPartyLeavesARoundSeeingWhatAllDidBeforeItAndRoundsDoNotMix)
{
    constexpr int32_t rounds = 2000;
    for (const BarrierKind& kind : barrierKinds)
        for (const unsigned int parties : {1u, 3u, 5u})
        {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(parties) + " parties");
            const std::unique_ptr<AudioBarrier> barrier = kind.make(parties);
            // Plain figures: the barrier alone orders each round's writes before the reads after it.
            // Two sets in turn, since a party may write the next round's before the last has read.
            std::array<std::vector<int32_t>, 2> written{std::vector<int32_t>(parties, -1),
                                                        std::vector<int32_t>(parties, -1)};
            std::atomic<int32_t> mismatches{0};
            const auto party = [&](unsigned int index)
            {
                for (int32_t round = 0; round < rounds; ++round)
                {
                    // A party that leaves round r may write round r + 1 while others still read
                    // round r; alternating between two sets keeps those writes off the set being
                    // read.
                    std::vector<int32_t>& set = written[static_cast<size_t>(round % 2)];
                    set[index] = round;
                    barrier->Wait();
                    for (const int32_t seen : set)
                        if (seen != round)
                            mismatches.fetch_add(1);
                }
            };
            std::vector<std::thread> threads;
            for (unsigned int index = 1; index < parties; ++index)
                threads.emplace_back(party, index);
            // The calling thread is party 0, so with one party no thread is started and every Wait
            // must return at once.
            party(0);
            for (std::thread& thread : threads)
                thread.join();
            EXPECT_EQ(mismatches.load(), 0);
        }
}

// Three waiters meet a four-party barrier; the main thread comes last, 100 ms later, and sets
// lastCame just before it does.
TEST(AudioBarrierTests, NoPartyLeavesBeforeTheLastComesHoweverLongItTakes)
{
    for (const BarrierKind& kind : barrierKinds)
    {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<AudioBarrier> barrier = kind.make(4);
        std::atomic<bool> lastCame{false};
        std::atomic<int32_t> leftEarly{0};
        std::vector<std::future<void>> waiters;
        for (int32_t index = 0; index < 3; ++index)
            waiters.push_back(std::async(std::launch::async,
                                         [&]
                                         {
                                             barrier->Wait();
                                             // Any waiter that gets past the barrier before
                                             // lastCame is set counts as leaving early.
                                             if (!lastCame.load())
                                                 leftEarly.fetch_add(1);
                                         }));
        // Long enough for the waiters to have stopped spinning and gone to sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lastCame.store(true);
        barrier->Wait();
        for (std::future<void>& waiter : waiters)
            ASSERT_EQ(waiter.wait_for(std::chrono::minutes(1)), std::future_status::ready)
                << "a sleeping party was not woken";
        EXPECT_EQ(leftEarly.load(), 0);
    }
}

// The repeated rounds check that the barrier resets after a round completed by Arrive.
TEST(AudioBarrierTests, APartyThatArrivesInPlaceOfAnotherCompletesTheRoundWithoutWaiting)
{
    for (const BarrierKind& kind : barrierKinds)
    {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<AudioBarrier> barrier = kind.make(4);
        for (int32_t round = 0; round < 3; ++round)
        {
            SCOPED_TRACE("round " + std::to_string(round));
            // Two parties come and wait; the third arrives for itself and for the one that never comes.
            std::vector<std::future<void>> waiters;
            for (int32_t index = 0; index < 2; ++index)
                waiters.push_back(std::async(std::launch::async, [&] { barrier->Wait(); }));
            // Arrive returns without waiting; called twice, it stands for the main thread and for
            // the fourth party that never comes, completing the round of four.
            barrier->Arrive();
            barrier->Arrive();
            for (std::future<void>& waiter : waiters)
                ASSERT_EQ(waiter.wait_for(std::chrono::minutes(1)), std::future_status::ready)
                    << "the waiting parties were not let go";
        }
    }
}

TEST(AudioBarrierTests, ABarrierForNoPartiesIsRefused)
{
    for (const BarrierKind& kind : barrierKinds)
    {
        SCOPED_TRACE(kind.name);
        // Any std::exception is accepted, for either kind.
        EXPECT_THROW(kind.make(0), std::exception);
    }
}
