/*
 * Runs the synthesis tracker checks against a budget double defined here. The double refuses a
 * reservation whose total would pass its budget, flags as over budget one that passes its free
 * cycles, and counts as a fault any return larger than the figure it comes from. The fixture tests
 * hold the global cost mutex for their whole life, while the threaded test takes it once per
 * round. Each test follows trackers through Reserve, Commit and Release and checks that the
 * double's reserved and allocated figures end where the trackers' states say they should.
 */
#include "SubRate/Modulation/FixedSynthesisCostAllocationTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

/** The synthesis budget with its bookkeeping: it refuses what does not fit the budget, delays what
    fits the budget but not yet the cycles that running voices leave free, and accepts the rest.
    Figures that would go below zero are counted as faults: they mean the tracker returned more than
    it held.
*/
class SynthesisBudgetDouble : public SystemCost
{
public:
    // budgetCycles is the hard limit checked on reserve, while freeCycles only decides the
    // over-budget flag.
    SynthesisBudgetDouble(int32_t budgetCycles, int32_t freeCycles)
        : budget(budgetCycles)
        , free(freeCycles)
    {
    }

    // Counts the call, then refuses when reserved plus allocated plus amount passes budget, unless
    // force is set. It only ever sets overBudget and never clears it, so callers must start it
    // false. With {3000, 2000} and 1000 allocated, reserving 1300 gives 2300: under 3000 but over
    // 2000, so it succeeds with the flag set.
    bool ReserveSynthesisCost(int32_t amount, bool force, bool& overBudget) override
    {
        ++reserveCalls;
        if (reservedCost + allocatedCost + amount > budget && !force)
            return false;
        reservedCost += amount;
        if (reservedCost + allocatedCost > free)
            overBudget = true;
        return true;
    }

    // fromReserved says whether the amount also leaves the reserved figure as it enters the
    // allocated one; without it, allocation grows with no matching reservation taken back.
    void CommitSynthesisCost(int32_t amount, bool fromReserved) override
    {
        allocatedCost += amount;
        if (fromReserved)
            Take(reservedCost, amount);
    }

    void CancelSynthesisReservation(int32_t amount) override { Take(reservedCost, amount); }
    void ReleaseSynthesisCost(int32_t amount) override { Take(allocatedCost, amount); }
    // The tests that change budget and allocatedCost show FitsInBudget's answer following these
    // two figures.
    int32_t GetFixedSynthesisBudget() const override { return budget; }
    int32_t GetFixedSynthesisAllocated() const override { return allocatedCost; }

    int32_t budget;
    int32_t free;
    int32_t reservedCost = 0;
    int32_t allocatedCost = 0;
    // The tests read reserveCalls and faults, and the threaded test also bumps faults when a total
    // passes budget.
    int32_t reserveCalls = 0;
    int32_t faults = 0;

private:
    // Subtracts even when the amount is larger, so the figure goes negative and the fault is both
    // counted and visible.
    void Take(int32_t& figure, int32_t amount)
    {
        if (amount > figure)
            ++faults;
        figure -= amount;
    }
};

using Tracker = FixedSynthesisCostAllocationTracker;

class SynthesisTracker : public testing::Test
{
protected:
    // A plain std::mutex held for the fixture's whole life, so every tracker call in these tests
    // runs while it is held.
    std::lock_guard<std::mutex> lock{FixedCostAllocationTrackerBase::GetGlobalCostMutex()};
    SynthesisBudgetDouble budget{3000, 2000};
    Tracker first, second, third;
};

TEST_F(SynthesisTracker, ReservesAtOnceWhileTheCyclesAreFree)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    EXPECT_FALSE(delayed);
    EXPECT_EQ(first.GetState(), Tracker::reserved);
    EXPECT_EQ(budget.reservedCost, 1000);
    EXPECT_EQ(budget.allocatedCost, 0);

    first.Commit(budget);
    EXPECT_EQ(first.GetState(), Tracker::allocated);
    EXPECT_EQ(budget.reservedCost, 0);
    EXPECT_EQ(budget.allocatedCost, 1000);
}

