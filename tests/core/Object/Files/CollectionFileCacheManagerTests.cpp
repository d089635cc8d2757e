/*
 * Tests for the process-wide CollectionFileCacheManager, which returns shared indexes of
 * collection files and keeps the items of all cached indexes within maxItems by evicting the
 * oldest first. MakeCollection writes a real collection file: a FileInfo header declaring one
 * payload of the given number of empty items, followed by one empty blob per item. GetIndex builds
 * or reuses an index, IsCached and GetTotalItems show what is kept, and Evict drops an entry by
 * path. Each test starts from a new singleton that is deleted again afterwards. The tests cover
 * eviction order, reuse of an unchanged file, rebuilding after a change of size or modification
 * time, a file too large to keep, and an index read while another thread evicts it.
 */
#include "TempFolder.h"

#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace ObjectTesting;
using Corvane::CollectionFileCacheManager;

namespace
{

struct CollectionFileCacheTest : ::testing::Test
{
    // Deletes the singleton this test used; the next FreshCache then starts again from an empty
    // cache.
    ~CollectionFileCacheTest() override { delete &cache; }

    /** A fresh cache for every test. */
    static CollectionFileCacheManager& FreshCache()
    {
        // GetInstance after the delete creates a new, empty manager, so no index or item count
        // carries over between tests.
        delete CollectionFileCacheManager::GetInstance();
        return *CollectionFileCacheManager::GetInstance();
    }

    /** A collection file of empty items. */
    std::string MakeCollection(const std::string& name, int32_t items)
    {
        ZelmProtocolMessage::FileInfo header;
        header.set_zelm_file_version(1);
        Corvane::FileInfo::AddPayloadInfo(header, "Empty", 0, items);
        const std::string path = folder.File(name);
        Corvane::CodedStreamOutput output;
        EXPECT_TRUE(output.Open(path, 0, true, false));
        Corvane::FileInfo::WriteHeader(header, output);
        for (int32_t i = 0; i < items; ++i)
            output.WriteBlob("");
        EXPECT_TRUE(output.Close());
        return path;
    }

    TempFolder folder;
    CollectionFileCacheManager& cache = FreshCache();
};

} // namespace

TEST_F(CollectionFileCacheTest, TheOldestIndexesMakeRoomForANewOne)
{
    const std::string first = MakeCollection("first", 60000);
    const std::string second = MakeCollection("second", 30000);
    const std::string third = MakeCollection("third", 20000);

    ASSERT_NE(cache.GetIndex(first), nullptr);
    ASSERT_NE(cache.GetIndex(second), nullptr);
    EXPECT_EQ(cache.GetTotalItems(), 90000);
    // 60000 + 30000 + 20000 = 110000 goes over the limit, so only the oldest entry, first with
    // 60000 items, is evicted, leaving 30000 + 20000 = 50000.
    ASSERT_NE(cache.GetIndex(third), nullptr);
    EXPECT_FALSE(cache.IsCached(first));
    EXPECT_TRUE(cache.IsCached(second));
    EXPECT_TRUE(cache.IsCached(third));
    EXPECT_EQ(cache.GetTotalItems(), 50000);

    // Exactly up to the limit evicts nothing.
    const std::string exact = MakeCollection("exact", 50000);
    // 50000 + 50000 = 100000 reaches the limit exactly, which the expectations show is allowed.
    ASSERT_NE(cache.GetIndex(exact), nullptr);
    EXPECT_EQ(cache.GetTotalItems(), 100000);
    EXPECT_TRUE(cache.IsCached(second));
}

TEST_F(CollectionFileCacheTest, ACachedIndexIsServedAgainAndAFailedBuildCachesNothing)
{
    const std::string path = MakeCollection("notes", 3);
    const auto index = cache.GetIndex(path);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->itemCount, 3);
    // An unchanged file gets back the same shared index object, not a copy built again.
    EXPECT_EQ(cache.GetIndex(path), index) << "an unchanged file is not indexed again";

    // A path that cannot be read yields nullptr, caches nothing and leaves the item count at 3.
    EXPECT_EQ(cache.GetIndex(folder.File("missing")), nullptr);
    EXPECT_FALSE(cache.IsCached(folder.File("missing")));
    EXPECT_EQ(cache.GetTotalItems(), 3);
}

TEST_F(CollectionFileCacheTest, AnEvictedIndexIsReadAgainFromTheReplacedFile)
{
    const std::string path = MakeCollection("replaced", 3);
    const std::string other = MakeCollection("other", 2);
    ASSERT_NE(cache.GetIndex(path), nullptr);
    ASSERT_NE(cache.GetIndex(other), nullptr);

    // The file is replaced while its 3-item index is still cached; Evict removes that entry, so
    // the count falls from 5 to 2.
    MakeCollection("replaced", 5);
    cache.Evict(path);
    EXPECT_FALSE(cache.IsCached(path));
    EXPECT_EQ(cache.GetTotalItems(), 2);
    // Evicting a path that was never cached changes nothing.
    cache.Evict(folder.File("never cached"));
    EXPECT_EQ(cache.GetTotalItems(), 2);

    const auto index = cache.GetIndex(path);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->itemCount, 5);
    // The rebuilt index counts the 5 new items: 2 + 5 = 7, and other stays cached.
    EXPECT_EQ(cache.GetTotalItems(), 7);
    EXPECT_TRUE(cache.IsCached(other));
}

