/*
 * Checks that a thread pool runs only while it holds at least one job and keeps calling every job
 * in later passes after one throws. It also checks that the failure is reported on stderr with the
 * pool's name as prefix, and that the pool starts again when a job is added after all were
 * removed.
 */
#include "Engine/Threads/ThreadPool.h"

#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Corvane;

namespace
{

// Counts its Run calls atomically, because pool threads write the count while the test reads it. A
// failing job throws after counting.
class CountingJob : public ThreadPoolJob
{
public:
    explicit CountingJob(bool fails = false)
        : failing(fails)
    {
    }

    bool Run() override
    {
        runs.fetch_add(1);
        if (failing)
            throw std::runtime_error("broken job");
        return false;
    }

    std::atomic<int64_t> runs{0};

private:
    const bool failing;
};

} // namespace

TEST(ThreadPool, RunsWhileItHasJobsAndGoesOnPastAJobThatThrows)
{
    ThreadPool pool(nullptr, "High Priority", 6, 3, 500);
    EXPECT_FALSE(pool.IsRunning()) << "no job yet";

    CountingJob failing(true);
    CountingJob healthy;
    testing::internal::CaptureStderr();
    pool.AddJob(&failing);
    pool.AddJob(&healthy);
    EXPECT_TRUE(pool.IsRunning());
    // Three or more runs of each job show that the pool kept passing over both jobs after the
    // first throw.
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return healthy.runs.load() >= 3 && failing.runs.load() >= 3; }))
        << "later passes and later jobs still run";

    pool.RemoveJob(&failing);
    EXPECT_TRUE(pool.IsRunning()) << "a job is left";
    pool.RemoveJob(&healthy);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pool.IsRunning()) << "the last job went";
    EXPECT_NE(reported.find("High Priority: a job failed: broken job"), std::string::npos) << reported;

    const int64_t runs = healthy.runs.load();
    pool.AddJob(&healthy);
    // The earlier count is taken after the pool stopped, so any growth proves that adding a job
    // restarted it.
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return healthy.runs.load() > runs; })) << "started again";
    pool.RemoveJob(&healthy);
}
