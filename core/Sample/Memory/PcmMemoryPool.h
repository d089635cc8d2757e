#pragma once

#include "Sample/Memory/Tlsf.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Corvane
{

class EngineContext;

/** The engine's one region of PCM memory: the preload blocks of sample banks and the loaded start
    caches come from it.

    The region is allocated (or attached) once at start-up and managed with a TLSF allocator, so
    allocation and release take constant time. A count of free bytes answers "no memory" before the
    allocator is asked. Without a region every request goes to the aligned heap.

    @code
    PcmMemoryPool pool(context);
    pool.AllocateMemory(64 << 20);
    void* block = pool.Allocate(size, 1);   // null when there is no room
    pool.Release(block);
    @endcode
*/
class PcmMemoryPool
{
public:
    /** A pool without a region: requests go to the aligned heap until a region is given. */
    explicit PcmMemoryPool(EngineContext* context);

    /** Frees an owned region; blocks still in use are not checked. */
    ~PcmMemoryPool();

    /** Allocates the region from the heap and puts the allocator over it. False, leaving the pool
        without a region, when the heap cannot give it.
    */
    bool AllocateMemory(int32_t size);

    /** The same over a region that the caller owns and keeps alive. */
    bool AttachMemory(void* region, int32_t size);

    /** A block of size bytes at the alignment, or null when the pool has no room for it: a request
        above the free-byte count is refused at once, before the lock.
    */
    void* Allocate(size_t size, size_t alignment);

    /** Returns a block; null does nothing. */
    void Release(void* block);

    /** Unloads pooled objects, least recently used first, until the free bytes reach the reclaim
        threshold or nothing more can be unloaded.
    */
    void ReclaimMemory();

    /** Unloads one pooled object; true when one was unloaded. The engine's pool manager installs it. */
    void SetUnloadOne(std::function<bool()> unloadOne);

    bool HasRegion() const { return region != nullptr; }
    int32_t GetFreeBytes() const { return freeBytes.load(std::memory_order_relaxed); }
    int32_t GetUsableSize() const { return usableSize; }
    int32_t GetReclaimThreshold() const { return reclaimThreshold; }
    uint32_t GetAllocationCount();
    uint32_t GetReleaseCount();
    EngineContext* GetEngineContext() const { return engineContext; }

private:
    bool Attach(void* memory, int32_t size, bool owned);

    EngineContext* engineContext;
    std::mutex reclaimMutex;
    std::mutex mutex;
    bool ownsMemory = false;
    void* region = nullptr;
    tlsf_t allocator = nullptr;
    std::atomic<int32_t> freeBytes{0};
    int32_t usableSize = 0;
    int32_t reclaimThreshold = 0;
    uint32_t allocationCount = 0;
    uint32_t releaseCount = 0;
    std::function<bool()> unloadOne;

    PcmMemoryPool(const PcmMemoryPool&) = delete;
    PcmMemoryPool& operator=(const PcmMemoryPool&) = delete;
};

} // namespace Corvane
