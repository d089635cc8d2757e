/*
 * Drives a shared timer thread directly on a manual clock. NextWake returns once the thread sleeps
 * on the clock and gives the time it will wake, and MoveTo or Pass wakes it. RecordingTimer logs
 * the clock time of each firing so the tests can compare firings with the thread's wakes,
 * including wakes that come late. Further tests cover restarts, one-shots, stopping with wait,
 * throwing callbacks, the thread's own start and shutdown, and stopping a timer on the manager it
 * was started on.
 */
#include "Engine/Timers/SharedTimerThread.h"

#include "Engine/EngineContext.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "Engine/Timers/SharedTimerThreadManager.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace EngineTesting;

namespace
{

/** A timer that writes down the clock's time whenever it fires, then runs its action. */
class RecordingTimer : public SharedThreadTimer
{
public:
    // Holds the thread by reference, so the thread must outlive every RecordingTimer. The optional
    // action runs after the time is recorded.
    RecordingTimer(SharedTimerThread& timerThread, ManualClock& timerClock, std::function<void()> onFire = {})
        : thread(timerThread)
        , clock(timerClock)
        , action(std::move(onFire))
    {
    }

    // Stopping with wait before the members go ensures the thread is no longer inside
    // TimerCallback when the timer is destroyed.
    ~RecordingTimer() override { thread.StopTimer(*this, true); }

    void TimerCallback() override
    {
        // Written only by the timer thread; the test reads it while that thread sleeps.
        firings.push_back(clock.Now());
        if (action)
            action();
    }

    /** Read while the timer thread sleeps (after ManualClock::NextWake). */
    std::vector<int64_t> firings;

private:
    SharedTimerThread& thread;
    ManualClock& clock;
    std::function<void()> action;
};

/** A timer thread without a root on a clock the test moves. */
class TimerThreadTest : public testing::Test
{
protected:
    ManualClock clock;
    // Declared after clock, so the thread is built on a live clock and destroyed before it. The
    // nullptr means no engine root.
    SharedTimerThread thread{nullptr, clock};

    /** The clock moves wake by wake until the time, each time the thread asked for plus overslept;
        returns the times it woke at.
    */
    std::vector<int64_t> RunUntil(int64_t end, int64_t overslept = 0)
    {
        std::vector<int64_t> wakes;
        // Each pass wakes the thread once, at the time it asked for plus overslept, and records
        // that time. The loop ends at the first wake at or past end.
        while (clock.Now() < end)
        {
            const int64_t wake = clock.NextWake() + overslept;
            wakes.push_back(wake);
            clock.MoveTo(wake);
        }
        clock.NextWake(); // what it did on the last wake is done
        return wakes;
    }
};

} // namespace

TEST_F(TimerThreadTest, EachTimerFiresAtTheFirstWakeAfterItIsDue)
{
    struct Case
    {
        std::vector<int32_t> periods;
        int32_t longestSleep; // what the thread may ask for
        int64_t overslept;    // how much later than asked the clock wakes it
    };
    // With a 20 ms shortest period the sleep may not exceed 20. A lone 1000 ms timer still leaves
    // the thread waking at least every 50 ms. The last two rows wake 9 or 30 ms late.
    const Case cases[] = {
        {{20, 50, 1000}, 20, 0}, {{1000}, 50, 0},      {{7, 20, 50, 130, 1000}, 7, 0},
        {{20, 50, 1000}, 20, 9}, {{13, 1000}, 13, 30},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE("first period " + std::to_string(row.periods.front()) + ", overslept " +
                     std::to_string(row.overslept));
        std::vector<std::unique_ptr<RecordingTimer>> timers;
        const int64_t start = clock.NextWake() - 1; // the thread is asleep; nothing moves meanwhile
        clock.MoveTo(start);
        for (const int32_t period : row.periods)
        {
            timers.push_back(std::make_unique<RecordingTimer>(thread, clock));
            // Started while the thread sleeps, each timer is first due at start plus its period.
            thread.StartTimer(*timers.back(), period);
        }
        // Only sleeps requested after the timers started are checked.
        const size_t sleepsBefore = clock.GetSleeps().size();
        const std::vector<int64_t> wakes = RunUntil(start + 3000, row.overslept);

        // The thread wakes soon enough for the most frequent timer, and at least every 50 ms.
        const std::vector<int32_t> sleeps = clock.GetSleeps();
        for (size_t i = sleepsBefore; i < sleeps.size(); ++i)
        {
            EXPECT_GE(sleeps[i], 1);
            EXPECT_LE(sleeps[i], row.longestSleep);
        }

        for (size_t t = 0; t < timers.size(); ++t)
        {
            SCOPED_TRACE("period " + std::to_string(row.periods[t]));
            const std::vector<int64_t>& firings = timers[t]->firings;
            ASSERT_GE(firings.size(), 2u);
            int64_t due = start + row.periods[t];
            for (const int64_t fired : firings)
            {
                // The first wake at or after due: a timer never fires early and never lets a wake
                // pass once it is due. For period 20 with no oversleeping, due start+20 fires at
                // the wake at start+20 and is next due at start+40.
                const auto firstWake = std::lower_bound(wakes.begin(), wakes.end(), due);
                ASSERT_NE(firstWake, wakes.end());
                EXPECT_EQ(fired, *firstWake) << "due at " << due;
                // Lateness is bounded by the 50 ms longest sleep plus the oversleep.
                EXPECT_LE(fired - due, 50 + row.overslept);
                if (row.overslept == 0)
                {
                    EXPECT_EQ(fired, due) << "a thread woken when it asked is on time";
                }
                due = fired + row.periods[t]; // lateness is not made up
            }
            // The next due time lies after the last wake, so no due time within the run was passed
            // over.
            EXPECT_GT(due, wakes.back()) << "no firing missed";
        }
        // Destroying the timers stops them before the next row reuses the same thread and clock.
        timers.clear();
    }
}

