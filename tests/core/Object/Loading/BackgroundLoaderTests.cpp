/*
 * Exercises the engine root's background loader through its public calls. Most tests queue test
 * pool objects behind a "blocker" job held at a Gate, so the queue can be inspected and reordered
 * before the loader thread goes on. A shared EventLog records each load in order, and gates let a
 * test park the loader thread inside a load or a listener callback and release it later. The cases
 * cover queue order and urgent requests, synchronous loads on the caller's thread, request
 * counting and cancellation, removal while the loader still holds an object, thrown and
 * out-of-memory loads, and stopping.
 */
#include "EngineStyleThread.h"
#include "ModelTesting.h"
#include "PoolTesting.h"

#include "Engine/EngineContext.h"
#include "Object/Loading/BackgroundLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace Corvane;
using namespace PoolTesting;
using ModelTesting::WaitUntil;

namespace
{

/** The engine root's loader, held busy by a gated object "blocker" until the test opens the gate,
    so that the test can arrange the queue behind it.
*/
struct BackgroundLoaderTest : ::testing::Test
{
    // The blocker's load waits at the fixture's gate, which lets HoldLoader keep the loader thread
    // busy while later jobs pile up in the queue.
    BackgroundLoaderTest() { blocker.gate = &gate; }

    ~BackgroundLoaderTest() override
    {
        // Opening the gate first lets a load parked at it end, so stopping the loader does not
        // wait on a closed gate.
        gate.Open();
        context.reset(); // stops the loader before the objects go
    }

    // Queues the blocker and returns once the loader thread is parked inside its load and reports
    // it as current; anything queued afterwards stays queued until ReleaseLoaderAndWait. A failing
    // ASSERT here returns from this helper, not from the calling test.
    void HoldLoader()
    {
        loader->QueueLoad(&blocker, BackgroundLoader::queueLoad);
        ASSERT_TRUE(WaitUntil([&] { return gate.HasWaiter(); }));
        ASSERT_TRUE(loader->IsCurrentObject(&blocker));
    }

    // Meant to be given the last job queued: once that object is past Loading, every job ahead of
    // it has been worked through.
    void ReleaseLoaderAndWait(PoolObject& last)
    {
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return last.GetLoadStatus() > PoolObject::Loading; }));
    }

    // Members initialise in declaration order, so the context exists before the loader is read
    // from it, and the log and gate exist before the objects that point to them.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    BackgroundLoader* loader = context->GetBackgroundLoader();
    EventLog log;
    Gate gate;
    TestPoolObject blocker{"blocker", &log};
    TestPoolObject a{"a", &log};
    TestPoolObject b{"b", &log};
    TestPoolObject c{"c", &log};
};

} // namespace

// After holding, the requests a, b, a, a make two jobs: a repeated request for a queued object
// raises its count instead of adding a job, and a keeps its place ahead of b. The urgent request
// for c then puts c ahead of a, giving the run blocker, c, a, b.
TEST_F(BackgroundLoaderTest, LoadsInQueueOrderWithUrgentRequestsFirst)
{
    HoldLoader();
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    loader->QueueLoad(&b, BackgroundLoader::queueLoadFromAnyThread);
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    EXPECT_EQ(loader->GetRequestCount(&a), 3) << "one job per object, its requests counted";
    EXPECT_EQ(loader->GetQueueLength(), 2u);

    loader->QueueLoad(&c, BackgroundLoader::queueLoad);
    loader->QueueLoad(&c, BackgroundLoader::urgentLoad);
    EXPECT_EQ(loader->GetQueuePosition(&c), 0) << "an urgent request moves the job to the front";
    EXPECT_EQ(loader->GetRequestCount(&c), 2);

    ReleaseLoaderAndWait(b);
    // b is last in that run, so waiting for b alone covers a and c.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"load blocker", "load c", "load a", "load b"}));
    for (PoolObject* object : {&a, &b, &c})
        EXPECT_EQ(object->GetLoadStatus(), PoolObject::Loaded);
    // Queued loads run on the loader's own thread, unlike the synchronous load in a later test.
    EXPECT_EQ(a.loaderThread.load(), loader->GetThreadId());
}

