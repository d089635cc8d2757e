/*
 * Checks the arpeggiator descriptors held by the ArpeggiatorDescriptors instance. The list
 * parameters' item-to-code tables are checked through ExpectStoredCodes, and stored codes with no
 * item read back as a fallback item. The slot parameters keep their ranges, text forms and whether
 * they can be modulated.
 */
#include "Parameter/Static/ArpeggiatorDescriptors.h"

#include "StoredCodeTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StoredCodeTesting;

TEST(ArpeggiatorDescriptorsTest, StoredCodesOfTheLists)
{
    ArpeggiatorDescriptors& arp = ArpeggiatorDescriptors::Get();
    ExpectStoredCodes({
        {arp.arpeggiatorType, 0, 0},
        {arp.arpeggiatorType, 1, 10},
        {arp.resolution, 6, 7},
        {arp.resolution, 7, 0},
        {arp.mode, 4, 4},
        {arp.octave, 3, 3},
        {arp.stepsPerBeat, 2, 2},
        {arp.type, 3, 3},
        {arp.octaveMotion, 3, 3},
    });
    // Stored code 7 reads back as the resolution item shown as "1/4 triplet".
    EXPECT_EQ(arp.resolution.ConvertValueToText(arp.resolution.ConvertValueFromStorage(Value(7))),
              "1/4 triplet");
    // Stored modes without an item (trigger, pattern, manual) read as "Up".
    EXPECT_EQ(arp.mode.ConvertValueToText(arp.mode.ConvertValueFromStorage(Value(5))), "Up");
    // Code 11 belongs to no arpeggiator type, so it reads back as item 0.
    EXPECT_EQ(arp.arpeggiatorType.ConvertValueFromStorage(Value(11)), Value(0));
    EXPECT_TRUE(arp.resolution.CanModulate());
    EXPECT_FALSE(arp.octave.CanModulate());
}

TEST(ArpeggiatorDescriptorsTest, SlotNumbers)
{
    ArpeggiatorDescriptors& arp = ArpeggiatorDescriptors::Get();
    EXPECT_EQ(arp.stepMod.ConvertValueToText(Value(5)), "+5");
    EXPECT_EQ(arp.stepMod.GetMinInt(), -64);
    EXPECT_EQ(arp.velocity.ConvertValueToText(Value(100)), "100");
    EXPECT_TRUE(arp.velocity.CanModulate());
    EXPECT_FALSE(arp.velocityFixed.CanModulate());
    EXPECT_EQ(arp.flam.GetMinInt(), -99);
    EXPECT_EQ(arp.length.GetMinInt(), 1);
    // Length stores the plain step count as a float.
    EXPECT_EQ(arp.length.ConvertValueToStorage(Value(16)).GetFloat(), 16.0f);

    EXPECT_EQ(arp.stepPitch.GetMinInt(), -4800);
    EXPECT_EQ(arp.stepPitch.GetMaxInt(), 4800);
    EXPECT_EQ(arp.stepPitch.GetUnitText(), "semitones");
    // Step pitch counts hundredths of a semitone: 1200 shows as "+12.00", so the range of ±4800
    // spans ±48 semitones.
    EXPECT_EQ(arp.stepPitch.ConvertValueToText(Value(1200)), "+12.00");
    EXPECT_FALSE(arp.stepPitch.CanModulate());
}
