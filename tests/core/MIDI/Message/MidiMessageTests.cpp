/*
 * Tests the message class. Messages of up to four bytes live inside the object and longer ones on
 * the heap with zeroed inline bytes, and copies own their bytes. The stream constructor reads one
 * message from a stream, keeping channel running status and reporting the bytes it used: 0 when it
 * needs more and -1 for a dropped data byte. Queries of channel, data validity, transposition,
 * note names and the message context are checked too, and whole, cut and random streams are parsed
 * within their bounds.
 */
#include "MIDI/Message/MidiMessage.h"
#include "MidiMessageTesting.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Corvane;
using namespace MidiMessageTesting;

TEST(MidiMessage, ShortMessagesLiveInlineAndLongOnesOnTheHeap)
{
    // Four bytes is the most that fits inline; one more moves the message to the heap.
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
    // The copy allocates its own heap block rather than sharing the source's.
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
    // After taking a heap message, the inline bytes read zero again.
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
    // CreateSysEx frames the payload with 0xF0 and 0xF7, so three payload bytes make five and go
    // to the heap, while two make four and stay inline.
    const MidiMessage sysEx = MidiMessage::CreateSysEx(payload, 3);
    EXPECT_EQ(BytesOf(sysEx), (Bytes{0xF0, 0x7E, 0x01, 0x02, 0xF7}));
    EXPECT_FALSE(IsInline(sysEx));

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
        // Channel statuses 0x80 to 0xEF give their low four bits; statuses 0xF0 and up give -1.
        EXPECT_EQ(message.GetChannel(), status >= 0xF0 ? -1 : status & 0x0F) << status;
    }
}

