/*
 * Checks DeviceControlSysEx::Parse on universal real-time device-control SysEx messages laid out
 * as F0 7F, a device id, 04, a sub-id, a low and a high seven-bit value byte, then an end byte.
 * Each test writes raw bytes, wraps them in a MidiMessage through the local Parse helper, and
 * compares the returned optional's fields or IsAddressedTo against the expected values. Most cases
 * run under both Length rules, where exactly refuses the longer messages that atLeast accepts.
 */
#include "MIDI/DeviceControlSysEx.h"

#include "MIDI/Message/MidiMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Corvane;

namespace
{

using Bytes = std::vector<uint8_t>;
using Length = DeviceControlSysEx::Length;

// Wraps the byte vector in a MidiMessage, narrowing its size to int32_t, so each case can be
// written as a plain byte list.
std::optional<DeviceControlSysEx> Parse(const Bytes& bytes, Length rule)
{
    return DeviceControlSysEx::Parse(MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())), rule);
}

} // namespace

TEST(DeviceControlSysExTest, AWellFormedMessageGivesItsDeviceSubIdAndValue)
{
    struct Case
    {
        Bytes bytes;
        uint8_t deviceId;
        uint8_t subId;
        int32_t value;
    };
    // The value is the high byte times 128 plus the low one: 0x7F,0x7F gives 127*128+127 = 16383,
    // 0x00,0x60 gives 96*128 = 12288, 0x00,0x40 gives 8192 and 0x01,0x02 gives 2*128+1 = 257. The
    // last case ends with 0x00 rather than 0xF7 and is still expected to parse under both rules.
    const Case cases[] = {
        {{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}, 0x7F, DeviceControlSysEx::masterVolume, 16383},
        {{0xF0, 0x7F, 0x03, 0x04, 0x03, 0x00, 0x60, 0xF7}, 0x03, DeviceControlSysEx::masterFineTuning, 12288},
        {{0xF0, 0x7F, 0x00, 0x04, 0x04, 0x00, 0x40, 0xF7},
         0x00,
         DeviceControlSysEx::masterCoarseTuning,
         8192},
        {{0xF0, 0x7F, 0x00, 0x04, 0x01, 0x00, 0x00, 0xF7}, 0x00, DeviceControlSysEx::masterVolume, 0},
        {{0xF0, 0x7F, 0x00, 0x04, 0x01, 0x01, 0x02, 0x00}, 0x00, DeviceControlSysEx::masterVolume, 257},
    };
    for (const Case& c : cases)
        for (Length rule : {Length::exactly, Length::atLeast})
        {
            // Names a failing case by its expected value and, under the exactly rule, by that word
            // too.
            SCOPED_TRACE(testing::Message()
                         << "value " << c.value << (rule == Length::exactly ? " exactly" : ""));
            const auto parsed = Parse(c.bytes, rule);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->deviceId, c.deviceId);
            EXPECT_EQ(parsed->subId, c.subId);
            EXPECT_EQ(parsed->value, c.value);
        }
}

TEST(DeviceControlSysExTest, HostileMessagesDoNotParse)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool parsesWithAtLeast;
    };
    // Only the oversized messages parse under atLeast. A bit 7 in the device-control byte or in
    // either value byte refuses the message under both rules, and so does an 0xF7 standing where a
    // value byte belongs.
    const Case cases[] = {
        {"empty", {}, false},
        {"only the start", {0xF0}, false},
        {"truncated by one", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x10, 0x20}, false},
        {"oversized by one", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x10, 0x20, 0x00, 0xF7}, true},
        {"oversized by much",
         Bytes{0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x10, 0x20, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0xF7}, true},
        {"no SysEx start", {0xF1, 0x7F, 0x7F, 0x04, 0x01, 0x10, 0x20, 0xF7}, false},
        {"non-real-time", {0xF0, 0x7E, 0x7F, 0x04, 0x01, 0x10, 0x20, 0xF7}, false},
        {"a manufacturer's", {0xF0, 0x41, 0x7F, 0x04, 0x01, 0x10, 0x20, 0xF7}, false},
        {"not device control", {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0x10, 0x20, 0xF7}, false},
        {"device control with bit 7", {0xF0, 0x7F, 0x7F, 0x84, 0x01, 0x10, 0x20, 0xF7}, false},
        {"low byte with bit 7", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x80, 0x20, 0xF7}, false},
        {"high byte with bit 7", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x10, 0xFF, 0xF7}, false},
        {"both bytes with bit 7", {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0xF7, 0xF7, 0xF7}, false},
        {"the end byte in place of a value", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x10, 0xF7, 0x00}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Parse(c.bytes, Length::exactly).has_value());
        const auto loose = Parse(c.bytes, Length::atLeast);
        EXPECT_EQ(loose.has_value(), c.parsesWithAtLeast);
        if (loose)
        {
            // Both oversized cases carry low 0x10 and high 0x20, so a loose parse must read
            // 0x20*128+0x10 = 4112 and ignore the trailing bytes.
            EXPECT_EQ(loose->value, 0x20 * 128 + 0x10);
        }
    }
}

TEST(DeviceControlSysExTest, TheSubIdIsTheReceiversToJudge)
{
    // The parser keeps any sub-id; the receivers each answer only theirs.
    for (uint8_t subId : {uint8_t{0x00}, uint8_t{0x02}, uint8_t{0x05}, uint8_t{0x7F}, uint8_t{0xFF}})
    {
        SCOPED_TRACE(static_cast<int>(subId));
        // Even 0xFF, with bit 7 set, comes back unchanged, unlike the value bytes checked in the
        // test above.
        const auto parsed = Parse({0xF0, 0x7F, 0x7F, 0x04, subId, 0x00, 0x40, 0xF7}, Length::exactly);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->subId, subId);
        // The well-formed test ties masterVolume, masterFineTuning and masterCoarseTuning to
        // sub-id bytes 0x01, 0x03 and 0x04, none of which is in this list.
        EXPECT_NE(parsed->subId, DeviceControlSysEx::masterVolume);
        EXPECT_NE(parsed->subId, DeviceControlSysEx::masterFineTuning);
        EXPECT_NE(parsed->subId, DeviceControlSysEx::masterCoarseTuning);
    }
}

TEST(DeviceControlSysExTest, AMessageIsForAllDevicesOrForTheGlobalChannel)
{
    struct Case
    {
        uint8_t deviceId;
        int32_t globalChannel;
        bool addressed;
    };
    // Device id 0x7F matches any global channel, and any other id matches only a channel equal to
    // it: 0x03 matches 3 but not 0, and 0x83 does not match 3 because no bits are masked off. The
    // ids 0x7E, 0xFF and 0x83 still parse, as the ASSERT below requires, yet address no one.
    const Case cases[] = {
        {0x7F, 0, true},  {0x7F, 15, true}, {0x00, 0, true},  {0x03, 3, true},   {0x01, 0, false},
        {0x03, 0, false}, {0x00, 3, false}, {0x7E, 0, false}, {0xFF, 15, false}, {0x83, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "device " << int{c.deviceId} << " channel " << c.globalChannel);
        const auto parsed = Parse({0xF0, 0x7F, c.deviceId, 0x04, 0x01, 0x00, 0x40, 0xF7}, Length::exactly);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->IsAddressedTo(c.globalChannel), c.addressed);
    }
}
