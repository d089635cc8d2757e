/*
 * Implements a two-level segregated-fit allocator inside caller memory. A Control structure at the
 * start holds 25 size classes of 32 free lists each, with one bitmap bit per non-empty list, so a
 * fitting list is found with two bit scans. Allocation rounds the request up, takes the head of
 * the first list whose every block fits, and splits off any surplus as a new free block. Freeing
 * merges the block with free physical neighbours before listing it, so no two free blocks lie side
 * by side. Blocks sit back to back and are reached through their size fields, a zero-size used
 * sentinel ending each pool; nothing here takes a lock.
 */
#include "Sample/Memory/Tlsf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Corvane
{

namespace
{
constexpr int slIndexCountLog2 = 5;
// Sizes and addresses are multiples of 8, which leaves the low three bits of a size free for the
// two flags.
constexpr int alignSizeLog2 = 3;
constexpr size_t alignSize = size_t(1) << alignSizeLog2;
constexpr int flIndexMax = 32;
constexpr int slIndexCount = 1 << slIndexCountLog2;
// Sizes below 2^(5+3) = 256 share class 0, cut into 32 lists 8 bytes wide; each larger power of
// two gets its own class, 32 - 8 + 1 = 25 classes in all.
constexpr int flIndexShift = slIndexCountLog2 + alignSizeLog2;
constexpr int flIndexCount = flIndexMax - flIndexShift + 1;
constexpr size_t smallBlockSize = size_t(1) << flIndexShift;

// A block header. prevPhysBlock is valid only while the previous block is free, and then lies in
// that block's last 8 bytes; size carries two flags in its low bits. The free-list links exist only
// in free blocks, where they take the first bytes of the user area.
struct BlockHeader
{
    BlockHeader* prevPhysBlock;
    size_t size;
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

constexpr size_t blockHeaderFreeBit = 1;
constexpr size_t blockHeaderPrevFreeBit = 2;
// A used block costs only its size field, since its prevPhysBlock lives in the tail of the block
// before it.
constexpr size_t blockHeaderOverhead = sizeof(size_t);
constexpr size_t blockStartOffset = offsetof(BlockHeader, size) + sizeof(size_t);
// A free block needs its two list links plus the 8 bytes that the next block's prevPhysBlock takes
// from its tail: 24 bytes.
constexpr size_t blockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr size_t blockSizeMax = size_t(1) << flIndexMax;

struct Control
{
    BlockHeader nullBlock;
    uint32_t flBitmap;
    uint32_t slBitmap[flIndexCount];
    BlockHeader* blocks[flIndexCount][slIndexCount];
};

// 32 bytes for nullBlock, 4 for flBitmap, 25 × 4 for slBitmap and 25 × 32 × 8 for the list heads
// make 6536.
static_assert(sizeof(Control) == 6536, "the control structure's size is part of the pool's accounting");
static_assert(blockSizeMin == 24 && blockStartOffset == 16);

int Ffs(uint32_t word)
{
    return word ? __builtin_ctz(word) : -1;
}

// Index of the highest set bit, or -1 for zero; Fls(1000) is 9.
int Fls(size_t size)
{
    return size ? 63 - __builtin_clzll(static_cast<unsigned long long>(size)) : -1;
}

size_t BlockSize(const BlockHeader* block)
{
    return block->size & ~(blockHeaderFreeBit | blockHeaderPrevFreeBit);
}

void BlockSetSize(BlockHeader* block, size_t size)
{
    block->size = size | (block->size & (blockHeaderFreeBit | blockHeaderPrevFreeBit));
}

bool BlockIsLast(const BlockHeader* block)
{
    return BlockSize(block) == 0;
}
bool BlockIsFree(const BlockHeader* block)
{
    return (block->size & blockHeaderFreeBit) != 0;
}
void BlockSetFree(BlockHeader* block)
{
    block->size |= blockHeaderFreeBit;
}
void BlockSetUsed(BlockHeader* block)
{
    block->size &= ~blockHeaderFreeBit;
}
bool BlockIsPrevFree(const BlockHeader* block)
{
    return (block->size & blockHeaderPrevFreeBit) != 0;
}
void BlockSetPrevFree(BlockHeader* block)
{
    block->size |= blockHeaderPrevFreeBit;
}
void BlockSetPrevUsed(BlockHeader* block)
{
    block->size &= ~blockHeaderPrevFreeBit;
}

BlockHeader* BlockFromPtr(const void* ptr)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) -
                                          blockStartOffset);
}

