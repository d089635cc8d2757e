/*
 * Tests PoolObject's load-status listeners. A listener watches objects, adds their load sizes into
 * a GlobalProgressItem, and receives ObjectLoadFinished for failures and AllObjectsLoaded once
 * none of the objects it awaits is still loading. RecordingListener writes each notification to an
 * EventLog and can run a one-shot action inside ObjectLoadFinished, which the tests use to remove
 * listeners mid-broadcast, throw, or block the notifying thread. The cases cover progress totals,
 * watching objects already finished, removal during and across a broadcast, the destruction of
 * watched objects, and a lock-order case between the load-status mutex and the engine's edit lock.
 */
#include "ModelTesting.h"
#include "PoolTesting.h"

#include "Object/Loading/PoolObject.h"
#include "Parameter/Objects/ProgressItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <stdexcept>
#include <thread>

using namespace Corvane;
using namespace PoolTesting;

namespace
{

/** Records its notifications; can run an action in its first ObjectLoadFinished. */
class RecordingListener : public PoolObject::LoadStatusListener
{
public:
    RecordingListener(const std::string& listenerName, EventLog& eventLog)
        : name(listenerName)
        , log(eventLog)
    {
    }

    void AllObjectsLoaded() override { log.Add(name + " all loaded"); }

    void ObjectLoadFinished(PoolObject* object, PoolObject::LoadStatus status) override
    {
        // The status is logged as its integer value, which is why Failed appears as 4 and
        // OutOfMemory as 3 in the expectations.
        log.Add(name + " finished " + static_cast<TestPoolObject*>(object)->name + " " +
                std::to_string(status));
        if (onFinished)
            std::exchange(onFinished, nullptr)();
    }

    std::string name;
    EventLog& log;
    std::function<void()> onFinished;
};

struct PoolObjectTest : ::testing::Test
{
    // progress is declared before listener, so it exists when the constructor links the two.
    PoolObjectTest() { listener.SetProgressItem(&progress); }
    // Detaches the listener from any objects still watched before the members are destroyed.
    ~PoolObjectTest() override { listener.StopWatchingAll(); }

    EventLog log;
    GlobalProgressItem progress{nullptr, "Loading Sounds", 0};
    RecordingListener listener{"L", log};
    TestPoolObject small{"small", &log};
    TestPoolObject large{"large", &log};
};

} // namespace

TEST_F(PoolObjectTest, AListenerFollowsItsObjectsToOneHundredPercent)
{
    // The progress total is the sum of watched sizes, 10 + 30 = 40. Reported amounts add up: 5 of
    // 10 is 50%, and later 5 + 15 = 20 of 40 is again 50%, because reaching Loaded does not add
    // small's remaining 5.
    small.loadSize = 10;
    large.loadSize = 30;
    listener.WatchObject(&small);
    EXPECT_EQ(progress.GetTotal(), 10);
    small.ReportLoadProgress(5);
    EXPECT_EQ(progress.GetValue().GetInt(), 50);

    listener.WatchObject(&large);
    EXPECT_EQ(progress.GetTotal(), 40);
    EXPECT_EQ(progress.GetDone(), 5) << "only the first object resets the amount done";
    listener.WatchObject(&large);
    EXPECT_EQ(listener.GetTotalLoadSize(), 40) << "watching twice adds the size once";

    small.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_EQ(log.Count("L all loaded"), 0u);
    large.ReportLoadProgress(15);
    EXPECT_EQ(progress.GetValue().GetInt(), 50);
    large.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"L all loaded"});
    EXPECT_EQ(progress.GetValue().GetInt(), 100);
    EXPECT_EQ(listener.GetTotalLoadSize(), 0);
    EXPECT_EQ(listener.GetNumAwaited(), 0u);

    large.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_EQ(log.Count("L all loaded"), 1u) << "the listener was detached by the final status";
}

