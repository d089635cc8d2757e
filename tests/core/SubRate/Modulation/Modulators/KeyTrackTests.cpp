/*
 * Tests a key-tracking modulator that maps a MIDI key to a value from -1 to 1 along a curve set by
 * three break keys and slopes. The descriptors are built once and shared by every KeyTrack the
 * tests create. The tests check the default curve, slopes at the ends of their range, the ordering
 * of the break keys, reading and writing protocol messages, and processing per lane through a
 * block built in an aligned buffer.
 */
#include "SubRate/Modulation/Modulators/KeyTrack.h"

#include "ModulationDataTesting.h"

#include "ObjectValueTesting.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/KeyTrackSlopeParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;
using ObjectTesting::Set;

namespace
{

const KeyTrack::Descriptors& KeyTrackDescriptors()
{
    // The slope range stops just past ±12, and the tests treat 1201 (12.01) as an infinite slope.
    static KeyTrackSlopeParameterDescriptor slope("KeyTrack Slope", -12.01f, 12.01f, false);
    static IntegerParameterDescriptor key("Non-Modulatable Standard Midi Key", 0, 127, false, true);
    // Function-local statics keep the descriptors alive past every KeyTrack that points at them.
    static const KeyTrack::Descriptors descriptors{&slope, &key};
    return descriptors;
}

} // namespace

TEST(KeyTrack, TheDefaultCurveIsAStraightLineThroughTheMidKey)
{
    KeyTrack keyTrack(KeyTrackDescriptors());
    const struct
    {
        float key;
        float value;
    } cases[] = {{0, -1.0f}, {30, -0.5f}, {60, 0.0f}, {90, 0.5f}, {127, 1.0f}, {36, -0.4f}, {84, 0.4f}};
    for (const auto& c : cases)
        EXPECT_NEAR(keyTrack.ComputeValue(c.key), c.value, 1e-6f) << c.key;
    EXPECT_EQ(keyTrack.GetTypeName(), "Key Track");
    EXPECT_EQ(keyTrack.GetCategory(), 3);
    EXPECT_EQ(keyTrack.GetFixedCost(), 1000);
    EXPECT_EQ(keyTrack.GetNumChildren(), 7);
    EXPECT_STREQ(keyTrack.GetChild(2)->GetName(), "Low-Mid Slope");
}

TEST(KeyTrack, InfiniteInnerSlopesDecideTheirSide)
{
    KeyTrack keyTrack(KeyTrackDescriptors());
    // With the mid-high slope infinite, every key above 60 saturates at 1, so the high key and
    // high slope are disabled because they no longer matter.
    Set(keyTrack.GetMidHighSlope(), 1201);
    Set(keyTrack.GetHighSlope(), -500);
    for (const float key : {61.0f, 84.0f, 127.0f})
        EXPECT_EQ(keyTrack.ComputeValue(key), 1.0f) << key;
    EXPECT_FALSE(keyTrack.GetHighKey().IsEnabled());
    EXPECT_FALSE(keyTrack.GetHighSlope().IsEnabled());
    EXPECT_TRUE(keyTrack.GetLowKey().IsEnabled());

    // The same rule applies to the low side: an infinite low-mid slope disables the low key.
    Set(keyTrack.GetLowMidSlope(), -1201);
    for (const float key : {0.0f, 40.0f, 59.0f})
        EXPECT_EQ(keyTrack.ComputeValue(key), -1.0f) << key;
    EXPECT_FALSE(keyTrack.GetLowKey().IsEnabled());

    // A slope of 1200 is finite, so the high key is enabled again.
    Set(keyTrack.GetMidHighSlope(), 1200);
    EXPECT_TRUE(keyTrack.GetHighKey().IsEnabled());
    // A finite inner slope with an infinite outer one: the outer side saturates beyond the break key.
    Set(keyTrack.GetHighSlope(), 1201);
    EXPECT_EQ(keyTrack.ComputeValue(85.0f), 1.0f);
    Set(keyTrack.GetMidHighSlope(), 50);
    // A slope of 50 is 0.5, and 12 keys above the mid key then give 0.1, half of the default
    // curve's 0.2 at key 72.
    EXPECT_NEAR(keyTrack.ComputeValue(72.0f), 0.1f, 1e-6f);
}