void* BlockToPtr(const BlockHeader* block)
{
    return const_cast<char*>(reinterpret_cast<const char*>(block)) + blockStartOffset;
}

BlockHeader* OffsetToBlock(const void* ptr, ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) + offset);
}

// The next header starts 8 bytes before this block's end, so its prevPhysBlock overlaps the last 8
// bytes of this block's user area and is only written while this block is free.
BlockHeader* BlockNext(const BlockHeader* block)
{
    return OffsetToBlock(BlockToPtr(block), static_cast<ptrdiff_t>(BlockSize(block) - blockHeaderOverhead));
}

BlockHeader* BlockLinkNext(BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    next->prevPhysBlock = block;
    return next;
}

void BlockMarkAsFree(BlockHeader* block)
{
    // Points the next block back at this one, which lets that block merge with this one when it is
    // freed.
    BlockHeader* next = BlockLinkNext(block);
    BlockSetPrevFree(next);
    BlockSetFree(block);
}

void BlockMarkAsUsed(BlockHeader* block)
{
    BlockSetPrevUsed(BlockNext(block));
    BlockSetUsed(block);
}

size_t AlignUp(size_t x, size_t align)
{
    return (x + (align - 1)) & ~(align - 1);
}

size_t AlignDown(size_t x, size_t align)
{
    return x - (x & (align - 1));
}

void* AlignPtr(const void* ptr, size_t align)
{
    const auto address = reinterpret_cast<uintptr_t>(ptr);
    return reinterpret_cast<void*>((address + (align - 1)) & ~(align - 1));
}

// The request as a block size: at least the minimum, aligned; 0 for no size or one too large.
size_t AdjustRequestSize(size_t size, size_t align)
{
    if (size == 0 || size >= blockSizeMax)
        return 0;
    const size_t aligned = AlignUp(size, align);
    if (aligned >= blockSizeMax)
        return 0;
    // For example, a request of 1 aligns to 8 and is raised to the 24-byte minimum; 100 becomes
    // 104.
    return std::max(aligned, blockSizeMin);
}

void MappingInsert(size_t size, int& fl, int& sl)
{
    if (size < smallBlockSize)
    {
        fl = 0;
        // Below 256 the mapping is linear: 200 goes to list (0, 25).
        sl = static_cast<int>(size) / static_cast<int>(smallBlockSize / slIndexCount);
    }
    else
    {
        // fl counts powers of two above 128 and sl takes the five bits under the top bit: for
        // 1000, Fls is 9, 1000 >> 4 is 62, dropping the top bit leaves sl 30, and fl is 9 - 7 = 2.
        const int bit = Fls(size);
        sl = static_cast<int>(size >> (bit - slIndexCountLog2)) ^ (1 << slIndexCountLog2);
        fl = bit - (flIndexShift - 1);
    }
}

// Rounds the request up to the next list so that any block found there fits it.
void MappingSearch(size_t size, int& fl, int& sl)
{
    if (size >= (size_t(1) << slIndexCountLog2))
        size += (size_t(1) << (Fls(size) - slIndexCountLog2)) - 1;
    MappingInsert(size, fl, sl);
}

BlockHeader* SearchSuitableBlock(Control* control, int& fl, int& sl)
{
    // First the same class from sl upward, then the lowest list of the next non-empty larger
    // class; fl and sl are updated to the list found.
    uint32_t slMap = control->slBitmap[fl] & (~0U << sl);
    if (!slMap)
    {
        if (fl + 1 >= flIndexCount)
            return nullptr;
        const uint32_t flMap = control->flBitmap & (~0U << (fl + 1));
        if (!flMap)
            return nullptr;
        fl = Ffs(flMap);
        slMap = control->slBitmap[fl];
    }
    sl = Ffs(slMap);
    return control->blocks[fl][sl];
}

void RemoveFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    // Each list is doubly linked and ends in nullBlock at both sides, so unlinking needs no null
    // checks; the writes may land in nullBlock's own links.
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    // When the removed head leaves its list empty, the list's bit is cleared, and the class bit
    // too once no list of the class remains.
    if (control->blocks[fl][sl] == block)
    {
        control->blocks[fl][sl] = next;
        if (next == &control->nullBlock)
        {
            control->slBitmap[fl] &= ~(1U << sl);
            if (!control->slBitmap[fl])
                control->flBitmap &= ~(1U << fl);
        }
    }
}

void InsertFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* current = control->blocks[fl][sl];
    block->nextFree = current;
    block->prevFree = &control->nullBlock;
    current->prevFree = block;
    control->blocks[fl][sl] = block;
    control->flBitmap |= (1U << fl);
    control->slBitmap[fl] |= (1U << sl);
}

void BlockRemove(Control* control, BlockHeader* block)
{
    int fl = 0, sl = 0;
    MappingInsert(BlockSize(block), fl, sl);
    RemoveFreeBlock(control, block, fl, sl);
}

void BlockInsert(Control* control, BlockHeader* block)
{
    int fl = 0, sl = 0;
    MappingInsert(BlockSize(block), fl, sl);
    InsertFreeBlock(control, block, fl, sl);
}

bool BlockCanSplit(const BlockHeader* block, size_t size)
{
    // The remainder must stand as a free block: a block of size s splits for a request r only when
    // s ≥ r + 32, leaving at least 24 bytes after its 8-byte header.
    return BlockSize(block) >= sizeof(BlockHeader) + size;
}

BlockHeader* BlockSplit(BlockHeader* block, size_t size)
{
    // Splitting a 1000-byte block at 200 puts the remainder's header at ptr + 192 with size 1000 -
    // 208 = 792, and its next block is still the old next one.
    BlockHeader* remaining =
        OffsetToBlock(BlockToPtr(block), static_cast<ptrdiff_t>(size - blockHeaderOverhead));
    const size_t remainSize = BlockSize(block) - (size + blockHeaderOverhead);
    remaining->size = 0;
    BlockSetSize(remaining, remainSize);
    BlockSetSize(block, size);
    BlockMarkAsFree(remaining);
    return remaining;
}

BlockHeader* BlockAbsorb(BlockHeader* prev, BlockHeader* block)
{
    // Adding to the raw size keeps prev's flag bits, since the amount added is a multiple of 8.
    prev->size += BlockSize(block) + blockHeaderOverhead;
    BlockLinkNext(prev);
    return prev;
}

BlockHeader* BlockMergePrev(Control* control, BlockHeader* block)
{
    if (BlockIsPrevFree(block))
    {
        BlockHeader* prev = block->prevPhysBlock;
        BlockRemove(control, prev);
        block = BlockAbsorb(prev, block);
    }
    return block;
}

BlockHeader* BlockMergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    if (BlockIsFree(next))
    {
        BlockRemove(control, next);
        block = BlockAbsorb(block, next);
    }
    return block;
}

void BlockTrimFree(Control* control, BlockHeader* block, size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        BlockLinkNext(block);
        // block is still free here; BlockPrepareUsed clears this flag again when it marks block
        // used.
        BlockSetPrevFree(remaining);
        BlockInsert(control, remaining);
    }
}

void BlockTrimUsed(Control* control, BlockHeader* block, size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        BlockSetPrevUsed(remaining);
        // The surplus of a shrunk used block may merge with a free block after it before going on
        // a list.
        remaining = BlockMergeNext(control, remaining);
        BlockInsert(control, remaining);
    }
}

BlockHeader* BlockTrimFreeLeading(Control* control, BlockHeader* block, size_t size)
{
    BlockHeader* remaining = block;
    if (BlockCanSplit(block, size))
    {
        // Splitting at gap - 8 puts the remainder's user pointer exactly gap bytes after the
        // original; the leading part goes back on the free lists and the remainder is returned.
        remaining = BlockSplit(block, size - blockHeaderOverhead);
        BlockSetPrevFree(remaining);
        BlockLinkNext(block);
        BlockInsert(control, block);
    }
    return remaining;
}

