/*
 * Exercises a task queue whose posting depends on an owner that reports whether a worker exists
 * and whether the caller is that worker. A scripted owner is used first, then a real background
 * task thread. Without a worker, checked posts run inline, and unchecked posts wait until
 * RunOneTask or RunTasksFor pulls them. RunTasksFor is measured on a manual cycle counter that
 * each task advances. Close is paced by a manual clock that the test steps from wake to wake.
 */
#include "Engine/Threads/TaskQueue.h"

#include "Engine/Threads/BackgroundTaskThread.h"
#include "ManualClock.h"

#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace EngineTesting;

namespace
{

/** An owner that the test tells whether a worker exists; the worker is whatever thread runs the
    tasks, here the test's own.
*/
class TestOwner : public TaskQueue::Owner
{
public:
    // Answers from the test's field rather than from any real thread, so one queue can switch
    // between the no-worker and worker cases.
    bool HasWorkerThread(TaskQueue&) override { return hasWorker; }
    // A default-constructed id matches no thread, so this is false until the test stores a real
    // id.
    bool IsWorkerThread(TaskQueue&) override { return std::this_thread::get_id() == worker; }

    bool hasWorker = false;
    std::thread::id worker;
};

} // namespace

TEST(TaskQueue, WithoutAWorkerTheOwnerCheckRunsTheCallBeforeReturning)
{
    TestOwner owner;
    TaskQueue queue(owner);
    std::vector<std::string> ran;

    // The second argument asks for the owner check. With no worker the call runs before Post
    // returns.
    EXPECT_TRUE(queue.Post([&ran] { ran.push_back("checked"); }, true));
    EXPECT_EQ(ran, std::vector<std::string>{"checked"});
    queue.Post([&ran] { ran.push_back("model"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"checked", "model"})) << "the model's posts check the owner";
    // With no worker, PostAndWait also runs the call inline and returns true because it ran.
    EXPECT_TRUE(queue.PostAndWait([&ran] { ran.push_back("waited"); }));
    EXPECT_EQ(ran.size(), 3u);

    // Unchecked, the task is queued even though nothing will pull it, and Post still reports
    // success.
    EXPECT_TRUE(queue.Post([&ran] { ran.push_back("queued"); }, false));
    EXPECT_EQ(ran.size(), 3u) << "without the check it waits for a worker";
    EXPECT_EQ(queue.GetNumQueued(), 1u);
    EXPECT_TRUE(queue.WaitForTask(0));
    // The test thread plays the worker here. RunOneTask pops and runs one task and reports false
    // once the queue is empty.
    EXPECT_TRUE(queue.RunOneTask());
    EXPECT_EQ(ran.back(), "queued");
    EXPECT_FALSE(queue.RunOneTask());

    // The empty std::function is invoked inline, so std::bad_function_call comes straight out of
    // Post.
    EXPECT_THROW(queue.Post(std::function<void()>(), true), std::bad_function_call);

    // The worker's own waits run at once instead of waiting for itself.
    owner.hasWorker = true;
    // Now the test thread counts as the worker. A PostAndWait from it would otherwise wait on a
    // queue that only it can drain.
    owner.worker = std::this_thread::get_id();
    EXPECT_TRUE(queue.PostAndWait([&ran] { ran.push_back("own"); }));
    EXPECT_EQ(ran.back(), "own");
}

TEST(TaskQueue, RunTasksForStopsOnceTheBudgetIsSpent)
{
    // Each row gives the starting budget in cycles, the tasks queued, how many RunTasksFor should
    // run, and what it should return.
    struct Case
    {
        int32_t budget;
        int32_t queued;
        int32_t expectedRun;
        int32_t expectedLeft;
    };
    // Every task takes 100 cycles.
    const Case cases[] = {
        {0, 3, 1, -100}, // compared after each task: one runs all the same
        {250, 5, 3, -50},
        {1000, 3, 3, 700}, // the queue ran dry first
        {300, 0, 0, 300},  // nothing queued: the budget comes back
        {-5, 3, 3, -305},  // a negative budget, compared unsigned, is no limit
        {std::numeric_limits<int32_t>::min(), 1, 1, std::numeric_limits<int32_t>::min()}, // floored
    };
    // For the 250 row: after one task 150 is left, after two 50, after three -50. The check after
    // the third finds the budget spent, so 3 run and 2 stay queued.
    for (const Case& row : cases)
    {
        SCOPED_TRACE("budget " + std::to_string(row.budget));
        // RunTasksFor counts spent cycles on this counter, which each task advances by 100. A
        // fresh counter per row keeps the rows independent.
        ManualCycleCounter counter;
        TestOwner owner;
        // Because a worker is reported, the unchecked posts below only queue, and nothing runs
        // before RunTasksFor.
        owner.hasWorker = true;
        TaskQueue queue(owner);
        int32_t run = 0;
        for (int32_t i = 0; i < row.queued; ++i)
            queue.Post(
                [&]
                {
                    ++run;
                    counter.Advance(100);
                },
                false);
        EXPECT_EQ(queue.RunTasksFor(row.budget), row.expectedLeft);
        EXPECT_EQ(run, row.expectedRun);
        EXPECT_EQ(queue.GetNumQueued(), static_cast<size_t>(row.queued - row.expectedRun));
    }
}

