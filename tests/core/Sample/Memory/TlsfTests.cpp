/*
 * Tests the TLSF allocator's C interface on memory the test owns. It covers the fixed sizes, the
 * block size given for each request, the merging of freed neighbours, aligned blocks and resizing,
 * refused regions with their printed messages, and a seeded random run. Arena places one pool in a
 * vector of 8-byte words. CountBlocks walks that pool to count free and used blocks, which most
 * tests compare before and after a change. tlsf_check and tlsf_check_pool must return 0 after each
 * change.
 */
#include "Sample/Memory/Tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace Corvane;

namespace
{
// A region of 8-byte aligned memory with its allocator.
struct Arena
{
    // bytes / 8 + 1 words rounds the vector up, but the pool is created on exactly the given
    // number of bytes.
    explicit Arena(size_t bytes)
        : memory(bytes / 8 + 1)
        , tlsf(tlsf_create_with_pool(memory.data(), bytes))
    {
    }

    char* Begin() { return reinterpret_cast<char*>(memory.data()); }
    // Gives back the requested byte count when it was a multiple of 8.
    size_t Size() const { return (memory.size() - 1) * 8; }

    // Declared before tlsf, so the vector is built before the initializer list hands its data to
    // tlsf_create_with_pool.
    std::vector<uint64_t> memory;
    tlsf_t tlsf;
};

struct BlockCount
{
    int free = 0;
    int used = 0;
    size_t freeBytes = 0;
};

BlockCount CountBlocks(tlsf_t tlsf)
{
    BlockCount count;
    // A captureless lambda, so it converts to the plain function pointer the walker takes. The
    // counts come back through the user pointer.
    tlsf_walk_pool(
        tlsf_get_pool(tlsf),
        [](void*, size_t size, int used, void* user)
        {
            auto* c = static_cast<BlockCount*>(user);
            c->used += used ? 1 : 0;
            c->free += used ? 0 : 1;
            c->freeBytes += used ? 0 : size;
        },
        &count);
    return count;
}
} // namespace

TEST(TlsfTests, ConstantsOfThisAllocator)
{
    // 6536 bytes of control structure sit at the start of each region, and each pool costs 16
    // bytes.
    EXPECT_EQ(tlsf_size(), 6536u);
    EXPECT_EQ(tlsf_align_size(), 8u);
    EXPECT_EQ(tlsf_block_size_min(), 24u);
    EXPECT_EQ(tlsf_block_size_max(), uint64_t(1) << 32);
    EXPECT_EQ(tlsf_pool_overhead(), 16u);
    EXPECT_EQ(tlsf_alloc_overhead(), 8u);
}

TEST(TlsfTests, BlockSizesFollowTheRequest)
{
    Arena arena(1 << 20);
    const struct
    {
        size_t request;
        size_t block;
    } cases[] = {{1, 24}, {24, 24}, {25, 32}, {100, 104}, {8192 + 33, 8232}};
    for (const auto& c : cases)
    {
        void* block = tlsf_malloc(arena.tlsf, c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(tlsf_block_size(block), c.block) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        tlsf_free(arena.tlsf, block);
    }
    // Zero bytes, 2^32 bytes (the block maximum) and 2 MiB (more than the 1 MiB arena) all return
    // null.
    EXPECT_EQ(tlsf_malloc(arena.tlsf, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(arena.tlsf, size_t(1) << 32), nullptr);
    EXPECT_EQ(tlsf_malloc(arena.tlsf, 2 << 20), nullptr);
    EXPECT_EQ(tlsf_check(arena.tlsf), 0);
}

TEST(TlsfTests, ReleaseMergesBackIntoOneFreeBlock)
{
    Arena arena(1 << 16);
    const BlockCount fresh = CountBlocks(arena.tlsf);
    ASSERT_EQ(fresh.free, 1);
    // The region less the control structure and the pool overhead: for 65536 bytes that is 65536 -
    // 6536 - 16 = 58984.
    EXPECT_EQ(fresh.freeBytes, arena.Size() - tlsf_size() - 16);

    void* a = tlsf_malloc(arena.tlsf, 1000);
    void* b = tlsf_malloc(arena.tlsf, 1000);
    void* c = tlsf_malloc(arena.tlsf, 1000);
    EXPECT_EQ(CountBlocks(arena.tlsf).used, 3);
    tlsf_free(arena.tlsf, a);
    tlsf_free(arena.tlsf, c); // merges with the rest of the pool
    // a's block stays apart, because b still separates it from c's merged tail.
    EXPECT_EQ(CountBlocks(arena.tlsf).free, 2);
    tlsf_free(arena.tlsf, b); // merges with both neighbours
    const BlockCount after = CountBlocks(arena.tlsf);
    EXPECT_EQ(after.free, 1);
    // Merging recovers the block headers as well, so the free total is back at the fresh figure.
    EXPECT_EQ(after.freeBytes, fresh.freeBytes);
    EXPECT_EQ(tlsf_check(arena.tlsf), 0);
    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(arena.tlsf)), 0);
}