TEST_F(TimerThreadTest, ZeroMillisecondsIsDueAtOnceAndThenEveryMillisecond)
{
    RecordingTimer timer(thread, clock);
    const int64_t firstWake = clock.NextWake();
    // Started while the thread sleeps toward firstWake, a 0 ms timer is due at once and fires at
    // that wake.
    thread.StartTimer(timer, 0);
    clock.MoveTo(firstWake);
    // After firing, the thread asks to wake 1 ms later, because the timer is due again then.
    EXPECT_EQ(clock.NextWake(), firstWake + 1);
    EXPECT_EQ(timer.firings, std::vector<int64_t>{firstWake}) << "fired at the thread's next look";

    // Each of the three milliseconds adds one firing.
    clock.Pass(3);
    EXPECT_EQ(timer.firings, (std::vector<int64_t>{firstWake, firstWake + 1, firstWake + 2, firstWake + 3}));
}

TEST_F(TimerThreadTest, RestartsPostponeAndStartIfStoppedLeavesAScheduledTimerAlone)
{
    RecordingTimer timer(thread, clock);
    for (int i = 0; i < 5; ++i)
    {
        thread.StartTimer(timer, 1000);
        clock.Pass(500);
    }
    EXPECT_TRUE(timer.firings.empty()) << "restarted every 500 ms with 1000 ms, it never fires";

    // The last start was 500 ms ago with 1000 ms, so the timer is due 500 ms from now.
    const int64_t due = clock.Now() + 500;
    // Ignored because the timer is already scheduled; a 10 ms start would otherwise fire long
    // before due.
    thread.StartTimerIfStopped(timer, 10);
    clock.Pass(499);
    EXPECT_TRUE(timer.firings.empty()) << "already scheduled: still due " << due;
    clock.Pass(1);
    EXPECT_EQ(timer.firings, std::vector<int64_t>{due});
}

TEST_F(TimerThreadTest, AOneShotFiresOncePerStart)
{
    std::unique_ptr<RecordingTimer> oneShot;
    // The action stops its own timer with wait from inside the callback, so the periodic timer
    // fires once per start.
    oneShot = std::make_unique<RecordingTimer>(thread, clock, [&] { thread.StopTimer(*oneShot, true); });
    // A second start after the self-stop must schedule the timer again.
    for (const int64_t starts : {1, 2})
    {
        thread.StartTimer(*oneShot, 5);
        clock.Pass(200);
        EXPECT_EQ(oneShot->firings.size(), static_cast<size_t>(starts));
    }
}

TEST_F(TimerThreadTest, StoppingAnUnscheduledTimerReturnsAtOnce)
{
    RecordingTimer timer(thread, clock);
    // The timer was never scheduled, so there is no callback to wait for.
    thread.StopTimer(timer, true);
    thread.StartTimer(timer, 10);
    thread.StopTimer(timer, true);
    // The second stop finds nothing scheduled.
    thread.StopTimer(timer, true);
    clock.Pass(100);
    EXPECT_TRUE(timer.firings.empty());
    // With nothing scheduled, AdvanceAll returns the idle due time rather than any timer's due
    // time.
    EXPECT_EQ(thread.AdvanceAll(0), SharedTimerThread::idleDueMilliseconds) << "the list is empty";
}

