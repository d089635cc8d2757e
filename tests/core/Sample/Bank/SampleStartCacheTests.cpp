/*
 * Tests SampleStartCache, a pool object holding a byte range of a sample's PCM data plus 32 guard
 * bytes past its end, in a PcmMemoryPool. A cache is loaded on Acquire and, depending on the
 * services, kept or unloaded on Release; it can be widened with Extend or made over memory that is
 * already loaded. The tests also cover how a data source finds, adds and acquires caches by frame,
 * and how a bank preload builds caches over its precache block. The first group uses
 * CacheFixture's standalone pool. The engine group runs caches inside an EngineContext with its
 * background loader, idle list and edit lock, and checks listeners, reclaiming, teardown and lock
 * order.
 */
#include "Sample/Bank/SampleStartCache.h"

#include "../SampleBankGenerator.h"
#include "../SampleBankTesting.h"
#include "Engine/EngineContext.h"
#include "HangGuard.h"
#include "ModelTesting.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/SampleServices.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

using namespace Corvane;
using namespace SampleTesting;
using ObjectTesting::TempFolder;

namespace
{
// A mono 16-bit sample of 20000 frames in PCM file 0 at byte 0, with precache ranges as given; in
// an engine, the bank takes the engine's PCM pool.
struct CacheFixture
{
    // Each fixture has its own temp folder and environment; an engine, when given, replaces the
    // standalone pool with the engine's.
    explicit CacheFixture(std::vector<PrecacheRange> ranges = {}, int32_t poolBytes = 4 << 20,
                          bool preloadCollection = false, EngineContext* engine = nullptr)
        : environment(poolBytes)
    {
        if (engine != nullptr)
        {
            environment.context.engineContext = engine;
            environment.context.pool = PcmMemoryPoolOf(engine);
        }
        // 20000 mono 16-bit frames are 40000 bytes. The pattern adds 64 so that the guard bytes
        // after the last frame exist in the file.
        description.samples[0].frames = 20000;
        description.samples[0].ranges = std::move(ranges);
        pcm = MakePattern(40000 + 64);
        if (preloadCollection)
            environment.services.preloadedCollections.insert(SampleObjectId::MakeBankId(0, 7).ToString());
        WritePlainBank(folder.path, description, {pcm});
        bank = std::make_unique<SampleBankFlat>(environment.context, BuildBankMetadata(description),
                                                folder.path.string(), false);
        // Bank and source are built last, after the PCM file is written, so the source's
        // constructor sees the file and ranges in place.
        source = bank->GetSample(0)->GetDataSource();
    }

    std::string Pcm(int64_t first, int64_t count) const
    {
        // A slice of the PCM pattern, by byte, to compare with what a cache holds.
        return pcm.substr(static_cast<size_t>(first), static_cast<size_t>(count));
    }

    static std::string Bytes(const uint8_t* data, int64_t count)
    {
        return {reinterpret_cast<const char*>(data), static_cast<size_t>(count)};
    }

    TempFolder folder;
    BankEnvironment environment;
    BankDescription description;
    std::string pcm;
    std::unique_ptr<SampleBankFlat> bank;
    SampleDataSourceBase* source = nullptr;
};
} // namespace

TEST(SampleStartCacheTests, OverlapsSharesAByte)
{
    CacheFixture fixture;
    // Ends are inclusive bytes: the cache covers 20..30.
    SampleStartCache cache(*fixture.source, 20, 30);
    // Sharing the single byte 20 counts as overlap, while a range ending at 19 or starting at 31
    // does not.
    EXPECT_TRUE(cache.Overlaps(10, 20));
    EXPECT_TRUE(cache.Overlaps(25, 40));
    EXPECT_TRUE(cache.Overlaps(0, 100));
    EXPECT_FALSE(cache.Overlaps(31, 40));
    EXPECT_FALSE(cache.Overlaps(10, 19));
    SampleStartCache later(*fixture.source, 21, 30);
    EXPECT_FALSE(later.Overlaps(10, 20));
}

