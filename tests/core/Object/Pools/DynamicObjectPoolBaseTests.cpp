/*
 * Tests DynamicObjectPool over a fresh engine context per test: each test asks the pool for
 * objects by database row, releases them, and checks reference counts, row membership and the idle
 * list kept by the context's DynamicObjectPoolManager. The pool builds each PooledSound from a
 * name only, so the fixture's EventLog and an optional Gate reach the objects through globals set
 * beforehand. Objects log "deleted row N" when they unload, which lets tests count deletions row
 * by row. The fixture destroys the pool before the context it was built on.
 */
#include "ModelTesting.h"
#include "PoolTesting.h"

#include "Engine/EngineContext.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolBase.h"
#include "Object/Pools/DynamicObjectPoolManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

using namespace Corvane;
using namespace PoolTesting;
using ModelTesting::WaitUntil;

namespace
{

// Read only in the PooledSound constructor. The fixture sets it before any object exists and
// clears it after the pool and its objects are gone.
EventLog* currentLog = nullptr;
// When set, each PooledSound made meanwhile is held at this gate while it loads. Tests set it just
// around the one request they want held.
Gate* currentGate = nullptr;

/** A pool object that unloads by deleting itself, as pooled objects do, and logs it. */
class PooledSound : public TestPoolObject
{
public:
    explicit PooledSound(const char* objectName)
        : TestPoolObject(objectName, currentLog)
    {
        deleteOnUnload = true;
        gate = currentGate;
    }

    // Runs once the pool has given the object its row, so the name, and with it the "deleted row
    // N" log entry, carries that row, e.g. "row 7".
    void OnCreated() override { name = "row " + std::to_string(GetDatabaseRow()); }
};

using SoundPool = DynamicObjectPool<PooledSound>;

struct DynamicObjectPoolTest : ::testing::Test
{
    DynamicObjectPoolTest() { currentLog = &log; }

    // Clearing the pool deletes every object it still has, and those deletions write to the log.
    // So the pool goes before the context it uses, and the log pointer is cleared last.
    ~DynamicObjectPoolTest() override
    {
        pool.reset();
        context.reset();
        currentLog = nullptr;
    }

    // Loads synchronously by default, so the returned object is already loaded. Each call adds one
    // reference that the test must release.
    PooledSound* Get(int64_t row, int32_t loadType = BackgroundLoader::synchronousLoad,
                     PoolObject::LoadStatusListener* listener = nullptr)
    {
        return static_cast<PooledSound*>(pool->GetObjectForRow(row, loadType, listener));
    }

    DynamicObjectPoolManager& Idle() { return *context->GetDynamicObjectPoolManager(); }

    EventLog log;
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    std::unique_ptr<SoundPool> pool = std::make_unique<SoundPool>("Sounds", context.get());
};

} // namespace

TEST_F(DynamicObjectPoolTest, RequestsForOneRowShareOneObjectThatStaysLoadedWhenIdle)
{
    PooledSound* first = Get(7);
    PooledSound* second = Get(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetPoolReferenceCount(), 2);
    EXPECT_EQ(first->GetLoadStatus(), PoolObject::Loaded);
    EXPECT_STREQ(first->GetPoolName(), "Sounds");
    EXPECT_EQ(EngineContextOf(first->GetObjectTree()), context.get());
    EXPECT_EQ(first->name, "row 7") << "created with its row";

    // At zero references the object stays under its row and joins the manager's idle list instead
    // of unloading.
    first->Release(false);
    second->Release(false);
    EXPECT_EQ(first->GetPoolReferenceCount(), 0);
    EXPECT_TRUE(pool->ContainsRow(7));
    EXPECT_TRUE(Idle().IsIdle(first));
    EXPECT_TRUE(first->IsPooledUnderRow());

    PooledSound* third = Get(7);
    EXPECT_EQ(third, first);
    EXPECT_FALSE(Idle().IsIdle(first));
    // loads counts load runs: the idle object came back as it was, without a second load.
    EXPECT_EQ(first->loads.load(), 1) << "not loaded again";
    third->Release(false);
}

