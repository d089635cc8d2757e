#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace Corvane
{

class EngineContext;
class SampleDataSourceBase;
struct SampleBankContext;

/** One contiguous byte range of a sample's PCM in memory, so that a voice has the first frames of a
    play position at once while the rest is streamed.

    A cache over memory borrows bytes of the bank's preload block: it is loaded from the start and
    keeps one permanent reference. A cache from file loads its range and the 32 bytes after it into
    the PCM memory pool when a voice asks for it, and gives the memory back when it is unloaded.
    Voices take references with Acquire and drop them with Release; a cache that nobody references
    stays loaded in the loader's most-recently-used list until memory runs short.
*/
class SampleStartCache
{
public:
    enum LoadStatus
    {
        notLoaded = 0,
        loading = 1,
        loaded = 2,
        outOfMemory = 3,
        readError = 4,
        cancelled = 5
    };

    /** A cache over bytes already in memory. */
    SampleStartCache(SampleDataSourceBase& source, const uint8_t* data, int32_t first, int32_t last);

    /** A cache that loads [first, last] from the sample's PCM file on demand. */
    SampleStartCache(SampleDataSourceBase& source, int32_t first, int32_t last);

    /** Cancels a load of it and gives its memory back. */
    ~SampleStartCache();

    //==============================================================================
    /** True when [first, last] and the cached range share a byte. */
    bool Overlaps(int32_t first, int32_t last) const;

    /** Widens the range; a loaded cache is read again at once in the calling thread. */
    void Extend(int32_t first, int32_t last);

    /** The byte at a position of the range and the number of cached bytes from there to the end of the
        range; (null, 0) while not loaded or for a position outside the range.
    */
    std::pair<const uint8_t*, int32_t> GetData(int32_t position) const;

    //==============================================================================
    const char* GetPoolName() const { return "SampleStartCache"; }
    EngineContext* GetEngineContext() const { return engineContext; }

    /** Leaves the used list and unloads (through the loader's forced cancel when there is one). */
    void ReturnToPool();

    /** Reads the range and 32 more bytes into pool memory; returns the new status. The abort flag
        is checked between pieces of 8192 bytes.
    */
    int Load(const std::atomic<bool>* abort);

    /** last − first + 1. */
    int32_t GetLoadSize() const { return last - first + 1; }

    /** Frees the data when nobody references the cache. */
    void Unload();

    //==============================================================================
    /** A prefetch: queues a background load of an unreferenced cache and marks it used. */
    void Touch();

    /** Takes a reference; a cache that is not loaded gets a load of the given type (2 urgent, 3
        immediate).
    */
    void Acquire(int loadType);

    /** Drops a reference (never below 0); the last one returns the cache to the pool when immediate
        or when the product does not keep released caches.
    */
    void Release(bool immediate);

    /** Frees the data and loads again at once. */
    void Reload();

    /** Hands the cache to the loader with a load type. */
    void QueueLoad(int loadType);

    /** Sets the load status; the loader calls it with the result of Load. */
    void NotifyLoadStatus(int status);

    //==============================================================================
    int GetLoadStatus() const { return loadStatus.load(std::memory_order_acquire); }
    int32_t GetReferenceCount() const { return referenceCount.load(); }
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }
    bool LoadsFromFile() const { return loadsFromFile; }
    bool IsUnloadPending() const { return unloadPending.load(); }
    void ClearUnloadPending() { unloadPending.store(false); }
    SampleDataSourceBase& GetDataSource() const { return dataSource; }

    /** Where the cache's bytes start in the bank's precache block. */
    uint32_t precacheOffset = 0;

    /** The bytes read beyond the range, so that interpolation past the last frame stays in memory. */
    static constexpr int32_t guardBytes = 32;

private:
    const SampleBankContext* GetBankContext() const;
    void FreeData();
    void LoadNow();

    SampleDataSourceBase& dataSource;
    int32_t first;
    int32_t last;
    EngineContext* engineContext = nullptr;
    bool loadsFromFile;
    std::atomic<uint8_t*> data{nullptr};
    std::atomic<int32_t> referenceCount{0};
    std::atomic<int> loadStatus{notLoaded};
    std::atomic<bool> unloadPending{false};

    SampleStartCache(const SampleStartCache&) = delete;
    SampleStartCache& operator=(const SampleStartCache&) = delete;
};

} // namespace Corvane