// None of the three requests adds a job: a's type is noLoad, b already reports Loaded, and the
// blocker is the object being loaded.
TEST_F(BackgroundLoaderTest, IgnoresTypeFourLoadedObjectsAndObjectsBeingLoaded)
{
    HoldLoader();
    loader->QueueLoad(&a, BackgroundLoader::noLoad);
    // b never ran a load; its status is set directly.
    b.StoreLoadStatus(PoolObject::Loaded);
    loader->QueueLoad(&b, BackgroundLoader::queueLoad);
    loader->QueueLoad(&blocker, BackgroundLoader::queueLoad);
    EXPECT_EQ(loader->GetQueueLength(), 0u);
}

// With a already queued behind the blocker, a synchronousLoad request loads it on the calling
// thread before QueueLoad returns and takes away the queued job, so a loads once in all.
TEST_F(BackgroundLoaderTest, ASynchronousLoadRunsOnTheCallersThreadAndTakesTheQueuedJob)
{
    HoldLoader();
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    loader->QueueLoad(&a, BackgroundLoader::synchronousLoad);
    EXPECT_EQ(a.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(a.loaderThread.load(), Thread::GetCurrentThreadId());
    EXPECT_EQ(loader->GetQueueLength(), 0u) << "its queued job is gone";
    EXPECT_EQ(a.loads.load(), 1);
}

// The blocker is being loaded on the loader thread, parked at the closed gate. A synchronous
// request for it neither starts a second load nor waits for the gate to open: it returns with the
// object still Loading and its load count at 1.
TEST_F(BackgroundLoaderTest, ASynchronousRequestForAnObjectLoadedElsewhereGivesUpInTime)
{
    HoldLoader();
    loader->QueueLoad(&blocker, BackgroundLoader::synchronousLoad);
    EXPECT_EQ(blocker.GetLoadStatus(), PoolObject::Loading) << "returned without the object";
    EXPECT_EQ(blocker.loads.load(), 1);
}

TEST_F(BackgroundLoaderTest, OnItsOwnThreadTypeZeroLoadsAtOnceAndTypeOneQueues)
{
    // Runs inside a's load on the loader thread. There, queueLoad for b loads it at once within
    // a's load, while queueLoadFromAnyThread for c only queues it, which is why "load b" comes
    // before these checks and "load c" after them.
    a.during = [&]
    {
        loader->QueueLoad(&b, BackgroundLoader::queueLoad);
        loader->QueueLoad(&c, BackgroundLoader::queueLoadFromAnyThread);
        log.Add(b.GetLoadStatus() == PoolObject::Loaded ? "b loaded in place" : "b not loaded");
        log.Add(loader->GetQueuePosition(&c) == 0 ? "c queued" : "c not queued");
    };
    // No HoldLoader here, so a runs at once.
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    ASSERT_TRUE(WaitUntil([&] { return c.GetLoadStatus() == PoolObject::Loaded; }));
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"load a", "load b", "b loaded in place", "c queued", "load c"}));
}

//==============================================================================
TEST_F(BackgroundLoaderTest, CancellingBeforeTheJobRunsWithdrawsOneRequestAtATime)
{
    // a gets three requests. Each non-forced cancel takes one away, and the job goes when none are
    // left. A forced cancel, true as the second argument, drops all of b's requests in one call.
    HoldLoader();
    for (int i = 0; i < 3; ++i)
        loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    loader->CancelLoad(&a, false);
    loader->CancelLoad(&a, false);
    EXPECT_EQ(loader->GetRequestCount(&a), 1) << "two cancellations do not remove it";
    loader->CancelLoad(&a, false);
    EXPECT_EQ(loader->GetQueuePosition(&a), -1) << "the third does";

    for (int i = 0; i < 3; ++i)
        loader->QueueLoad(&b, BackgroundLoader::queueLoad);
    loader->CancelLoad(&b, true);
    EXPECT_EQ(loader->GetQueuePosition(&b), -1) << "forced: all requests at once";

    // c is queued last, so once it has loaded the loader has gone past where a and b would have
    // run, and neither did.
    loader->QueueLoad(&c, BackgroundLoader::queueLoad);
    ReleaseLoaderAndWait(c);
    EXPECT_EQ(a.loads.load() + b.loads.load(), 0);
}

