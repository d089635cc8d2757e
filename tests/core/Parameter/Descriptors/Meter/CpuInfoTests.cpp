/*
 * Checks the process-wide CpuInfo figures derived from a clock given in whole megahertz, and the
 * measurement of a cycle counter against a clock. SteppingTime installs itself as the global cycle
 * counter for its lifetime, so CycleCounter::Now reads it. It also supplies the clock that
 * MeasureCycleCounterMegahertz samples. The fixture records the figures before each test and puts
 * them back afterwards.
 */
#include "Parameter/Descriptors/Meter/CpuInfo.h"

#include "Object/Threads/CycleCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace Corvane;

namespace
{

/** The figures are process-wide: each test puts back what it found. */
class CpuInfoTest : public ::testing::Test
{
protected:
    // Init takes whole megahertz, so the saved figure is cast back to an integer before it is
    // restored.
    void TearDown() override { CpuInfo::GetInstance().Init(static_cast<int32_t>(savedMegahertz), savedMode); }

    // These members are initialised when the fixture is built, before the test body calls Init, so
    // they hold the figures as found.
    double savedMegahertz = CpuInfo::GetInstance().GetMegahertz();
    int32_t savedMode = CpuInfo::GetInstance().GetMode();
};

/** A microsecond clock that moves on 10 µs at every reading, and a cycle counter that runs at the
    given megahertz on that clock.
*/
struct SteppingTime : CycleCounter
{
    // Install returns the counter it replaces. It is kept in previous so the destructor can
    // reinstall it, and nested or sequential instances unwind in order.
    explicit SteppingTime(double clockMegahertz)
        : megahertz(clockMegahertz)
        , previous(CycleCounter::Install(this))
    {
    }
    ~SteppingTime() override { CycleCounter::Install(previous); }

    // Returns the current reading, then advances 10 µs. Successive readings are therefore 5000,
    // 5010, 5020 and so on.
    double ReadClock()
    {
        const double now = microseconds;
        microseconds += 10.0;
        return now;
    }
    // Cycles are clock microseconds times megahertz, truncated: at 1200.7 MHz, 5000 µs gives
    // 6003500.
    uint64_t Read() override { return static_cast<uint64_t>(microseconds * megahertz); }

    const double megahertz;
    double microseconds = 5000.0;
    CycleCounter* previous;
};

} // namespace

TEST_F(CpuInfoTest, FiguresFollowTheClockInWholeMegahertz)
{
    struct Case
    {
        int32_t megahertz;
        int32_t cyclesPerBlock;
        double secondsPerCycle;
    };
    // Cycles per block are megahertz x 4000 / 3, so 1200 gives 1600000 and 3 gives 4000. Seconds
    // per cycle are 1e-6 / megahertz, so 1200 gives 8.333e-10.
    const Case cases[] = {
        {1200, 1600000, 8.333333e-10},
        {3, 4000, 3.333333e-7},
        {2400, 3200000, 4.166667e-10},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.megahertz);
        CpuInfo::GetInstance().Init(row.megahertz, 7);
        const CpuInfo& cpu = CpuInfo::GetInstance();
        EXPECT_TRUE(cpu.IsInitialised());
        EXPECT_EQ(cpu.GetMegahertz(), static_cast<double>(row.megahertz));
        EXPECT_EQ(cpu.GetCyclesPerBlock(), row.cyclesPerBlock);
        EXPECT_NEAR(cpu.GetSecondsPerCycle(), row.secondsPerCycle, row.secondsPerCycle * 1e-6);
        EXPECT_EQ(cpu.GetMode(), 7);
    }

    // A negative clock leaves the megahertz and the cycles per block at zero.
    CpuInfo::GetInstance().Init(-5, 0);
    EXPECT_EQ(CpuInfo::GetInstance().GetMegahertz(), 0.0) << "a negative clock counts as none";
    EXPECT_EQ(CpuInfo::GetInstance().GetCyclesPerBlock(), 0);
}

TEST_F(CpuInfoTest, TheCycleCounterIsMeasuredAgainstTheClock)
{
    // 1200.7 and 3.5 are not whole numbers, yet the measurement must match them to one part in a
    // million. The measurement is therefore not rounded to whole megahertz.
    for (const double megahertz : {1200.7, 3.5, 4000.0})
    {
        SCOPED_TRACE(megahertz);
        SteppingTime time(megahertz);
        // Read does not advance the stepping clock, so both sides see the same microsecond count.
        EXPECT_EQ(CycleCounter::Now(), time.Read()) << "the installed counter serves";
        const double measured =
            CpuInfo::MeasureCycleCounterMegahertz(1, [&time] { return time.ReadClock(); });
        EXPECT_NEAR(measured, megahertz, megahertz * 1e-6);
    }

    // The processor's own counter runs forward; on this machine its rate is whatever it is.
    const uint64_t first = CycleCounter::Now();
    EXPECT_GE(CycleCounter::Now(), first);
    // Without an injected clock, the measurement of the real counter must still come out positive.
    EXPECT_GT(CpuInfo::MeasureCycleCounterMegahertz(1), 0.0);
}
