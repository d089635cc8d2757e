/*
 * Checks how MidiMessage builds, recognises and reads MIDI Time Code full-frame messages and MIDI
 * Machine Control commands, including the Locate command. Messages are made with the Make
 * functions or from raw bytes through Message, and read back with BytesOf. Each test checks that
 * the builders keep every data byte to seven bits and that the readers match only whole messages
 * of the exact kind. It also checks that reading a message that is too short gives zeros, or
 * leaves the outputs unchanged, without reading past its end.
 */
#include "MIDI/Message/MidiMessage.h"
#include "MidiMessageTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace MidiMessageTesting;

TEST(MidiMessageTimecode, FullFrameRoundTrip)
{
    // Type 3 goes into bits 5–6 of the hours byte and 13 into its low five bits: 0x60 | 0x0D gives
    // 0x6D; 24 frames is 0x18.
    const MidiMessage frame = MidiMessage::MakeTimecodeFullFrame(13, 2, 3, 24, 3);
    EXPECT_EQ(BytesOf(frame), (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x6D, 0x02, 0x03, 0x18, 0xF7}));
    // A ten-byte SysEx is expected to be stored out of line, not in the inline buffer.
    EXPECT_FALSE(IsInline(frame));
    ASSERT_TRUE(frame.IsTimecodeFullFrame());
    // The outputs start at zero so that a getter which writes nothing would still fail the
    // expected values.
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0, type = 0;
    frame.GetTimecodeFullFrame(hours, minutes, seconds, frames, type);
    EXPECT_EQ(hours, 13);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(seconds, 3);
    EXPECT_EQ(frames, 24);
    EXPECT_EQ(type, 3);

    // Fields out of range stay seven bits, so that none ends the message at a receiver.
    EXPECT_EQ(BytesOf(MidiMessage::MakeTimecodeFullFrame(40, 200, -1, 128, 7)),
              (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x68, 0x48, 0x7F, 0x00, 0xF7}));
}

// Only a terminated real-time message with sub-IDs 0x01 0x01 counts as a full frame; any device ID
// is accepted.
TEST(MidiMessageTimecode, FullFrameIsRecognisedOnlyWhole)
{
    const struct
    {
        const char* what;
        Bytes bytes;
        bool fullFrame;
    } cases[] = {
        {"full frame", {0xF0, 0x7F, 0x10, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7}, true},
        {"cut short", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04}, false},
        {"user bits", {0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0xF7}, false},
        {"non-real-time", {0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7}, false},
        {"a note-on", {0x90, 0x01, 0x01}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const MidiMessage message = Message(c.bytes);
        EXPECT_EQ(message.IsTimecodeFullFrame(), c.fullFrame);
        // Starting at -1 makes it visible whether the getter overwrote each output.
        int32_t hours = -1, minutes = -1, seconds = -1, frames = -1, type = -1;
        message.GetTimecodeFullFrame(hours, minutes, seconds, frames, type);
        // Only messages shorter than the header are checked: for them every field must come out
        // zero, and OR-ing all five outputs detects any leftover -1.
        if (c.bytes.size() < 6)
        {
            EXPECT_EQ(hours | minutes | seconds | frames | type, 0) << "bytes beyond the message read zero";
        }
    }
}

TEST(MidiMessageTimecode, MachineControl)
{
    const MidiMessage stop = MidiMessage::MakeMachineControl(0x01);
    EXPECT_EQ(BytesOf(stop), (Bytes{0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}));
    EXPECT_TRUE(stop.IsMachineControl());
    EXPECT_EQ(stop.GetMachineControlCommand(), 0x01);
    // A command above seven bits is masked: 0xC4 & 0x7F gives 0x44.
    EXPECT_EQ(BytesOf(MidiMessage::MakeMachineControl(0xC4)), (Bytes{0xF0, 0x7F, 0x00, 0x06, 0x44, 0xF7}));

    EXPECT_TRUE(Message({0xF0, 0x7F, 0x22, 0x06, 0x02, 0xF7}).IsMachineControl()) << "any device";
    EXPECT_FALSE(Message({0xF0, 0x7F, 0x00, 0x06, 0x02}).IsMachineControl()) << "five bytes";
    EXPECT_FALSE(Message({0xF0, 0x7F, 0x00, 0x07, 0x02, 0xF7}).IsMachineControl()) << "a response";
    // A message with no command byte reads as command 0.
    EXPECT_EQ(Message({0xF0, 0x7F, 0x00, 0x06}).GetMachineControlCommand(), 0);
}

// Locate is a Machine Control message whose command is 0x44, followed by a count byte, a 0x01
// target field and the hours, minutes, seconds and frames bytes.
TEST(MidiMessageTimecode, MachineControlLocate)
{
    const MidiMessage locate = MidiMessage::MakeMachineControlLocate(1, 2, 3, 4);
    EXPECT_EQ(BytesOf(locate),
              (Bytes{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7}));
    EXPECT_TRUE(locate.IsMachineControl());
    EXPECT_EQ(locate.GetMachineControlCommand(), 0x44);

    const struct
    {
        const char* what;
        Bytes bytes;
        bool matches;
        // Expected hours after the call; -1 means a failed match leaves the output untouched.
        int32_t hours;
    } cases[] = {
        {"locate", BytesOf(locate), true, 1},
        {"another device, hours beyond a day",
         {0xF0, 0x7F, 0x33, 0x06, 0x44, 0x06, 0x01, 0x19, 0x02, 0x03, 0x04, 0xF7},
         true,
         1},
        {"cut short", {0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04}, false, -1},
        {"another field",
         {0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7},
         false,
         -1},
        {"play", BytesOf(MidiMessage::MakeMachineControl(0x02)), false, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int32_t hours = -1, minutes = -1, seconds = -1, frames = -1;
        EXPECT_EQ(Message(c.bytes).IsMachineControlLocate(hours, minutes, seconds, frames), c.matches);
        EXPECT_EQ(hours, c.hours);
        if (c.matches)
        {
            // Minutes, seconds and frames of 2, 3 and 4 pack into 2·10000 + 3·100 + 4 = 20304, so
            // one comparison checks all three.
            EXPECT_EQ(minutes * 10000 + seconds * 100 + frames, 20304);
        }
    }
}