BlockHeader* BlockLocateFree(Control* control, size_t size)
{
    if (size == 0)
        return nullptr;
    int fl = 0, sl = 0;
    MappingSearch(size, fl, sl);
    if (fl >= flIndexCount)
        return nullptr;
    BlockHeader* block = SearchSuitableBlock(control, fl, sl);
    if (block == nullptr || block == &control->nullBlock)
        return nullptr;
    // RemoveFreeBlock needs the fl and sl that SearchSuitableBlock updated to the list the block
    // came from.
    RemoveFreeBlock(control, block, fl, sl);
    return block;
}

void* BlockPrepareUsed(Control* control, BlockHeader* block, size_t size)
{
    if (block == nullptr)
        return nullptr;
    // The surplus goes back to the free lists; marking the block used clears the next block's
    // prev-free flag.
    BlockTrimFree(control, block, size);
    BlockMarkAsUsed(block);
    return BlockToPtr(block);
}

void ControlConstruct(Control* control)
{
    // A list whose head is nullBlock is empty.
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    control->flBitmap = 0;
    for (int i = 0; i < flIndexCount; ++i)
    {
        control->slBitmap[i] = 0;
        for (int j = 0; j < slIndexCount; ++j)
            control->blocks[i][j] = &control->nullBlock;
    }
}

bool IsPowerOfTwo(size_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}
} // namespace

//==============================================================================
size_t tlsf_size()
{
    return sizeof(Control);
}
size_t tlsf_align_size()
{
    return alignSize;
}
size_t tlsf_block_size_min()
{
    return blockSizeMin;
}
size_t tlsf_block_size_max()
{
    return blockSizeMax;
}
size_t tlsf_pool_overhead()
{
    // Two size fields per pool: the first block's and the end sentinel's.
    return 2 * blockHeaderOverhead;
}
size_t tlsf_alloc_overhead()
{
    return blockHeaderOverhead;
}

// The usable size, which can exceed the request by rounding or by a surplus too small to split
// off.
size_t tlsf_block_size(void* ptr)
{
    return ptr ? BlockSize(BlockFromPtr(ptr)) : 0;
}

tlsf_t tlsf_create(void* mem)
{
    if ((reinterpret_cast<uintptr_t>(mem) % alignSize) != 0)
    {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", static_cast<unsigned>(alignSize));
        return nullptr;
    }
    ControlConstruct(static_cast<Control*>(mem));
    return mem;
}

tlsf_t tlsf_create_with_pool(void* mem, size_t bytes)
{
    tlsf_t tlsf = tlsf_create(mem);
    // The pool follows the control at mem + 6536, still 8-aligned; when bytes leave no room, the
    // handle comes back without a pool and every allocation finds no block.
    if (tlsf != nullptr && bytes > tlsf_size())
        tlsf_add_pool(tlsf, static_cast<char*>(mem) + tlsf_size(), bytes - tlsf_size());
    return tlsf;
}

// The control lives in the caller's memory, so there is nothing to release.
void tlsf_destroy(tlsf_t) {}

