/*
 * Tests MidiMessage storage, copying, SysEx framing, channel and data-byte checks and
 * transposition. Messages of up to four bytes are held inside the object and longer ones in a
 * separate buffer; IsInline tells the two apart by whether GetData points into the object's own
 * bytes. Message and BytesOf convert between byte vectors and messages for the comparisons.
 */
#include "MIDI/MidiMessage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace
{

using Bytes = std::vector<uint8_t>;

MidiMessage Message(const Bytes& bytes)
{
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

Bytes BytesOf(const MidiMessage& message)
{
    return Bytes(message.GetData(), message.GetData() + message.GetLength());
}

bool IsInline(const MidiMessage& message)
{
    const auto* object = reinterpret_cast<const uint8_t*>(&message);
    return message.GetData() >= object && message.GetData() < object + sizeof(MidiMessage);
}

} // namespace

TEST(MidiMessage, ShortMessagesLiveInlineAndLongOnesOnTheHeap)
{
    const MidiMessage four = Message({0xF0, 0x7E, 0x01, 0xF7});
    EXPECT_TRUE(IsInline(four));
    EXPECT_EQ(BytesOf(four), (Bytes{0xF0, 0x7E, 0x01, 0xF7}));

    const MidiMessage five = Message({0xF0, 0x7E, 0x01, 0x02, 0xF7});
    EXPECT_FALSE(IsInline(five));
    EXPECT_EQ(five.GetLength(), 5);
    EXPECT_EQ(five.GetStatus(), 0) << "the inline bytes of a heap message are zero";
    EXPECT_EQ(five.GetData1(), 0);

    const MidiMessage empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(empty.GetStatus(), 0);
    EXPECT_EQ(Message({}).GetLength(), 0);
    EXPECT_EQ(MidiMessage(nullptr, -3).GetLength(), 0) << "a negative length is empty";

    const MidiMessage twoBytes = Message({0xC3, 0x05});
    EXPECT_EQ(twoBytes.GetData2(), 0) << "inline bytes beyond the length read zero";
}

TEST(MidiMessage, CopiesOwnTheirBytes)
{
    MidiMessage heap = Message({0xF0, 1, 2, 3, 4, 5, 0xF7});
    MidiMessage copy(heap);
    EXPECT_FALSE(IsInline(copy));
    EXPECT_NE(copy.GetData(), heap.GetData());
    EXPECT_EQ(BytesOf(copy), BytesOf(heap));

    MidiMessage inlineCopy(Message({0x90, 60, 100}));
    EXPECT_TRUE(IsInline(inlineCopy));
    EXPECT_EQ(BytesOf(inlineCopy), (Bytes{0x90, 60, 100}));

    // Assignment in both directions, and onto itself.
    inlineCopy = heap;
    EXPECT_EQ(BytesOf(inlineCopy), BytesOf(heap));
    EXPECT_EQ(inlineCopy.GetStatus(), 0);
    heap = Message({0xB0, 7, 127});
    EXPECT_TRUE(IsInline(heap));
    EXPECT_EQ(BytesOf(heap), (Bytes{0xB0, 7, 127}));
    const MidiMessage& alias = heap;
    heap = alias;
    EXPECT_EQ(BytesOf(heap), (Bytes{0xB0, 7, 127}));
    EXPECT_EQ(BytesOf(copy), (Bytes{0xF0, 1, 2, 3, 4, 5, 0xF7})) << "the copy outlives the original";
}

TEST(MidiMessage, SysExIsFramed)
{
    const uint8_t payload[] = {0x7E, 0x01, 0x02};
    const MidiMessage sysEx = MidiMessage::CreateSysEx(payload, 3);
    EXPECT_EQ(BytesOf(sysEx), (Bytes{0xF0, 0x7E, 0x01, 0x02, 0xF7}));
    EXPECT_FALSE(IsInline(sysEx));

    // A two-byte payload plus F0 and F7 makes four bytes, still inline; a three-byte payload makes
    // five and goes to the heap.
    const MidiMessage small = MidiMessage::CreateSysEx(payload, 2);
    EXPECT_EQ(BytesOf(small), (Bytes{0xF0, 0x7E, 0x01, 0xF7}));
    EXPECT_TRUE(IsInline(small));
    EXPECT_EQ(BytesOf(MidiMessage::CreateSysEx(nullptr, 0)), (Bytes{0xF0, 0xF7}));
}

TEST(MidiMessage, ChannelOfEveryStatus)
{
    for (int status = 0x80; status <= 0xFF; ++status)
    {
        const MidiMessage message = Message({static_cast<uint8_t>(status), 0, 0});
        // Status bytes 0x80 to 0xEF carry their channel in the low four bits; system statuses from
        // 0xF0 up report -1.
        EXPECT_EQ(message.GetChannel(), status >= 0xF0 ? -1 : status & 0x0F) << status;
    }
}

TEST(MidiMessage, DataBytesWithTheTopBitSetAreNotValid)
{
    // Data bytes with the top bit set are invalid except inside SysEx. An empty message and one
    // that starts with a data byte count as valid; program change and channel pressure need one
    // data byte and the other channel messages two.
    const struct
    {
        Bytes bytes;
        bool valid;
    } cases[] = {
        {{0x90, 60, 100}, true},
        {{0x90, 0x80, 100}, false},
        {{0x90, 60, 0xFF}, false},
        {{0xB0, 0xC0, 5}, false},
        {{0xC0, 0x85}, false},
        {{0xC0, 0x05}, true},
        {{0xE0, 0x7F, 0x7F}, true},
        {{0xA0, 0x7F, 0x90}, false},
        {{0xF0, 0x80, 0x81, 0xF7}, true},
        {{}, true},
        {{0x40, 0x90}, true},
        {{0xD0, 0x10}, true},
        // Truncated: fewer data bytes than the status needs.
        {{0x90}, false},
        {{0x90, 60}, false},
        {{0xB0, 7}, false},
        {{0xC0}, false},
        {{0xE0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Message(c.bytes).HasValidDataBytes(), c.valid) << testing::PrintToString(c.bytes);
}

TEST(MidiMessage, TransposedFoldsNotesIntoRangeAndKeepsTheChannel)
{
    // A note pushed above 127 becomes (n - 128) mod 12 + 116, staying in the top octave with its
    // pitch class: 127 + 1 = 128 gives 116. Below 0 it folds into the lowest octave, so 1 - 3 = -2
    // gives 10. A note byte of 0xFF is folded the same way: (255 - 128) mod 12 + 116 = 123.
    // Velocities above 127 are limited to 127, and a note-on with velocity 0 becomes a note-off on
    // the same channel with velocity 64.
    const struct
    {
        Bytes source;
        int32_t semitones;
        Bytes result;
    } cases[] = {
        {{0x93, 60, 100}, 7, {0x93, 67, 100}},
        {{0x90, 126, 90}, 5, {0x90, 119, 90}}, // (131 - 128) mod 12 + 116
        {{0x90, 1, 90}, -3, {0x90, 10, 90}},   // -2 folds into the lowest octave
        {{0x90, 0, 90}, -12, {0x90, 0, 90}},
        {{0x90, 127, 90}, 1, {0x90, 116, 90}},
        {{0x90, 127, 90}, 12, {0x90, 127, 90}}, // 139: (139 - 128) mod 12 + 116
        {{0x85, 64, 33}, -1, {0x85, 63, 33}},
        {{0x9F, 64, 0}, 2, {0x8F, 66, 64}}, // a note-on without velocity becomes a note-off
        {{0xA2, 40, 70}, 12, {0xA2, 52, 70}},
        {{0x90, 60, 0xC8}, 0, {0x90, 60, 127}}, // velocity limited
        {{0x80, 60, 0xFF}, 0, {0x80, 60, 127}},
        {{0xA0, 60, 0xFF}, 0, {0xA0, 60, 0x7F}},
        {{0x90, 0xFF, 90}, 0, {0x90, 123, 90}}, // a hostile note still ends inside the table
    };
    for (const auto& c : cases)
    {
        const MidiMessage result = Message(c.source).Transposed(c.semitones);
        EXPECT_EQ(BytesOf(result), c.result) << testing::PrintToString(c.source) << " by " << c.semitones;
    }
}

TEST(MidiMessage, TransposedCopiesEverythingElse)
{
    // Only note messages change: control change, program change, pitch bend, a one-byte system
    // message, SysEx whose payload looks like a note-on, and an empty message all come back byte
    // for byte.
    for (const Bytes& bytes : {Bytes{0xB0, 64, 127}, Bytes{0xC1, 5}, Bytes{0xE0, 0, 64}, Bytes{0xF8},
                               Bytes{0xF0, 0x90, 0x40, 0x7F, 0xF7}, Bytes{}})
        EXPECT_EQ(BytesOf(Message(bytes).Transposed(5)), bytes) << testing::PrintToString(bytes);
}

TEST(MidiMessageContext, DefaultsToTheOwnKeyboardWithNoVelocity)
{
    const MidiMessageContext context;
    EXPECT_EQ(context.source, nullptr);
    EXPECT_EQ(context.origin, MidiMessageContext::ownKeyboard);
    EXPECT_EQ(context.localOff, 0);
    EXPECT_EQ(context.velocity, 0);
    EXPECT_EQ(context.convertPosition, 1);
    EXPECT_EQ(static_cast<int32_t>(MidiMessageContext::externalGlobalChannel), 2);
}