TEST_F(DynamicObjectPoolTest, ReleasingAtZeroHandsTheObjectToThePoolAgain)
{
    PooledSound* sound = Get(1);
    sound->Release(false);
    // A second Release at zero leaves the count at 0 rather than taking it below zero.
    sound->Release(false);
    EXPECT_EQ(sound->GetPoolReferenceCount(), 0);
    EXPECT_TRUE(Idle().IsIdle(sound));

    std::atomic<bool> deleted{false};
    sound->deleted = &deleted;
    // Release(true) at zero gives the object back for good: it leaves its row and the idle list,
    // and with deleteOnUnload it deletes itself, which sets the flag.
    sound->Release(true);
    EXPECT_TRUE(deleted.load()) << "returned and unloaded";
    EXPECT_FALSE(pool->ContainsRow(1));
    EXPECT_EQ(Idle().GetNumIdle(), 0);
}

TEST_F(DynamicObjectPoolTest, ACappedPoolUnloadsTheLeastRecentlyUsedIdleObjectFirst)
{
    pool->SetMaxObjects(2);
    PooledSound* older = Get(1);
    PooledSound* newer = Get(2);
    older->Release(false);
    newer->Release(false);

    // With a cap of two and rows 1 and 2 idle, row 3 needs room. Row 1 was released first, so it
    // is the least recently used and is unloaded.
    PooledSound* third = Get(3);
    EXPECT_EQ(log.Count("deleted row 1"), 1u) << "the least recently used went";
    EXPECT_FALSE(pool->ContainsRow(1));
    EXPECT_TRUE(pool->ContainsRow(2));
    EXPECT_EQ(pool->GetNumObjects(), 2u);

    // With every object referenced, the new one comes anyway.
    PooledSound* fourthRowTaken = Get(2);
    // Rows 2 and 3 are referenced and none is idle, so nothing can be unloaded and the cap is
    // passed: three objects.
    PooledSound* fifth = Get(5);
    EXPECT_NE(fifth, nullptr);
    EXPECT_EQ(pool->GetNumObjects(), 3u);
    for (PooledSound* sound : {third, fourthRowTaken, fifth})
        sound->Release(false);
}

TEST_F(DynamicObjectPoolTest, LoadTypeFourNeverLoadsAndPreloadQueuesWithoutAReference)
{
    PooledSound* unloaded = Get(4, BackgroundLoader::noLoad);
    EXPECT_EQ(unloaded->GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_EQ(context->GetBackgroundLoader()->GetQueueLength(), 0u);
    unloaded->Release(false);

    // The preloaded row has no reference and is idle from the start; its load runs in the
    // background, so the test waits for it.
    pool->PreloadRow(9);
    ASSERT_TRUE(pool->ContainsRow(9));
    PoolObject* preloaded = pool->FindObjectForRow(9);
    EXPECT_EQ(preloaded->GetPoolReferenceCount(), 0);
    EXPECT_TRUE(Idle().IsIdle(preloaded));
    EXPECT_TRUE(WaitUntil([&] { return preloaded->GetLoadStatus() == PoolObject::Loaded; }));
}

TEST_F(DynamicObjectPoolTest, ADetachedOrReplacedObjectIsDeletedOnRelease)
{
    PooledSound* detached = Get(1);
    // Off its row the object is no longer pooled, so its last Release deletes it instead of making
    // it idle.
    pool->DetachObject(detached);
    EXPECT_FALSE(pool->ContainsRow(1));
    EXPECT_FALSE(detached->IsPooledUnderRow());
    detached->Release(false);
    EXPECT_EQ(log.Count("deleted row 1"), 1u);

    PooledSound* moved = Get(2);
    PooledSound* standing = Get(3);
    // Row 2's object takes row 3 and leaves row 2 empty. Row 3's old object loses its place but is
    // referenced, so it is deleted only on its release.
    moved->SetDatabaseRow(3);
    EXPECT_EQ(pool->FindObjectForRow(3), moved) << "re-keying replaces the entry of the new row";
    EXPECT_FALSE(pool->ContainsRow(2));
    EXPECT_FALSE(standing->IsPooledUnderRow());
    standing->Release(false);
    EXPECT_EQ(log.Count("deleted row 3"), 1u) << "the replaced object";
    moved->Release(false);
    EXPECT_TRUE(Idle().IsIdle(moved));
}

TEST_F(DynamicObjectPoolTest, AnIdleEntryThatReKeyingReplacesIsUnloadedAndOtherRowsStay)
{
    PooledSound* idle = Get(5);
    idle->Release(false);
    ASSERT_TRUE(Idle().IsIdle(idle));

    PooledSound* moved = Get(4);
    // Row 5's old object is idle and nobody holds it, so it is unloaded at once and leaves the
    // idle list.
    moved->SetDatabaseRow(5);
    EXPECT_EQ(log.Count("deleted row 5"), 1u) << "nobody uses the replaced entry: it is not left behind";
    EXPECT_EQ(Idle().GetNumIdle(), 0);
    EXPECT_EQ(pool->FindObjectForRow(5), moved);

    // A replaced entry in use stays until its user lets go; when it moves on, the row's new entry stays.
    PooledSound* used = Get(8);
    PooledSound* mover = Get(9);
    // Row 8's old object is still referenced, so it stays. When it later moves to row 10, row 8
    // must remain with mover.
    mover->SetDatabaseRow(8);
    EXPECT_EQ(log.Count("deleted row 8"), 0u);
    used->SetDatabaseRow(10);
    EXPECT_EQ(pool->FindObjectForRow(8), mover);
    EXPECT_EQ(pool->FindObjectForRow(10), used);
    for (PooledSound* sound : {moved, used, mover})
        sound->Release(false);
}

TEST_F(DynamicObjectPoolTest, AListenerIsToldAboutTheLoadOfTheObjectItAskedFor)
{
    class Waiter : public PoolObject::LoadStatusListener
    {
    public:
        void AllObjectsLoaded() override { done.store(true); }
        std::atomic<bool> done{false};
    } waiter;

    // Held at the gate, the load cannot end before the listener is registered.
    Gate gate;
    currentGate = &gate;
    PooledSound* sound = Get(11, BackgroundLoader::queueLoad, &waiter);
    currentGate = nullptr;
    // The closed gate keeps the load running, so the listener is still waiting for one object.
    EXPECT_EQ(waiter.GetNumAwaited(), 1u);
    gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return waiter.done.load(); }));
    sound->Release(false);

    Waiter late;
    // Row 11 is loaded by now, so the late listener has nothing to wait for.
    PooledSound* again = Get(11, BackgroundLoader::queueLoad, &late);
    EXPECT_EQ(late.GetNumAwaited(), 0u) << "a loaded object is not watched";
    again->Release(false);
}

