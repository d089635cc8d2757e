// main() for tests without the toolkit: GoogleTest's, plus a watchdog for a process that hangs and a
// report for one that calls std::terminate. The test runner's timeout only kills the process, and
// the runtime's own terminate message names no thread, which leaves no trace of where it stood;
// instead the process prints the stacks of every thread (where gdb is installed) and aborts.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

/** Prints why, the running case and every thread's stack to standard error, and aborts. */
[[noreturn]] void ReportAndAbort(const std::string& why)
{
    const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\n%s, in %s%s%s. The stacks of the threads:\n", why.c_str(),
                 running != nullptr ? running->test_suite_name() : "no case", running != nullptr ? "." : "",
                 running != nullptr ? running->name() : "");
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

[[noreturn]] void ReportHangAfter(long limitSeconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(limitSeconds));
    ReportAndAbort("The tests have run for more than " + std::to_string(limitSeconds) + " s: they hang");
}

/** What the runtime's terminate handler would have said, and then the stacks. */
[[noreturn]] void ReportTerminate()
{
    std::string why = "std::terminate was called without an exception";
    if (const std::exception_ptr current = std::current_exception())
    {
        try
        {
            std::rethrow_exception(current);
        }
        catch (const std::exception& error)
        {
            why = std::string("std::terminate was called on an uncaught exception: ") + error.what();
        }
        catch (...)
        {
            why = "std::terminate was called on an uncaught exception of an unknown type";
        }
    }
    ReportAndAbort(why + " (thread " + std::to_string(gettid()) + ")");
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::set_terminate(ReportTerminate);
    // It touches nothing before the limit, so a process that ends in time never meets it.
    std::thread(ReportHangAfter, LimitSeconds()).detach();
    return RUN_ALL_TESTS();
}
