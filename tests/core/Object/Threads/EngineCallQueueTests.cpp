/*
 * Tests EngineCallQueue, which hands a function to the engine thread and blocks the caller until
 * it has run there. An EngineStyleThread plays the engine, with Gate and SpinUntil used to hold it
 * inside a call or wait for a pending count. When the engine does not take a call within the wait
 * limit, or CallLocked finds no running engine, a waiting caller runs the pending calls itself and
 * the queue becomes unresponsive. From then on calls run at once on their callers' threads until
 * an engine drains again. The tests also cover Stop, destroying the context, calls made from the
 * engine thread, and exceptions reaching callers.
 */
#include "EngineStyleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ObjectTesting;
using Corvane::EngineCallQueue;
using Corvane::Thread;

namespace
{

class EngineCallQueueTest : public ::testing::Test
{
protected:
    // Returns the queue owned by the fixture's context, which lives as long as the test.
    EngineCallQueue& Queue() { return *context->GetEngineCallQueue(); }

    std::unique_ptr<Corvane::EngineContext> context = MakeEngineContext();
};

} // namespace

TEST_F(EngineCallQueueTest, CallsRunOnTheEngineThreadAndReturnAfterwards)
{
    EngineStyleThread engine(*context);
    engine.StartBlocks();

    uint64_t ranOn = 0;
    // Returns only after the function has run, so ranOn can be read right after without further
    // syncing.
    Queue().CallOnEngineThread([&] { ranOn = Thread::GetCurrentThreadId(); });
    EXPECT_EQ(ranOn, context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_NE(ranOn, Thread::GetCurrentThreadId());
}

TEST_F(EngineCallQueueTest, ManyCallersAreServedOneAtATime)
{
    EngineStyleThread engine(*context);
    engine.StartBlocks();

    // Not atomic: the engine runs the calls one at a time, so the 400 increments never overlap.
    int total = 0; // only ever touched on the engine thread
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back(
            [&]
            {
                for (int i = 0; i < 100; ++i)
                    Queue().CallOnEngineThread([&] { ++total; });
            });
    for (auto& caller : callers)
        caller.join();

    int seen = 0;
    // Every caller returned only after its calls ran, so this last call sees all 4 × 100 = 400
    // increments.
    Queue().CallOnEngineThread([&] { seen = total; });
    EXPECT_EQ(seen, 400);
    EXPECT_FALSE(Queue().IsUnresponsive());
}

TEST_F(EngineCallQueueTest, CallLockedLetsARunningEngineTakeThePendingCalls)
{
    Gate releaseEngine;
    std::atomic<bool> engineBusy{false};
    EngineStyleThread engine(*context);
    engine.StartBlocks();

    // Keep the engine inside a call, so that the next one stays pending.
    std::thread busy(
        [&]
        {
            // This call keeps the engine busy until the gate opens, so the next call stays
            // pending.
            Queue().CallOnEngineThread(
                [&]
                {
                    engineBusy = true;
                    releaseEngine.Wait();
                });
        });
    SpinUntil([&] { return engineBusy.load(); });

    uint64_t pendingRanOn = 0;
    std::thread pending(
        [&] { Queue().CallOnEngineThread([&] { pendingRanOn = Thread::GetCurrentThreadId(); }); });
    // Exactly one call is waiting behind the busy one before CallLocked is tried.
    SpinUntil([&] { return Queue().GetNumPendingCalls() == 1; });

    uint64_t lockedRanOn = 0, lockedCaller = 0;
    std::thread locked(
        [&]
        {
            lockedCaller = Thread::GetCurrentThreadId();
            // Runs on its own caller, and by the time it runs the running engine has already taken
            // the pending call, so none is left.
            Queue().CallLocked(
                [&]
                {
                    lockedRanOn = Thread::GetCurrentThreadId();
                    EXPECT_EQ(Queue().GetNumPendingCalls(), 0);
                });
        });

    // Lets the engine leave the busy call so it can take the pending one; all three threads can
    // then finish.
    releaseEngine.Open();
    busy.join();
    pending.join();
    locked.join();

    EXPECT_EQ(pendingRanOn, context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_EQ(lockedRanOn, lockedCaller);
    EXPECT_FALSE(Queue().IsUnresponsive());
}

TEST_F(EngineCallQueueTest, WithoutARunningEngineCallLockedRunsThePendingCallsItself)
{
    uint64_t pendingRanOn = 0;
    std::thread waiting(
        [&] { Queue().CallOnEngineThread([&] { pendingRanOn = Thread::GetCurrentThreadId(); }); });
    SpinUntil([&] { return Queue().GetNumPendingCalls() == 1; });

    bool lockedRan = false;
    // With no engine to take the call, CallLocked runs the pending call on this thread and marks
    // the queue unresponsive.
    Queue().CallLocked([&] { lockedRan = true; });
    waiting.join();
    EXPECT_TRUE(lockedRan);
    EXPECT_EQ(pendingRanOn, Thread::GetCurrentThreadId()) << "released by the caller that drained";
    EXPECT_TRUE(Queue().IsUnresponsive());

    // Calls now run at once on their callers' threads.
    uint64_t directOn = 0;
    Queue().CallOnEngineThread([&] { directOn = Thread::GetCurrentThreadId(); });
    EXPECT_EQ(directOn, Thread::GetCurrentThreadId());
    bool direct = false;
    // In unresponsive mode TryCallDirect runs the function on the caller and returns true.
    EXPECT_TRUE(Queue().TryCallDirect([&] { direct = true; }));
    EXPECT_TRUE(direct);

    // Once the engine drains again, calls go through it again.
    EngineStyleThread engine(*context);
    engine.StartBlocks();
    // A draining engine clears the unresponsive mode; later calls again go through the engine
    // thread.
    SpinUntil([&] { return !Queue().IsUnresponsive(); });
    uint64_t engineOn = 0;
    Queue().CallOnEngineThread([&] { engineOn = Thread::GetCurrentThreadId(); });
    EXPECT_EQ(engineOn, context->GetAudioThreadManager()->GetCallbackThreadId());
}

TEST_F(EngineCallQueueTest, ACallThatTheEngineDoesNotTakeWithinTheWaitLimitIsRunByAWaitingCaller)
{
    enum class Engine
    {
        notStarted,
        stopped,
        blockedInACall
    };
    // The engine states in which a call is not taken in time: never started, started and stopped,
    // or stuck inside another call.
    const std::pair<Engine, const char*> cases[] = {{Engine::notStarted, "not started"},
                                                    {Engine::stopped, "stopped"},
                                                    {Engine::blockedInACall, "blocked"}};

    for (const auto& [state, name] : cases)
    {
        SCOPED_TRACE(name);
        auto engineContext = ObjectTesting::MakeEngineContext();
        EngineCallQueue& queue = *engineContext->GetEngineCallQueue();

        EngineStyleThread engine(*engineContext);
        if (state != Engine::notStarted)
            engine.StartBlocks();
        if (state == Engine::stopped)
            engine.Stop(-1);

        Gate releaseEngine;
        std::atomic<bool> engineBlocked{false};
        std::thread blocker;
        if (state == Engine::blockedInACall)
        {
            blocker = std::thread(
                [&]
                {
                    queue.CallOnEngineThread(
                        [&]
                        {
                            engineBlocked = true;
                            releaseEngine.Wait();
                        });
                });
            SpinUntil([&] { return engineBlocked.load(); });
        }
        // Set after the blocking call is in place, so only the calls that follow wait under this
        // shorter limit.
        queue.SetWaitLimit(10);

        uint64_t caller = 0, ranOn = 0;
        // Throws, to show that the exception reaches the caller even when the call is run by a
        // waiting caller instead of the engine.
        const auto throwing = [&]
        {
            ranOn = Thread::GetCurrentThreadId();
            throw std::runtime_error("ran here");
        };
        const auto call = [&]
        {
            caller = Thread::GetCurrentThreadId();
            EXPECT_THROW(queue.CallOnEngineThread(throwing), std::runtime_error);
        };
        // Guards against a hang: the call must give up on the engine and return, throwing, within
        // a minute.
        EXPECT_TRUE(ReturnsWithinAMinute(*engineContext, call));
        if (state == Engine::blockedInACall)
        {
            // Either waiting caller may run it, this one or the blocker, so only the engine thread
            // is ruled out.
            EXPECT_NE(ranOn, engineContext->GetAudioThreadManager()->GetCallbackThreadId())
                << "run by a waiting caller, this one or the one whose call blocks the engine";
        }
        else
        {
            EXPECT_EQ(ranOn, caller);
        }
        EXPECT_TRUE(queue.IsUnresponsive());
        // The waiting caller ran the call, so nothing is left queued.
        EXPECT_EQ(queue.GetNumPendingCalls(), 0);

        // Later calls run at once on their callers' threads.
        uint64_t directOn = 0;
        queue.CallOnEngineThread([&] { directOn = Thread::GetCurrentThreadId(); });
        EXPECT_EQ(directOn, Thread::GetCurrentThreadId());

        // Opens the gate before joining, or the blocker would wait forever inside its call.
        releaseEngine.Open();
        if (blocker.joinable())
            blocker.join();
    }
}

TEST_F(EngineCallQueueTest, CallLockedWaitsForAnEngineBlockedInACallOnlyUpToTheWaitLimit)
{
    Gate releaseEngine;
    std::atomic<bool> engineBlocked{false};
    EngineStyleThread engine(*context);
    engine.StartBlocks();
    std::thread blocker(
        [&]
        {
            Queue().CallOnEngineThread(
                [&]
                {
                    engineBlocked = true;
                    releaseEngine.Wait();
                });
        });
    SpinUntil([&] { return engineBlocked.load(); });

    // A call that waits behind the blocked one, with the default limit.
    uint64_t pendingRanOn = 0;
    std::thread pending(
        [&] { Queue().CallOnEngineThread([&] { pendingRanOn = Thread::GetCurrentThreadId(); }); });
    SpinUntil([&] { return Queue().GetNumPendingCalls() == 1; });

    Queue().SetWaitLimit(10);
    bool lockedRan = false;
    // The engine is stuck, so CallLocked waits only up to the limit, then runs the pending call
    // itself and makes the queue unresponsive.
    EXPECT_TRUE(ReturnsWithinAMinute(*context, [&] { Queue().CallLocked([&] { lockedRan = true; }); }));
    EXPECT_TRUE(lockedRan);
    pending.join();
    // The pending call was run by a waiting caller, never by the stuck engine.
    EXPECT_NE(pendingRanOn, context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_TRUE(Queue().IsUnresponsive());

    releaseEngine.Open();
    blocker.join();
}

TEST_F(EngineCallQueueTest, CallsMadeOnTheEngineThreadRunAtOnce)
{
    Gate done;
    std::vector<std::string> ran;
    std::atomic<bool> once{false};
    EngineStyleThread engine(*context);
    // Calls made on the engine thread must run at once; queuing them for the engine itself would
    // never finish.
    engine.betweenBlocks = [&]
    {
        if (once.exchange(true))
            return;
        Queue().CallOnEngineThread([&] { ran.push_back("call"); });
        Queue().CallLocked([&] { ran.push_back("locked"); });
        done.Open();
    };
    engine.StartBlocks();
    // Waits until betweenBlocks has made both calls on the engine thread.
    done.Wait();

    // And from inside a call that the engine runs.
    Queue().CallOnEngineThread(
        [&]
        {
            Queue().CallOnEngineThread([&] { ran.push_back("nested call"); });
            Queue().CallLocked([&] { ran.push_back("nested locked"); });
        });
    EXPECT_EQ(ran, (std::vector<std::string>{"call", "locked", "nested call", "nested locked"}));
    EXPECT_FALSE(Queue().IsUnresponsive());
}

TEST_F(EngineCallQueueTest, StopRunsWhatIsPendingAndLaterCallsDirectly)
{
    bool direct = false;
    // Before Stop, with no engine, TryCallDirect refuses and does not run the function.
    EXPECT_FALSE(Queue().TryCallDirect([&] { direct = true; }));
    EXPECT_FALSE(direct);

    bool pendingRan = false;
    std::thread waiting([&] { Queue().CallOnEngineThread([&] { pendingRan = true; }); });
    SpinUntil([&] { return Queue().GetNumPendingCalls() == 1; });

    // Stop runs the pending call, releasing its waiting thread, and puts the queue into direct
    // mode.
    Queue().Stop();
    waiting.join();
    EXPECT_TRUE(pendingRan);
    EXPECT_TRUE(Queue().IsStopped());

    uint64_t ranOn = 0;
    Queue().CallOnEngineThread([&] { ranOn = Thread::GetCurrentThreadId(); });
    EXPECT_EQ(ranOn, Thread::GetCurrentThreadId());
    EXPECT_TRUE(Queue().TryCallDirect([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST_F(EngineCallQueueTest, CallsPendingWhenTheEngineGoesAreRun)
{
    std::atomic<bool> pendingRan{false};
    std::thread waiting([&]
                        { context->GetEngineCallQueue()->CallOnEngineThread([&] { pendingRan = true; }); });
    SpinUntil([&] { return context->GetEngineCallQueue()->GetNumPendingCalls() == 1; });
    // Destroying the context runs the pending call, so the waiting thread returns.
    context.reset();
    waiting.join();
    EXPECT_TRUE(pendingRan);
}

TEST_F(EngineCallQueueTest, ExceptionsReachTheCaller)
{
    EngineStyleThread engine(*context);
    engine.StartBlocks();

    EXPECT_THROW(Queue().CallOnEngineThread([] { throw std::runtime_error("engine call failed"); }),
                 std::runtime_error);
    // An empty std::function fails with bad_function_call, which is also passed to the caller.
    EXPECT_THROW(Queue().CallOnEngineThread(std::function<void()>()), std::bad_function_call);

    bool ranAfterwards = false;
    // The engine keeps draining after calls that threw.
    Queue().CallOnEngineThread([&] { ranAfterwards = true; });
    EXPECT_TRUE(ranAfterwards) << "the engine goes on draining";
}