TEST_F(BackgroundLoaderTest, CancellingAnObjectToBeUnloadedUnloadsItAndDropsAllItsRequests)
{
    HoldLoader();
    std::atomic<bool> deleted{false};
    // Allocated on the heap because its unload deletes it and sets the flag passed in deleted.
    auto* owned = new TestPoolObject("owned", &log);
    owned->deleteOnUnload = true;
    owned->deleted = &deleted;
    loader->QueueLoad(owned, BackgroundLoader::queueLoad);
    loader->QueueLoad(owned, BackgroundLoader::queueLoad);
    // With unload-on-cancel set, a single non-forced cancel unloads and deletes the object at once
    // and drops its job with both of its requests, instead of taking one request off the count.
    owned->SetUnloadOnCancel(true);
    loader->CancelLoad(owned, false);
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(loader->GetQueueLength(), 0u) << "no request may reach the unloaded object";

    loader->QueueLoad(&c, BackgroundLoader::queueLoad);
    ReleaseLoaderAndWait(c);
    EXPECT_EQ(log.Count("load owned"), 0u);
}

TEST_F(BackgroundLoaderTest, CancellingTheRunningLoadEndsItAsCancelledOrUnloaded)
{
    // a waits at the fixture's gate, so it is the running load when cancelled. The gate is never
    // opened before the cancel, so the parked load sees the cancel and leaves the gate on its own;
    // a plain cancel ends it as Cancelled without an unload.
    a.gate = &gate;
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    ASSERT_TRUE(WaitUntil([&] { return gate.HasWaiter(); }));
    loader->CancelLoad(&a, false);
    ASSERT_TRUE(WaitUntil([&] { return a.GetLoadStatus() == PoolObject::Cancelled; }));
    EXPECT_EQ(a.unloads.load(), 0);

    // Queued again after the cancel, it is the loader's current object once more.
    b.gate = &gate;
    b.SetUnloadOnCancel(true);
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    ASSERT_TRUE(WaitUntil([&] { return gate.HasWaiter(); }));
    EXPECT_TRUE(loader->IsCurrentObject(&a));
    EXPECT_EQ(a.GetLoadStatus(), PoolObject::Loading);
    // b waits behind the running a. Cancelling a lets the loader go on to b, which parks at the
    // same gate.
    loader->QueueLoad(&b, BackgroundLoader::queueLoad);
    loader->CancelLoad(&a, false);
    ASSERT_TRUE(WaitUntil([&] { return gate.HasWaiter() && loader->IsCurrentObject(&b); }));
    EXPECT_EQ(a.GetLoadStatus(), PoolObject::Cancelled);

    // b has unload-on-cancel set, so cancelling its running load unloads it once, and it ends as
    // NotLoaded.
    loader->CancelLoad(&b, false);
    ASSERT_TRUE(WaitUntil([&] { return b.unloads.load() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return !loader->IsCurrentObject(&b); }));
    EXPECT_EQ(b.GetLoadStatus(), PoolObject::NotLoaded) << "unloaded, not reported as cancelled";
}

