/*
 * Checks the performance descriptors. The track kind, vector EG output, send routing, rotate
 * direction and audio input lists store their codes, and stored codes with no item read as "Off".
 * Track, output and pan gains share the -850 floor and can be modulated. Fade ranges, tunes,
 * random pitch and octave shifts keep their ranges, step sizes and signed texts.
 */
#include "Parameter/Static/PerformanceDescriptors.h"

#include "StoredCodeTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StoredCodeTesting;

TEST(PerformanceDescriptorsTest, ListsStoreTrackKindsAndDirections)
{
    PerformanceDescriptors& performance = PerformanceDescriptors::Get();
    // Vector EG outputs 0 and 3 store as 1 and 4, while the last item, 4, stores as 0 and shows as
    // "Off".
    ExpectStoredCodes({
        {performance.trackType, 0, 0},
        {performance.trackType, 1, 10},
        {performance.trackType, 2, 12},
        {performance.trackType, 3, 13},
        {performance.vectorEGOutputSelect, 0, 1},
        {performance.vectorEGOutputSelect, 3, 4},
        {performance.vectorEGOutputSelect, 4, 0},
        {performance.sendRouting, 1, 1},
        {performance.layerRotateDirection, 3, 3},
        {performance.audioInputChannelSelect, 2, 2},
    });
    // A stored track kind without a model class reads as "Off".
    EXPECT_EQ(
        performance.trackType.ConvertValueToText(performance.trackType.ConvertValueFromStorage(Value(11))),
        "Off");
    EXPECT_EQ(performance.vectorEGOutputSelect.ConvertValueToText(Value(4)), "Off");
}

TEST(PerformanceDescriptorsTest, RangesAndGains)
{
    PerformanceDescriptors& performance = PerformanceDescriptors::Get();
    // The velocity fade range tops out at 126, one below the key fade range's 127.
    EXPECT_EQ(performance.velocityFadeRange.GetMaxInt(), 126);
    EXPECT_EQ(performance.keyFadeRange.GetMaxInt(), 127);
    EXPECT_EQ(performance.trackVolume.GetMaxInt(), 60);
    EXPECT_EQ(performance.outputChannelVolume.GetMaxInt(), 60);
    EXPECT_EQ(performance.panOutputLevel.GetMaxInt(), 0);
    for (const MinusInfinityGainDecibelParameterDescriptor* gain :
         {&performance.trackVolume, &performance.outputChannelVolume, &performance.panOutputLevel})
    {
        EXPECT_EQ(gain->GetMinInt(), -850);
        EXPECT_TRUE(gain->CanModulate());
    }
    // Track volume counts tenths of a decibel: 60 shows as "+6.0".
    EXPECT_EQ(performance.trackVolume.ConvertValueToText(Value(60)), "+6.0");

    EXPECT_EQ(performance.performanceRandomPitch.GetMaxInt(), 500);
    EXPECT_EQ(performance.performanceRandomPitch.GetUnitText(), "cents");
    // Random pitch steps by 100 cents per relative step, while track tune steps by 10.
    EXPECT_EQ(performance.performanceRandomPitch.GetRelativeStepSize(), 100);
    EXPECT_EQ(performance.trackTune.ConvertValueToText(Value(25)), "+25");
    EXPECT_EQ(performance.trackTune.GetRelativeStepSize(), 10);
    EXPECT_EQ(performance.keyboardOctaveShift.ConvertValueToText(Value(2)), "+2");
    EXPECT_EQ(performance.trackOctaveShift.GetMinInt(), -3);
}
