/*
 * Checks the meter and system descriptors held by MeterDescriptors. Slot and storage meters run
 * from 0 to their capacity in their own unit. System tempo counts hundredths of a bpm and stores
 * plain bpm. The test signal generator's frequency stores plain hertz on an exponential control
 * taper, and its level is a modulatable gain whose floor shows as "-Inf". The peak meter counts
 * hundredths of a decibel.
 */
#include "Parameter/Static/MeterDescriptors.h"

#include "Parameter/Range/ParameterControlTaper.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(MeterDescriptorsTest, SlotMetersKeepTheirCapacityAndUnit)
{
    MeterDescriptors& group = MeterDescriptors::Get();
    struct Case
    {
        // Case holds references, so each row must name a descriptor that outlives the loop; the
        // ones in the MeterDescriptors instance do.
        const ParameterDescriptor& meter;
        int32_t capacity;
        const char* unit;
    };
    const Case cases[] = {
        {group.effectSlotMeter, 136, "effects"},        {group.mixerChannelsMeter, 36, "mixer channels"},
        {group.patchSlotMeter, 320, "patches"},         {group.diskThroughputMeter, 150000000, "bytes/sec"},
        {group.availableStorageMeter, 500000000, "KB"},
    };
    for (const Case& row : cases)
    {
        EXPECT_EQ(row.meter.GetMinInt(), 0) << row.meter.GetName();
        EXPECT_EQ(row.meter.GetMaxInt(), row.capacity) << row.meter.GetName();
        EXPECT_EQ(row.meter.GetUnitText(), row.unit) << row.meter.GetName();
    }
}

TEST(MeterDescriptorsTest, SystemTempoReachesAThousandBpm)
{
    const ParameterDescriptor& tempo = MeterDescriptors::Get().systemTempo;
    EXPECT_EQ(tempo.GetMinInt(), 0);
    EXPECT_EQ(tempo.GetMaxInt(), 100000);
    EXPECT_EQ(tempo.ConvertValueToText(Value(100000)), "1000.00");
    // 12050 hundredths of a bpm store as 120.5, and the maximum 100000 shows as "1000.00".
    EXPECT_EQ(tempo.ConvertValueToStorage(Value(12050)).GetFloat(), 120.5f);
    EXPECT_EQ(tempo.GetUnitText(), "bpm");
    EXPECT_FALSE(tempo.CanModulate());
}

TEST(MeterDescriptorsTest, TestSignalFrequencyIsStoredInHertzOnAnExponentialControl)
{
    const ParameterDescriptor& frequency = MeterDescriptors::Get().testSignalGeneratorFrequency;
    EXPECT_EQ(frequency.GetMinInt(), 10);
    EXPECT_EQ(frequency.GetMaxInt(), 24000);
    EXPECT_EQ(frequency.GetUnitText(), "Hz");
    EXPECT_EQ(frequency.GetRelativeStepSize(), 100);
    EXPECT_EQ(frequency.ConvertValueToStorage(Value(440)).GetFloat(), 440.0f);
    // A stored 1e9 Hz lies far above the range and reads back clipped to the maximum of 24000.
    EXPECT_EQ(frequency.ConvertValueFromStorage(
                  []
                  {
                      Value stored;
                      stored.SetFloat(1.0e9f);
                      return stored;
                  }()),
              Value(24000));
    ASSERT_NE(frequency.GetControlTaper(), nullptr);

    // Half the travel lies far below the middle of the range on an exponential control.
    const int32_t middle = frequency.ControlPositionToValue(0.5f, false, 1.0f).GetInt();
    EXPECT_GT(middle, 10);
    EXPECT_LT(middle, 12005 / 4);
    EXPECT_EQ(frequency.ControlPositionToValue(0.0f, false, 1.0f), Value(10));
    EXPECT_EQ(frequency.ControlPositionToValue(1.0f, false, 1.0f), Value(24000));
}

TEST(MeterDescriptorsTest, ActivityMonitorAndChannelSelect)
{
    MeterDescriptors& group = MeterDescriptors::Get();
    EXPECT_EQ(group.cpuAssignment.ConvertValueToText(Value(3)), "+3");
    EXPECT_EQ(group.cpuAssignment.ConvertValueToText(Value(-7)), "-3");
    EXPECT_EQ(group.activityMonitorUpdateInterval.GetMinInt(), 10);
    // "Right" parses to item 2, and that item stores as 2 unchanged.
    EXPECT_EQ(group.testSignalGeneratorChannelSelect.ConvertTextToValue("Right").GetInt(), 2);
    EXPECT_EQ(group.testSignalGeneratorChannelSelect.ConvertValueToStorage(Value(2)), Value(2));
}

TEST(MeterDescriptorsTest, TestSignalLevelIsAModulatableGainUpToZeroDecibels)
{
    const ParameterDescriptor& level = MeterDescriptors::Get().testSignalGeneratorLevel;
    EXPECT_EQ(level.GetMinInt(), -850);
    EXPECT_EQ(level.GetMaxInt(), 0);
    // The floor of -850 shows as "-Inf" and stores as -1000.0f rather than -85.
    EXPECT_EQ(level.ConvertValueToText(Value(-850)), "-Inf");
    EXPECT_EQ(level.ConvertValueToStorage(Value(-850)).GetFloat(), -1000.0f);
    EXPECT_EQ(level.GetUnitText(), "dB");
    ASSERT_TRUE(level.CanModulate());
    // The intensity descriptor must be the gain-specific kind nested in
    // MinusInfinityGainDecibelParameterDescriptor, not just any intensity descriptor.
    EXPECT_NE(
        dynamic_cast<
            const MinusInfinityGainDecibelParameterDescriptor::GainModulationIntensityParameterDescriptor*>(
            level.GetModulationIntensityDescriptor()),
        nullptr);
}

TEST(MeterDescriptorsTest, PeakLevelInHundredthsOfADecibel)
{
    const ParameterDescriptor& peak = MeterDescriptors::Get().peakLevelMeter;
    EXPECT_EQ(peak.GetMinInt(), -9600);
    EXPECT_EQ(peak.GetMaxInt(), 1200);
    EXPECT_EQ(peak.GetUnitText(), "dB");
    // -12345 lies below the minimum, and its text shows the clipped -9600.
    EXPECT_EQ(peak.ConvertValueToText(Value(-12345)), "-9600");
}