TEST_F(BackgroundLoaderTest, CancellingAfterTheLoadChangesNothingUnlessTheObjectIsToBeUnloaded)
{
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    // Both conditions are awaited, since the status becomes final before the loader lets go of the
    // object, as a later test shows.
    ASSERT_TRUE(
        WaitUntil([&] { return a.GetLoadStatus() == PoolObject::Loaded && !loader->IsCurrentObject(&a); }));
    loader->CancelLoad(&a, false);
    EXPECT_EQ(a.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(a.unloads.load(), 0);

    // With unload-on-cancel set, a cancel after the load unloads the object once and clears the
    // flag again.
    a.SetUnloadOnCancel(true);
    loader->CancelLoad(&a, false);
    EXPECT_EQ(a.unloads.load(), 1);
    EXPECT_FALSE(a.GetUnloadOnCancel());
}

TEST_F(BackgroundLoaderTest, RemovingTheObjectBeingLoadedWaitsForItsLoadToStop)
{
    // a is parked in its load with a second request queued from any thread. RemoveObject returns
    // only after the running load has ended as Cancelled and the queued request is gone, and it
    // does not unload a even though unload-on-cancel is set.
    a.gate = &gate;
    a.SetUnloadOnCancel(true);
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    ASSERT_TRUE(WaitUntil([&] { return gate.HasWaiter(); }));
    loader->QueueLoad(&a, BackgroundLoader::queueLoadFromAnyThread);
    loader->RemoveObject(&a);
    EXPECT_FALSE(loader->IsCurrentObject(&a));
    EXPECT_EQ(a.GetLoadStatus(), PoolObject::Cancelled);
    EXPECT_EQ(a.unloads.load(), 0) << "an object being destroyed is not unloaded";
    EXPECT_EQ(loader->GetQueueLength(), 0u);
}

namespace
{
/** Holds the loader thread at the gate in the object's last step, after its status became final. */
struct HeldAfterLoadListener : PoolObject::LoadStatusListener
{
    explicit HeldAfterLoadListener(Gate& heldAt)
        : gate(heldAt)
    {
    }

    // The flag passed is never set, so nothing but opening the gate lets the loader thread go on.
    void AllObjectsLoaded() override { gate.Pass(neverCancelled); }

    Gate& gate;
    const std::atomic<bool> neverCancelled{false};
};
} // namespace

TEST_F(BackgroundLoaderTest, RemovingAnObjectWaitsUntilTheLoaderHasLetGoOfIt)
{
    // Its status is final before the loader is done with it: an object destroyed right after its
    // removal would be read by the loader's last step.
    HeldAfterLoadListener listener(gate);
    // AllObjectsLoaded fires once a has reached its final status, so the loader thread parks in
    // this callback with a already Loaded and still its current object.
    listener.WatchObject(&a);
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    ASSERT_TRUE(WaitUntil([&] { return gate.HasWaiter(); }));
    ASSERT_GT(a.GetLoadStatus(), PoolObject::Loading);
    ASSERT_TRUE(loader->IsCurrentObject(&a));

    std::atomic<bool> removed{false};
    std::atomic<bool> heldAfterRemoval{true};
    // RemoveObject runs on its own thread because it blocks until the loader lets go. Meanwhile
    // the main thread checks that it has not returned while the gate was closed, and then opens
    // the gate.
    std::thread removal(
        [&]
        {
            loader->RemoveObject(&a);
            heldAfterRemoval.store(loader->IsCurrentObject(&a));
            removed.store(true);
        });
    // The loader stays at the gate until the removal is seen either waiting or back.
    EXPECT_TRUE(WaitUntil([&] { return loader->GetWaitingRemovals() == 1 || removed.load(); }));
    EXPECT_FALSE(removed.load()) << "the removal returned while the loader still held the object";
    gate.Open();
    removal.join();
    EXPECT_FALSE(heldAfterRemoval.load());
    // GetWaitingRemovals counts removals blocked on the current object; it is back to zero once
    // the single removal has returned.
    EXPECT_EQ(loader->GetWaitingRemovals(), 0);
    listener.StopWatchingAll();
}

//==============================================================================
TEST_F(BackgroundLoaderTest, AThrowingLoadFailsAndTheLoaderGoesOn)
{
    HoldLoader();
    // a's load throws: a ends Failed, and the loader thread keeps running and loads b next.
    a.throws = true;
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    loader->QueueLoad(&b, BackgroundLoader::queueLoad);
    ReleaseLoaderAndWait(b);
    EXPECT_EQ(a.GetLoadStatus(), PoolObject::Failed);
    EXPECT_EQ(b.GetLoadStatus(), PoolObject::Loaded);
    EXPECT_TRUE(loader->IsRunning());

    // Failed objects load again when queued again.
    a.throws = false;
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    EXPECT_TRUE(WaitUntil([&] { return a.GetLoadStatus() == PoolObject::Loaded; }));
}

TEST_F(BackgroundLoaderTest, AnUrgentLoadOutOfMemoryIsRetriedOnceWhenMemoryWasFreed)
{
    // A synchronous load that runs out of memory calls the memory recovery once and loads again
    // only if the recovery reports memory freed, which gives two loads rather than one. A queued
    // load never calls the recovery and loads once, even when memory would be freed.
    struct Case
    {
        int32_t loadType;
        bool freed;
        int expectedLoads;
    };
    const Case cases[] = {
        {BackgroundLoader::synchronousLoad, true, 2},
        {BackgroundLoader::synchronousLoad, false, 1},
        {BackgroundLoader::queueLoad, true, 1},
    };
    // The recovery must not overlap the engine's blocks: it runs on the engine's thread.
    ObjectTesting::EngineStyleThread engineThread(*context);
    // The recovery is expected on the engine-style thread; StartBlocks sets that thread running
    // before any case starts.
    engineThread.StartBlocks();
    for (const Case& testCase : cases)
    {
        TestPoolObject object("full");
        object.result = PoolObject::OutOfMemory;
        object.loader = loader;
        std::atomic<int> recoveries{0};
        loader->SetMemoryRecovery(
            [&]
            {
                // Only calls made on the engine thread are counted, so a recovery run on any other
                // thread shows up as zero.
                if (Thread::GetCurrentThreadId() == engineThread.GetThreadId())
                    recoveries.fetch_add(1);
                return testCase.freed;
            });
        loader->QueueLoad(&object, testCase.loadType);
        ASSERT_TRUE(WaitUntil([&] { return object.GetLoadStatus() == PoolObject::OutOfMemory; }));
        EXPECT_EQ(object.loads.load(), testCase.expectedLoads) << testCase.loadType << " " << testCase.freed;
        EXPECT_EQ(recoveries.load(), testCase.loadType == BackgroundLoader::queueLoad ? 0 : 1);
    }
    // The last recovery set captures the loop's locals by reference, and they ended with the loop;
    // it is cleared so the loader cannot call it again.
    loader->SetMemoryRecovery(nullptr);
}

namespace
{
/** Holds the loader thread inside the notification of an object's failure while the test likes. */
struct HeldAtFailureListener : PoolObject::LoadStatusListener
{
    // Runs the test's action on the thread that reports the finish, here the loader thread, and
    // keeps it inside the notification until the action returns.
    void ObjectLoadFinished(PoolObject*, PoolObject::LoadStatus) override { held(); }
    std::function<void()> held;
};
} // namespace

TEST_F(BackgroundLoaderTest, AnObjectSeenToFailGoesOnlyOnceTheLoaderHasToldItsListeners)
{
    // The status is final before the loader tells the listeners: an owner that sees it and destroys
    // the object must wait for the loader to let go. The loader goes on telling once the object is
    // gone, or after a time long enough for a destruction that does not wait to have ended.
    ObjectTesting::Gate destroyed;
    std::atomic<bool> told{false};
    std::atomic<bool> destroyedWhileTelling{false};
    HeldAtFailureListener listener;
    listener.held = [&]
    {
        // Waits up to 200 ms for the signal that the object's destructor has returned; true means
        // the destruction ended while the loader was still in this callback.
        destroyedWhileTelling.store(destroyed.OpensWithin(std::chrono::milliseconds(200)));
        told.store(true);
    };
    {
        // The object's scope ends as soon as its status reads OutOfMemory. The test expects its
        // destructor to block until the loader has finished telling the listener, so destroyed
        // opens only after that.
        TestPoolObject object("full");
        object.result = PoolObject::OutOfMemory;
        object.loader = loader;
        listener.WatchObject(&object);
        loader->QueueLoad(&object, BackgroundLoader::queueLoad);
        ASSERT_TRUE(WaitUntil([&] { return object.GetLoadStatus() == PoolObject::OutOfMemory; }));
    }
    destroyed.Open();
    ASSERT_TRUE(WaitUntil([&] { return told.load(); }));
    EXPECT_FALSE(destroyedWhileTelling.load()) << "the object went while the loader still told its listeners";
}

TEST_F(BackgroundLoaderTest, StoppingDropsTheQueuedJobs)
{
    HoldLoader();
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    loader->QueueLoad(&b, BackgroundLoader::queueLoad);
    // The blocker sees the loader's cancel flag and ends.
    loader->Stop();
    EXPECT_FALSE(loader->IsRunning());
    EXPECT_EQ(loader->GetQueueLength(), 0u);
    EXPECT_EQ(a.loads.load() + b.loads.load(), 0);
    EXPECT_EQ(blocker.GetLoadStatus(), PoolObject::Cancelled);

    // A stopped loader adds no job, and WaitWhileLoading still returns true for an object it is
    // not loading.
    loader->QueueLoad(&a, BackgroundLoader::queueLoad);
    EXPECT_EQ(loader->GetQueueLength(), 0u) << "a stopped loader takes no jobs";
    EXPECT_TRUE(loader->WaitWhileLoading(&a));
}