TEST(SampleStartCacheTests, LoadReadsTheRangeAndThirtyTwoBytesMore)
{
    CacheFixture fixture;
    SampleStartCache cache(*fixture.source, 0, 8191);
    // 0..8191 inclusive is 8192 bytes; the 32 guard bytes are loaded but not counted in the load
    // size.
    EXPECT_EQ(cache.GetLoadSize(), 8192);
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::NotLoaded);

    const int32_t before = fixture.environment.pool.GetFreeBytes();
    cache.Acquire(3);
    ASSERT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(cache.GetPoolReferenceCount(), 1);
    // The pool is charged 8224 bytes, that is 8192 plus the 32 guard bytes, and 8 more besides.
    EXPECT_EQ(before - fixture.environment.pool.GetFreeBytes(), 8224 + 8);
    auto [data, count] = cache.GetData(100);
    // From byte 100 there are 8192 - 100 = 8092 bytes left in range, and the 32 guard bytes after
    // them can also be read.
    EXPECT_EQ(count, 8092);
    EXPECT_EQ(CacheFixture::Bytes(data, count + 32), fixture.Pcm(100, count + 32));

    // Held: unloading leaves the data in place.
    cache.Unload();
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    cache.Release(false);
    cache.Release(false);
    EXPECT_EQ(cache.GetPoolReferenceCount(), 0);
    // Released caches stay loaded until memory is needed.
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    cache.Unload();
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_EQ(cache.GetData(100).first, nullptr);
    EXPECT_EQ(fixture.environment.pool.GetFreeBytes(), before);
}

TEST(SampleStartCacheTests, ReleaseReturnsTheMemoryWhenReleasedCachesAreNotKept)
{
    CacheFixture fixture;
    // With released caches not kept, the last release unloads at once and returns the memory.
    fixture.environment.services.keepReleased = false;
    const int32_t before = fixture.environment.pool.GetFreeBytes();
    SampleStartCache cache(*fixture.source, 0, 999);
    cache.Acquire(2);
    ASSERT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    cache.Release(false);
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_EQ(fixture.environment.pool.GetFreeBytes(), before);
}

TEST(SampleStartCacheTests, FailedLoadsSayWhy)
{
    {
        CacheFixture fixture({}, 64 << 10);
        // 100000 bytes cannot fit a 64 KiB pool; the status is OutOfMemory and no data is handed
        // out.
        SampleStartCache cache(*fixture.source, 0, 100000 - 1); // more than the pool holds
        cache.Acquire(3);
        EXPECT_EQ(cache.GetLoadStatus(), PoolObject::OutOfMemory);
        EXPECT_EQ(cache.GetData(0).first, nullptr);
    }
    {
        CacheFixture fixture;
        const int32_t before = fixture.environment.pool.GetFreeBytes();
        const std::atomic<bool> notCancelled{false};
        // The file is 40064 bytes, but 40000..40100 plus 32 guard bytes reach byte 40132, so the
        // read fails.
        SampleStartCache pastTheEnd(*fixture.source, 40000, 40100); // the file ends before the guard bytes
        EXPECT_EQ(pastTheEnd.Load(notCancelled, 3), PoolObject::Failed);
        std::atomic<bool> abort{true};
        SampleStartCache aborted(*fixture.source, 0, 100);
        // A cancel flag already set ends the load as Cancelled before any memory is kept.
        EXPECT_EQ(aborted.Load(abort, 3), PoolObject::Cancelled);
        EXPECT_EQ(fixture.environment.pool.GetFreeBytes(), before);

        std::filesystem::remove(fixture.bank->GetPcmFilePath(0));
        SampleStartCache missing(*fixture.source, 0, 100);
        EXPECT_EQ(missing.Load(notCancelled, 3), PoolObject::Failed);
        EXPECT_EQ(fixture.environment.pool.GetFreeBytes(), before);
    }
}

TEST(SampleStartCacheTests, ExtendWidensAndReloadsWhenLoaded)
{
    CacheFixture fixture;
    SampleStartCache idle(*fixture.source, 10, 20);
    // Extend only grows the range: 10..20 extended by 5..8 becomes 5..20, and an unloaded cache
    // stays unloaded.
    idle.Extend(5, 8);
    EXPECT_EQ(idle.GetFirst(), 5);
    EXPECT_EQ(idle.GetLast(), 20);
    EXPECT_EQ(idle.GetLoadStatus(), PoolObject::NotLoaded);

    SampleStartCache cache(*fixture.source, 10, 20);
    cache.Acquire(3);
    cache.Extend(5, 8);
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    auto [data, count] = cache.GetData(5);
    // After the reload, bytes 5..20 give 16 from byte 5, followed by fresh guard bytes.
    EXPECT_EQ(count, 16);
    EXPECT_EQ(CacheFixture::Bytes(data, 16 + 32), fixture.Pcm(5, 48));
    cache.Release(true);
}