TEST_F(SynthesisTracker, DelaysWhenVoicesMustMakeRoomFirst)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    first.Commit(budget);

    ASSERT_TRUE(second.Reserve(budget, 1300, delayed));
    // 1000 allocated plus 1300 is 2300, under the 3000 budget but over the 2000 free cycles, so
    // the double sets the flag.
    EXPECT_TRUE(delayed);
    EXPECT_EQ(second.GetState(), Tracker::reserved);
    EXPECT_EQ(budget.reservedCost, 1300);
}

TEST_F(SynthesisTracker, RefusalReservesNothing)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    ASSERT_TRUE(second.Reserve(budget, 1300, delayed));

    delayed = false;
    // 2300 reserved plus 1000 is 3300, past 3000, so the double returns before touching overBudget
    // or reservedCost.
    EXPECT_FALSE(third.Reserve(budget, 1000, delayed));
    EXPECT_FALSE(delayed);
    EXPECT_EQ(third.GetState(), Tracker::none);
    EXPECT_EQ(third.GetCostAmount(), 0);
    EXPECT_EQ(budget.reservedCost, 2300);

    // Nothing held, so releasing the refused tracker must not touch the budget.
    third.Release(budget);
    EXPECT_EQ(budget.reservedCost, 2300);
    EXPECT_EQ(budget.faults, 0);
}

TEST_F(SynthesisTracker, ReleaseReturnsExactlyWhatWasHeld)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 1000, delayed));
    ASSERT_TRUE(second.Reserve(budget, 1300, delayed));
    second.Commit(budget);
    // The double counts a fault whenever a repeated Commit or Release takes more than its figure
    // holds, so these extra calls check that the tracker moves its amount once.
    second.Commit(budget);

    first.Release(budget);
    second.Release(budget);
    second.Release(budget);

    EXPECT_EQ(budget.reservedCost, 0);
    EXPECT_EQ(budget.allocatedCost, 0);
    EXPECT_EQ(budget.faults, 0);

    // The budget is whole again.
    ASSERT_TRUE(third.Reserve(budget, 3000, delayed));
}

TEST_F(SynthesisTracker, ReportsItsCostAsSynthesisCost)
{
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
    // GetFixedSynthesisAllocated already includes first's 2000, so first asking for its 2000 again
    // reaches 4000 against 3000.
    EXPECT_FALSE(first.FitsInBudget(budget)); // its own allocation counts against it

    budget.budget = 2999;
    EXPECT_FALSE(second.FitsInBudget(budget));

    // Extreme figures answer without wrapping.
    budget.budget = INT_MAX;
    budget.allocatedCost = INT_MIN;
    EXPECT_TRUE(second.FitsInBudget(budget));
    budget.allocatedCost = 2000;
}

TEST(SynthesisTrackerThreads, ConcurrentHoldersUnderTheCostMutexLeaveTheBudgetBalanced)
{
    // 4000 of budget at 1300 per holder: three holders reach 3900, and a fourth would make 5200,
    // which the double refuses and refused counts.
    SynthesisBudgetDouble budget{4000, 2000};
    std::atomic<int32_t> refused{0};
    constexpr int threadCount = 4;
    constexpr int rounds = 200;

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&budget, &refused]
            {
                Tracker tracker;
                for (int i = 0; i < rounds; ++i)
                {
                    // Taken each round; it also guards the double's plain int fields, which all
                    // four threads share.
                    std::lock_guard<std::mutex> lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
                    // A holder reserves only while it holds nothing.
                    if (tracker.GetState() != Tracker::none && i % 5 == 0)
                        tracker.Release(budget);
                    if (tracker.GetState() != Tracker::none)
                        continue;
                    bool delayed = false;
                    if (!tracker.Reserve(budget, 1300, delayed))
                    {
                        ++refused;
                        continue;
                    }
                    if (i % 2 == 0)
                        tracker.Commit(budget);
                    // Cannot hold while the double refuses anything past its budget; it is counted
                    // so that the final check would see it.
                    if (budget.reservedCost + budget.allocatedCost > budget.budget)
                        ++budget.faults;
                    if (i % 3 != 0)
                        tracker.Release(budget);
                }
                // A last release under the lock returns whatever the final rounds left held.
                std::lock_guard<std::mutex> lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
                tracker.Release(budget);
            });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(budget.reservedCost, 0);
    EXPECT_EQ(budget.allocatedCost, 0);
    EXPECT_EQ(budget.faults, 0);
    EXPECT_GT(budget.reserveCalls, threadCount);
}

} // namespace