TEST(TaskQueue, CloseDiscardsWhatABlockedWorkerLeftAndWakesItsWaiters)
{
    ManualClock clock;
    // The worker sleeps on the manual clock, so Close's timed waiting advances only when the test
    // moves the clock.
    BackgroundTaskThread worker(clock);
    TaskQueue& queue = worker.GetTaskQueue();

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocking{false};
    std::atomic<int32_t> discardedRan{0};
    // The owner has a worker and the test thread is not it, so this task is queued. The worker
    // then runs it and blocks until release is set.
    EXPECT_TRUE(queue.Post(
        [&blocking, released]
        {
            blocking = true;
            released.wait();
        },
        true));
    // Once the worker is inside the blocking task, the next two calls are certain to stay queued
    // behind it.
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return blocking.load(); }));

    // Two posters wait for calls behind the blocked one.
    std::vector<std::future<bool>> waiters;
    // Each poster needs its own thread because PostAndWait blocks until its call has run or been
    // discarded.
    for (int i = 0; i < 2; ++i)
        waiters.push_back(std::async(std::launch::async, [&queue, &discardedRan]
                                     { return queue.PostAndWait([&] { ++discardedRan; }); }));
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return queue.GetNumQueued() == 2; }));

    // Close blocks while the worker is stuck, so it runs on its own thread. The loop below ends
    // each of its sleeps in turn.
    auto closing = std::async(std::launch::async, [&queue] { queue.Close(10000); });
    for (int step = 0; step < 100; ++step)
        clock.MoveTo(clock.NextWake());
    ASSERT_EQ(closing.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    closing.get();
    EXPECT_EQ(clock.Now(), 10000) << "it gave the worker the whole time";
    // The expectation is a hundred sleeps of closeStepMilliseconds that together make up the 10000
    // passed to Close.
    EXPECT_EQ(clock.GetSleeps(), std::vector<int32_t>(100, TaskQueue::closeStepMilliseconds));

    for (auto& waiter : waiters)
    {
        ASSERT_EQ(waiter.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        EXPECT_FALSE(waiter.get()) << "a discarded call did not run";
    }
    // Close emptied the queue, and afterwards both posting calls are refused.
    EXPECT_EQ(queue.GetNumQueued(), 0u);
    EXPECT_FALSE(queue.Post([] {}, false)) << "closed";
    EXPECT_FALSE(queue.PostAndWait([] {}));

    // Only now does the blocked task finish. The count checked after Shutdown shows the discarded
    // calls never ran later either.
    release.set_value();
    worker.Shutdown();
    EXPECT_EQ(discardedRan.load(), 0);
    EXPECT_FALSE(worker.IsRunning());
}

TEST(BackgroundTaskThread, RunsTasksInOrderAndGoesOnAfterOneThrows)
{
    BackgroundTaskThread worker;
    EXPECT_EQ(worker.GetName(), "Engine BG Task");
    TaskQueue& queue = worker.GetTaskQueue();

    std::vector<int> order; // written by the worker only, read after PostAndWait
    std::thread::id ranOn;
    // The worker reports each exception a task throws on stderr instead of letting it escape, so
    // stderr is captured.
    testing::internal::CaptureStderr();
    queue.Post([&order] { order.push_back(1); });
    queue.Post([] { throw std::runtime_error("broken task"); });
    // True because the call ran; its exception is not passed back to the caller.
    EXPECT_TRUE(queue.PostAndWait(
        [&]
        {
            order.push_back(2);
            ranOn = std::this_thread::get_id();
            throw std::runtime_error("broken waited task");
        }))
        << "ran, though it failed";
    // Tasks run in posting order, so when this wait returns, the earlier throwing task has also
    // been handled.
    EXPECT_TRUE(queue.PostAndWait([&order] { order.push_back(3); }));
    const std::string reported = testing::internal::GetCapturedStderr();

    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_NE(reported.find("broken task"), std::string::npos) << reported;
    EXPECT_NE(reported.find("broken waited task"), std::string::npos) << reported;
    EXPECT_TRUE(worker.IsRunning());
}