TEST_F(PoolObjectTest, AFailedObjectIsReportedAndEndsTheWait)
{
    listener.WatchObject(&small);
    // Loading is not a final status and tells nothing. Failed is final, so the listener hears
    // ObjectLoadFinished and then AllObjectsLoaded.
    small.NotifyLoadStatus(PoolObject::Loading);
    EXPECT_TRUE(log.Entries().empty()) << "Loading is stored silently";
    size_t awaitedWhenTold = 0;
    // Reads the awaited count from inside the callback: it is still 1 there, so the failure is
    // told before the object leaves the awaited set.
    listener.onFinished = [&] { awaitedWhenTold = listener.GetNumAwaited(); };
    small.NotifyLoadStatus(PoolObject::Failed);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"L finished small 4", "L all loaded"}));
    // A loader that finds nothing awaited goes on at once (an instrument track installs its
    // program): the failure must have been told by then, not after.
    EXPECT_EQ(awaitedWhenTold, 1u);
}

TEST_F(PoolObjectTest, WatchingAFinishedObjectRegistersNothing)
{
    // Watching an object that is already final registers nothing. Loaded tells nothing,
    // OutOfMemory is reported at once, and large's later notification reaches no one.
    small.StoreLoadStatus(PoolObject::Loaded);
    listener.WatchObject(&small);
    large.StoreLoadStatus(PoolObject::OutOfMemory);
    listener.WatchObject(&large);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"L finished large 3"});
    EXPECT_EQ(listener.GetNumAwaited(), 0u);
    large.NotifyLoadStatus(PoolObject::Failed);
    EXPECT_EQ(log.Entries().size(), 1u);
}

TEST_F(PoolObjectTest, AListenerRemovedDuringABroadcastIsNotCalledAgain)
{
    RecordingListener second("M", log);
    listener.WatchObject(&small);
    second.WatchObject(&small);
    // L's action removes M from small in the middle of the broadcast, so M hears nothing from it.
    listener.onFinished = [&] { small.RemoveLoadStatusListener(&second); };
    small.NotifyLoadStatus(PoolObject::Failed);
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"L finished small 4", "L all loaded"}));

    // The list was compacted: a new registration is the only one told.
    RecordingListener third("N", log);
    // The status is set back to Loading so that small counts as awaited again and the new watch
    // registers.
    small.StoreLoadStatus(PoolObject::Loading);
    third.WatchObject(&small);
    small.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_EQ(log.Entries().back(), "N all loaded");
    EXPECT_EQ(log.Count("M all loaded"), 0u);
    second.Reset();
}

TEST_F(PoolObjectTest, AListenerThatThrowsLeavesTheListToBeCompacted)
{
    RecordingListener thrower("T", log);
    // The thrower is registered first, so its exception leaves NotifyLoadStatus before L is told.
    // The rest of the test checks that the list still shrinks to zero entries and that watching
    // again does not pile up entries.
    thrower.onFinished = [] { throw std::runtime_error("listener failed"); };
    thrower.WatchObject(&small);
    listener.WatchObject(&small);
    EXPECT_THROW(small.NotifyLoadStatus(PoolObject::Failed), std::runtime_error);

    // The broadcast has ended: removals take their entries out, and watching again adds one each.
    thrower.StopWatchingAll();
    listener.StopWatchingAll();
    EXPECT_EQ(small.GetNumListenerEntries(), 0u);
    small.StoreLoadStatus(PoolObject::Loading);
    for (int i = 0; i < 3; ++i)
    {
        listener.WatchObject(&small);
        EXPECT_EQ(small.GetNumListenerEntries(), 1u);
        listener.StopWatchingAll();
    }
    EXPECT_EQ(small.GetNumListenerEntries(), 0u);
    small.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_EQ(log.Count("L all loaded"), 0u) << "detached";
}

TEST_F(PoolObjectTest, AListenerIsNeverCalledAfterItsRemovalReturned)
{
    // The object's broadcast has taken the listener from its list and is inside a callback to it
    // when another thread stops watching (as an owner does right before it destroys the listener).
    // The removal returns only once that broadcast is done with the listener.
    listener.WatchObject(&small);
    ObjectTesting::Gate inCallback, proceed, removalReturned;
    listener.onFinished = [&]
    {
        inCallback.Open();
        proceed.Wait();
    };
    // The notifying thread parks in L's callback until proceed opens.
    std::thread loader([&] { small.NotifyLoadStatus(PoolObject::Failed); });
    inCallback.Wait();

    std::thread owner(
        [&]
        {
            listener.StopWatchingAll();
            log.Add("L removed");
            removalReturned.Open();
        });
    // Long enough for a removal that does not wait to return; one that waits returns after.
    removalReturned.OpensWithin(std::chrono::milliseconds(200));
    proceed.Open();
    loader.join();
    owner.join();
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"L finished small 4", "L all loaded", "L removed"}));
}

