/*
 * Runs one PCM region under the TLSF allocator and keeps a free-byte count beside it. Until
 * AllocateMemory or AttachMemory succeeds, Allocate and Release fall through to posix_memalign and
 * free. With a region, Allocate charges each block's size plus its header to the count and Release
 * credits the same amount back. ReclaimMemory reads that count to decide when to call the
 * installed unload callback.
 */
#include "Sample/Memory/PcmMemoryPool.h"

#include <algorithm>
#include <cstdlib>

namespace Corvane
{

PcmMemoryPool::PcmMemoryPool(EngineContext* context)
    : engineContext(context)
{
}

PcmMemoryPool::~PcmMemoryPool()
{
    if (allocator != nullptr)
        tlsf_destroy(allocator);
    if (ownsMemory)
        std::free(region);
}

bool PcmMemoryPool::AllocateMemory(int32_t size)
{
    if (size <= 0)
        return false;
    void* memory = std::malloc(static_cast<size_t>(size));
    if (memory == nullptr)
        return false;
    return Attach(memory, size, true);
}

bool PcmMemoryPool::AttachMemory(void* memory, int32_t size)
{
    if (memory == nullptr || size <= 0)
        return false;
    return Attach(memory, size, false);
}

bool PcmMemoryPool::Attach(void* memory, int32_t size, bool owned)
{
    std::lock_guard lock(mutex);
    // Attaching again frees a region the pool allocated itself; a caller's region stays the
    // caller's.
    if (ownsMemory)
        std::free(region);
    region = memory;
    ownsMemory = owned;
    allocator = tlsf_create_with_pool(memory, static_cast<size_t>(size));
    usableSize = size - static_cast<int32_t>(tlsf_pool_overhead());
    freeBytes.store(usableSize);
    // For example, a 64 MiB region gives 67108848 usable bytes and a threshold of 1048575.
    reclaimThreshold = usableSize / 64;
    return allocator != nullptr;
}

void* PcmMemoryPool::Allocate(size_t size, size_t alignment)
{
    if (region == nullptr)
    {
        void* block = nullptr;
        // posix_memalign needs an alignment that is a power of two and a multiple of
        // sizeof(void*).
        const size_t align = std::max(alignment, sizeof(void*));
        if (posix_memalign(&block, align, size) != 0)
            return nullptr;
        return block;
    }

    // A fast refusal from the count; the allocator decides under the lock.
    if (static_cast<uint64_t>(static_cast<int64_t>(freeBytes.load(std::memory_order_relaxed))) < size)
        return nullptr;

    std::lock_guard lock(mutex);
    if (allocator == nullptr)
        return nullptr;
    void* block = alignment == 1 ? tlsf_malloc(allocator, size) : tlsf_memalign(allocator, alignment, size);
    // The charge is the block's real size after rounding and splitting, plus its 8-byte size
    // field, which is the amount Release adds back.
    if (block != nullptr)
        freeBytes.fetch_sub(static_cast<int32_t>(tlsf_block_size(block) + tlsf_alloc_overhead()));
    ++allocationCount;
    return block;
}

void PcmMemoryPool::Release(void* block)
{
    if (block == nullptr)
        return;
    if (region == nullptr)
    {
        std::free(block);
        return;
    }
    std::lock_guard lock(mutex);
    freeBytes.fetch_add(static_cast<int32_t>(tlsf_block_size(block) + tlsf_alloc_overhead()));
    tlsf_free(allocator, block);
    ++releaseCount;
}

void PcmMemoryPool::ReclaimMemory()
{
    std::function<bool()> unload;
    {
        // Copied under the mutex and called without it, because Allocate and Release take that
        // mutex and std::mutex is not recursive.
        std::lock_guard lock(mutex);
        unload = unloadOne;
    }
    // One reclaim at a time: two that both saw the pool short would each unload for the same gap.
    std::lock_guard reclaiming(reclaimMutex);
    // Stops as soon as the callback reports that nothing was unloaded, so it cannot spin once
    // nothing is left.
    while (unload && GetFreeBytes() < reclaimThreshold)
        if (!unload())
            break;
}

void PcmMemoryPool::SetUnloadOne(std::function<bool()> function)
{
    std::lock_guard lock(mutex);
    unloadOne = std::move(function);
}

uint32_t PcmMemoryPool::GetAllocationCount()
{
    std::lock_guard lock(mutex);
    return allocationCount;
}

uint32_t PcmMemoryPool::GetReleaseCount()
{
    std::lock_guard lock(mutex);
    return releaseCount;
}

} // namespace Corvane
