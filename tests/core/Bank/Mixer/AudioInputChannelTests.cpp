/*
 * Tests AudioInputChannel, the mixer object for one audio input port, which carries a use-global
 * switch and its own MIDI channel and stores both as a protobuf message. The fixture builds the
 * channel from a port and places it under a test root. The tests then check naming, storage round
 * trips, clamping of stored channels, rejection of bad bytes, and how the effective channel is
 * chosen against the engine's global preference.
 */
#include "Bank/Mixer/AudioInputChannel.h"

#include "ModelTesting.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using EngineTesting::TestEngine;

namespace
{

class AudioInputChannelTest : public ::testing::Test
{
protected:
    // The channel is attached under the root so it sits in an object tree.
    AudioInputChannelTest() { root.AddChild(&channel); }

    TestEngine engine;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    AudioInput port{"Line In", "Line Input"};
    AudioInputChannel channel{engine.GetContextPointer(), port};
};

} // namespace

TEST_F(AudioInputChannelTest, AStoredInputFollowsItsOwnChannel)
{
    EXPECT_STREQ(channel.GetName(), "Line In");
    ASSERT_EQ(channel.GetNumChildren(), 2);
    EXPECT_STREQ(channel.GetChild(0)->GetName(), "Use Global MIDI Channel");
    EXPECT_STREQ(channel.GetChild(1)->GetName(), "MIDI Channel");
    EXPECT_EQ(channel.GetUseGlobalMidiChannelParameter().GetIntValue(), 1) << "a new channel";

    channel.GetMidiChannelParameter().SetValue(Value(11), ServerObject::directChangeMode);
    ZelmProtocolMessage::AudioInputChannel message;
    channel.WriteToMessage(message);
    EXPECT_EQ(message.target_port_name(), "Line In");
    EXPECT_EQ(message.midi_channel(), 11);

    AudioInput other{"Mic", "Microphone"};
    AudioInputChannel copy(engine.GetContextPointer(), other);
    ASSERT_TRUE(copy.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_STREQ(copy.GetName(), "Mic");
    // Reading sets use-global to 0 and keeps the port's name, not the stored target name.
    EXPECT_EQ(copy.GetUseGlobalMidiChannelParameter().GetIntValue(), 0) << "any stored input";
    EXPECT_EQ(copy.GetMidiChannelParameter().GetIntValue(), 11);

    // An empty buffer also reads use-global as 0 and the channel as 0, unlike a new channel, which
    // starts at 1.
    ASSERT_TRUE(copy.ReadFromBuffer(std::string()));
    EXPECT_EQ(copy.GetUseGlobalMidiChannelParameter().GetIntValue(), 0);
    EXPECT_EQ(copy.GetMidiChannelParameter().GetIntValue(), 0);

    channel.GetUseGlobalMidiChannelParameter().SetValue(Value(1), ServerObject::directChangeMode);
    // ResetToDefaults also gives 0 for use-global, not the 1 a new channel starts with.
    channel.ResetToDefaults();
    EXPECT_EQ(channel.GetUseGlobalMidiChannelParameter().GetIntValue(), 0);
    EXPECT_EQ(channel.GetMidiChannelParameter().GetIntValue(), 0);
}

TEST_F(AudioInputChannelTest, StoredChannelsOutsideTheRangeAreClampedAndBrokenBytesChangeNothing)
{
    struct Case
    {
        int32_t stored;
        int32_t read;
    };
    // Stored channels are clamped into 0 to 15, including the int32 extremes.
    const Case cases[] = {{15, 15},
                          {16, 15},
                          {-1, 0},
                          {std::numeric_limits<int32_t>::max(), 15},
                          {std::numeric_limits<int32_t>::min(), 0}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.stored);
        ZelmProtocolMessage::AudioInputChannel message;
        message.set_midi_channel(row.stored);
        ASSERT_TRUE(channel.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(channel.GetMidiChannelParameter().GetIntValue(), row.read);
    }

    channel.GetMidiChannelParameter().SetValue(Value(5), ServerObject::directChangeMode);
    // Two short byte strings that fail to parse; the channel set to 5 just before must survive
    // both.
    for (const std::string& broken : {std::string("\x10", 1), std::string("\x0a\x09Li", 4)})
    {
        EXPECT_FALSE(channel.ReadFromBuffer(broken));
        EXPECT_EQ(channel.GetMidiChannelParameter().GetIntValue(), 5);
    }
}

TEST_F(AudioInputChannelTest, TheEffectiveChannelFollowsTheGlobalOneUnlessTheChannelHasItsOwn)
{
    // Global channel 2. Each row gives use-global, the channel's own value, the expected effective
    // channel and whether that counts as the global one.
    engine.preferences.globalMidiChannel = 2;
    struct Case
    {
        int32_t useGlobal;
        int32_t own;
        int32_t effective;
        bool onGlobal;
    };
    // The third row shows that an own channel equal to the global one also reports being on the
    // global channel.
    const Case cases[] = {{1, 7, 2, true}, {0, 7, 7, false}, {0, 2, 2, true}};
    for (const Case& row : cases)
    {
        // The trace label packs both inputs, for example 107 for use-global 1 with own channel 7.
        SCOPED_TRACE(row.useGlobal * 100 + row.own);
        channel.GetUseGlobalMidiChannelParameter().SetValue(Value(row.useGlobal),
                                                            ServerObject::directChangeMode);
        channel.GetMidiChannelParameter().SetValue(Value(row.own), ServerObject::directChangeMode);
        EXPECT_EQ(channel.GetEffectiveMidiChannel(), row.effective);
        EXPECT_EQ(channel.IsOnGlobalChannel(), row.onGlobal);
    }
}