TEST(KeyTrack, BreakKeysStayInOrder)
{
    KeyTrack keyTrack(KeyTrackDescriptors());
    Set(keyTrack.GetLowKey(), 70);
    // The low key is clipped to the mid key of 60.
    EXPECT_EQ(keyTrack.GetLowKey().GetValue().GetInt(), 60);
    Set(keyTrack.GetLowKey(), 36);
    Set(keyTrack.GetMidKey(), 20);
    // The mid key is held between the low key (36) and the high key (84).
    EXPECT_EQ(keyTrack.GetMidKey().GetValue().GetInt(), 36);
    Set(keyTrack.GetMidKey(), 100);
    EXPECT_EQ(keyTrack.GetMidKey().GetValue().GetInt(), 84);
    Set(keyTrack.GetHighKey(), 10);
    // The high key cannot go below the mid key, which is now 84.
    EXPECT_EQ(keyTrack.GetHighKey().GetValue().GetInt(), 84);
}

TEST(KeyTrack, StoredKeysAreNeverClippedOnTheWayIn)
{
    const struct
    {
        int32_t low;
        int32_t mid;
        int32_t high;
    } stored[] = {{70, 80, 90}, {10, 20, 30}, {0, 0, 0}, {127, 127, 127}, {5, 64, 120}};
    for (const auto& s : stored)
    {
        KeyTrack keyTrack(KeyTrackDescriptors());
        ZelmProtocolMessage::KeyTrack message;
        message.mutable_low_key()->set_value(s.low);
        message.mutable_mid_key()->set_value(s.mid);
        message.mutable_high_key()->set_value(s.high);
        message.mutable_mid_high_slope()->set_value(1.5f);
        keyTrack.ReadFromMessage(message);
        EXPECT_EQ(keyTrack.GetLowKey().GetValue().GetInt(), s.low);
        EXPECT_EQ(keyTrack.GetMidKey().GetValue().GetInt(), s.mid);
        EXPECT_EQ(keyTrack.GetHighKey().GetValue().GetInt(), s.high);
        // Slopes are kept in hundredths, so 1.5 in the message reads back as 150.
        EXPECT_EQ(keyTrack.GetMidHighSlope().GetValue().GetInt(), 150);
        EXPECT_EQ(keyTrack.GetLowSlope().GetValue().GetInt(), 0) << "absent fields read as 0";
    }

    KeyTrack written(KeyTrackDescriptors());
    ZelmProtocolMessage::KeyTrack message;
    written.WriteToMessage(message);
    // A default KeyTrack writes a low slope of −1.0 and a high key of 84.
    EXPECT_FLOAT_EQ(message.low_slope().value(), -1.0f);
    EXPECT_EQ(message.high_key().value(), 84);
}

TEST(KeyTrack, LanesFollowTheirKeys)
{
    KeyTrack keyTrack(KeyTrackDescriptors());
    // The buffer is sized for any modulator type's block and aligned for any of them.
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
    ModulatorBaseSubRateParams* block = keyTrack.ConstructSubRateParams(buffer);
    FakeVoices voices;
    voices.keys = {90, 30, 60, 127};
    // The auxiliary value is set beforehand to show that ResetLane clears it.
    block->outputs[0].auxiliary[1] = 3.0f;
    keyTrack.ResetLane(&voices, block, 1);
    EXPECT_EQ(block->laneActive[1], -1);
    // Lane 1 holds key 30, which gives −0.5 on the default curve.
    EXPECT_NEAR(block->outputs[0].values[1], -0.5f, 1e-6f);
    EXPECT_EQ(block->outputs[0].auxiliary[1], 0.0f);

    // The mask skips only lane 1, so lanes 0, 2 and 3 are computed.
    keyTrack.Process(&voices, block, {-1, 0, -1, -1});
    EXPECT_NEAR(block->outputs[0].values[0], 0.5f, 1e-6f);
    // Lane 1 reads 0 after Process, not the −0.5 that ResetLane left there.
    EXPECT_EQ(block->outputs[0].values[1], 0.0f) << "outside the mask";
    EXPECT_EQ(block->outputs[0].values[3], 1.0f);
}