TEST(SampleStartCacheTests, CacheOverMemoryIsLoadedForLife)
{
    CacheFixture fixture;
    // 64 bytes so that the range 0..31 and the 32 guard bytes after it all lie in the array.
    const uint8_t bytes[64] = {1, 2, 3};
    SampleStartCache cache(*fixture.source, bytes, 0, 31);
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(cache.GetPoolReferenceCount(), 1);
    // A cache over given memory ignores Unload and, on Extend, keeps pointing into the same bytes.
    cache.Unload();
    cache.Extend(0, 40);
    EXPECT_EQ(cache.GetData(2).first, bytes + 2);
}

TEST(SampleStartCacheTests, DataSourceFindsAndAddsCachesByFrame)
{
    // Ranges are given in bytes: 0..199 covers frames 0 to 99, and 1000..1199 covers frames 500 to
    // 599.
    CacheFixture fixture({{0, 0, 199}, {300, 1000, 1199}});
    auto* source = fixture.source;
    ASSERT_EQ(source->GetStartCaches().size(), 2u); // no preloading: on-demand caches at once
    EXPECT_EQ(source->FindStartCache(99, false), source->GetStartCaches()[0].get());
    // Frame 100 is byte 200, one past the first cache.
    EXPECT_EQ(source->FindStartCache(100, false), nullptr);
    EXPECT_EQ(source->FindStartCache(500, false), source->GetStartCaches()[1].get());
    EXPECT_EQ(source->FindStartCache(0, true), nullptr);
    EXPECT_FALSE(source->IsStartCacheLoaded(0, false));

    source->AddStartCacheRange(0, 10, true, false);
    EXPECT_EQ(source->GetStartCaches().size(), 2u);
    source->AddStartCacheRange(2000, 11999, false, false);
    ASSERT_EQ(source->GetStartCaches().size(), 3u);
    // Frames 2000..11999 start at byte 4000. They span 20000 bytes, but the cache loads only
    // 16384, which is 8192 frames.
    EXPECT_EQ(source->GetStartCaches()[2]->GetFirst(), 4000);
    EXPECT_EQ(source->GetStartCaches()[2]->GetLoadSize(), 8192 * 2);
    source->AddStartCacheRange(50, 120, false, false); // overlaps the first: widens it
    EXPECT_EQ(source->GetStartCaches().size(), 3u);
    // Frames 50..120 end at byte 241, so the overlapping first cache grows from 0..199 to 0..241
    // rather than a new one being added.
    EXPECT_EQ(source->GetStartCaches()[0]->GetLast(), 241);

    ASSERT_TRUE(source->AcquireStartCache(30, false, 2));
    EXPECT_TRUE(source->IsStartCacheLoaded(30, false));
    auto [data, frames] = source->FindStartCacheData(30, false);
    // The widened cache ends at frame 120, so from frame 30 there are 121 - 30 = 91 frames; frame
    // 30 starts at byte 60.
    EXPECT_EQ(frames, 91u);
    EXPECT_EQ(CacheFixture::Bytes(data, 4), fixture.Pcm(60, 4));
    // Frame 15000 is byte 30000, beyond every cache, so there is nothing to acquire.
    EXPECT_FALSE(source->AcquireStartCache(15000, false, 2));
    source->ReleaseStartCache(30, false, true);
    EXPECT_FALSE(source->IsStartCacheLoaded(30, false));
}

