/*
 * Checks how EngineCallQueue hands calls to the engine thread. While an EngineStyleThread runs
 * blocks, CallOnEngineThread runs the function on the audio callback thread and returns
 * afterwards. When no engine takes a call within the wait limit, a waiting caller runs it and the
 * queue turns unresponsive; from then on, calls run at once on their callers' threads until an
 * engine drains the queue again. BlockedEngine and HeldBlock hold the engine inside a call or a
 * block, so pending states can be built deterministically. Gates and SpinUntil order the threads
 * instead of sleeps.
 */
#include "EngineStyleThread.h"
#include "RootAudioDriver.h"

#include "Engine/Ports/StreamingPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ObjectTesting;
using Corvane::EngineCallQueue;
using Corvane::Thread;

namespace
{

/** Keeps the engine inside a call from another thread until released, so that later calls stay
    pending.
*/
class BlockedEngine
{
public:
    // Returns only once the engine has entered the blocking call, so any call made after
    // construction is sure to stay pending until Release.
    explicit BlockedEngine(EngineCallQueue& queue)
        : caller(
              [this, &queue]
              {
                  // Runs on its own thread because CallOnEngineThread does not return until the
                  // engine has run the function and Release has opened the gate.
                  queue.CallOnEngineThread(
                      [this]
                      {
                          blocked = true;
                          release.Wait();
                      });
              })
    {
        // Waits on the flag and not on the pending count, because the call being run is the state
        // this fixture needs.
        SpinUntil([this] { return blocked.load(); });
    }

    // Opens the gate before joining; otherwise join would wait forever on the thread stuck in
    // release.Wait(). Release may already have been called by the test.
    ~BlockedEngine()
    {
        Release();
        caller.join();
    }

    void Release() { release.Open(); }

private:
    // Members are initialized in declaration order, so release and blocked exist before the caller
    // thread starts using them through this.
    Gate release;
    std::atomic<bool> blocked{false};
    std::thread caller;
};

// Each test gets a fresh context from MakeEngineContext. No engine thread runs unless the test
// starts an EngineStyleThread itself.
class EngineCallQueueTest : public ::testing::Test
{
protected:
    // A busy machine must not make a running engine look stalled; tests of a stall shorten the limit.
    EngineCallQueueTest() { Queue().SetWaitLimit(60 * 1000); }

    // Goes through context on each call, so tests that replace context, as in the nested-call
    // test, reach the new queue.
    EngineCallQueue& Queue() { return *context->GetEngineCallQueue(); }

    /** Starts a call on a thread of its own and returns once it is pending; ranOn tells where it ran. */
    std::thread StartPendingCall(uint64_t& ranOn)
    {
        // Waiting for one more than the count before, rather than for exactly 1, lets this work
        // when other calls are already pending.
        const int before = Queue().GetNumPendingCalls();
        std::thread caller(
            [this, &ranOn]
            { Queue().CallOnEngineThread([&ranOn] { ranOn = Thread::GetCurrentThreadId(); }); });
        // ranOn is written on whichever thread runs the call. Read it only after joining the
        // returned thread, which the caller must do.
        SpinUntil([&] { return Queue().GetNumPendingCalls() == before + 1; });
        return caller;
    }

    std::unique_ptr<Corvane::EngineContext> context = MakeEngineContext();
};

/** Stands in for the root's streaming, which every block wakes on the engine thread: once armed, the
    next block stays in progress there until released.
*/
class HeldBlock : public Corvane::StreamingPort
{
public:
    void StartStreaming() override {}
    void StopStreaming() override {}
    // The exchange makes arming one-shot: only the first block after armed is set stops here, and
    // every other block returns at once.
    void WakeStreamingIfPending() override
    {
        if (!armed.exchange(false))
            return;
        // inBlock is true exactly while the block is held, so a call that reads it as true ran in
        // the middle of a block.
        inBlock.store(true);
        entered.Open();
        release.Wait();
        inBlock.store(false);
    }

    std::atomic<bool> armed{false};
    std::atomic<bool> inBlock{false};
    Gate entered;
    Gate release;
};

/** A running engine kept inside one call, and a second call pending behind it. */
class EngineCallQueueBlockedTest : public EngineCallQueueTest
{
protected:
    // The engine must run blocks before BlockedEngine is built, since its constructor spins until
    // the engine enters the call; only then is the second call queued behind it.
    void SetUp() override
    {
        engine.StartBlocks();
        blocked.emplace(Queue());
        pending = StartPendingCall(pendingRanOn);
    }

