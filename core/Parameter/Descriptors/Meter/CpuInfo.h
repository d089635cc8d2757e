#pragma once

#include "Object/Threads/DeletedAtShutdown.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Corvane
{

/** The processor clock the engine budgets with: every engine CPU figure is counted in processor
    cycles per audio block (64 frames at 48000 Hz, 1333.33 microseconds), which the system cost
    tracker, the voice starts and the CPU usage meter read here.

    The first engine root's process initialisation sets the figures (Init); until then they are 0.
    The shutdown registry deletes it with the last root, so that the next first root sets it afresh.
*/
class CpuInfo : public DeletedAtShutdown
{
public:
    /** The process-wide instance, created on first use. */
    static CpuInfo& GetInstance();

    ~CpuInfo() override;

    /** Sets the figures from the processor clock in whole MHz (a negative clock counts as 0) and
        the CPU mode by which the system cost tracker chooses its budgets.
    */
    void Init(int32_t megahertz, int32_t mode);

    bool IsInitialised() const { return initialised.load(); }
    int32_t GetMode() const { return mode.load(); }
    double GetMegahertz() const { return megahertz.load(); }

    /** 1e-6 / megahertz. */
    double GetSecondsPerCycle() const { return secondsPerCycle.load(); }

    /** megahertz × 1333.33..., truncated. */
    int32_t GetCyclesPerBlock() const { return cyclesPerBlock.load(); }

    /** Sent to clients in the server identification; the framework leaves it empty. */
    std::string GetUniqueSystemId() const;

    /** Measures the rate of the cycle counter (CycleCounter::Now) in cycles per microsecond, that is
        MHz, over about the milliseconds against a microsecond clock (the monotonic clock when none is
        given). Each end pairs a counter reading with the middle of two clock readings around it.
    */
    static double MeasureCycleCounterMegahertz(int32_t milliseconds,
                                               const std::function<double()>& microsecondClock = {});

    /** Microseconds of one audio block. */
    static constexpr double microsecondsPerBlock = 1333.3333333333333;

private:
    CpuInfo() = default;

    std::atomic<bool> initialised{false};
    std::atomic<int32_t> mode{0};
    std::atomic<double> megahertz{0.0};
    std::atomic<double> secondsPerCycle{0.0};
    std::atomic<int32_t> cyclesPerBlock{0};
    mutable std::mutex textMutex;
    std::string uniqueSystemId;
};

} // namespace Corvane