pool_t tlsf_get_pool(tlsf_t tlsf)
{
    return static_cast<char*>(tlsf) + tlsf_size();
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes)
{
    const size_t poolOverhead = tlsf_pool_overhead();
    // For example, 1000 bytes give one free block of AlignDown(984, 8) = 984 bytes.
    const size_t poolBytes = bytes > poolOverhead ? AlignDown(bytes - poolOverhead, alignSize) : 0;

    if ((reinterpret_cast<uintptr_t>(mem) % alignSize) != 0)
    {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", static_cast<unsigned>(alignSize));
        return nullptr;
    }
    // A block of exactly the maximum would map past the last first-level class.
    if (poolBytes < blockSizeMin || poolBytes >= blockSizeMax)
    {
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    static_cast<unsigned>(poolOverhead + blockSizeMin),
                    static_cast<unsigned>((poolOverhead + blockSizeMax) / 256));
        return nullptr;
    }

    // The first block starts 8 bytes before the pool: its prevPhysBlock is never used, since the
    // block has no previous block.
    BlockHeader* block = OffsetToBlock(mem, -static_cast<ptrdiff_t>(blockHeaderOverhead));
    block->size = 0;
    BlockSetSize(block, poolBytes);
    BlockSetFree(block);
    BlockSetPrevUsed(block);
    BlockInsert(static_cast<Control*>(tlsf), block);

    // The sentinel: a used block of size 0 that ends the pool.
    BlockHeader* next = BlockLinkNext(block);
    next->size = 0;
    // Being used, it stops BlockMergeNext at the pool's end; its zero size stops tlsf_walk_pool.
    BlockSetUsed(next);
    BlockSetPrevFree(next);
    return mem;
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    auto* control = static_cast<Control*>(tlsf);
    // A request of 0 or one too large adjusts to 0, for which every later step returns null.
    const size_t adjust = AdjustRequestSize(size, alignSize);
    return BlockPrepareUsed(control, BlockLocateFree(control, adjust), adjust);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size)
{
    auto* control = static_cast<Control*>(tlsf);
    // Every block pointer is already 8-aligned.
    if (align <= alignSize)
        return tlsf_malloc(tlsf, size);
    if (!IsPowerOfTwo(align))
        return nullptr;

    const size_t adjust = AdjustRequestSize(size, alignSize);
    // A gap in front of the aligned address must hold a free block of its own.
    const size_t gapMinimum = sizeof(BlockHeader);
    // Room for the request, a full alignment step and a minimum free block in front, rounded to
    // align: 100 bytes at 64 need AlignUp(104 + 64 + 32, 64) = 256.
    const size_t sizeWithGap = adjust ? AdjustRequestSize(adjust + align + gapMinimum, align) : 0;
    if (sizeWithGap == 0)
        return nullptr;

    BlockHeader* block = BlockLocateFree(control, sizeWithGap);
    if (block != nullptr)
    {
        void* ptr = BlockToPtr(block);
        void* aligned = AlignPtr(ptr, align);
        size_t gap = static_cast<size_t>(static_cast<char*>(aligned) - static_cast<char*>(ptr));
        if (gap != 0 && gap < gapMinimum)
        {
            // A gap too small for a free block is pushed forward by at least one alignment step:
            // at 64, a gap of 16 becomes 80.
            const size_t offset = std::max(gapMinimum - gap, align);
            aligned = AlignPtr(static_cast<char*>(aligned) + offset, align);
            gap = static_cast<size_t>(static_cast<char*>(aligned) - static_cast<char*>(ptr));
        }
        if (gap != 0)
            block = BlockTrimFreeLeading(control, block, gap);
    }
    return BlockPrepareUsed(control, block, adjust);
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
    if (ptr == nullptr)
        return;
    auto* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockFromPtr(ptr);
    BlockMarkAsFree(block);
    // Merging with the previous and then the next free neighbour keeps free blocks apart; the
    // merged block is listed under its new size.
    block = BlockMergePrev(control, block);
    block = BlockMergeNext(control, block);
    BlockInsert(control, block);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size)
{
    auto* control = static_cast<Control*>(tlsf);
    // A size of 0 frees the block and returns null; a null pointer behaves as tlsf_malloc.
    if (ptr != nullptr && size == 0)
    {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (ptr == nullptr)
        return tlsf_malloc(tlsf, size);

    BlockHeader* block = BlockFromPtr(ptr);
    BlockHeader* next = BlockNext(block);
    const size_t current = BlockSize(block);
    // The room in place if the free next block is absorbed: both sizes plus the next block's
    // 8-byte header.
    const size_t combined = current + BlockSize(next) + blockHeaderOverhead;
    const size_t adjust = AdjustRequestSize(size, alignSize);
    if (adjust == 0)
        return nullptr;

    // When growing needs more than the block and a free next block can give, the contents are
    // copied to a new block and the old one freed; if no block is found, the original stays
    // allocated.
    if (adjust > current && (!BlockIsFree(next) || adjust > combined))
    {
        void* moved = tlsf_malloc(tlsf, size);
        if (moved != nullptr)
        {
            std::memcpy(moved, ptr, std::min(current, size));
            tlsf_free(tlsf, ptr);
        }
        return moved;
    }
    if (adjust > current)
    {
        // Absorbs the free next block, then marks the result used so the new neighbour's prev-free
        // flag is cleared.
        BlockMergeNext(control, block);
        BlockMarkAsUsed(block);
    }
    // Any surplus large enough to stand as a block, whether from shrinking or from growing in
    // place, is split off and freed.
    BlockTrimUsed(control, block, adjust);
    return ptr;
}

//==============================================================================
namespace
{
void DefaultWalker(void* ptr, size_t size, int used, void*)
{
    std::printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", static_cast<unsigned>(size),
                static_cast<void*>(BlockFromPtr(ptr)));
}

struct IntegrityState
{
    // The previous block's free state; it starts as used because the first block has no
    // predecessor.
    size_t prevStatus = 0;
    int status = 0;
};

// Subtracts one for each failed check, so a walk totals 0 when all hold and otherwise minus the
// number of failures.
void IntegrityWalker(void* ptr, size_t size, int used, void* user)
{
    auto* state = static_cast<IntegrityState*>(user);
    const BlockHeader* block = BlockFromPtr(ptr);
    const size_t thisPrevStatus = BlockIsPrevFree(block) ? 1 : 0;
    const size_t thisStatus = BlockIsFree(block) ? 1 : 0;
    state->status -= (state->prevStatus != thisPrevStatus) ? 1 : 0;
    state->status -= (size != BlockSize(block)) ? 1 : 0;
    state->status -= (thisStatus == static_cast<size_t>(used ? 1 : 0)) ? 1 : 0;
    // Two free neighbours should have been merged.
    state->status -= (thisStatus && thisPrevStatus) ? 1 : 0;
    state->prevStatus = thisStatus;
}
} // namespace

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user)
{
    if (walker == nullptr)
        walker = DefaultWalker;
    // The walk starts where tlsf_add_pool placed the first block and ends at the zero-size
    // sentinel.
    BlockHeader* block = OffsetToBlock(pool, -static_cast<ptrdiff_t>(blockHeaderOverhead));
    while (block != nullptr && !BlockIsLast(block))
    {
        walker(BlockToPtr(block), BlockSize(block), !BlockIsFree(block), user);
        block = BlockNext(block);
    }
}