TEST_F(CollectionFileCacheTest, ARewrittenFileIsIndexedAgain)
{
    const std::string path = MakeCollection("rewritten", 3);
    const auto first = cache.GetIndex(path);
    ASSERT_NE(first, nullptr);

    struct Case
    {
        const char* name;
        int32_t items;
        std::filesystem::file_time_type::duration shift; // of the modification time, from the old one
    };
    // The same size written at another time matters as much as another size written at the same time.
    const Case cases[] = {
        {"more items", 5, std::chrono::seconds(0)},
        {"same size, later", 5, std::chrono::seconds(7)},
        {"fewer items", 2, std::chrono::seconds(7)},
    };
    int32_t before = first->itemCount;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Restoring the old time plus the shift after the rewrite controls what changes: in the
        // first case only the size, in the second only the time, in the third both.
        const auto stamp = std::filesystem::last_write_time(path);
        MakeCollection("rewritten", c.items);
        std::filesystem::last_write_time(path, stamp + c.shift);
        const auto index = cache.GetIndex(path);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->itemCount, c.items);
        // The stale entry is replaced rather than kept beside the new one, so the total is just
        // the new item count.
        EXPECT_EQ(cache.GetTotalItems(), c.items) << "the old index is no longer counted";
        // The first index is shared, so holding it keeps its 3 items valid even after the cache
        // has replaced it.
        EXPECT_EQ(first->itemCount, 3) << "a holder keeps the index it was given";
        before = c.items;
    }
    EXPECT_EQ(cache.GetIndex(path)->itemCount, before);

    // A file that went answers nothing and its index goes with it.
    std::filesystem::remove(path);
    // Once the file is gone, GetIndex drops the cached entry as well as returning nullptr, which
    // brings the total to 0.
    EXPECT_EQ(cache.GetIndex(path), nullptr);
    EXPECT_FALSE(cache.IsCached(path));
    EXPECT_EQ(cache.GetTotalItems(), 0);
}

TEST_F(CollectionFileCacheTest, AFileLargerThanTheWholeCacheIsReturnedButNotKept)
{
    const std::string small = MakeCollection("small", 10);
    // maxItems + 1 items exceed the limit even with an empty cache, so this index can never be
    // kept.
    const std::string huge = MakeCollection("huge", CollectionFileCacheManager::maxItems + 1);
    ASSERT_NE(cache.GetIndex(small), nullptr);

    const auto index = cache.GetIndex(huge);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->itemCount, CollectionFileCacheManager::maxItems + 1);
    // offsets.at(0) holds one offset for each item of the single payload.
    EXPECT_EQ(index->offsets.at(0).size(), static_cast<size_t>(CollectionFileCacheManager::maxItems + 1));
    EXPECT_FALSE(cache.IsCached(huge));
    EXPECT_TRUE(cache.IsCached(small)) << "the cache is not emptied for an index it cannot keep";
    EXPECT_EQ(cache.GetTotalItems(), 10);
}

TEST_F(CollectionFileCacheTest, AnIndexStaysValidWhileAnotherThreadEvictsIt)
{
    const std::string path = MakeCollection("shared", 200);
    // 99900 + 200 = 100100 exceeds the 100000 limit, so caching other makes room by evicting
    // shared when shared is cached and older.
    const std::string other = MakeCollection("other", 99900);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread evictor(
        [&]
        {
            // Evicts the shared index by name and by making room, over and over.
            while (!stop)
            {
                cache.Evict(path);
                cache.GetIndex(other);
                cache.Evict(other);
                ++rounds;
            }
        });
    int64_t sum = 0;
    // Runs at least 300 rounds and keeps going until the evictor has finished 20 rounds, so the
    // two threads overlap.
    for (int i = 0; i < 300 || rounds < 20; ++i)
    {
        const auto index = cache.GetIndex(path);
        ASSERT_NE(index, nullptr);
        // Gives the evictor a chance to drop the entry between GetIndex and the reads below.
        std::this_thread::yield();
        // Read through the index after the other thread may have dropped it.
        ASSERT_EQ(index->offsets.at(0).size(), 200u);
        for (const int32_t offset : index->offsets[0])
            sum += offset;
    }
    stop = true;
    evictor.join();
    // Offsets point past the file header, so a nonzero sum shows the offsets were really read
    // through each held index.
    EXPECT_GT(sum, 0);
    // However the two threads interleaved, the kept items stay within the limit.
    EXPECT_LE(cache.GetTotalItems(), CollectionFileCacheManager::maxItems);
}
