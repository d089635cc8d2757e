/*
 * Covers three tempo descriptors: the tempo, held as hundredths of a BPM and shown with two
 * decimals; the sync switch, a three-entry list stored as its own index; and the repeat count,
 * held as whole numbers but stored as a float.
 */
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(BPMParameterDescriptors, TempoAndSyncSwitch)
{
    BPMParameterDescriptors::BPMParameterDescriptor tempo("Test BPM", 20.0f, 300.0f, false);
    EXPECT_EQ(tempo.GetMinInt(), 2000);
    EXPECT_EQ(tempo.GetMaxInt(), 30000);
    EXPECT_EQ(tempo.GetUnitText(), "bpm");
    // With the last argument set, one relative step moves by 100 hundredths, so 120.00 BPM becomes
    // 121.00 BPM.
    EXPECT_EQ(tempo.OffsetValueByRelativeSteps(Value(12000), 1, true), Value(12100));
    EXPECT_EQ(tempo.ConvertValueToText(Value(12050)), "120.50");
    EXPECT_FALSE(tempo.IsLinearNumeric());

    static const char* const entries[] = {"Off", "MIDI", "BPM"};
    BPMParameterDescriptors::SyncSwitchParameterDescriptor sync("Test Sync", entries);
    EXPECT_EQ(sync.ConvertValueToText(Value(2)), "BPM");
    EXPECT_EQ(sync.ConvertTextToValue("MIDI"), Value(1));
    EXPECT_EQ(sync.ConvertValueToStorage(Value(2)), Value(2));
    // Stored code 3 has no entry, so it reads back as Off at index 0.
    EXPECT_EQ(sync.ConvertValueFromStorage(Value(3)), Value(0));
    EXPECT_EQ(sync.GetRelativeStepSize(), 1);
}

TEST(BPMParameterDescriptors, Times)
{
    BPMParameterDescriptors::TimesParameterDescriptor times("Test Times", 1.0f, 32.0f, true);
    EXPECT_EQ(times.GetMinInt(), 1);
    EXPECT_EQ(times.GetMaxInt(), 32);
    EXPECT_EQ(times.GetRelativeStepSize(), 1);
    EXPECT_EQ(times.ConvertValueToText(Value(4)), "4");
    EXPECT_EQ(times.ConvertValueToStorage(Value(4)), FloatValue(4.0f));
    // Text above the range is clipped, so 40 parses to the maximum of 32.
    EXPECT_EQ(times.ConvertTextToValue("40"), Value(32));
    EXPECT_TRUE(times.CanModulate());
}