int tlsf_check_pool(pool_t pool)
{
    IntegrityState state;
    tlsf_walk_pool(pool, IntegrityWalker, &state);
    return state.status;
}

int tlsf_check(tlsf_t tlsf)
{
    auto* control = static_cast<Control*>(tlsf);
    int status = 0;
    auto check = [&](bool ok) { status -= ok ? 0 : 1; };

    for (int i = 0; i < flIndexCount; ++i)
        for (int j = 0; j < slIndexCount; ++j)
        {
            const uint32_t flMap = control->flBitmap & (1U << i);
            const uint32_t slList = control->slBitmap[i];
            const uint32_t slMap = slList & (1U << j);
            const BlockHeader* block = control->blocks[i][j];

            // A list bit without its class bit counts as a failure, and an empty list's head must
            // be nullBlock.
            if (!flMap)
                check(!slMap);
            if (!slMap)
            {
                check(block == &control->nullBlock);
                continue;
            }
            check(slList != 0);
            check(block != &control->nullBlock);
            while (block != &control->nullBlock)
            {
                check(BlockIsFree(block));
                // A listed block must have no free neighbour on either side, its next block must
                // carry the prev-free flag, and its size must map back to this list.
                check(!BlockIsPrevFree(block));
                check(!BlockIsFree(BlockNext(block)));
                check(BlockIsPrevFree(BlockNext(block)));
                check(BlockSize(block) >= blockSizeMin);
                int fli = 0, sli = 0;
                MappingInsert(BlockSize(block), fli, sli);
                check(fli == i && sli == j);
                block = block->nextFree;
            }
        }
    return status;
}

} // namespace Corvane