    // The engine is released first so that the pending call can run and its join returns; tests
    // that already joined it leave it not joinable.
    void TearDown() override
    {
        blocked.reset();
        if (pending.joinable())
            pending.join();
    }

    // Derived members are destroyed before the base's context, so the engine thread goes before
    // the context it runs on.
    EngineStyleThread engine{*context};
    std::optional<BlockedEngine> blocked;
    uint64_t pendingRanOn = 0;
    std::thread pending;
};

} // namespace

TEST_F(EngineCallQueueTest, CallsRunOnTheEngineThreadAndReturnAfterwards)
{
    EngineStyleThread engine(*context);
    engine.StartBlocks();

    uint64_t ranOn = 0;
    Queue().CallOnEngineThread([&] { ranOn = Thread::GetCurrentThreadId(); });
    // The function must have run on the callback thread, not on the test thread that made the
    // call.
    EXPECT_EQ(ranOn, context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_NE(ranOn, Thread::GetCurrentThreadId());
}

TEST_F(EngineCallQueueTest, ManyCallersAreServedOneAtATime)
{
    EngineStyleThread engine(*context);
    engine.StartBlocks();

    // No atomic is needed, so the count of 400 (4 threads times 100 calls) holds only if the
    // engine runs the calls one at a time.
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
    // Reads total on the engine thread after all callers have returned, so the read is ordered
    // after every increment.
    Queue().CallOnEngineThread([&] { seen = total; });
    EXPECT_EQ(seen, 400);
    EXPECT_FALSE(Queue().IsUnresponsive());
}

TEST_F(EngineCallQueueBlockedTest, CallLockedLetsARunningEngineTakeThePendingCalls)
{
    uint64_t lockedRanOn = 0, lockedCaller = 0;
    std::thread locked(
        [&]
        {
            lockedCaller = Thread::GetCurrentThreadId();
            // May start before or after Release. Either way the test expects the engine to take
            // the pending call first; CallLocked's function then runs on this thread with nothing
            // left pending.
            Queue().CallLocked(
                [&]
                {
                    lockedRanOn = Thread::GetCurrentThreadId();
                    EXPECT_EQ(Queue().GetNumPendingCalls(), 0);
                });
        });

    blocked->Release();
    pending.join();
    locked.join();

    EXPECT_EQ(pendingRanOn, context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_EQ(lockedRanOn, lockedCaller);
    EXPECT_FALSE(Queue().IsUnresponsive());
}

TEST_F(EngineCallQueueTest, WithoutARunningEngineCallLockedRunsThePendingCallsItself)
{
    uint64_t pendingRanOn = 0;
    // No engine runs, so this call stays pending until CallLocked on the test thread drains it.
    std::thread waiting = StartPendingCall(pendingRanOn);

    bool lockedRan = false;
    Queue().CallLocked([&] { lockedRan = true; });
    waiting.join();
    EXPECT_TRUE(lockedRan);
    EXPECT_EQ(pendingRanOn, Thread::GetCurrentThreadId()) << "released by the caller that drained";
    // Draining without an engine marks the queue unresponsive.
    EXPECT_TRUE(Queue().IsUnresponsive());

    // Calls now run at once on their callers' threads.
    uint64_t directOn = 0;
    Queue().CallOnEngineThread([&] { directOn = Thread::GetCurrentThreadId(); });
    EXPECT_EQ(directOn, Thread::GetCurrentThreadId());
    bool direct = false;
    EXPECT_TRUE(Queue().TryCallDirect([&] { direct = true; }));
    EXPECT_TRUE(direct);

    // Once the engine drains again, calls go through it again.
    EngineStyleThread engine(*context);
    engine.StartBlocks();
    // Spins because the flag clears only once the new engine has drained the queue, which happens
    // on its thread after StartBlocks returns.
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
    const std::pair<Engine, const char*> cases[] = {{Engine::notStarted, "not started"},
                                                    {Engine::stopped, "stopped"},
                                                    {Engine::blockedInACall, "blocked"}};

    for (const auto& [state, name] : cases)
    {
        // Each case builds its own context rather than using the fixture's, so one case's
        // unresponsive state does not carry into the next.
        SCOPED_TRACE(name);
        auto engineContext = ObjectTesting::MakeEngineContext();
        EngineCallQueue& queue = *engineContext->GetEngineCallQueue();

        EngineStyleThread engine(*engineContext);
        if (state != Engine::notStarted)
            engine.StartBlocks();
        // Started and then stopped, so no thread is left to take calls.
        if (state == Engine::stopped)
            engine.Stop(-1);

        std::optional<BlockedEngine> blocked;
        if (state == Engine::blockedInACall)
            blocked.emplace(queue);
        // Shortened only after BlockedEngine has the engine inside its call, so the short limit
        // applies to the call under test.
        queue.SetWaitLimit(10);

        uint64_t caller = 0, ranOn = 0;
        // The throw shows that the exception reaches the caller from whichever thread ran the
        // function.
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
        // Bounds the wait, so a call that is never run or handed back fails the case instead of
        // hanging the run.
        EXPECT_TRUE(ReturnsWithinAMinute(*engineContext, call));
        if (state == Engine::blockedInACall)
        {
            // Here the thread waiting in the blocking call may also run it, so the test only rules
            // out the engine thread.
            EXPECT_NE(ranOn, engineContext->GetAudioThreadManager()->GetCallbackThreadId())
                << "run by a waiting caller, this one or the one whose call blocks the engine";
        }
        else
        {
            EXPECT_EQ(ranOn, caller);
        }
        EXPECT_TRUE(queue.IsUnresponsive());
        // Whoever ran the call also emptied the queue.
        EXPECT_EQ(queue.GetNumPendingCalls(), 0);

        // Later calls run at once on their callers' threads.
        uint64_t directOn = 0;
        queue.CallOnEngineThread([&] { directOn = Thread::GetCurrentThreadId(); });
        EXPECT_EQ(directOn, Thread::GetCurrentThreadId());
    }
}

TEST_F(EngineCallQueueBlockedTest, CallLockedWaitsForAnEngineBlockedInACallOnlyUpToTheWaitLimit)
{
    // The pending call waits with the default limit.
    Queue().SetWaitLimit(10);
    bool lockedRan = false;
    // The pending call still waits under the fixture's long limit, so it is CallLocked's 10 that
    // ends the wait and drains it.
    EXPECT_TRUE(ReturnsWithinAMinute(*context, [&] { Queue().CallLocked([&] { lockedRan = true; }); }));
    EXPECT_TRUE(lockedRan);
    pending.join();
    // The engine is still held inside its call, so the pending call must have run on a caller's
    // thread.
    EXPECT_NE(pendingRanOn, context->GetAudioThreadManager()->GetCallbackThreadId());
    EXPECT_TRUE(Queue().IsUnresponsive());
}

// In each case the engine is held inside a block while a call reaches a caller's thread by a
// different path. The call must still wait until the block ends.
TEST(EngineCallQueueBlocks, ACallRunOnItsCallersThreadWaitsForTheBlockInProgress)
{
    // The engine runs its blocks but takes no calls (the driver leaves it too little headroom), as
    // an overloaded engine does: every call ends up on a caller's thread.
    enum class Path
    {
        waitedOut,
        unresponsive,
        tryDirect,
        drainedByCallLocked,
        stopped,
    };
    const std::pair<Path, const char*> cases[] = {
        {Path::waitedOut, "a call whose wait limit ran out"},
        {Path::unresponsive, "a call on an unresponsive queue"},
        {Path::tryDirect, "TryCallDirect on an unresponsive queue"},
        {Path::drainedByCallLocked, "a pending call that CallLocked drains"},
        {Path::stopped, "a pending call that Stop drains"},
    };
    for (const auto& [path, name] : cases)
    {
        SCOPED_TRACE(name);
        HeldBlock held;
        auto root = MakeEngineContext();
        EngineCallQueue& queue = *root->GetEngineCallQueue();
        // The held block becomes the root's streaming, which the engine wakes on every block.
        root->GetAudioThreadManager()->SetStreaming(&held);
        EngineTesting::RootAudioDriver driver(*root, 1.0f);
        driver.Start();

        // CallLocked and Stop must do the draining in their cases, so the pending call's own wait
        // gets the long limit and does not run out first. The other cases use 10 so the call gives
        // up on the engine quickly.
        queue.SetWaitLimit(path == Path::drainedByCallLocked || path == Path::stopped ? 60 * 1000 : 10);
        if (path == Path::unresponsive || path == Path::tryDirect)
        {
            // With the short limit and no engine taking calls, this first call is handed back and
            // leaves the queue unresponsive before any block is held.
            queue.CallOnEngineThread([] {});
            ASSERT_TRUE(queue.IsUnresponsive());
        }

        // Arms, then waits until the engine is inside the held block, so every call that follows
        // starts while a block is in progress.
        held.armed.store(true);
        held.entered.Wait();
        struct Release
        {
            Gate& gate;
            ~Release() { gate.Open(); }
        } release{held.release};

        std::atomic<bool> ran{false};
        bool ranInBlock = false;
        // Records whether a block was in progress at the moment the call ran; ran is atomic
        // because the test thread polls it.
        const std::function<void()> record = [&]
        {
            ranInBlock = held.inBlock.load();
            ran.store(true);
        };
        std::thread caller(
            [&]
            {
                if (path == Path::waitedOut || path == Path::unresponsive)
                {
                    queue.CallOnEngineThread(record);
                    return;
                }
                if (path == Path::tryDirect)
                {
                    EXPECT_TRUE(queue.TryCallDirect(record));
                    return;
                }
                // The call runs on a thread of its own, so this thread can wait for it to be
                // pending and then drain it with CallLocked or Stop.
                std::thread pending([&] { queue.CallOnEngineThread(record); });
                SpinUntil([&] { return queue.GetNumPendingCalls() == 1; });
                if (path == Path::drainedByCallLocked)
                    queue.CallLocked([] {});
                else
                    queue.Stop();
                pending.join();
            });

        // Releases the block only once the call has either run already, which the check below then
        // reports, or is waiting for the block end. Either way the release cannot come before the
        // call reaches the block.
        SpinUntil([&] { return ran.load() || queue.GetNumCallsWaitingForBlockEnd() > 0; });
        held.release.Open();
        caller.join();
        EXPECT_TRUE(ran.load());
        EXPECT_FALSE(ranInBlock) << "the call ran while the engine was inside a block";
    }
}

TEST_F(EngineCallQueueTest, CallsMadeOnTheEngineThreadRunAtOnce)
{
    Gate done;
    std::vector<std::string> ran;
    std::atomic<bool> once{false};
    EngineStyleThread engine(*context);
    // The hook runs on the engine thread between blocks. The exchange lets only its first run make
    // the calls, and done tells the test they have returned.
    engine.betweenBlocks = [&]
    {
        if (once.exchange(true))
            return;
        // Made from the engine thread itself, so it runs inline; waiting for the engine to take it
        // would wait for itself.
        Queue().CallOnEngineThread([&] { ran.push_back("call"); });
        Queue().CallLocked([&] { ran.push_back("locked"); });
        done.Open();
    };
    engine.StartBlocks();
    done.Wait();

    // And from inside a call that the engine runs.
    Queue().CallOnEngineThread(
        [&]
        {
            Queue().CallOnEngineThread([&] { ran.push_back("nested call"); });
            Queue().CallLocked([&] { ran.push_back("nested locked"); });
        });
    // ran is touched only on the engine thread, and it is read after the last call has returned.
    EXPECT_EQ(ran, (std::vector<std::string>{"call", "locked", "nested call", "nested locked"}));
    EXPECT_FALSE(Queue().IsUnresponsive());
}

TEST_F(EngineCallQueueTest, StopRunsWhatIsPendingAndLaterCallsDirectly)
{
    bool direct = false;
    // With the queue responsive and not stopped, TryCallDirect refuses and does not run the
    // function.
    EXPECT_FALSE(Queue().TryCallDirect([&] { direct = true; }));
    EXPECT_FALSE(direct);

    bool pendingRan = false;
    std::thread waiting([&] { Queue().CallOnEngineThread([&] { pendingRan = true; }); });
    SpinUntil([&] { return Queue().GetNumPendingCalls() == 1; });

    // Stop runs the pending call before waiting returns. Afterwards both CallOnEngineThread and
    // TryCallDirect run on the calling thread.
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
    // Destroying the context runs the pending call, so the waiting thread can return and be
    // joined.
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
    // An empty std::function fails with bad_function_call, which also reaches the caller.
    EXPECT_THROW(Queue().CallOnEngineThread(std::function<void()>()), std::bad_function_call);

    bool ranAfterwards = false;
    Queue().CallOnEngineThread([&] { ranAfterwards = true; });
    EXPECT_TRUE(ranAfterwards) << "the engine goes on draining";
}

// In each case the outer call makes a CallOnEngineThread, a CallLocked and a TryCallDirect, and
// each runs inline and in order, giving 1 through 5.
TEST_F(EngineCallQueueTest, ACallMadeFromInsideACallRunsAtOnceOnWhateverPathTheOuterOneTook)
{
    // Taking apart a sounding object calls the engine from inside an engine call; the queue's locks
    // are not re-entrant, so the inner call must not wait for them.
    enum class Path
    {
        stopped,
        unresponsive,
        drainedByCaller,
        callLocked,
    };
    for (const Path path : {Path::stopped, Path::unresponsive, Path::drainedByCaller, Path::callLocked})
    {
        // Prints the case as its enum number, 0 to 3 in declaration order.
        SCOPED_TRACE(static_cast<int>(path));
        // A fresh context per case, so a stopped or unresponsive queue from one case does not
        // carry into the next.
        context = MakeEngineContext();
        Queue().SetWaitLimit(10);
        if (path == Path::stopped)
            Queue().Stop();
        if (path == Path::unresponsive)
        {
            uint64_t ranOn = 0;
            std::thread waiting = StartPendingCall(ranOn);
            // No engine runs, so CallLocked drains the pending call itself and leaves the queue
            // unresponsive.
            Queue().CallLocked([] {});
            waiting.join();
            ASSERT_TRUE(Queue().IsUnresponsive());
        }

        std::vector<int> order;
        const std::function<void()> outer = [&]
        {
            order.push_back(1);
            Queue().CallOnEngineThread([&] { order.push_back(2); });
            Queue().CallLocked([&] { order.push_back(3); });
            EXPECT_TRUE(Queue().TryCallDirect([&] { order.push_back(4); }));
            order.push_back(5);
        };
        if (path == Path::callLocked)
            Queue().CallLocked(outer);
        else
            Queue().CallOnEngineThread(outer); // without an engine the wait limit hands it back
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));

        bool after = false;
        Queue().CallOnEngineThread([&] { after = true; });
        EXPECT_TRUE(after) << "the queue is usable after the nested calls";
    }
}

