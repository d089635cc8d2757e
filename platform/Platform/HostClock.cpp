#include "Platform/Clock.h"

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
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        else
            std::this_thread::yield();
    }
};
} // namespace

Clock& Clock::Host()
{
    static HostClock clock;
    return clock;
}

} // namespace Corvane::Platform