TEST_F(TimerThreadTest, StoppingWithWaitWaitsForACallbackThatStoppedItsOwnTimer)
{
    std::atomic<bool> inside{false}, release{false}, finished{false};
    std::unique_ptr<RecordingTimer> oneShot;
    oneShot = std::make_unique<RecordingTimer>(thread, clock,
                                               [&]
                                               {
                                                   // The callback unschedules its own timer first, so a
                                                   // stop that looked only at the schedule would find
                                                   // nothing and return at once.
                                                   thread.StopTimer(*oneShot, true);
                                                   inside = true;
                                                   while (!release)
                                                       std::this_thread::yield();
                                                   finished = true;
                                               });
    thread.StartTimer(*oneShot, 1);
    // Wakes the thread at its next wake, where the 1 ms timer is due and its callback starts.
    clock.MoveTo(clock.NextWake());
    while (!inside)
        std::this_thread::yield();

    std::atomic<bool> stopping{false}, stopped{false};
    // Plays the owner that stops the timer before destroying it. The stop must block until the
    // callback has finished.
    std::thread owner(
        [&]
        {
            stopping = true;
            thread.StopTimer(*oneShot, true);
            stopped = true;
            EXPECT_TRUE(finished) << "returned only after the callback, so the owner may destroy it";
        });
    // Time for a stop that would not wait to return; one that waits holds out until the release.
    while (!stopping)
        std::this_thread::yield();
    // Waits at most 200 ms of real time. A stop that returned early would set stopped within this
    // window and then fail the expectation after release.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!stopped && std::chrono::steady_clock::now() < patience)
        std::this_thread::yield();
    release = true;
    owner.join();
}

TEST_F(TimerThreadTest, AThrowingCallbackIsReportedAndTheOthersFireOn)
{
    int thrown = 0;
    RecordingTimer failing(thread, clock,
                           [&thrown]
                           {
                               ++thrown;
                               throw std::runtime_error("broken timer");
                           });
    RecordingTimer healthy(thread, clock);
    thread.StartTimer(failing, 10);
    thread.StartTimer(healthy, 10);

    // Started while the thread sleeps: they fire from its next wake (at most 50 ms) on, every 10 ms.
    testing::internal::CaptureStderr();
    clock.Pass(200);
    const std::string reported = testing::internal::GetCapturedStderr();
    // Up to 50 ms may pass before the first wake, leaving at least 150 ms, or fifteen 10 ms
    // periods.
    EXPECT_GE(thrown, 15);
    // Same count and same times: one timer's exception neither delays nor skips the other.
    EXPECT_EQ(healthy.firings.size(), static_cast<size_t>(thrown));
    EXPECT_EQ(healthy.firings, failing.firings);
    EXPECT_NE(reported.find("broken timer"), std::string::npos) << reported;
    EXPECT_TRUE(thread.IsRunning());
}

TEST(SharedTimerThread, StartsAtOnceAsSharedThreadTimerAndStopsWhenDestroyed)
{
    ManualClock clock;
    auto thread = std::make_unique<SharedTimerThread>(nullptr, clock);
    // The thread's name is cut to Thread::maxNameLength characters.
    EXPECT_EQ(thread->GetName(), std::string("SharedThreadTimer").substr(0, Thread::maxNameLength));
    // Construction starts the thread even with no timer.
    EXPECT_TRUE(thread->IsRunning());
    clock.NextWake(); // asleep on the clock: the destructor must wake it
    // Destruction must wake the sleeping thread and stop it, or this reset would not return.
    thread.reset();
}

TEST(SharedTimerThread, ATimerStopsOnTheThreadItRunsOnAfterAnotherIsInstalledInFront)
{
    // A full engine root owns a timer thread manager of its own. The test later reinstalls that
    // manager after briefly putting a separate thread in front.
    EngineContext root(0, "", 0, 0, 0.0, 0, false, false);
    SharedTimerThreadManager* own = root.GetSharedTimerThreadManager();
    ASSERT_NE(own, nullptr);
    ManualClock frontClock;
    SharedTimerThread inFront{nullptr, frontClock};

    auto goner = SharedThreadTimer::CreateFunctionCallTimer(&root, [] {});
    // Started on the root's own thread, the manager installed at this moment.
    goner->StartTimer(&root, 1);
    root.SetSharedTimerThreadManager(&inFront);
    goner.reset(); // before, this stopped it on the thread in front and left the root's listing it
    root.SetSharedTimerThreadManager(own);

    // The root's thread walks its whole list on every wake: a freed timer in it would be read here.
    std::mutex mutex;
    std::condition_variable fired;
    int32_t firings = 0;
    // Three firings of a new timer mean the root's thread has walked its list several times after
    // goner was freed. The mutex and condition variable pass the count from the timer thread to
    // the test.
    auto witness = SharedThreadTimer::CreateFunctionCallTimer(&root,
                                                              [&]
                                                              {
                                                                  std::lock_guard lock(mutex);
                                                                  ++firings;
                                                                  fired.notify_all();
                                                              });
    witness->StartTimer(&root, 1);
    std::unique_lock lock(mutex);
    // The wait is bounded, so a timer that never fires fails the test instead of hanging it.
    EXPECT_TRUE(fired.wait_for(lock, std::chrono::seconds(60), [&] { return firings >= 3; }));
    lock.unlock();
    // Destroying the witness stops it before firings, mutex and fired leave scope.
    witness.reset();
}
