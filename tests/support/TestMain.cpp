// main() for tests without the toolkit: GoogleTest's, plus a watchdog for a case that hangs. The
// test runner's timeout only kills the process, which leaves no trace of where it stood; a case that
// runs past the limit instead prints the stacks of every thread (where gdb is installed) and aborts.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// Far beyond any case of the suites, even sanitized on a loaded two-core machine, and well within
// the runner's timeout for a whole executable.
constexpr long defaultLimitSeconds = 300;

long LimitSeconds()
{
    const char* text = std::getenv("ZELM_TEST_HANG_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return seconds > 0 ? seconds : defaultLimitSeconds;
}

long Now()
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

/** The case that runs. Never freed: the watchdog thread still reads it while the process exits. */
struct RunningCase
{
    std::mutex mutex;
    std::string name;
    std::atomic<long> startedAt{0};
    std::atomic<bool> running{false};
};

RunningCase& Running()
{
    static RunningCase& running = *new RunningCase;
    return running;
}

[[noreturn]] void ReportHang(long limitSeconds)
{
    {
        std::lock_guard lock(Running().mutex);
        std::fprintf(stderr, "\n%s has run for more than %ld s: it hangs. The stacks of its threads:\n",
                     Running().name.c_str(), limitSeconds);
    }
    std::fflush(stderr);
    // gdb is a child of this process, which it may attach to only when allowed to.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string command = "command -v gdb >/dev/null && gdb -p " + std::to_string(getpid()) +
                                " -batch -nx -ex 'thread apply all bt 40' 1>&2 </dev/null"
                                " || echo '(gdb is not installed)' 1>&2";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "(the stacks could not be printed)\n");
    std::fflush(stderr);
    std::abort();
}

void Watch(long limitSeconds)
{
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (Running().running.load() && Now() - Running().startedAt.load() > limitSeconds)
            ReportHang(limitSeconds);
    }
}

class HangWatchdog : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& info) override
    {
        {
            std::lock_guard lock(Running().mutex);
            Running().name = std::string(info.test_suite_name()) + "." + info.name();
        }
        Running().startedAt.store(Now());
        Running().running.store(true);
    }

    void OnTestEnd(const testing::TestInfo&) override { Running().running.store(false); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns and frees the listener; the thread reads only what is never freed.
    testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog);
    std::thread(Watch, LimitSeconds()).detach();
    return RUN_ALL_TESTS();
}
