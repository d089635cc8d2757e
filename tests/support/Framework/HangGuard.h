#pragma once

// A guard for tests of deadlock mends: the work runs on a thread of its own, and a deadlock ends the
// test run at once with what hung, rather than at the test's time-out (a thread that waits for good
// could not be joined, and the test could not end). The generous deadline only tells a hang from
// slow work.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

namespace ObjectTesting
{

/** Runs fn on a thread of its own and waits for it; aborts the run when it does not finish. */
inline void RunOrAbortOnHang(const char* what, const std::function<void()>& fn)
{
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
    {
        std::fprintf(stderr, "%s did not finish: a deadlock\n", what);
        std::abort();
    }
    done.get();
}

} // namespace ObjectTesting