TEST(TlsfTests, AlignedAllocationLeavesNoUnusableGap)
{
    Arena arena(1 << 20);
    for (size_t align : {16u, 64u, 256u, 4096u})
        for (size_t offset : {0u, 8u, 24u})
        {
            // Taking 8 or 24 bytes first shifts where the next free block starts, so each
            // alignment is tried from several starting points.
            void* front = offset ? tlsf_malloc(arena.tlsf, offset) : nullptr;
            void* block = tlsf_memalign(arena.tlsf, align, 300);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % align, 0u) << align;
            EXPECT_GE(tlsf_block_size(block), 300u);
            EXPECT_EQ(tlsf_check(arena.tlsf), 0);
            EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(arena.tlsf)), 0);
            tlsf_free(arena.tlsf, block);
            tlsf_free(arena.tlsf, front);
        }
    // An alignment of 48 is not a power of two, and the request gets null.
    EXPECT_EQ(tlsf_memalign(arena.tlsf, 48, 10), nullptr);
    EXPECT_EQ(CountBlocks(arena.tlsf).free, 1);
}

TEST(TlsfTests, ReallocGrowsShrinksAndMovesKeepingTheBytes)
{
    Arena arena(1 << 16);
    // A null pointer makes realloc act as an allocation.
    char* a = static_cast<char*>(tlsf_realloc(arena.tlsf, nullptr, 100));
    ASSERT_NE(a, nullptr);
    std::memset(a, 'a', 100);
    char* grown = static_cast<char*>(tlsf_realloc(arena.tlsf, a, 500));
    EXPECT_EQ(grown, a); // the free rest of the pool follows it
    EXPECT_EQ(std::string(grown, 100), std::string(100, 'a'));

    void* blocker = tlsf_malloc(arena.tlsf, 64);
    // With blocker allocated, growing to 2000 bytes must move the block, and the first 100 bytes
    // must be copied over.
    char* moved = static_cast<char*>(tlsf_realloc(arena.tlsf, grown, 2000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, grown);
    EXPECT_EQ(std::string(moved, 100), std::string(100, 'a'));

    char* shrunk = static_cast<char*>(tlsf_realloc(arena.tlsf, moved, 40));
    EXPECT_EQ(shrunk, moved);
    // 40 is above the 24-byte minimum and a multiple of 8, so the block shrinks to exactly 40.
    EXPECT_EQ(tlsf_block_size(shrunk), 40u);
    // A size of 0 returns null and releases the block, as the single free block at the end
    // confirms.
    EXPECT_EQ(tlsf_realloc(arena.tlsf, shrunk, 0), nullptr);
    tlsf_free(arena.tlsf, blocker);
    EXPECT_EQ(tlsf_check(arena.tlsf), 0);
    EXPECT_EQ(CountBlocks(arena.tlsf).free, 1);
}

TEST(TlsfTests, RefusedRegionsSayWhy)
{
    std::vector<uint64_t> memory(2000);
    char* base = reinterpret_cast<char*>(memory.data());

    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(base + 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tlsf_create: Memory must be aligned to 8 bytes.\n");

    tlsf_t tlsf = tlsf_create(base);
    ASSERT_NE(tlsf, nullptr);
    testing::internal::CaptureStdout();
    // The +4 breaks the 8-byte alignment, and 39 bytes is one under the 0x28 = 40-byte minimum
    // that the later add_pool meets.
    EXPECT_EQ(tlsf_add_pool(tlsf, base + tlsf_size() + 4, 4096), nullptr);
    EXPECT_EQ(tlsf_add_pool(tlsf, base + tlsf_size(), 39), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_add_pool: Memory must be aligned by 8 bytes.\n"
              "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n");
    // Without a pool nothing can be allocated.
    EXPECT_EQ(tlsf_malloc(tlsf, 8), nullptr);
    EXPECT_NE(tlsf_add_pool(tlsf, base + tlsf_size(), 40), nullptr);
    EXPECT_NE(tlsf_malloc(tlsf, 8), nullptr);
}

// Random allocations, aligned allocations, reallocations and releases, with every structure checked
// after each step and every live block's bytes compared when it goes.
TEST(TlsfTests, SeededStressKeepsEveryStructureIntact)
{
    Arena arena(4 << 20);
    // A fixed seed, so a failing step can be reproduced.
    std::mt19937 random(20261213);
    struct Live
    {
        size_t size;
        uint8_t fill;
    };
    std::map<char*, Live> live;
    // An alignment of 1 means a plain tlsf_malloc.
    const size_t alignments[] = {1, 8, 16, 64, 256, 4096};

    auto checkContent = [](char* block, const Live& l)
    {
        for (size_t i = 0; i < l.size; ++i)
            if (static_cast<uint8_t>(block[i]) != l.fill)
                return false;
        return true;
    };

    for (int step = 0; step < 6000; ++step)
    {
        // Values 0 to 4 allocate (half the steps), 5 to 8 free and 9 reallocates. An empty map
        // forces an allocation.
        const int action = static_cast<int>(random() % 10);
        if (action < 5 || live.empty())
        {
            // One request in four may be up to 200000 bytes; the others stay under 3000.
            const size_t size = 1 + (random() % 4 == 0 ? random() % 200000 : random() % 3000);
            const size_t align = alignments[random() % 6];
            char* block = static_cast<char*>(align == 1 ? tlsf_malloc(arena.tlsf, size)
                                                        : tlsf_memalign(arena.tlsf, align, size));
            if (block != nullptr)
            {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % std::max<size_t>(align, 8), 0u);
                ASSERT_GE(tlsf_block_size(block), size);
                ASSERT_GE(block, arena.Begin() + tlsf_size());
                ASSERT_LE(block + size, arena.Begin() + arena.Size());
                // live is sorted by address. lower_bound finds the first block at or after the new
                // one, so checking that block and its predecessor catches any overlap.
                auto next = live.lower_bound(block);
                if (next != live.end())
                {
                    ASSERT_LE(block + size, next->first) << "overlaps the next block at step " << step;
                }
                if (next != live.begin())
                {
                    auto prev = std::prev(next);
                    ASSERT_LE(prev->first + prev->second.size, block) << "overlaps at step " << step;
                }
                // The fill is the step's low byte, so neighbouring blocks usually hold different
                // bytes and an overlap shows up.
                const Live l{size, static_cast<uint8_t>(step)};
                std::memset(block, l.fill, size);
                live[block] = l;
            }
        }
        else if (action < 9)
        {
            auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
            ASSERT_TRUE(checkContent(it->first, it->second)) << "step " << step;
            tlsf_free(arena.tlsf, it->first);
            live.erase(it);
        }
        else
        {
            auto it = std::next(live.begin(), static_cast<long>(random() % live.size()));
            Live l = it->second;
            const size_t size = 1 + random() % 20000;
            char* block = static_cast<char*>(tlsf_realloc(arena.tlsf, it->first, size));
            if (block == nullptr)
                continue; // the old block stays
            live.erase(it);
            // Only the shorter of the old and new sizes is kept, so only that much is compared
            // before the block is refilled at its new size.
            l.size = std::min(l.size, size);
            ASSERT_TRUE(checkContent(block, l)) << "step " << step;
            l.size = size;
            std::memset(block, l.fill, size);
            live[block] = l;
        }
        ASSERT_EQ(tlsf_check(arena.tlsf), 0) << "step " << step;
        ASSERT_EQ(tlsf_check_pool(tlsf_get_pool(arena.tlsf)), 0) << "step " << step;
        // The pool's used blocks must match the map exactly, which catches both leaks and blocks
        // freed twice.
        ASSERT_EQ(CountBlocks(arena.tlsf).used, static_cast<int>(live.size())) << "step " << step;
    }
    for (auto& [block, l] : live)
    {
        ASSERT_TRUE(checkContent(block, l));
        tlsf_free(arena.tlsf, block);
    }
    // Once every live block is freed, the pool must be back to a single free block.
    EXPECT_EQ(CountBlocks(arena.tlsf).free, 1);
    EXPECT_EQ(tlsf_check(arena.tlsf), 0);
}
