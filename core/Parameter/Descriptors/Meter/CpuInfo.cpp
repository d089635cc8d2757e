#include "Parameter/Descriptors/Meter/CpuInfo.h"

#include "Object/Threads/CycleCounter.h"
#include "Object/Threads/ShutdownSingleton.h"
#include "Object/Threads/Thread.h"
#include "Object/Threads/Time.h"

#include <algorithm>

namespace Corvane
{

namespace
{
ShutdownSingleton<CpuInfo> cpuInfoSingleton;
} // namespace

CpuInfo& CpuInfo::GetInstance()
{
    return *cpuInfoSingleton.Get([] { return new CpuInfo(); });
}

CpuInfo::~CpuInfo()
{
    cpuInfoSingleton.Forget(this);
}

void CpuInfo::Init(int32_t clockMegahertz, int32_t cpuMode)
{
    const double figure = static_cast<double>(std::max(0, clockMegahertz));
    mode.store(cpuMode);
    megahertz.store(figure);
    secondsPerCycle.store(1.0e-6 / figure);
    // At most 2147483647 MHz × 1333.33 would not fit; clocks that fast do not exist.
    cyclesPerBlock.store(static_cast<int32_t>(std::min(figure * microsecondsPerBlock, 2147483647.0)));
    initialised.store(true);
}

std::string CpuInfo::GetUniqueSystemId() const
{
    std::lock_guard lock(textMutex);
    return uniqueSystemId;
}

double CpuInfo::MeasureCycleCounterMegahertz(int32_t milliseconds,
                                             const std::function<double()>& microsecondClock)
{
    const auto clock = [&microsecondClock]
    { return microsecondClock ? microsecondClock() : Time::GetMillisecondCounterHiRes() * 1000.0; };
    // The counter is read between two clock readings, so that a pause between them shows as half
    // its length at most.
    const auto reading = [&clock](double& microseconds)
    {
        const double before = clock();
        const uint64_t cycles = CycleCounter::Now();
        microseconds = (before + clock()) * 0.5;
        return cycles;
    };

    double start = 0.0;
    double end = 0.0;
    const uint64_t first = reading(start);
    Thread::Sleep(std::max(0, milliseconds));
    const uint64_t last = reading(end);
    return end > start ? static_cast<double>(last - first) / (end - start) : 0.0;
}

} // namespace Corvane
