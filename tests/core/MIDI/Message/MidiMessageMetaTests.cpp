/*
 * Tests meta events of the message class. It reads type, payload and text from 0xFF, a type byte,
 * a variable-length length field and the payload. It also covers the builders for end of track,
 * tempo, time signature and channel prefix, the neutral answers of other messages, and a tick's
 * duration for each MIDI file time format. The payload never reaches past the message's bytes,
 * however large or broken the stated length.
 */
#include "MIDI/Message/MidiMessage.h"
#include "MidiMessageTesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace Corvane;
using namespace MidiMessageTesting;

TEST(MidiMessageMeta, KindsAndPayloads)
{
    // The length field is a variable-length number, seven bits per byte with the top bit marking
    // more, so 0x80 0x02 gives 0 × 128 + 2 = 2. A missing or cut-off field, or one that runs to a
    // seventh byte, gives an empty payload. A length larger than the bytes there are is cut to
    // them.
    const struct
    {
        const char* what;
        Bytes bytes;
        int32_t type;
        std::string text;
    } cases[] = {
        {"sequence number", {0xFF, 0x00, 0x02, 0x00, 0x07}, 0x00, std::string("\x00\x07", 2)},
        {"text", {0xFF, 0x01, 0x03, 'a', 'b', 'c'}, 0x01, "abc"},
        {"track name", {0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd'}, 0x03, "Lead"},
        {"cue point", {0xFF, 0x0F, 0x01, 'x'}, 0x0F, "x"},
        {"end of track", {0xFF, 0x2F, 0x00}, 0x2F, ""},
        {"a two-byte length field", {0xFF, 0x01, 0x80, 0x02, 'h', 'i'}, 0x01, "hi"},
        {"a note-on", {0x90, 0x3C, 0x64}, -1, ""},
        {"System Exclusive", {0xF0, 0x01, 0x02, 0x03, 0xF7}, -1, ""},
        {"the System Reset is no meta event", {0xFF}, -1, ""},
        {"empty", {}, -1, ""},
        // The stated length never reaches beyond the message, inline or on the heap.
        {"a stated length beyond the message", {0xFF, 0x01, 0x05, 'a', 'b'}, 0x01, "ab"},
        {"a stated length beyond an inline message", {0xFF, 0x01, 0x05, 'a'}, 0x01, "a"},
        {"no length field", {0xFF, 0x01}, 0x01, ""},
        {"a length field cut off", {0xFF, 0x01, 0x85}, 0x01, ""},
        {"a length field cut off on the heap", {0xFF, 0x01, 0x81, 0x81, 0x81}, 0x01, ""},
        {"a seventh length byte", {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F, 'z'}, 0x01, ""},
        {"a stated length of 42 bits", {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'q'}, 0x01, "q"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const MidiMessage message = Message(c.bytes);
        EXPECT_EQ(message.GetMetaType(), c.type);
        EXPECT_EQ(message.GetMetaText(), c.text);
        EXPECT_EQ(message.GetMetaPayloadLength(), static_cast<int32_t>(c.text.size()));
        // Whatever the stated length, the payload lies inside the message's own bytes.
        EXPECT_GE(message.GetMetaPayload(), message.GetData());
        EXPECT_LE(message.GetMetaPayload() + message.GetMetaPayloadLength(),
                  message.GetData() + message.GetLength());
        // Types 1 to 15 count as text events.
        EXPECT_EQ(message.IsTextMetaEvent(), c.type >= 1 && c.type <= 15);
        EXPECT_EQ(message.IsTrackMetaEvent(), c.type == 0x00);
        EXPECT_EQ(message.IsTrackNameEvent(), c.type == 0x03);
        EXPECT_EQ(message.IsEndOfTrack(), c.type == 0x2F);
    }
}

TEST(MidiMessageMeta, BuildersWriteWhatTheQueriesRead)
{
    const MidiMessage endOfTrack = MidiMessage::MakeEndOfTrack();
    EXPECT_EQ(BytesOf(endOfTrack), (Bytes{0xFF, 0x2F, 0x00}));
    EXPECT_TRUE(IsInline(endOfTrack));
    EXPECT_TRUE(endOfTrack.IsEndOfTrack());

    const MidiMessage tempo = MidiMessage::MakeTempo(500000);
    // 500000 microseconds per quarter note is 0x07A120 in three bytes, or 0.5 seconds.
    EXPECT_EQ(BytesOf(tempo), (Bytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    EXPECT_FALSE(IsInline(tempo));
    EXPECT_TRUE(tempo.IsTempoEvent());
    EXPECT_DOUBLE_EQ(tempo.GetQuarterNoteSeconds(), 0.5);

    const MidiMessage timeSignature = MidiMessage::MakeTimeSignature(6, 8);
    // The denominator is written as a power of two: 3 for 8.
    EXPECT_EQ(BytesOf(timeSignature), (Bytes{0xFF, 0x58, 0x04, 0x06, 0x03, 0x01, 0x60}));
    EXPECT_TRUE(timeSignature.IsTimeSignatureEvent());
    int32_t numerator = 0, denominator = 0;
    timeSignature.GetTimeSignature(numerator, denominator);
    EXPECT_EQ(numerator, 6);
    EXPECT_EQ(denominator, 8);

    const MidiMessage channelPrefix = MidiMessage::MakeChannelPrefix(10);
    // The channel is stored counting from 0, so channel 10 is written 9.
    EXPECT_EQ(BytesOf(channelPrefix), (Bytes{0xFF, 0x20, 0x01, 0x09}));
    EXPECT_TRUE(IsInline(channelPrefix));
    EXPECT_TRUE(channelPrefix.IsChannelPrefixEvent());
    EXPECT_EQ(channelPrefix.GetChannelPrefixChannel(), 10);

    // Each as a MIDI file's reader meets it: parsed from a stream, on the heap.
    for (const MidiMessage& built : {endOfTrack, tempo, timeSignature, channelPrefix})
    {
        int32_t used = 0;
        const MidiMessage parsed(built.GetData(), built.GetLength(), used, 0);
        EXPECT_EQ(used, built.GetLength());
        EXPECT_EQ(BytesOf(parsed), BytesOf(built));
        EXPECT_EQ(parsed.GetMetaType(), built.GetMetaType());
    }
}

TEST(MidiMessageMeta, BuildersKeepTheirFieldsInRange)
{
    // Denominators that are not powers of two round up to the next one (5 to 8, written 3); 1 and
    // 0 give 0, and INT_MAX gives 31.
    const struct
    {
        int32_t numerator, denominator;
        Bytes bytes;
    } signatures[] = {
        {3, 4, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x01, 0x60}},
        {5, 5, {0xFF, 0x58, 0x04, 0x05, 0x03, 0x01, 0x60}}, // the next power of two
        {1, 1, {0xFF, 0x58, 0x04, 0x01, 0x00, 0x01, 0x60}},
        {1, 0, {0xFF, 0x58, 0x04, 0x01, 0x00, 0x01, 0x60}},
        {1, INT_MAX, {0xFF, 0x58, 0x04, 0x01, 0x1F, 0x01, 0x60}},
    };
    for (const auto& c : signatures)
        EXPECT_EQ(BytesOf(MidiMessage::MakeTimeSignature(c.numerator, c.denominator)), c.bytes)
            << c.numerator << "/" << c.denominator;

    // Channels below 1 give 0 and the top is limited to the byte, INT_MAX giving 0xFF; a tempo
    // keeps its lowest three bytes.
    EXPECT_EQ(BytesOf(MidiMessage::MakeChannelPrefix(1)), (Bytes{0xFF, 0x20, 0x01, 0x00}));
    EXPECT_EQ(BytesOf(MidiMessage::MakeChannelPrefix(0)), (Bytes{0xFF, 0x20, 0x01, 0x00}));
    EXPECT_EQ(BytesOf(MidiMessage::MakeChannelPrefix(INT_MIN)), (Bytes{0xFF, 0x20, 0x01, 0x00}));
    EXPECT_EQ(BytesOf(MidiMessage::MakeChannelPrefix(INT_MAX)), (Bytes{0xFF, 0x20, 0x01, 0xFF}));
    EXPECT_EQ(BytesOf(MidiMessage::MakeTempo(0x12345678)), (Bytes{0xFF, 0x51, 0x03, 0x34, 0x56, 0x78}));
}

TEST(MidiMessageMeta, OtherMessagesGiveNeutralAnswers)
{
    // Each of these answers 4/4, 0 seconds and no channel prefix: a note-on, a time signature or
    // tempo whose length byte is too short, a lone 0xFF, and an empty message.
    for (const Bytes& bytes : {Bytes{0x90, 0x3C, 0x64}, Bytes{0xFF, 0x58, 0x01, 0x06},
                               Bytes{0xFF, 0x51, 0x02, 0x07, 0xA1}, Bytes{0xFF}, Bytes{}})
    {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const MidiMessage message = Message(bytes);
        int32_t numerator = 0, denominator = 0;
        message.GetTimeSignature(numerator, denominator);
        EXPECT_EQ(numerator, 4);
        EXPECT_EQ(denominator, 4);
        EXPECT_EQ(message.GetQuarterNoteSeconds(), 0.0);
        EXPECT_FALSE(message.IsChannelPrefixEvent());
    }
    EXPECT_EQ(Message({0x90, 0x3C, 0x64}).GetKeySignatureSharpsOrFlats(), 0);
    // The key signature's byte is returned as it is, 0xFD giving 253.
    EXPECT_EQ(Message({0xFF, 0x59, 0x02, 0xFD, 0x00}).GetKeySignatureSharpsOrFlats(), 253);
    EXPECT_FALSE(Message({0xFF, 0x20, 0x02, 0x00, 0x00}).IsChannelPrefixEvent());

    int32_t numerator = 0, denominator = 0;
    // A denominator exponent of 0x3F is beyond int range, so the answer is limited to INT_MAX.
    Message({0xFF, 0x58, 0x04, 0x02, 0x3F, 0x18, 0x08}).GetTimeSignature(numerator, denominator);
    EXPECT_EQ(denominator, INT_MAX) << "2 to the 31st does not fit";
}

TEST(MidiMessageMeta, TickDurationForEachTimeFormat)
{
    const MidiMessage tempo = MidiMessage::MakeTempo(600000);
    const MidiMessage note = Message({0x90, 0x3C, 0x64});
    // A positive time format counts ticks per quarter note and uses the tempo message's
    // quarter-note seconds, or 0.5 without a tempo. A negative one holds the frame rate as a
    // negative high byte and the ticks per frame in the low byte: 0xE828 is -24 frames of 0x28, or
    // 40 ticks, so a tick lasts 1/24/40 seconds. -29 means 29.97 frames, and an unknown rate such
    // as -16 counts 30.
    const struct
    {
        const char* what;
        const MidiMessage& message;
        int16_t timeFormat;
        double seconds;
    } cases[] = {
        {"ticks per quarter note at the tempo", tempo, 96, 0.6 / 96},
        {"ticks per quarter note without a tempo", note, 480, 0.5 / 480},
        {"24 frames of 40 ticks", note, static_cast<int16_t>(0xE828), 1.0 / 24 / 40},
        {"25 frames of 40 ticks", note, static_cast<int16_t>(0xE728), 1.0 / 25 / 40},
        {"29.97 frames of 80 ticks", tempo, static_cast<int16_t>(0xE350), 1.0 / 29.97 / 80},
        {"30 frames of 100 ticks", note, static_cast<int16_t>(0xE264), 1.0 / 30 / 100},
        {"an unknown rate counts 30 frames", note, static_cast<int16_t>(0xF00A), 1.0 / 30 / 10},
        {"frames without ticks", note, static_cast<int16_t>(0xE700), 0.0},
        {"zero", note, 0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.message.GetTickDuration(c.timeFormat), c.seconds) << c.what;
}
