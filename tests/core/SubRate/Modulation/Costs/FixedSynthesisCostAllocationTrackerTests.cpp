/*
 * Exercises the synthesis cost tracker against the shared test budget. The tests walk its states
 * from none through reserved to allocated, and check when a reservation is accepted, delayed or
 * refused. They also check that a refused tracker holds nothing, that repeated Commit and Release
 * calls move its amount only once, what GetCost reports, and how FitsInBudget weighs the figures.
 * A threaded test gives each of four threads its own tracker and takes the global cost mutex
 * around every round, then checks that the budget returns to zero with no fault.
 */
#include "SubRate/Modulation/Costs/FixedSynthesisCostAllocationTracker.h"

#include "TestSystemCost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

using namespace Corvane;
using EngineTesting::TestSystemCost;

namespace
{

using SynthesisCostTracker = FixedSynthesisCostAllocationTracker;

class SynthesisTracker : public testing::Test
{
protected:
    // A recursive mutex held for each test's whole life, so the calls below run under it and the
    // same thread may lock it again.
    std::lock_guard<std::recursive_mutex> lock{FixedCostAllocationTrackerBase::GetGlobalCostMutex()};
    TestSystemCost budget{3000, 2000};
    SynthesisCostTracker first, second, third;
};

TEST_F(SynthesisTracker, ReservesAtOnceWhileTheCyclesAreFree)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    EXPECT_FALSE(delayed);
    EXPECT_EQ(first.GetState(), SynthesisCostTracker::reserved);
    EXPECT_EQ(budget.synthesis.reserved, 1000);
    EXPECT_EQ(budget.synthesis.allocated, 0);

    first.Commit(budget);
    EXPECT_EQ(first.GetState(), SynthesisCostTracker::allocated);
    EXPECT_EQ(budget.synthesis.reserved, 0);
    EXPECT_EQ(budget.synthesis.allocated, 1000);
}

TEST_F(SynthesisTracker, DelaysWhenVoicesMustMakeRoomFirst)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    first.Commit(budget);

    ASSERT_TRUE(second.Reserve(budget, 1300, delayed));
    // 1000 allocated plus 1300 is 2300, over the share the budget lets run at once yet under its
    // limit, so the reservation stands and is only flagged delayed.
    EXPECT_TRUE(delayed);
    EXPECT_EQ(second.GetState(), SynthesisCostTracker::reserved);
    EXPECT_EQ(budget.synthesis.reserved, 1300);
}

TEST_F(SynthesisTracker, RefusalReservesNothing)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    ASSERT_TRUE(second.Reserve(budget, 1300, delayed));

    delayed = false;
    // 1000 and 1300 reserved plus 1000 more is 3300, past the limit, so the reservation is refused
    // and delayed is left false.
    EXPECT_FALSE(third.Reserve(budget, 1000, delayed));
    EXPECT_FALSE(delayed);
    EXPECT_EQ(third.GetState(), SynthesisCostTracker::none);
    EXPECT_EQ(third.GetCostAmount(), 0);
    EXPECT_EQ(budget.synthesis.reserved, 2300);

    // Nothing held, so releasing the refused tracker must not touch the budget.
    third.Release(budget);
    EXPECT_EQ(budget.synthesis.reserved, 2300);
    EXPECT_EQ(budget.faults, 0);
}

TEST_F(SynthesisTracker, ReleaseReturnsExactlyWhatWasHeld)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    ASSERT_TRUE(second.Reserve(budget, 1300, delayed));
    second.Commit(budget);
    // A second Commit, like the second Release below, must not move the 1300 again; the zero
    // figures and the fault count then show that it did not.
    second.Commit(budget);

    first.Release(budget);
    second.Release(budget);
    second.Release(budget);

    EXPECT_EQ(budget.synthesis.reserved, 0);
    EXPECT_EQ(budget.synthesis.allocated, 0);
    EXPECT_EQ(budget.faults, 0);

    // The budget is whole again.
    ASSERT_TRUE(third.Reserve(budget, 3000, delayed));
}

TEST_F(SynthesisTracker, ReportsItsCostAsSynthesisCost)
{
    // The fields start at 7, so the checks show that GetCost writes each field, zeros included.
    CostRecord record{7, 7, 7};
    first.GetCost(record);
    EXPECT_EQ(record.synthesisCost, 0);

    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1300, delayed));
    first.GetCost(record);
    EXPECT_EQ(record.count, 0);
    EXPECT_EQ(record.synthesisCost, 1300);
    EXPECT_EQ(record.mixerCost, 0);
}

TEST_F(SynthesisTracker, FitsWhatTheBudgetHasNotAllocated)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 2000, delayed));
    first.Commit(budget);
    ASSERT_TRUE(second.Reserve(budget, 1000, delayed));
    EXPECT_TRUE(second.FitsInBudget(budget));
    // first's 2000 is already in the allocated figure, so counting its own amount again gives 4000
    // against 3000. second's 1000 on top of 2000 fits exactly.
    EXPECT_FALSE(first.FitsInBudget(budget)); // its own allocation counts against it

    budget.synthesis.budget = 2999;
    EXPECT_FALSE(second.FitsInBudget(budget));

    // Extreme figures answer without wrapping.
    budget.synthesis.budget = INT_MAX;
    // INT_MAX minus INT_MIN lies beyond int32, so only a check that does not wrap answers yes; the
    // figure is put back afterwards.
    budget.synthesis.allocated = INT_MIN;
    EXPECT_TRUE(second.FitsInBudget(budget));
    budget.synthesis.allocated = 2000;
}

TEST(SynthesisTrackerThreads, ConcurrentHoldersUnderTheCostMutexLeaveTheBudgetBalanced)
{
    TestSystemCost budget{4000, 2000};
    std::atomic<int32_t> refused{0};
    constexpr int threadCount = 4;
    constexpr int rounds = 200;

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&budget, &refused]
            {
                // Each thread owns one tracker and touches the shared budget only while holding
                // the global cost mutex.
                SynthesisCostTracker tracker;
                for (int i = 0; i < rounds; ++i)
                {
                    std::lock_guard<std::recursive_mutex> lock(
                        FixedCostAllocationTrackerBase::GetGlobalCostMutex());
                    // A holder reserves only while it holds nothing.
                    if (tracker.GetState() != SynthesisCostTracker::none && i % 5 == 0)
                        tracker.Release(budget);
                    if (tracker.GetState() != SynthesisCostTracker::none)
                        continue;
                    bool delayed = false;
                    if (!tracker.Reserve(budget, 1300, delayed))
                    {
                        ++refused;
                        continue;
                    }
                    // Even rounds commit and odd rounds leave the cost reserved. Rounds not
                    // divisible by 3 release at once, while the others keep holding until a round
                    // divisible by 5 or the end.
                    if (i % 2 == 0)
                        tracker.Commit(budget);
                    // Each holder adds 1300, and any total above the budget's limit after a
                    // reservation is counted as a fault.
                    if (budget.synthesis.reserved + budget.synthesis.allocated > budget.synthesis.budget)
                        ++budget.faults;
                    if (i % 3 != 0)
                        tracker.Release(budget);
                }
                std::lock_guard<std::recursive_mutex> lock(
                    FixedCostAllocationTrackerBase::GetGlobalCostMutex());
                tracker.Release(budget);
            });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(budget.synthesis.reserved, 0);
    EXPECT_EQ(budget.synthesis.allocated, 0);
    EXPECT_EQ(budget.faults, 0);
    // More reservation calls than threads shows that the rounds kept reaching the budget, not just
    // once per thread.
    EXPECT_GT(budget.reserveCalls, threadCount);
}

} // namespace