//==============================================================================
namespace
{
using EngineCallQueueDeathTest = EngineCallQueueTest;
} // namespace

// A caller that holds the edit lock waits for the queue's calls (and for its locks): a call that
// waited for the lock would wait for that caller. Only the owner of the exclusive side takes it again.
TEST_F(EngineCallQueueDeathTest, ACallNeverWaitsForTheEditLock)
{
    {
        // Holding the exclusive side, the test thread may retake it inside a function that
        // CallLocked runs for it.
        Corvane::EngineContext::EditLock editing(*context);
        bool retaken = false;
        Queue().CallLocked(
            [&]
            {
                Corvane::EngineContext::EditLock again(*context);
                retaken = true;
            });
        EXPECT_TRUE(retaken);
    }
#ifndef NDEBUG
    // The threadsafe style re-runs the test in a fresh child process, which gtest advises when the
    // process has other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Side
    {
        shared,
        exclusive,
    };
    for (const Side side : {Side::shared, Side::exclusive})
        for (const bool stopped : {false, true})
        {
            SCOPED_TRACE(testing::Message() << (side == Side::shared ? "shared" : "exclusive")
                                            << (stopped ? ", stopped queue" : ""));
            // The function takes no lock that the test thread holds. It takes the shared or the
            // exclusive side inside a call, which debug builds reject with a message containing
            // edit lock.
            const std::function<void()> call = [&]
            {
                if (side == Side::shared)
                    Corvane::EngineContext::EditReadLock reading(*context);
                else
                    Corvane::EngineContext::EditLock editing(*context);
            };
            EXPECT_DEATH(
                {
                    if (stopped)
                    {
                        Queue().Stop();
                        Queue().CallOnEngineThread(call);
                    }
                    else
                        Queue().CallLocked(call);
                },
                "edit lock");
        }
#endif
}