TEST_F(DynamicObjectPoolTest, DestroyingThePoolDisposesOfEveryObjectAndReleasesTheKeptOnes)
{
    PooledSound* kept = Get(1);
    // The pool holds a reference of its own to a kept object, so after the test's release the
    // count is still 1.
    pool->AddKeptObject(kept);
    kept->Release(false);
    EXPECT_EQ(kept->GetPoolReferenceCount(), 1) << "the pool holds it";

    PooledSound* replaced = Get(2);
    pool->AddKeptObject(replaced);
    PooledSound* replacement = Get(3);
    // The pool's hold moves to the replacement, which then carries the test's reference and the
    // pool's: 2.
    pool->ReplaceKeptObject(replaced, replacement);
    EXPECT_EQ(replacement->GetPoolReferenceCount(), 2);
    replaced->Release(false);
    replacement->Release(false);

    PooledSound* queued = Get(4, BackgroundLoader::noLoad);
    queued->Release(false);
    Get(5, BackgroundLoader::queueLoad)->Release(false);

    // Each row's object is deleted exactly once, whether kept, never loaded or queued, and the
    // manager's idle list is left empty.
    pool.reset();
    for (const char* row :
         {"deleted row 1", "deleted row 2", "deleted row 3", "deleted row 4", "deleted row 5"})
        EXPECT_EQ(log.Count(row), 1u) << row;
    EXPECT_EQ(Idle().GetNumIdle(), 0);
}

TEST_F(DynamicObjectPoolTest, TwoThreadsShareRowsSafely)
{
    constexpr int rounds = 300;
    pool->SetMaxObjects(3);
    auto user = [&](int seed)
    {
        for (int i = 0; i < rounds; ++i)
        {
            // Rows 0 to 4 with seeds 0 and 3, so both threads often hit the same row while the cap
            // of 3 forces unloading. Every fourth round preloads rows 10 to 14, and every eleventh
            // round returns its object for good.
            const int64_t row = (i * 7 + seed) % 5;
            const int32_t loadType =
                i % 3 == 0 ? BackgroundLoader::synchronousLoad : BackgroundLoader::queueLoad;
            PoolObject* object = pool->GetObjectForRow(row, loadType, nullptr);
            ASSERT_NE(object, nullptr);
            if (i % 4 == 0)
                pool->PreloadRow(row + 10);
            object->Release(i % 11 == 0);
        }
    };
    std::thread first(user, 0);
    std::thread second(user, 3);
    first.join();
    second.join();
    pool.reset();
    EXPECT_EQ(Idle().GetNumIdle(), 0);
}