TEST(MidiMessage, ChannelOfAHeapMessageIsReadFromItsFirstByte)
{
    // A heap message's inline bytes are zero, so its channel must be read from its data: a 0x93 of
    // five bytes still gives channel 3, while System Exclusive, meta, tempo and machine control
    // messages give -1.
    int32_t used = 0;
    const Bytes endOfTrack{0xFF, 0x2F, 0x00};
    const Bytes shortSysEx{0xF0, 0x7E, 0xF7};
    const struct
    {
        const char* what;
        MidiMessage message;
        int32_t channel;
    } cases[] = {
        {"System Exclusive of five bytes", Message({0xF0, 0x7E, 0x01, 0x02, 0xF7}), -1},
        {"System Exclusive read from a stream", MidiMessage(shortSysEx.data(), 3, used, 0), -1},
        {"a meta event read from a stream", MidiMessage(endOfTrack.data(), 3, used, 0), -1},
        {"a tempo", MidiMessage::MakeTempo(500000), -1},
        {"machine control", MidiMessage::MakeMachineControl(1), -1},
        {"a channel status with bytes to spare", Message({0x93, 0x3C, 0x64, 0x00, 0x00}), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message.GetChannel(), c.channel) << c.what;
}

TEST(MidiMessage, DataBytesWithTheTopBitSetAreNotValid)
{
    // Channel messages need every data byte below 0x80 and as many data bytes as their status asks
    // for. System Exclusive payloads are not checked, and an empty message or one starting with a
    // data byte counts as valid.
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
    // Notes above 127 fold into the top octave, 116 to 127, and notes below 0 into the bottom one.
    // So 126 + 5 = 131 gives (131 - 128) mod 12 + 116 = 119, 127 + 1 gives 116, and 1 - 3 = -2
    // gives 10. A note byte of 0xFF is taken as 255, giving (255 - 128) mod 12 + 116 = 123.
    // Velocities above 127 are limited, and a note-on of velocity 0 becomes a note-off of velocity
    // 64 on the same channel.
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
    // Control change, program change, pitch bend, clock, System Exclusive (even with note-like
    // payload bytes) and empty messages pass through unchanged.
    for (const Bytes& bytes : {Bytes{0xB0, 64, 127}, Bytes{0xC1, 5}, Bytes{0xE0, 0, 64}, Bytes{0xF8},
                               Bytes{0xF0, 0x90, 0x40, 0x7F, 0xF7}, Bytes{}})
        EXPECT_EQ(BytesOf(Message(bytes).Transposed(5)), bytes) << testing::PrintToString(bytes);
}

//==============================================================================
namespace
{

/** A meta event's length field of exactly six bytes of value, most significant group first. */
Bytes SixByteLength(int64_t value)
{
    Bytes field;
    // Shifts from 35 down to 0 give six groups of seven bits, 42 bits in all. Every group but the
    // last carries the 0x80 continuation bit, so (1 << 42) - 1 gives five 0xFF bytes and then
    // 0x7F.
    for (int shift = 35; shift >= 0; shift -= 7)
        field.push_back(static_cast<uint8_t>((value >> shift & 0x7F) | (shift > 0 ? 0x80 : 0)));
    return field;
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

/** A stream with every kind of message: channel messages with and without running status, realtime
    and system common bytes, System Exclusive and meta events.
*/
const Bytes& MixedStream()
{
    // Its parse is spelled out in the expected list of ReadsAWholeStreamWithRunningStatus.
    static const Bytes stream{0x90, 0x3C, 0x64, 0x40, 0x7F, 0xF8, 0x3E, 0x00, 0xC2, 0x05, 0x06, 0xF2,
                              0x10, 0x20, 0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7, 0xB1, 0x07, 0x7F, 0xF1,
                              0x31, 0xFF, 0x03, 0x04, 0x4C, 0x65, 0x61, 0x64, 0xE0, 0x00, 0x40, 0xF3,
                              0x02, 0xFF, 0x2F, 0x00, 0xFE, 0xF0, 0x43, 0x10, 0x90, 0xD5, 0x20};
    return stream;
}

} // namespace

TEST(MidiMessageStream, ParsesEachKindOfMessage)
{
    // used counts the stream bytes taken, without the running status a message gains: 0x40 0x7F
    // after 0x91 takes 2 and gives 0x91 0x40 0x7F. It is -1 when a data byte has no channel status
    // to run on, as after 0xF8 or 0xF0, and 0 on an empty stream. System Exclusive ends with 0xF7,
    // or before the next status byte, though a realtime byte inside does not end it. A meta event
    // takes the length it states, cut to the bytes present, even for a seven-byte or over-32-bit
    // length field.
    const struct
    {
        const char* what;
        Bytes stream;
        uint8_t lastStatus;
        Bytes message;
        int32_t used;
    } cases[] = {
        {"note-on", {0x90, 0x3C, 0x64, 0x80}, 0, {0x90, 0x3C, 0x64}, 3},
        {"running status", {0x40, 0x7F}, 0x91, {0x91, 0x40, 0x7F}, 2},
        {"running status of a program change", {0x05, 0x06}, 0xC2, {0xC2, 0x05}, 1},
        {"a data byte without running status", {0x40, 0x7F}, 0x00, {}, -1},
        {"a system status is no running status", {0x40, 0x7F}, 0xF8, {}, -1},
        {"a System Exclusive status is no running status", {0x40, 0xF7}, 0xF0, {}, -1},
        {"realtime", {0xF8, 0x90}, 0x90, {0xF8}, 1},
        {"MTC quarter frame", {0xF1, 0x31, 0x00}, 0, {0xF1, 0x31}, 2},
        {"song position", {0xF2, 0x10, 0x20}, 0, {0xF2, 0x10, 0x20}, 3},
        {"song select", {0xF3, 0x02}, 0, {0xF3, 0x02}, 2},
        {"tune request", {0xF6, 0x01}, 0, {0xF6}, 1},
        {"System Exclusive", {0xF0, 0x7E, 0x01, 0xF7, 0x90}, 0x90, {0xF0, 0x7E, 0x01, 0xF7}, 4},
        {"System Exclusive ended by a status", {0xF0, 0x7E, 0x01, 0x90, 0x3C}, 0, {0xF0, 0x7E, 0x01}, 3},
        {"status bytes before the data are passed over",
         {0xF0, 0xF8, 0x7E, 0xF7},
         0,
         {0xF0, 0xF8, 0x7E, 0xF7},
         4},
        {"empty System Exclusive", {0xF0, 0xF7}, 0, {0xF0, 0xF7}, 2},
        {"end of track", {0xFF, 0x2F, 0x00, 0x90}, 0, {0xFF, 0x2F, 0x00}, 3},
        {"track name", {0xFF, 0x03, 0x02, 0x41, 0x42, 0x43}, 0, {0xFF, 0x03, 0x02, 0x41, 0x42}, 5},
        {"a meta event's payload cut to the bytes that follow",
         {0xFF, 0x01, 0x05, 0x61, 0x62},
         0,
         {0xFF, 0x01, 0x05, 0x61, 0x62},
         5},
        {"a two-byte length field", {0xFF, 0x7F, 0x81, 0x00, 0x01}, 0, {0xFF, 0x7F, 0x81, 0x00, 0x01}, 5},
        {"a seventh length byte is counted, not added",
         {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F, 0x61},
         0,
         {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F},
         9},
        {"a stated length of 42 bits",
         Joined({{0xFF, 0x01}, SixByteLength((int64_t{1} << 42) - 1), {0x61, 0x62}}), 0,
         Joined({{0xFF, 0x01}, SixByteLength((int64_t{1} << 42) - 1), {0x61, 0x62}}), 10},
        {"a stated length that wraps in 32 bits",
         Joined({{0xFF, 0x01}, SixByteLength(0xFFFFFFFBLL), {0x61, 0x62}}), 0,
         Joined({{0xFF, 0x01}, SixByteLength(0xFFFFFFFBLL), {0x61, 0x62}}), 10},
        {"nothing", {}, 0x90, {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A block of exactly the stream's size, so the address sanitizer catches any read past its
        // end.
        const std::unique_ptr<uint8_t[]> block(new uint8_t[c.stream.size()]);
        std::copy(c.stream.begin(), c.stream.end(), block.get());
        // Starts at a value no case expects, so a constructor that leaves it unwritten fails.
        int32_t used = 99;
        const MidiMessage message(block.get(), static_cast<int32_t>(c.stream.size()), used, c.lastStatus);
        EXPECT_EQ(BytesOf(message), c.message);
        EXPECT_EQ(used, c.used);
        if (!c.message.empty())
        {
            // Messages read from a stream keep System Exclusive and meta events on the heap even
            // when they would fit inline, as the 3-byte end of track shows.
            EXPECT_EQ(IsInline(message), c.message[0] != 0xF0 && c.message[0] != 0xFF)
                << "System Exclusive and meta events live on the heap";
        }
    }
}

TEST(MidiMessageStream, CopiesKeepTheStorageOfTheirSource)
{
    const Bytes stream{0xF0, 0x7E, 0x01, 0xF7};
    int32_t used = 0;
    const MidiMessage parsed(stream.data(), 4, used, 0);
    ASSERT_FALSE(IsInline(parsed));
    const MidiMessage copy(parsed);
    // A copy keeps the heap storage of its source even at four bytes, and assignment over an
    // inline message does the same.
    EXPECT_FALSE(IsInline(copy));
    EXPECT_EQ(BytesOf(copy), stream);
    EXPECT_EQ(copy.GetStatus(), 0) << "the inline bytes of a heap message are zero";
    MidiMessage assigned = Message({0x90, 60, 1});
    assigned = parsed;
    EXPECT_FALSE(IsInline(assigned));
    EXPECT_EQ(BytesOf(assigned), stream);
    EXPECT_EQ(assigned.GetStatus(), 0);
}

TEST(MidiMessageStream, ReadsAWholeStreamWithRunningStatus)
{
    const ParsedStream parsed = ParseStream(MixedStream());
    EXPECT_EQ(parsed.consumed, MixedStream().size());
    EXPECT_EQ(parsed.dropped, 0);
    const std::vector<Bytes> expected{{0x90, 0x3C, 0x64},
                                      {0x90, 0x40, 0x7F},
                                      {0xF8},
                                      {0x90, 0x3E, 0x00},
                                      {0xC2, 0x05},
                                      {0xC2, 0x06},
                                      {0xF2, 0x10, 0x20},
                                      {0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7},
                                      {0xB1, 0x07, 0x7F},
                                      {0xF1, 0x31},
                                      {0xFF, 0x03, 0x04, 0x4C, 0x65, 0x61, 0x64},
                                      {0xE0, 0x00, 0x40},
                                      {0xF3, 0x02},
                                      {0xFF, 0x2F, 0x00},
                                      {0xFE},
                                      {0xF0, 0x43, 0x10},
                                      {0x90, 0xD5, 0x20}};
    EXPECT_EQ(parsed.messages, expected);
}

// Cut anywhere, a stream gives the messages before the cut unchanged, then waits for more bytes: the
// message the cut runs through is empty ("need more bytes"), never a guess from bytes beyond the end.
// Only a meta event's payload is cut to the bytes there are.
TEST(MidiMessageStream, EveryTruncationGivesTheWholeMessagesBeforeTheCut)
{
    const Bytes& stream = MixedStream();
    const ParsedStream whole = ParseStream(stream);
    // Every prefix length from empty to whole is tried, each parsed from a block of exactly that
    // size.
    for (size_t size = 0; size <= stream.size(); ++size)
    {
        SCOPED_TRACE(testing::Message() << "the first " << size << " bytes");
        const ParsedStream cut =
            ParseStream(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size)));
        ASSERT_LE(cut.messages.size(), whole.messages.size());
        EXPECT_EQ(cut.dropped, 0);
        size_t at = 0;
        for (size_t i = 0; i < cut.messages.size(); ++i)
        {
            const Bytes& full = whole.messages[i];
            // A message that differs from the whole parse may only be a meta event whose payload
            // the cut shortened, and it must end exactly at the cut.
            if (cut.messages[i] != full)
            {
                EXPECT_EQ(full[0], 0xFF) << "only a meta event is cut";
                EXPECT_EQ(at + cut.messages[i].size(), size) << "and only by the end of the stream";
                EXPECT_TRUE(std::equal(cut.messages[i].begin(), cut.messages[i].end(), full.begin()));
            }
            // at follows the stream position: it advances by the message's size, less one when its
            // status came from running status, since then the first stream byte is a data byte.
            at += cut.messages[i].size() - (stream[at] < 0x80 ? 1 : 0);
        }
        EXPECT_EQ(cut.consumed, at);
        if (cut.consumed < size)
        {
            // The parser waits at the start of the message that the cut runs through; a System
            // Exclusive message without its 0xF7 ends only once the next status byte has come.
            ASSERT_LT(cut.messages.size(), whole.messages.size());
            const Bytes& full = whole.messages[cut.messages.size()];
            // These are the bytes the next message takes from the stream, plus one for a System
            // Exclusive message that ends only when the next status byte is seen; the cut must
            // fall before their end.
            const size_t needed =
                full.size() - (stream[at] < 0x80 ? 1 : 0) + (full[0] == 0xF0 && full.back() != 0xF7 ? 1 : 0);
            EXPECT_GT(at + needed, size);
        }
    }
}

TEST(MidiMessageStream, RandomBytesAreReadWithinTheirBounds)
{
    // A fixed seed makes every run parse the same streams.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> sizes(0, 40);
    std::uniform_int_distribution<int> bytes(0, 255);
    std::bernoulli_distribution statusLike(0.3);
    for (int round = 0; round < 3000; ++round)
    {
        Bytes stream(static_cast<size_t>(sizes(random)));
        for (uint8_t& byte : stream)
            byte = static_cast<uint8_t>(statusLike(random) ? 0xF0 | (bytes(random) & 0x0F) : bytes(random));
        SCOPED_TRACE(testing::PrintToString(stream));
        // The running status at the start is random too, system statuses included.
        const ParsedStream parsed = ParseStream(stream, static_cast<uint8_t>(bytes(random)));
        for (const Bytes& bytesOfMessage : parsed.messages)
        {
            // The queries of every kind read only the message's own bytes.
            const MidiMessage message = Message(bytesOfMessage);
            const std::string text = message.GetMetaText();
            EXPECT_LE(text.size(), bytesOfMessage.size());
            EXPECT_GE(message.GetMetaPayload(), message.GetData());
            EXPECT_LE(message.GetMetaPayload() + message.GetMetaPayloadLength(),
                      message.GetData() + message.GetLength());
            int32_t first = 0, second = 0, third = 0, fourth = 0, fifth = 0;
            message.GetTimeSignature(first, second);
            message.GetTimecodeFullFrame(first, second, third, fourth, fifth);
            message.IsMachineControlLocate(first, second, third, fourth);
            message.GetTickDuration(96);
            message.GetKeySignatureSharpsOrFlats();
            message.Transposed(7);
        }
    }
}

TEST(MidiMessage, NoteNames)
{
    // middleCOctave is the octave number given to note 60, and the octave of note n is n / 12 - 5
    // plus it, so 0 with 3 is C-2 and 127 with 3 is G8. An octave outside -9 to 9 is limited to
    // the nearest one-digit octave, and notes outside 0 to 127 give empty text.
    const struct
    {
        int32_t note;
        bool sharps, withOctave;
        int32_t middleCOctave;
        const char* name;
    } cases[] = {
        {60, true, true, 3, "C3"},   {60, true, true, 4, "C4"},   {61, false, false, 3, "Db"},
        {61, true, false, 3, "C#"},  {70, false, true, 3, "Bb3"}, {0, true, true, 3, "C-2"},
        {127, true, true, 3, "G8"},  {127, true, true, 5, "G9"},  {11, true, true, 4, "B-1"},
        {0, true, true, 0, "C-5"},   {128, true, true, 3, ""},    {-1, true, false, 3, ""},
        {127, true, true, 9, "G9"}, // beyond one digit: the nearest octave that has one
        {0, true, true, -20, "C-9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiMessage::GetNoteName(c.note, c.sharps, c.withOctave, c.middleCOctave), c.name)
            << c.note << (c.sharps ? " sharps" : " flats")
            << (c.withOctave ? " with octave, middle C in " : " ") << c.middleCOctave;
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
