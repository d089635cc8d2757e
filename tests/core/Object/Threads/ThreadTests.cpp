/*
 * Tests Corvane::Thread on Linux, checking what the system reports from /proc and getpriority
 * against what the class promises. ProbeThread records under its mutex what its Run saw on entry,
 * then waits until ShouldStop turns true or, when told to ignore stops, until Release. The tests
 * check that names are cut to the 15 characters the system keeps, that priority levels become nice
 * values before Run starts, and that SetPriority works only from the thread itself. They also
 * check Stop with and without a time limit, restarting with Start, and reporting a thread that
 * could not be created. A last test checks that the Time counters never go backwards and agree
 * with each other.
 */
#include "Object/Threads/Thread.h"
#include "Object/Threads/Time.h"
#include "ThreadCreationFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

using Corvane::Thread;

namespace
{

std::string SystemThreadName(uint64_t threadId)
{
    // The kernel keeps each thread's name in /proc/self/task/<tid>/comm, so threadId must be a
    // Linux thread id; an unreadable file gives an empty name.
    std::ifstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

int NiceValueOf(uint64_t threadId)
{
    // Clears errno because getpriority can return -1 as a valid nice value, so only errno can tell
    // that apart from a failure.
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id reads that one thread's nice value.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

/** Tells what it saw when Run started, then runs until it is stopped, or (when ignoring the stop
    flag) until it is released.
*/
class ProbeThread : public Thread
{
public:
    explicit ProbeThread(const std::string& threadName, bool ignoreStopFlag = false)
        : Thread(threadName)
        , ignoresStop(ignoreStopFlag)
    {
    }

    ~ProbeThread() override
    {
        // Release comes first so a thread that ignores stops can still end; otherwise Stop(-1)
        // would wait for ever.
        Release();
        Stop(-1);
    }

    void Run() override
    {
        const uint64_t self = GetCurrentThreadId();
        {
            std::lock_guard lock(mutex);
            seenId = self;
            seenName = SystemThreadName(self);
            seenNice = NiceValueOf(self);
            // Compared later with seenId to show that GetThreadId is already set when Run begins.
            seenThreadIdField = GetThreadId();
            ++runs;
            running = true;
        }
        changed.notify_all();

        std::unique_lock lock(mutex);
        // Stop does not wake the thread: poll the flag as thread bodies do.
        while (!released && (ignoresStop || !ShouldStop()))
            changed.wait_for(lock, std::chrono::milliseconds(1));
        running = false;
        // Records how many runs had finished, so the restart test can tell the first run ended
        // before the second began.
        finishedRuns = runs;
    }

    void WaitUntilRunning()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return running; });
    }

    void Release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t seenId = 0;
    uint64_t seenThreadIdField = 0;
    std::string seenName;
    int seenNice = 0;
    int runs = 0;
    int finishedRuns = 0;
    bool running = false;

private:
    const bool ignoresStop;
    bool released = false;
};

// Whether this process may give a thread the nice value.
bool MayUseNiceValue(int nice)
{
    // Root, or a nice value no lower than the process's, is always allowed. Otherwise RLIMIT_NICE
    // sets the floor at 20 - rlim_cur; for example a limit of 25 allows nice values down to -5.
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (geteuid() == 0 || nice >= processNice)
        return true;
    rlimit limit{};
    return getrlimit(RLIMIT_NICE, &limit) == 0 && nice >= 20 - static_cast<int>(limit.rlim_cur);
}

} // namespace

TEST(Thread, NamesAreCutToWhatTheSystemShows)
{
    // The system keeps 15 characters: "Twenty characters!!!" becomes "Twenty characte", and a
    // 15-character name is kept whole.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Twenty characters!!!", "Twenty characte"},
        {"Edit Transaction", "Edit Transactio"},
        {"Exactly fifteen", "Exactly fifteen"},
        {"Mixer", "Mixer"},
    };
    for (const auto& [given, shown] : cases)
    {
        ProbeThread thread(given);
        // The cut name is already reported before the thread starts.
        EXPECT_EQ(thread.GetName(), shown);
        ASSERT_TRUE(thread.Start(5));
        thread.WaitUntilRunning();
        std::lock_guard lock(thread.mutex);
        EXPECT_EQ(thread.seenName, shown);
        EXPECT_EQ(thread.seenThreadIdField, thread.seenId) << "the id is in place before Run starts";
    }
}

TEST(Thread, PriorityLevelsMapToNiceValuesBeforeRunStarts)
{
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // Level and the offset from the process's nice value: the seven bands.
    const std::vector<std::pair<int, int>> cases{{-3, 19}, {0, 19},  {1, 10},   {4, 5},   {6, 0},
                                                 {8, -5},  {9, -10}, {10, -20}, {12, -20}};
    for (const auto& [level, offset] : cases)
    {
        // The offset is added to the process's nice and clamped to [-20, 19]; at process nice 5,
        // level 0 gives 24, clamped to 19.
        const int expected = std::clamp(processNice + offset, -20, 19);
        ProbeThread thread("Priority");
        ASSERT_TRUE(thread.Start(level));
        thread.WaitUntilRunning();
        std::lock_guard lock(thread.mutex);
        // Where the system refuses a lower nice value, the thread is expected to keep the
        // process's value.
        if (MayUseNiceValue(expected))
            EXPECT_EQ(thread.seenNice, expected) << "level " << level;
        else
            EXPECT_EQ(thread.seenNice, processNice) << "level " << level << ": refused, left unchanged";
    }
}

