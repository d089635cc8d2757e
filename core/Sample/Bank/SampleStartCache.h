#pragma once

#include "Object/Loading/PoolObject.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Corvane
{

class BackgroundLoader;
class DynamicObjectPoolManager;
class EngineContext;
class SampleDataSourceBase;
struct SampleBankContext;

/** One contiguous byte range of a sample's PCM in memory, so that a voice has the first frames of a
    play position at once while the rest is streamed.

    A cache over memory borrows bytes of the bank's preload block: it is loaded from the start and
    keeps one permanent reference. A cache from file is a pool object that the engine's background
    loader loads into the PCM memory pool when a voice asks for it; once nobody references it, it
    waits loaded in the engine's list of idle pool objects until memory runs short and the pool
    manager returns it. Without an engine (tools, tests), the loads a voice waits for run in the
    calling thread and prefetches are skipped.
*/
class SampleStartCache : public PoolObject
{
public:
    /** A cache over bytes already in memory. */
    SampleStartCache(SampleDataSourceBase& source, const uint8_t* data, int32_t first, int32_t last);

    /** A cache that loads [first, last] from the sample's PCM file on demand. */
    SampleStartCache(SampleDataSourceBase& source, int32_t first, int32_t last);

    /** Withdraws and waits for a load of it, and gives its memory back. */
    ~SampleStartCache() override;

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
    const char* GetPoolName() override { return "SampleStartCache"; }
    ObjectTree* GetObjectTree() override;

    /** Leaves the idle list and unloads, through the loader's forced cancel when there is one. */
    void ReturnToPool() override;

    /** Reads the range and 32 more bytes into pool memory; returns the new status. The cancel flag
        is checked between pieces of 8192 bytes, each reported to the listeners as progress.
    */
    LoadStatus Load(const std::atomic<bool>& cancel, int32_t loadType) override;

    /** last − first + 1. */
    int32_t GetLoadSize() override { return last - first + 1; }

    /** Frees the data when nobody references the cache; never deletes it (its data source owns it). */
    void Unload() override;

    //==============================================================================
    /** A prefetch: queues a background load of an unreferenced cache and marks it used. */
    void Touch();

    /** Takes a reference; a cache that is not loaded gets a load of the given type (2 urgent, 3
        immediate), which the listener, when given, waits for.
    */
    void Acquire(int32_t loadType, LoadStatusListener* listener = nullptr);

    /** Drops a reference (never below 0); the last one returns the cache to the pool when immediate
        or when the product does not keep released caches.
    */
    void Release(bool immediate);

    /** Frees the data and loads again at once. */
    void Reload();

    /** Hands the cache to the loader with a load type. */
    void QueueLoad(int32_t loadType);

    //==============================================================================
    int32_t GetFirst() const { return first; }
    int32_t GetLast() const { return last; }
    bool LoadsFromFile() const { return loadsFromFile; }
    SampleDataSourceBase& GetDataSource() const { return dataSource; }

    /** Where the cache's bytes start in the bank's precache block. */
    uint32_t precacheOffset = 0;

    /** The bytes read beyond the range, so that interpolation past the last frame stays in memory. */
    static constexpr int32_t guardBytes = 32;

private:
    const SampleBankContext* GetBankContext() const;
    BackgroundLoader* GetLoader() const;
    DynamicObjectPoolManager* GetPoolManager() const;
    void FreeData();
    void LoadNow();
    void UnloadNow();

    SampleDataSourceBase& dataSource;
    int32_t first;
    int32_t last;
    EngineContext* engineContext = nullptr;
    bool loadsFromFile;
    std::atomic<uint8_t*> data{nullptr};
};

} // namespace Corvane
