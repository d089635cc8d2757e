/*
 * Tests function-call timers on the test engine's shared timer thread, whose time moves only when
 * the test calls engine.timers.Advance. Each fixture timer appends its name to fired, so the list
 * records the order of firings. The tests cover periodic ordering, restarts and start-if-stopped,
 * stopping and destruction, callbacks that stop their own timer or throw, stopping from another
 * thread while a callback runs, and timers without an engine context.
 */
#include "Engine/Timers/SharedThreadTimer.h"

#include "TestEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace EngineTesting;

namespace
{

class Timers : public testing::Test
{
protected:
    // Returns an unstarted timer whose callback pushes the given name onto this fixture's fired
    // list.
    std::unique_ptr<SharedThreadTimer> Timer(const std::string& name)
    {
        return SharedThreadTimer::CreateFunctionCallTimer(engine.GetContextPointer(),
                                                          [this, name] { fired.push_back(name); });
    }

    TestEngine engine;
    std::vector<std::string> fired;
};

} // namespace

TEST_F(Timers, PeriodicTimersFireInDueOrder)
{
    auto fast = Timer("20");
    auto slow = Timer("50");
    fast->StartTimer(engine.GetContextPointer(), 20);
    slow->StartTimer(engine.GetContextPointer(), 50);
    engine.timers.Advance(100);
    // Over 100 ms the 20 ms timer is due at 20, 40, 60, 80 and 100, and the 50 ms one at 50 and
    // 100. At 100 both are due, and the 50 ms entry is expected first.
    EXPECT_EQ(fired, (std::vector<std::string>{"20", "20", "50", "20", "20", "50", "20"}));
}

TEST_F(Timers, RestartingPostponesAndStartIfStoppedDoesNot)
{
    auto timer = Timer("t");
    // Each start reschedules from the current time. The last start is at 2000 with 1000 ms, so at
    // 2500 the timer is still due at 3000.
    for (int i = 0; i < 5; ++i)
    {
        timer->StartTimer(engine.GetContextPointer(), 1000);
        engine.timers.Advance(500);
    }
    EXPECT_TRUE(fired.empty()) << "restarted every 500 ms with 1000 ms, it never fires";

    // The timer is already scheduled, so the 10 ms is ignored, and the firing comes at 3000, the
    // end of the next 500 ms.
    timer->StartTimerIfStopped(engine.GetContextPointer(), 10);
    engine.timers.Advance(500);
    EXPECT_EQ(fired.size(), 1u) << "already scheduled: still due at 1000 ms";

    timer->StopTimer(engine.GetContextPointer(), true);
    timer->StartTimerIfStopped(engine.GetContextPointer(), 0);
    // Advancing by zero still fires timers that are due at the current time.
    engine.timers.Advance(0);
    EXPECT_EQ(fired.size(), 2u) << "0 ms: due at once";
    engine.timers.Advance(3);
    EXPECT_EQ(fired.size(), 5u) << "and every millisecond after";
}

TEST_F(Timers, AStoppedOrDestroyedTimerFiresNoMore)
{
    auto timer = Timer("t");
    timer->StopTimer(engine.GetContextPointer(), true); // not scheduled: returns at once
    timer->StartTimer(engine.GetContextPointer(), 10);
    timer->StopTimer(engine.GetContextPointer(), true);
    engine.timers.Advance(100);
    EXPECT_TRUE(fired.empty());

    timer->StartTimer(engine.GetContextPointer(), 10);
    EXPECT_TRUE(engine.timers.IsScheduled(*timer));
    // Kept only as an address to ask the scheduler about after the timer is freed.
    SharedThreadTimer* gone = timer.get();
    // Destroying the timer must take it off the schedule.
    timer.reset();
    EXPECT_FALSE(engine.timers.IsScheduled(*gone));
    engine.timers.Advance(100);
    EXPECT_TRUE(fired.empty());
}

TEST_F(Timers, ACallbackMayStopItsOwnTimer)
{
    std::unique_ptr<SharedThreadTimer> oneShot;
    int calls = 0;
    oneShot =
        SharedThreadTimer::CreateFunctionCallTimer(engine.GetContextPointer(),
                                                   [&]
                                                   {
                                                       ++calls;
                                                       // A stop with wait from inside the timer's own
                                                       // callback must return rather than wait for itself,
                                                       // or this test would hang.
                                                       oneShot->StopTimer(engine.GetContextPointer(), true);
                                                   });
    oneShot->StartTimer(engine.GetContextPointer(), 5);
    engine.timers.Advance(100);
    EXPECT_EQ(calls, 1);
}

TEST_F(Timers, StoppingWithWaitFromAnotherThreadWaitsForARunningCallback)
{
    std::atomic<bool> inside{false}, release{false}, finished{false};
    auto timer = SharedThreadTimer::CreateFunctionCallTimer(engine.GetContextPointer(),
                                                            [&]
                                                            {
                                                                inside = true;
                                                                while (!release)
                                                                    std::this_thread::yield();
                                                                finished = true;
                                                            });
    timer->StartTimer(engine.GetContextPointer(), 1);
    // The timer thread's work runs on a real thread, so the callback can block there while another
    // thread tries to stop the timer.
    std::thread timerThread([this] { engine.timers.Advance(1); });
    while (!inside)
        std::this_thread::yield();
    std::thread stopper(
        [&]
        {
            timer->StopTimer(engine.GetContextPointer(), true);
            EXPECT_TRUE(finished) << "returned only after the callback";
        });
    // The yields give a stop that does not wait the chance to return and fail its expectation
    // before the callback is released.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    release = true;
    stopper.join();
    timerThread.join();
}

TEST_F(Timers, AThrowingCallbackIsReportedAndTheOthersFireOn)
{
    auto failing = SharedThreadTimer::CreateFunctionCallTimer(engine.GetContextPointer(), []
                                                              { throw std::runtime_error("broken timer"); });
    auto healthy = Timer("healthy");
    failing->StartTimer(engine.GetContextPointer(), 10);
    healthy->StartTimer(engine.GetContextPointer(), 10);
    testing::internal::CaptureStderr();
    // Advance catches the callback's exception and reports it on stderr, and the healthy 10 ms
    // timer still fires three times in 30 ms.
    EXPECT_NO_THROW(engine.timers.Advance(30));
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fired, (std::vector<std::string>{"healthy", "healthy", "healthy"}));
    EXPECT_NE(reported.find("broken timer"), std::string::npos) << reported;
}

TEST(SharedThreadTimerWithoutThread, SchedulesNothing)
{
    int calls = 0;
    // With no engine context there is no timer thread, so starting and stopping do nothing and the
    // callback never runs.
    auto timer = SharedThreadTimer::CreateFunctionCallTimer(nullptr, [&calls] { ++calls; });
    timer->StartTimer(nullptr, 1);
    timer->StopTimer(nullptr, true);
    EXPECT_EQ(calls, 0);
}