TEST(SampleStartCacheTests, PreloadMakesCachesOverThePrecacheBlock)
{
    CacheFixture fixture({{0, 0, 199}, {233, 1000, 1199}, {466, 7000, 9000}}, 4 << 20, true);
    EXPECT_TRUE(fixture.source->GetStartCaches().empty());
    // The precache file holds the first two ranges only.
    BankDescription shorter = fixture.description;
    shorter.samples[0].ranges.pop_back();
    // PCM file index -2 is the precache file; it is rewritten to hold only the first two ranges.
    WriteFile(fixture.bank->GetPcmFilePath(-2), MakePcmImage(MakePrecacheData(shorter, {fixture.pcm})));
    const int32_t before = fixture.environment.pool.GetFreeBytes();

    ASSERT_TRUE(fixture.bank->Preload(nullptr, nullptr));
    EXPECT_TRUE(fixture.bank->IsPreloaded());
    EXPECT_LT(fixture.environment.pool.GetFreeBytes(), before);
    const auto& caches = fixture.source->GetStartCaches();
    // The precache data does not hold the third range; a cache over it would read past the block.
    ASSERT_EQ(caches.size(), 2u);
    EXPECT_FALSE(caches[0]->LoadsFromFile());
    // Preloaded caches read the precache block in memory, not the PCM file, yet their bytes must
    // match the PCM data.
    EXPECT_EQ(CacheFixture::Bytes(caches[0]->GetData(0).first, 232), fixture.Pcm(0, 232));
    EXPECT_EQ(CacheFixture::Bytes(caches[1]->GetData(1000).first, 232), fixture.Pcm(1000, 232));

    fixture.bank.reset();
    // Destroying the bank must return all the preloaded memory.
    EXPECT_EQ(fixture.environment.pool.GetFreeBytes(), before);
}

TEST(SampleStartCacheTests, FailedPreloadLeavesTheBankUnloadedAndTheMemoryFree)
{
    CacheFixture fixture({{0, 0, 199}, {233, 1000, 1199}}, 4 << 20, true);
    const int32_t before = fixture.environment.pool.GetFreeBytes();
    std::atomic<bool> cancel{true};
    // A set cancel flag must leave no half-built caches and no memory taken.
    EXPECT_FALSE(fixture.bank->Preload(nullptr, &cancel));
    EXPECT_FALSE(fixture.bank->IsPreloaded());
    EXPECT_TRUE(fixture.source->GetStartCaches().empty());
    EXPECT_EQ(fixture.environment.pool.GetFreeBytes(), before);

    // Retried later, it succeeds.
    EXPECT_TRUE(fixture.bank->Preload(nullptr, nullptr));
    EXPECT_EQ(fixture.source->GetStartCaches().size(), 2u);
}

TEST(SampleStartCacheTests, PreloadWithoutRoomIsNoMemoryNotAnException)
{
    // One range of 20000 bytes cannot fit a 16 KiB pool; Preload must report false rather than
    // throw.
    CacheFixture fixture({{0, 0, 19999}}, 16 << 10, true);
    bool preloaded = true;
    EXPECT_NO_THROW(preloaded = fixture.bank->Preload(nullptr, nullptr));
    EXPECT_FALSE(preloaded);
    EXPECT_FALSE(fixture.bank->IsPreloaded());
}

TEST(SampleStartCacheTests, PreloadRefusesAPrecacheLengthPastTheFile)
{
    CacheFixture fixture({{0, 0, 199}}, 4 << 20, true);
    std::string precache = ObjectTesting::ReadFileBytes(fixture.bank->GetPcmFilePath(-2));
    precache[62] = 0x40; // claims 4 MiB more than the file holds
    WriteFile(fixture.bank->GetPcmFilePath(-2), precache);
    EXPECT_FALSE(fixture.bank->Preload(nullptr, nullptr));
}

//==============================================================================
namespace
{
/** Counts what a waiting party hears of the caches it waits for. */
struct RecordingListener : PoolObject::LoadStatusListener
{
    // AllObjectsLoaded is counted atomically because the background loader calls it from its own
    // thread.
    void AllObjectsLoaded() override { ++allLoaded; }
    void ObjectLoadFinished(PoolObject* object, PoolObject::LoadStatus status) override
    {
        // Failures arrive on the loader thread while the test reads them, so both sides lock the
        // mutex.
        std::lock_guard guard(mutex);
        failures.emplace_back(object, status);
    }
    std::vector<std::pair<PoolObject*, PoolObject::LoadStatus>> Failures()
    {
        std::lock_guard guard(mutex);
        return failures;
    }

    std::atomic<int> allLoaded{0};
    std::mutex mutex;
    std::vector<std::pair<PoolObject*, PoolObject::LoadStatus>> failures;
};

/** A bank of one mono sample whose start caches live in a running engine: its PCM pool, its
    background loader and its list of idle pool objects.
*/
struct EngineCacheFixture
{
    SampleStartCache& AddCache(int32_t first, int32_t last)
    {
        caches.push_back(std::make_unique<SampleStartCache>(*source, first, last));
        return *caches.back();
    }