TEST(Thread, SetPriorityOnlyFromTheThreadItself)
{
    struct SelfPrioritising : Thread
    {
        SelfPrioritising()
            : Thread("SelfPriority")
        {
        }
        ~SelfPrioritising() override { Stop(-1); }
        void Run() override
        {
            // From inside Run the request is accepted; level 1 maps to an offset of +10.
            accepted.set_value(SetPriority(1));
            niceAfter = NiceValueOf(GetCurrentThreadId());
        }
        std::promise<bool> accepted;
        int niceAfter = 0;
    } thread;

    auto accepted = thread.accepted.get_future();
    ASSERT_TRUE(thread.Start(5));
    EXPECT_TRUE(accepted.get());
    // The same request from the test thread is refused.
    EXPECT_FALSE(thread.SetPriority(1)) << "called from another thread";

    // Stop(-1) waits for Run to return, so niceAfter has been written before it is read.
    thread.Stop(-1);
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    EXPECT_EQ(thread.niceAfter, std::clamp(processNice + 10, -20, 19));
}

TEST(Thread, StopWithoutLimitWaitsForRunToReturn)
{
    ProbeThread thread("Waiter");
    ASSERT_TRUE(thread.Start(5));
    thread.WaitUntilRunning();
    EXPECT_TRUE(thread.IsRunning());

    EXPECT_TRUE(thread.Stop(-1));
    EXPECT_FALSE(thread.IsRunning());
    // Once the thread has ended, its id is reset to 0.
    EXPECT_EQ(thread.GetThreadId(), 0u);
    std::lock_guard lock(thread.mutex);
    EXPECT_EQ(thread.finishedRuns, 1);
}

TEST(Thread, AThreadThatOverrunsItsStopIsReportedAndLeftRunning)
{
    ProbeThread thread("Stubborn", true);
    ASSERT_TRUE(thread.Start(5));
    thread.WaitUntilRunning();

    testing::internal::CaptureStderr();
    // With a limit of 0 the running thread cannot end in time, so Stop returns false and reports
    // the overrun on stderr, leaving the thread alive.
    EXPECT_FALSE(thread.Stop(0));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("\"Stubborn\" did not end within 0 ms"), std::string::npos) << report;
    EXPECT_TRUE(thread.IsRunning()) << "never killed";
    EXPECT_NE(thread.GetThreadId(), 0u);

    // Release ends Run, so the unlimited Stop then succeeds.
    thread.Release();
    EXPECT_TRUE(thread.Stop(-1));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, StartStopsARunningThreadFirst)
{
    ProbeThread thread("Restarted");
    ASSERT_TRUE(thread.Start(5));
    thread.WaitUntilRunning();
    uint64_t firstId = 0;
    {
        std::lock_guard lock(thread.mutex);
        firstId = thread.seenId;
    }

    // Starting again stops the running thread first and waits for its Run to return, then starts a
    // new system thread with a new id.
    ASSERT_TRUE(thread.Start(5));
    {
        std::lock_guard lock(thread.mutex);
        EXPECT_EQ(thread.finishedRuns, 1) << "the first run ended before the second began";
    }
    thread.WaitUntilRunning();
    std::lock_guard lock(thread.mutex);
    EXPECT_EQ(thread.runs, 2);
    EXPECT_NE(thread.seenId, firstId);
}

TEST(Thread, AThreadThatCannotBeCreatedIsReportedNotTakenForRunning)
{
    ProbeThread thread("Unborn");
    testing::internal::CaptureStderr();
    bool started = true;
    {
        // Makes thread creation fail within this scope.
        const EngineTesting::ScopedThreadCreationFailure noThreads;
        started = thread.Start(5);
    }
    const std::string report = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(started);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_NE(report.find("\"Unborn\" could not be created"), std::string::npos) << report;

    // Outside the scope creation works again, and the same object starts normally.
    ASSERT_TRUE(thread.Start(5)) << "with room again it starts";
    thread.WaitUntilRunning();
}

TEST(Time, CountersAreMonotonicAndAgree)
{
    static_assert(std::is_same_v<decltype(Corvane::Time::GetMillisecondCounter()), int64_t>);
    int64_t previous = Corvane::Time::GetMillisecondCounter();
    double previousHiRes = Corvane::Time::GetMillisecondCounterHiRes();
    // Over 10000 reads neither counter goes backwards.
    for (int i = 0; i < 10000; ++i)
    {
        const int64_t now = Corvane::Time::GetMillisecondCounter();
        const double hiRes = Corvane::Time::GetMillisecondCounterHiRes();
        ASSERT_GE(now, previous);
        ASSERT_GE(hiRes, previousHiRes);
        previous = now;
        previousHiRes = hiRes;
    }
    const double hiRes = Corvane::Time::GetMillisecondCounterHiRes();
    const int64_t milliseconds = Corvane::Time::GetMillisecondCounter();
    const uint64_t microseconds = Corvane::Time::GetMicrosecondCounter();
    // Read in this order, the millisecond count may not be ahead of the high-resolution value by
    // more than 1, and the microsecond count, read last, may not be behind it by more than 1 µs.
    EXPECT_LE(static_cast<double>(milliseconds), hiRes + 1.0);
    EXPECT_GE(static_cast<double>(microseconds), hiRes * 1000.0 - 1.0);
    EXPECT_EQ(Thread::GetCurrentThreadName(), "name lookup not implemented");
}
