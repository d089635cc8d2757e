/*
 * Supplies the real clock behind Clock::Host. Milliseconds come from steady_clock and sleeps block
 * the thread. SleepUnless waits in slices of at most 10 ms and checks stop before each one.
 */
#include "Platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Corvane::Platform
{

namespace
{
class HostClock final : public Clock
{
public:
    std::int64_t GetMilliseconds() override
    {
        const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    }

    void Sleep(int milliseconds) override
    {
        // A zero or negative wait only yields the thread instead of sleeping.
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        else
            std::this_thread::yield();
    }

    bool SleepUnless(int milliseconds, const std::function<bool()>& stop) override
    {
        // Short enough that the one who stops does not notice the wait, long enough to cost nothing.
        constexpr auto slice = std::chrono::milliseconds(10);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            if (stop())
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return true;
            // The last slice is cut to the time left: with 25 ms asked, the sleeps are about 10,
            // 10 and 5 ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(slice, end - now));
        }
    }
};
} // namespace

Clock& Clock::Host()
{
    static HostClock clock;
    return clock;
}

} // namespace Corvane::Platform