    PcmMemoryPool& Pool() { return *PcmMemoryPoolOf(engine.get()); }
    DynamicObjectPoolManager& Idle() { return *engine->GetDynamicObjectPoolManager(); }

    // Declared before files so the engine exists when the bank takes its pool, and is destroyed
    // after it. The caches, declared last, go first.
    std::unique_ptr<EngineContext> engine =
        std::make_unique<EngineContext>(4, "", 0, 0, 0.0, 0, false, false);
    CacheFixture files{{}, 4 << 20, false, engine.get()};
    SampleDataSourceBase* source = files.source;
    std::vector<std::unique_ptr<SampleStartCache>> caches;
};

bool Settled(PoolObject& object)
{
    // Relies on every final status ordering after Loading, so this waits for any outcome, not only
    // success.
    return ModelTesting::WaitUntil([&] { return object.GetLoadStatus() > PoolObject::Loading; });
}
} // namespace

TEST(SampleStartCacheEngineTests, UrgentLoadRunsOnTheLoaderAndEndsTheListenersWait)
{
    EngineCacheFixture fixture;
    SampleStartCache& cache = fixture.AddCache(0, 8191);
    GlobalProgressItem progress(fixture.engine.get(), "Loading Samples", 0);
    RecordingListener listener;
    listener.SetProgressItem(&progress);
    // An urgent load with a listener counts one reference and lets the listener wait for the load.
    cache.Acquire(BackgroundLoader::urgentLoad, &listener);
    EXPECT_EQ(cache.GetPoolReferenceCount(), 1);
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return listener.allLoaded.load() == 1; }));
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(listener.GetNumAwaited(), 0u);
    EXPECT_TRUE(listener.Failures().empty());
    EXPECT_EQ(progress.GetTotal(), 8192);
    // The total counts only the range, but done counts the 32 guard bytes read as well, so the
    // value still reaches 100.
    EXPECT_EQ(progress.GetDone(), 8192 + 32) << "every byte read, the guard bytes too";
    EXPECT_EQ(progress.GetValue().ToInt(), 100);
    auto [data, count] = cache.GetData(10);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(CacheFixture::Bytes(data, count + 32), fixture.files.pcm.substr(10, 8182 + 32));

    // Loaded already: a second party waits for nothing.
    RecordingListener late;
    // A second acquire on a loaded cache adds a reference without a wait, which is why two
    // releases follow.
    cache.Acquire(BackgroundLoader::urgentLoad, &late);
    EXPECT_EQ(late.GetNumAwaited(), 0u);
    cache.Release(true);
    cache.Release(true);
}

namespace
{
/** A party whose progress item takes the edit lock when everything it waited for has loaded, once
    the test lets it.
*/
struct EditingListener : PoolObject::LoadStatusListener
{
    void AllObjectsLoaded() override
    {
        // Signals that the loader has reached the listener, then blocks the loader thread until
        // the test lets it go on.
        reached.set_value();
        proceed.get_future().wait();
        // Setting the total with true is the step that wants the edit lock.
        GetProgressItem()->SetTotal(0, true);
    }

    std::promise<void> reached;
    std::promise<void> proceed;
};
} // namespace

