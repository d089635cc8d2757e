// main() for tests without the toolkit: GoogleTest's, plus a watchdog for a process that hangs. The
// test runner's timeout only kills the process, which leaves no trace of where it stood; just before
// that timeout the process instead prints the stacks of every thread (where gdb is installed) and
// aborts.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// The runner's timeout for a whole executable, less a margin; the build sets each test's own. Some
// cases wait minutes against a hang of their own, so the limit is the process's, not a case's.
constexpr long defaultLimitSeconds = 870;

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
        std::fprintf(stderr,
                     "\nThe tests have run for more than %ld s, the last started being %s: they hang. "
                     "The stacks of the threads:\n",
                     limitSeconds, Running().name.empty() ? "none" : Running().name.c_str());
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

void Watch(long startedAt, long limitSeconds)
{
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (Now() - startedAt > limitSeconds)
            ReportHang(limitSeconds);
    }
}

class HangWatchdog : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& info) override
    {
        std::lock_guard lock(Running().mutex);
        Running().name = std::string(info.test_suite_name()) + "." + info.name();
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns and frees the listener; the thread reads only what is never freed.
    testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog);
    std::thread(Watch, Now(), LimitSeconds()).detach();
    return RUN_ALL_TESTS();
}