TEST_F(PoolObjectTest, StoppingAndResettingFinishTheProgress)
{
    small.loadSize = 10;
    // StopWatchingAll takes the progress to 100% and detaches. Reset clears the counts and sizes
    // but keeps the registration, so large's Loaded still reaches the listener.
    listener.WatchObject(&small);
    listener.StopWatchingAll();
    EXPECT_EQ(progress.GetValue().GetInt(), 100);
    small.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_TRUE(log.Entries().empty()) << "detached";

    large.loadSize = 10;
    listener.WatchObject(&large);
    listener.Reset();
    EXPECT_EQ(listener.GetNumAwaited(), 0u);
    EXPECT_EQ(listener.GetTotalLoadSize(), 0);
    large.NotifyLoadStatus(PoolObject::Loaded);
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"L all loaded"}) << "still registered after a reset";
}

TEST_F(PoolObjectTest, ADestroyedObjectLeavesTheListenersItWasAwaitedBy)
{
    // Destroying a watched object takes it out of the awaited set but leaves its 7 in the total,
    // and it tells no AllObjectsLoaded while small is still awaited.
    auto object = std::make_unique<TestPoolObject>("short-lived");
    object->loadSize = 7;
    listener.WatchObject(object.get());
    listener.WatchObject(&small);
    object.reset();
    EXPECT_EQ(listener.GetNumAwaited(), 1u);
    EXPECT_EQ(listener.GetTotalLoadSize(), 7) << "totals are left alone";
    EXPECT_TRUE(log.Entries().empty()) << "no AllObjectsLoaded";
}

TEST(PoolObjectLocking, AnUnloadUnderTheEditLockMeetsAListenerThatWaitsForTheEditLock)
{
    // A listener's progress item takes the edit lock while the load-status mutex is held; an
    // object unloaded under the edit lock meanwhile must not wait for that mutex.
    auto context = ModelTesting::MakeEngineContext();
    EventLog log;
    GlobalProgressItem progress{context.get(), "Loading Sounds", 0};
    RecordingListener listener{"L", log};
    listener.SetProgressItem(&progress);
    TestPoolObject awaited{"awaited", &log};
    TestPoolObject unloaded{"unloaded", &log};
    // Made Loaded first, so the NotLoaded sent under the edit lock is an unload.
    unloaded.NotifyLoadStatus(PoolObject::Loaded);

    std::thread watcher;
    std::promise<void> unloadedUnderLock;
    std::thread unloader(
        [&]
        {
            EngineContext::EditLock editLock(*context);
            watcher = std::thread([&] { listener.WatchObject(&awaited); });
            // The watcher now holds the load-status mutex and waits for the edit lock.
            ModelTesting::WaitUntil(
                [&]
                {
                    // try_to_lock never blocks. It fails only while another thread, here the
                    // watcher, owns the load-status mutex, so the probe cannot deadlock this
                    // thread.
                    std::unique_lock probe(PoolObject::GetLoadStatusMutex(), std::try_to_lock);
                    return !probe.owns_lock();
                });
            unloaded.NotifyLoadStatus(PoolObject::NotLoaded);
            unloadedUnderLock.set_value();
        });
    // No result within a minute is taken to mean the two threads wait on each other. Abort ends
    // the process, since joining them would block forever.
    if (unloadedUnderLock.get_future().wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        std::cerr << "the unload and the listener wait for each other" << std::endl;
        std::abort();
    }
    unloader.join();
    watcher.join();
    EXPECT_EQ(unloaded.GetLoadStatus(), PoolObject::NotLoaded);
    // Once released, the watch completes: awaited is counted along with its load size.
    EXPECT_EQ(listener.GetNumAwaited(), 1u);
    EXPECT_EQ(listener.GetTotalLoadSize(), awaited.loadSize);
    listener.StopWatchingAll();
}