TEST(SampleStartCacheEngineTests, ExtendUnderTheEditLockDoesNotWaitForAListenerThatTakesIt)
{
    EngineCacheFixture fixture;
    SampleStartCache& loaded = fixture.AddCache(0, 99);
    loaded.Acquire(BackgroundLoader::urgentLoad);
    ASSERT_TRUE(Settled(loaded));
    ASSERT_EQ(loaded.GetLoadStatus(), PoolObject::Loaded);

    // Another cache ends a listener's wait on another thread; its progress item wants the edit lock.
    SampleStartCache& awaited = fixture.AddCache(20000, 20099);
    GlobalProgressItem progress(fixture.engine.get(), "Loading Samples", 0);
    EditingListener listener;
    listener.SetProgressItem(&progress);
    listener.WatchObject(&awaited);
    // The reload ends on the background thread at the listener, which waits there for the test.
    std::thread reloader([&] { awaited.Reload(); });
    listener.reached.get_future().wait();

    // Meanwhile this thread edits: it holds the edit lock and widens a loaded cache, which reads it
    // again and reports the new status.
    auto extended = std::async(std::launch::async,
                               [&]
                               {
                                   // This thread takes the edit lock before freeing the listener,
                                   // which will then want the same lock. Extend must finish
                                   // without waiting on that listener, or both threads would stop.
                                   EngineContext::EditLock editLock(*fixture.engine);
                                   listener.proceed.set_value();
                                   loaded.Extend(0, 199);
                               });
    // A hang would never return from join, so after a minute the test aborts with a message
    // instead.
    if (extended.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        std::cerr << "the extend and the listener wait for each other" << std::endl;
        std::abort();
    }
    reloader.join();
    EXPECT_EQ(loaded.GetLoadStatus(), PoolObject::Loaded);
    // The widened range 0..199 leaves 199 - 150 + 1 = 50 bytes from byte 150.
    EXPECT_EQ(loaded.GetData(150).second, 50);
    EXPECT_EQ(awaited.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(listener.GetNumAwaited(), 0u);
    loaded.Release(true);
}

TEST(SampleStartCacheEngineTests, ListenersHearOfFailuresOnceAndDoNotWaitForFailedCaches)
{
    EngineCacheFixture fixture;
    // With the PCM file gone, every load of this cache fails.
    std::filesystem::remove(fixture.files.bank->GetPcmFilePath(0));
    SampleStartCache& cache = fixture.AddCache(0, 99);

    RecordingListener first;
    cache.Acquire(BackgroundLoader::urgentLoad, &first);
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return first.allLoaded.load() == 1; }));
    EXPECT_EQ(first.Failures(),
              (std::vector<std::pair<PoolObject*, PoolObject::LoadStatus>>{{&cache, PoolObject::Failed}}));

    // A cache known to have failed is reported at once; the retry it queues is not awaited.
    RecordingListener second;
    cache.Acquire(BackgroundLoader::urgentLoad, &second);
    EXPECT_EQ(second.Failures().size(), 1u);
    EXPECT_EQ(second.GetNumAwaited(), 0u);
    ASSERT_TRUE(Settled(cache));
    // The retry fails again, yet the second listener still has just one failure on record.
    EXPECT_EQ(second.Failures().size(), 1u);
    cache.Release(true);
    cache.Release(true);
}

TEST(SampleStartCacheEngineTests, PrefetchLoadsInTheBackgroundAndParksTheCacheAsIdle)
{
    EngineCacheFixture fixture;
    SampleStartCache& cache = fixture.AddCache(0, 999);
    RecordingListener listener;
    listener.WatchObject(&cache);
    // Touch queues a background load without taking a reference, and parks the cache on the idle
    // list at once.
    cache.Touch();
    EXPECT_TRUE(fixture.Idle().IsIdle(&cache));
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return listener.allLoaded.load() == 1; }));
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);

    // Taken: it leaves the idle list; released: it waits there, still loaded.
    cache.Acquire(BackgroundLoader::urgentLoad);
    EXPECT_FALSE(fixture.Idle().IsIdle(&cache));
    cache.Release(false);
    EXPECT_TRUE(fixture.Idle().IsIdle(&cache));
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);

    // Returned at once: unloaded, memory back, off the list.
    const int32_t before = fixture.Pool().GetFreeBytes();
    // Acquired synchronously, then released with true: unloaded at once instead of parked.
    cache.Acquire(BackgroundLoader::synchronousLoad);
    cache.Release(true);
    EXPECT_FALSE(fixture.Idle().IsIdle(&cache));
    EXPECT_EQ(cache.GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_GT(fixture.Pool().GetFreeBytes(), before);
}

