/*
 * Tests SequenceRowPool, a fixed set of rows that each hold a shuffled order of one step range and
 * are handed out from a free list. The pool size follows the voice limit at eight rows per whole
 * pair of voices. Acquire takes the highest free index, and a released row is the next one handed
 * out. Acquire also fills the row: the shuffle draws only on the first lane of the RandomState,
 * once per step, and a reversed range leaves the row empty. Bad indexes change nothing, and
 * threads acquiring, copying and releasing at once never share a row.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Signal/RandomSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

/** The steps first..last in ascending order. */
std::vector<int32_t> RowSteps(int32_t first, int32_t last)
{
    // The size is last - first + 1, so callers must pass first <= last; RowSteps(0, 15) gives the
    // 16 values 0..15.
    std::vector<int32_t> steps(static_cast<size_t>(last - first + 1));
    std::iota(steps.begin(), steps.end(), first);
    return steps;
}

// Sorting a shuffled order and comparing it with RowSteps proves that every step of the range
// appears exactly once.
std::vector<int32_t> Sorted(std::vector<int32_t> order)
{
    std::sort(order.begin(), order.end());
    return order;
}

} // namespace

TEST(SequenceRowPool, EightRowsForEveryTwoVoicesTakenFromTheTop)
{
    // Pins the default voice limit so that the expected 96 / 2 * 8 = 384 rows below hold.
    ASSERT_EQ(SynthLimits::GetMaxNumVoices(), 96);
    SequenceRowPool pool;
    EXPECT_EQ(pool.GetNumRows(), 384);
    EXPECT_EQ(pool.GetNumFreeRows(), 384);
    for (int32_t i = 0; i < pool.GetNumRows(); ++i)
    {
        EXPECT_EQ(pool.GetRow(i).index, i);
        EXPECT_EQ(pool.GetRow(i).first, 0);
        EXPECT_EQ(pool.GetRow(i).last, 0);
        // Every row starts with room for 64 steps, so filling a range of up to 64 steps needs no
        // allocation.
        EXPECT_GE(pool.GetRow(i).order.capacity(), 64u);
    }

    // The first row out is the top index 383, then 382.
    SequenceRowPool::RandomState random{1, 2, 3, 4};
    EXPECT_EQ(pool.Acquire(random, 0, 7), 383);
    EXPECT_EQ(pool.Acquire(random, 0, 7), 382);
    // A released row is the next one out.
    pool.Release(383);
    EXPECT_EQ(pool.Acquire(random, 0, 7), 383);

    // An odd voice count rounds down to whole pairs.
    SynthLimits::SetMaxNumVoices(7);
    // Seven voices make three whole pairs, and 3 * 8 = 24 rows.
    EXPECT_EQ(SequenceRowPool().GetNumRows(), 24);
    // Restores the global limit so that later tests see 96 voices again.
    SynthLimits::SetMaxNumVoices(96);
}

TEST(SequenceRowPool, AFullPoolAnswersMinusOneAndKeepsItsFreeList)
{
    SequenceRowPool pool(3);
    SequenceRowPool::RandomState random{5, 0, 0, 0};
    for (const int32_t expected : {2, 1, 0})
        EXPECT_EQ(pool.Acquire(random, 0, 3), expected);
    // The snapshot shows that a failed Acquire draws no random numbers.
    const SequenceRowPool::RandomState before = random;
    EXPECT_EQ(pool.Acquire(random, 0, 3), -1);
    EXPECT_EQ(pool.GetNumFreeRows(), 0);
    EXPECT_EQ(random, before);

    pool.Release(1);
    EXPECT_EQ(pool.Acquire(random, 0, 3), 1);
    EXPECT_EQ(pool.Acquire(random, 0, 3), -1);

    // Indexes that name no row change nothing.
    pool.Release(-1);
    // Index 3 is one past the last of three rows.
    pool.Release(3);
    EXPECT_EQ(pool.GetNumFreeRows(), 0);
    const SequenceRowPool::RandomState unchanged = random;
    // FillRow with a bad index must also leave the random state untouched.
    pool.FillRow(random, -1, 0, 3);
    pool.FillRow(random, 3, 0, 3);
    EXPECT_EQ(random, unchanged);
}

TEST(SequenceRowPool, ARowHoldsEveryStepOfItsRangeOnce)
{
    SequenceRowPool pool(1);
    SequenceRowPool::RandomState random{0x12345678u, 0, 0, 0};
    const int32_t row = pool.Acquire(random, 5, 5);
    ASSERT_EQ(row, 0);
    EXPECT_EQ(pool.GetRow(row).order, std::vector<int32_t>{5});
    EXPECT_EQ(pool.GetRow(row).first, 5);
    EXPECT_EQ(pool.GetRow(row).last, 5);

    struct Range
    {
        int32_t first;
        int32_t last;
    };
    for (const Range& range : std::vector<Range>{{0, 63}, {10, 20}, {3, 70}, {0, 1}})
    {
        SCOPED_TRACE(range.last);
        // The capacity before the fill decides whether the no-growth check below applies.
        const size_t capacity = pool.GetRow(row).order.capacity();
        pool.FillRow(random, row, range.first, range.last);
        const SequenceRowPool::Row& filled = pool.GetRow(row);
        EXPECT_EQ(filled.first, range.first);
        EXPECT_EQ(filled.last, range.last);
        EXPECT_EQ(Sorted(filled.order), RowSteps(range.first, range.last));
        // 64 steps fit the room every row starts with; only a longer range grows it.
        if (range.last - range.first + 1 <= 64 && capacity == 64)
        {
            // Once the 68-step range has grown the row, the later {0, 1} case no longer starts at
            // 64, so the guard skips it.
            EXPECT_EQ(filled.order.capacity(), 64u);
        }
    }
    // The range {3, 70} holds 68 steps, so the row must have grown to at least that.
    EXPECT_GE(pool.GetRow(row).order.capacity(), 68u);
}

