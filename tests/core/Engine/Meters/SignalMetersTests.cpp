/*
 * Checks the stereo input/output peak meters and the CPU temperature meter, both hung under a test
 * root whose timer thread runs on a manual clock. Each test stores peaks or a figure, moves the
 * clock by one update interval so exactly one tick fires, and reads the published values. Readings
 * change only at ticks, so each one reflects what was stored since the previous tick.
 */
#include "Engine/Meters/CpuTemperatureMeter.h"
#include "Engine/Meters/StereoInputOutputSignalMeter.h"

#include "ManualClock.h"
#include "ModelTesting.h"
#include "TestEngine.h"

#include "Parameter/Static/MeterDescriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using namespace EngineTesting;

namespace
{

/** Meters under a root whose own timer thread runs on a clock the test moves. */
class SignalMeterTest : public testing::Test
{
protected:
    // Both meters sit under the root so that the root's timer thread drives their ticks; the
    // temperature meter is added as a parameter that starts at 0.
    SignalMeterTest()
    {
        root.AddChild(&signal);
        root.AddParameter(temperature, CpuTemperatureMeter::meterName,
                          &MeterDescriptors::Get().cpuTemperatureMeter, Value(0));
    }

    std::vector<int32_t> Shown()
    {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < StereoInputOutputSignalMeter::numMeters; ++i)
            values.push_back(signal.GetMeter(i).GetValue().GetInt());
        return values;
    }

    // Members are built in declaration order, so the clock is installed before the engine and root
    // exist, and it is torn down after the meters, root and engine.
    ManualClock clock;
    InstalledClock installed{clock};
    TestEngine engine{"", TestEngine::Timing::rootThreads};
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    StereoInputOutputSignalMeter signal;
    CpuTemperatureMeter temperature;
};

} // namespace

TEST_F(SignalMeterTest, FourPeakMetersInOrderStartingSilent)
{
    const char* const names[] = {"Input L", "Input R", "Output L", "Output R"};
    ASSERT_EQ(signal.GetNumChildren(), 4);
    EXPECT_STREQ(signal.GetName(), "I/O Meters");
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(signal.GetChild(i)->GetName(), names[i]);
        EXPECT_STREQ(signal.GetMeter(i).GetParameterDescriptor()->GetName(), "Peak Level Meter");
        EXPECT_FALSE(signal.GetMeter(i).IsValueEditable());
    }
    // -9600 hundredths of a decibel is -96 dB, the bottom of the range, so a meter that has never
    // ticked reads as silence.
    EXPECT_EQ(Shown(), std::vector<int32_t>(4, -9600));
    EXPECT_FALSE(signal.IsUpdating());
}

TEST_F(SignalMeterTest, PeaksReadInHundredthsOfADecibelWithinTheRange)
{
    // Peaks are linear amplitudes. 0.5 gives 20·log10(0.5) ≈ -6.02 dB, read as -602. 4.0 (about
    // +12.04 dB) and 100 are both capped at 1200. 0 and 1e-9 (-180 dB) fall to -9600. -1 reads as
    // 0, the same as +1.
    const struct
    {
        float peak;
        int32_t shown;
    } cases[] = {{1.0f, 0},     {4.0f, 1200},   {100.0f, 1200}, {0.5f, -602},
                 {0.0f, -9600}, {1e-9f, -9600}, {-1.0f, 0}};
    signal.StartUpdates();
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.peak);
        // Only the first and last arguments carry the case, so meters 1 and 2 staying at -9600
        // shows that each channel is read from its own argument.
        signal.UpdatePeaks(entry.peak, 0.0f, 0.0f, entry.peak);
        clock.Pass(StereoInputOutputSignalMeter::updateIntervalMilliseconds);
        EXPECT_EQ(Shown(), (std::vector<int32_t>{entry.shown, -9600, -9600, entry.shown}));
    }
}

TEST_F(SignalMeterTest, EachTickShowsTheHighestPeakSinceTheLastAndSilenceAfterAQuietInterval)
{
    signal.UpdatePeaks(1.0f, 1.0f, 1.0f, 1.0f); // before the start: never shown
    signal.StartUpdates();
    signal.UpdatePeaks(0.5f, 0.25f, 0.0f, 1.0f);
    signal.UpdatePeaks(0.25f, 0.5f, 0.0f, 0.5f);
    // 249 ms is one short of the interval, so no tick has fired yet. The next millisecond fires
    // it, and each channel shows its larger peak: 0.5 → -602 for both inputs, 0 → -9600 and 1.0 →
    // 0.
    clock.Pass(249);
    EXPECT_EQ(Shown(), std::vector<int32_t>(4, -9600));
    clock.Pass(1);
    EXPECT_EQ(Shown(), (std::vector<int32_t>{-602, -602, -9600, 0}));

    // A tick with no new peaks drops every meter back to the floor rather than holding the last
    // reading.
    clock.Pass(250);
    EXPECT_EQ(Shown(), std::vector<int32_t>(4, -9600));

    signal.UpdatePeaks(1.0f, 1.0f, 1.0f, 1.0f);
    // While stopped, passing the clock publishes nothing, so the peaks stored just before stay
    // unshown.
    signal.StopUpdates();
    clock.Pass(250);
    EXPECT_EQ(Shown(), std::vector<int32_t>(4, -9600));
    EXPECT_FALSE(signal.IsUpdating());

    // Started again, the meters tick again.
    signal.StartUpdates();
    signal.UpdatePeaks(4.0f, 4.0f, 4.0f, 4.0f);
    clock.Pass(250);
    EXPECT_EQ(Shown(), std::vector<int32_t>(4, 1200));
}

TEST_F(SignalMeterTest, TemperatureShowsWhatTheProducerStoresAndNothingBelowZero)
{
    EXPECT_STREQ(temperature.GetName(), "CPU Temperature");
    temperature.StartUpdates(false);
    const struct
    {
        int32_t stored;
        int32_t shown;
        const char* text;
    } cases[] = {{45500, 45500, "45.50"}, {-5, 0, "0.00"}, {90000, 90000, "90.00"}, {95000, 90000, "90.00"}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.stored);
        temperature.StoreFigure(entry.stored);
        clock.Pass(CpuTemperatureMeter::updateIntervalMilliseconds);
        EXPECT_EQ(temperature.GetValue().GetInt(), entry.shown);
        EXPECT_EQ(temperature.GetValueAsText(temperature.GetValue()), entry.text);
    }
    EXPECT_EQ(temperature.GetParameterDescriptor()->GetUnitText(), "Celsius");
}