TEST(SampleStartCacheEngineTests, ReclaimingMemoryUnloadsTheLeastRecentlyUsedIdleCaches)
{
    EngineCacheFixture fixture;
    SampleStartCache& older = fixture.AddCache(0, 8191);
    SampleStartCache& newer = fixture.AddCache(10000, 18191);
    SampleStartCache& held = fixture.AddCache(20000, 28191);
    for (SampleStartCache* cache : {&older, &newer, &held})
        cache->Acquire(BackgroundLoader::synchronousLoad);
    older.Release(false);
    newer.Release(false);
    ASSERT_EQ(fixture.Idle().GetNumIdle(), 2);

    // Fill the pool to just below its reclaim threshold: one unloaded cache lifts it above.
    PcmMemoryPool& pool = fixture.Pool();
    // Leaves the free bytes 64 below the reclaim threshold; unloading one 8224-byte cache lifts
    // them above it.
    const int32_t filler = pool.GetFreeBytes() - pool.GetReclaimThreshold() + 64;
    void* block = pool.Allocate(static_cast<size_t>(filler), 1);
    ASSERT_NE(block, nullptr);
    ASSERT_LT(pool.GetFreeBytes(), pool.GetReclaimThreshold());

    pool.ReclaimMemory();
    EXPECT_EQ(older.GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_EQ(newer.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(held.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_GE(pool.GetFreeBytes(), pool.GetReclaimThreshold());

    // Under more pressure the next idle cache goes too, but never one that a voice holds.
    void* more = pool.Allocate(8192 + 32, 1);
    ASSERT_NE(more, nullptr);
    pool.ReclaimMemory();
    EXPECT_EQ(newer.GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_EQ(held.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(fixture.Idle().GetNumIdle(), 0);

    pool.Release(more);
    pool.Release(block);
    // The filler blocks and the held cache are given back so the pool ends as it began.
    held.Release(true);
}

TEST(SampleStartCacheEngineTests, DestroyingCachesWithdrawsTheirJobsAndGivesTheMemoryBack)
{
    EngineCacheFixture fixture;
    const int32_t before = fixture.Pool().GetFreeBytes();
    SampleStartCache& idle = fixture.AddCache(0, 8191);
    idle.Acquire(BackgroundLoader::synchronousLoad);
    idle.Release(false);
    for (int i = 0; i < 8; ++i)
        fixture.AddCache(10000 + i * 1000, 10000 + i * 1000 + 499).Touch();
    // Destroying the caches must remove their queued jobs and idle-list entries, and free their
    // memory, before the checks below.
    fixture.caches.clear();
    EXPECT_EQ(fixture.Idle().GetNumIdle(), 0);
    EXPECT_EQ(fixture.engine->GetBackgroundLoader()->GetQueueLength(), 0u);
    EXPECT_EQ(fixture.Pool().GetFreeBytes(), before);
}

TEST(SampleStartCacheEngineTests, WorkQueuedWithTheHandleNoLongerFindsASourceWhoseCachesAreGoing)
{
    // A loaded idle cache of the source's own takes the edit lock as it unloads on deletion: with its
    // shared side held here, the deleting thread stops inside the source's destructor, announced as a
    // writer, its caches half gone.
    EngineCacheFixture fixture;
    fixture.source->AddStartCacheRange(0, 999, false, false);
    ASSERT_TRUE(fixture.source->AcquireStartCache(0, false, BackgroundLoader::synchronousLoad));
    ASSERT_TRUE(fixture.source->IsStartCacheLoaded(0, false));
    // Released without unloading, so the cache sits loaded and idle until the source is deleted.
    fixture.source->ReleaseStartCache(0, false, false);
    const uint64_t handle = fixture.source->GetHandle();

    bool found = true;
    std::thread deleting;
    ObjectTesting::RunOrAbortOnHang(
        "deleting a bank whose cache unloads under the edit lock",
        [&]
        {
            const EngineContext::EditReadLock reading(*fixture.engine);
            // The bank is deleted on another thread while this one holds the shared side of the
            // edit lock.
            deleting = std::thread([&] { fixture.files.bank.reset(); });
            ASSERT_TRUE(ModelTesting::WaitUntil([&] { return fixture.engine->IsEditWriterActive(); }));
            // The writer announced may be another of the engine's, ahead of the deletion: the source
            // must leave before the deletion can reach the lock, so it is gone while the lock is held.
            found = !ModelTesting::WaitUntil(
                [&] { return !SampleDataSourceBase::WithSource(handle, [](SampleDataSourceBase&) {}); });
        });
    deleting.join();
    EXPECT_FALSE(found) << "an edit queued for the source would walk its caches as they are deleted";
    EXPECT_FALSE(SampleDataSourceBase::WithSource(handle, [](SampleDataSourceBase&) {}));
}