TEST(SequenceRowPool, TheShuffleFollowsTheFirstLaneOfTheGenerator)
{
    SequenceRowPool pool(2);
    SequenceRowPool::RandomState first{42, 7, 8, 9};
    // The first lane matches and the other three differ, so identical orders prove that only the
    // first lane feeds the shuffle.
    SequenceRowPool::RandomState second{42, 100, 200, 300};
    const int32_t a = pool.Acquire(first, 0, 15);
    const int32_t b = pool.Acquire(second, 0, 15);
    EXPECT_EQ(pool.GetRow(a).order, pool.GetRow(b).order);
    // Only the first lane moved, once per step.
    uint32_t expected = 42;
    // Sixteen steps advance the first lane sixteen times.
    for (int i = 0; i < 16; ++i)
        expected = RandomSeed::Advance(expected);
    EXPECT_EQ(first, (SequenceRowPool::RandomState{expected, 7, 8, 9}));

    // The order itself: each position swapped with int((x / 2^31 + 1) * count * 0.49).
    std::vector<int32_t> order = RowSteps(0, 15);
    uint32_t x = 42;
    for (size_t i = 0; i < order.size(); ++i)
    {
        x = RandomSeed::Advance(x);
        // With count 16 the factor is 16 * 0.49 = 7.84; a bipolar value of 1 gives 2 * 7.84 =
        // 15.68, which truncates to 15, the last index.
        const auto j = static_cast<size_t>((RandomSeed::ToBipolar(x) + 1.0f) * 16.0f * 0.49f);
        std::swap(order[i], order[j]);
    }
    EXPECT_EQ(pool.GetRow(a).order, order);
    // Guards against an unshuffled order, which would make the match above prove nothing.
    EXPECT_NE(order, RowSteps(0, 15));
}

TEST(SequenceRowPool, AReversedRangeFillsNothing)
{
    SequenceRowPool pool(1);
    SequenceRowPool::RandomState random{9, 0, 0, 0};
    const int32_t row = pool.Acquire(random, 0, 7);
    struct Range
    {
        int32_t first;
        int32_t last;
    };
    // These include INT32_MAX to INT32_MIN, where last - first + 1 would overflow; each case must
    // leave the order empty and draw no numbers.
    for (const Range& range :
         std::vector<Range>{{8, 7}, {63, 0}, {2147483647, -2147483647 - 1}, {0, -2147483647 - 1}})
    {
        SCOPED_TRACE(range.first);
        const SequenceRowPool::RandomState before = random;
        pool.FillRow(random, row, range.first, range.last);
        EXPECT_TRUE(pool.GetRow(row).order.empty());
        EXPECT_EQ(random, before);
    }
    pool.Release(row);
    // A reversed range still hands out the row, but leaves it empty.
    EXPECT_EQ(pool.Acquire(random, 4, 1), row);
    EXPECT_TRUE(pool.GetRow(row).order.empty());
}

// The voice vectors of one block run on several synthesis threads, and each may take or give back
// rows of the engine's one pool.
TEST(SequenceRowPool, ThreadsTakingAndGivingBackRowsAtOnceNeverShareARow)
{
    SequenceRowPool pool(48);
    std::vector<std::vector<int32_t>> taken(3);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < taken.size(); ++t)
        threads.emplace_back(
            [&pool, &mine = taken[t], t]
            {
                // Each thread gets its own seed.
                SequenceRowPool::RandomState random{static_cast<uint32_t>(t + 1), 0, 0, 0};
                for (int round = 0; round < 2000; ++round)
                {
                    const int32_t row = pool.Acquire(random, 0, 3);
                    if (row < 0)
                        continue;
                    // A negative result means the copy failed, most likely because the pool was
                    // dry; any copy made is given back at once.
                    const int32_t copy = pool.CopyRow(row, -1);
                    if (copy >= 0)
                        pool.Release(copy);
                    // Odd rounds keep their row, and 3 * 1000 kept rows far exceed 48, so the pool
                    // runs dry and the threads contend at an empty free list.
                    if (round % 2 == 0)
                        pool.Release(row);
                    else
                        mine.push_back(row);
                }
            });
    for (std::thread& thread : threads)
        thread.join();

    std::set<int32_t> all;
    size_t count = 0;
    for (const std::vector<int32_t>& rows : taken)
    {
        all.insert(rows.begin(), rows.end());
        count += rows.size();
    }
    // If the set is as large as the count, no row appears twice.
    EXPECT_EQ(all.size(), count) << "no row was handed out twice";
    // Kept rows plus free rows must account for all 48, so no row was lost or released twice.
    EXPECT_EQ(pool.GetNumFreeRows() + static_cast<int32_t>(count), 48);
}
