/*
 * Tests the PCM memory pool. It checks the sizes reported for an owned or attached region, and
 * that requests it cannot meet return null instead of throwing. It also checks the fall back to
 * aligned heap memory when no region is set, reclaiming through the unload callback until the free
 * bytes reach the threshold, and sharing among threads. Every test builds its own pool from
 * nullptr and checks counters after matched Allocate and Release calls.
 */
#include "Sample/Memory/PcmMemoryPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace Corvane;

TEST(PcmMemoryPoolTests, FiguresOfA64MiBPool)
{
    PcmMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.AllocateMemory(64 << 20));
    // 64 MiB is 67108864 bytes, and 16 fewer are usable. The reclaim threshold is 1048575, one
    // byte under 1 MiB.
    EXPECT_EQ(pool.GetUsableSize(), 67108848);
    EXPECT_EQ(pool.GetFreeBytes(), 67108848);
    EXPECT_EQ(pool.GetReclaimThreshold(), 1048575);

    void* block = pool.Allocate(100, 1);
    ASSERT_NE(block, nullptr);
    // A 100-byte request takes 112 bytes from the free count.
    EXPECT_EQ(pool.GetFreeBytes(), 67108848 - 112);
    // A zero-byte request returns null and takes no bytes, yet it is still counted as an
    // allocation: two allocations, one release.
    EXPECT_EQ(pool.Allocate(0, 1), nullptr);
    EXPECT_EQ(pool.GetFreeBytes(), 67108848 - 112);
    pool.Release(block);
    // Release(nullptr) changes nothing and is not counted as a release.
    pool.Release(nullptr);
    EXPECT_EQ(pool.GetFreeBytes(), 67108848);
    EXPECT_EQ(pool.GetAllocationCount(), 2u);
    EXPECT_EQ(pool.GetReleaseCount(), 1u);
}

TEST(PcmMemoryPoolTests, RequestAboveTheFreeBytesIsNoMemoryNotAnException)
{
    std::vector<uint64_t> region(1 << 14);
    PcmMemoryPool pool(nullptr);
    // 2^14 words of 8 bytes: a 131072-byte region lent to the pool.
    ASSERT_TRUE(pool.AttachMemory(region.data(), static_cast<int32_t>(region.size() * 8)));
    void* block = nullptr;
    // One byte over the free count, and 2^40 bytes, both return null without throwing.
    EXPECT_NO_THROW(block = pool.Allocate(static_cast<size_t>(pool.GetFreeBytes()) + 1, 1));
    EXPECT_EQ(block, nullptr);
    EXPECT_NO_THROW(block = pool.Allocate(size_t(1) << 40, 4));
    EXPECT_EQ(block, nullptr);
    // Passes the count but the control structure is not counted: the allocator says no.
    EXPECT_EQ(pool.Allocate(static_cast<size_t>(pool.GetFreeBytes()), 1), nullptr);
}

TEST(PcmMemoryPoolTests, WithoutRegionTheAlignedHeapServes)
{
    PcmMemoryPool pool(nullptr);
    EXPECT_FALSE(pool.HasRegion());
    void* block = pool.Allocate(100, 16);
    ASSERT_NE(block, nullptr);
    // Heap memory still honours the 16-byte alignment, but the pool's counters stay at zero for
    // it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    pool.Release(block);
    EXPECT_EQ(pool.GetFreeBytes(), 0);
    EXPECT_EQ(pool.GetAllocationCount(), 0u);
}

namespace
{

/** Blocks of 8 KiB taken until the pool is short: one given back lifts it over the threshold. */
std::vector<void*> FillBelowTheReclaimThreshold(PcmMemoryPool& pool)
{
    std::vector<void*> held;
    // Stops as soon as the free bytes drop below the threshold, so returning any one block brings
    // them back over it.
    while (pool.GetFreeBytes() >= pool.GetReclaimThreshold())
        held.push_back(pool.Allocate(8192, 1));
    return held;
}

} // namespace

TEST(PcmMemoryPoolTests, ReclaimUnloadsUntilTheThresholdOrNothingIsLeft)
{
    PcmMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.AllocateMemory(1 << 20));
    std::vector<void*> held = FillBelowTheReclaimThreshold(pool);
    int unloads = 0;
    // The callback returns the newest held block. It returns false when nothing is left, which is
    // the other way a reclaim stops.
    pool.SetUnloadOne(
        [&]
        {
            if (held.empty())
                return false;
            pool.Release(held.back());
            held.pop_back();
            ++unloads;
            return true;
        });
    pool.ReclaimMemory();
    // One 8 KiB block was enough to regain the threshold, so reclaim asked for no second unload.
    EXPECT_EQ(unloads, 1);
    EXPECT_GE(pool.GetFreeBytes(), pool.GetReclaimThreshold());
    for (void* block : held)
        pool.Release(block);
}

// The engine's background reclaim and a loader's may run at once: together they unload no more
// than the threshold asks for.
TEST(PcmMemoryPoolTests, ReclaimsRunningAtOnceUnloadOnlyWhatTheThresholdAsks)
{
    PcmMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.AllocateMemory(1 << 20));
    std::vector<void*> held = FillBelowTheReclaimThreshold(pool);
    std::mutex heldMutex;
    std::atomic<int> inside{0};
    std::atomic<int> unloads{0};
    pool.SetUnloadOne(
        [&]
        {
            // Gives a second reclaim the time to come in before this unload lands.
            ++inside;
            // Waits up to 100 ms for the other reclaim to enter as well, so both are inside the
            // callback together if the pool allows it. The unload itself then happens under the
            // mutex.
            for (int i = 0; i < 100 && inside.load() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(heldMutex);
            --inside;
            if (held.empty())
                return false;
            pool.Release(held.back());
            held.pop_back();
            ++unloads;
            return true;
        });
    std::thread other([&] { pool.ReclaimMemory(); });
    pool.ReclaimMemory();
    other.join();
    // Only one unload in total: the second reclaim must find the threshold already met.
    EXPECT_EQ(unloads.load(), 1);
    for (void* block : held)
        pool.Release(block);
}

TEST(PcmMemoryPoolTests, ThreadsShareThePool)
{
    PcmMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.AllocateMemory(8 << 20));
    const int32_t start = pool.GetFreeBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&pool, t]
            {
                std::mt19937 random(static_cast<unsigned>(t));
                std::vector<void*> mine;
                for (int i = 0; i < 2000; ++i)
                {
                    // About two steps in three allocate between 1 and 5000 bytes at an alignment
                    // of 1 or 64; the rest release the newest block. A null from Allocate is
                    // simply skipped.
                    if (mine.empty() || random() % 3 != 0)
                    {
                        if (void* block = pool.Allocate(1 + random() % 5000, random() % 2 ? 1 : 64))
                            mine.push_back(block);
                    }
                    else
                    {
                        pool.Release(mine.back());
                        mine.pop_back();
                    }
                }
                for (void* block : mine)
                    pool.Release(block);
            });
    for (auto& thread : threads)
        thread.join();
    // With every block returned, the free count is back at its starting value, so no concurrent
    // allocation or release was lost or counted twice.
    EXPECT_EQ(pool.GetFreeBytes(), start);
}
