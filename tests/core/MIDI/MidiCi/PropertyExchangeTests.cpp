/*
 * Checks how Property Exchange records are framed as MIDI-CI SysEx messages and parsed back, and
 * how the small JSON header readers and builders behave. Records are built with GetInquiry, turned
 * into a MidiMessage with BuildPropertyExchangeSysEx, and fed to ParsePropertyExchangeMessage as
 * the bytes after F0, the way a message handler receives them. ParsePrefix copies those bytes into
 * a heap buffer of exactly the given size, so a parser that reads past the end touches memory it
 * does not own. The parsing tests cover wrong leading bytes, every truncation, trailing bytes and
 * declared lengths that point beyond the buffer.
 */
#include "MIDI/MidiCi/PropertyExchange.h"
#include "MIDI/MidiCi/PropertyExchangeHeaders.h"

#include "MidiCiTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

using namespace Corvane;
using namespace Corvane::Midi::MidiCi;
using namespace MidiCiTesting;

namespace
{

/** A Get inquiry from 0x0123456 to the broadcast MUID with request ID 5. */
PropertyExchangeRecord GetInquiry(const std::string& header, const std::string& body = {})
{
    PropertyExchangeRecord record;
    // The header fields are set first; the not-found test below shows that InitMessageHeader keeps
    // a request ID that was set before it.
    Corvane::MidiCi::InitMessageHeader(record, SubId2::getPropertyData, 0x0123456, broadcastMuid);
    record.requestId = 5;
    record.SetHeader(header);
    record.SetBody(body);
    SetChunkNumbers(record, 1, 1);
    return record;
}

/** The bytes after F0, F7 included, as a message handler receives them. */
ByteList AfterStatus(const MidiMessage& message)
{
    ByteList bytes = WireBytes(message);
    // Only the leading F0 is dropped; the final F7 stays, so the parser input ends with it.
    bytes.erase(bytes.begin());
    return bytes;
}

/** Parses a copy of exactly the first length bytes, so that a read beyond them is caught. */
bool ParsePrefix(const ByteList& bytes, size_t length, PropertyExchangeRecord& record)
{
    // At least one byte is allocated so a zero length still yields a buffer, and only length bytes
    // are copied into it.
    const auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(length, 1));
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), copy.get());
    return ParsePropertyExchangeMessage(copy.get(), static_cast<int32_t>(length), record);
}

} // namespace

TEST(PropertyExchangeRecord, ARecordTravelsAsSysExAndParsesBack)
{
    const PropertyExchangeRecord record = GetInquiry("{\"resource\":\"DeviceInfo\"}", "{}");
    const MidiMessage message = BuildPropertyExchangeSysEx(record);
    const ByteList bytes = WireBytes(message);
    // The fixed fields take 22 bytes between F0 and F7: the five bytes checked below after F0, two
    // four-byte MUIDs, the request ID, the two-byte header length, two two-byte chunk numbers and
    // the two-byte body length. The 25-character header and 2-character body give 22 + 25 + 2 = 49
    // as the body size and 51 bytes on the wire with F0 and F7.
    ASSERT_EQ(bytes.size(), 24u + 25u + 2u);
    EXPECT_EQ(GetPropertyExchangeBodySize(record), 22 + 25 + 2);
    EXPECT_EQ(ByteList(bytes.begin(), bytes.begin() + 6), (ByteList{0xF0, 0x7E, 0x7F, 0x0D, 0x34, 0x01}));
    EXPECT_EQ(bytes.back(), 0xF7);

    const ByteList afterStatus = AfterStatus(message);
    PropertyExchangeRecord parsed;
    ASSERT_TRUE(
        ParsePropertyExchangeMessage(afterStatus.data(), static_cast<int32_t>(afterStatus.size()), parsed));
    EXPECT_EQ(parsed.messageHeader, record.messageHeader);
    EXPECT_EQ(parsed.requestId, 5);
    EXPECT_EQ(parsed.headerData, record.headerData);
    EXPECT_EQ(parsed.propertyData, "{}");
    EXPECT_EQ(parsed.numberOfChunks, record.numberOfChunks);
    EXPECT_EQ(parsed.chunkNumber, record.chunkNumber);
    EXPECT_EQ(parsed.GetSourceMuid(), 0x0123456);
    EXPECT_EQ(parsed.GetDestinationMuid(), broadcastMuid);
}

TEST(PropertyExchangeRecord, ANotFoundReplyIs38BytesAndLongTextsAreDeclaredAs16383)
{
    PropertyExchangeRecord reply;
    reply.requestId = 9;
    SetChunkNumbers(reply, 3, 2);
    // InitMessageHeader comes after the request ID and chunk numbers; the request ID survives it
    // and the chunk numbers are set again below. Both MUIDs are out of range: -5 is written as
    // four zero bytes and 0x10000000, the first value past 28 bits, as four 0x7F bytes, as checked
    // at wire bytes 6 to 13.
    Corvane::MidiCi::InitMessageHeader(reply, SubId2::replyToGetPropertyData, -5, 0x10000000);
    EXPECT_EQ(reply.requestId, 9);
    reply.SetHeader(BuildReplyHeader(404));
    SetChunkNumbers(reply, 1, 1);
    const ByteList bytes = WireBytes(BuildPropertyExchangeSysEx(reply));
    // The reply header is the 14-character text checked in the last test and the body is empty, so
    // 24 framing and fixed bytes plus 14 give 38.
    ASSERT_EQ(bytes.size(), 38u);
    // The last seven bytes are the chunk count 1 and chunk number 1, each as two 7-bit bytes low
    // first, then the zero body length and F7.
    EXPECT_EQ(ByteList(bytes.end() - 7, bytes.end()), (ByteList{0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7}));
    EXPECT_EQ(ByteList(bytes.begin() + 6, bytes.begin() + 14),
              (ByteList{0, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}));

    PropertyExchangeRecord large;
    large.SetHeader(std::string(20000, 'h'));
    large.SetBody(std::string(16384, 'b'));
    EXPECT_EQ(large.headerData.size(), 20000u);
    // Lengths go out as two 7-bit bytes, so a header or body longer than 16383 is declared as
    // 16383 while the stored text keeps all 20000 characters; the built message carries 16383
    // bytes of each, 24 + 2 * 16383 in all.
    EXPECT_EQ(large.GetHeaderLength(), 16383);
    EXPECT_EQ(large.GetBodyLength(), 16383);
    EXPECT_EQ(BuildPropertyExchangeSysEx(large).GetLength(), 24 + 2 * 16383);

    // Chunk numbers are read as unsigned 16-bit and clamped.
    struct Case
    {
        int32_t value;
        ByteList bytes;
    };
    // Worked values: 0x4000 is above the 14-bit maximum and clamps to 7F 7F; -1 reads as 0xFFFF
    // and clamps the same way; 0x10001 keeps only its low 16 bits, 1, and gives {1, 0}.
    for (const Case& c : {Case{1, {1, 0}}, Case{0x3FFF, {0x7F, 0x7F}}, Case{0x4000, {0x7F, 0x7F}},
                          Case{-1, {0x7F, 0x7F}}, Case{0x10001, {1, 0}}})
    {
        SCOPED_TRACE(c.value);
        SetChunkNumbers(large, c.value, c.value);
        EXPECT_EQ(ByteList(large.numberOfChunks.begin(), large.numberOfChunks.end()), c.bytes);
        EXPECT_EQ(ByteList(large.chunkNumber.begin(), large.chunkNumber.end()), c.bytes);
    }
}

TEST(PropertyExchangeRecord, OtherMessagesLeaveTheRecordUntouched)
{
    ByteList bytes = AfterStatus(BuildPropertyExchangeSysEx(GetInquiry("{\"resource\":\"X\"}")));
    struct Case
    {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each case changes one byte of a valid message: bytes 0 to 2 are the leading identification
    // bytes, and byte 3 is refused at 0x2F and 0x40, just below and above the accepted values, and
    // at 0x70.
    for (const Case& c :
         {Case{"not universal", 0, 0x7D}, Case{"another device", 1, 0x00}, Case{"not MIDI-CI", 2, 0x0C},
          Case{"discovery", 3, 0x70}, Case{"below", 3, 0x2F}, Case{"above", 3, 0x40}})
    {
        SCOPED_TRACE(c.what);
        ByteList changed = bytes;
        changed[c.at] = c.value;
        PropertyExchangeRecord record;
        record.headerData = "kept";
        EXPECT_FALSE(
            ParsePropertyExchangeMessage(changed.data(), static_cast<int32_t>(changed.size()), record));
        // A refused message must not write any field, so the preset text and a default message
        // header are still there.
        EXPECT_EQ(record.headerData, "kept");
        EXPECT_EQ(record.messageHeader, PropertyExchangeRecord().messageHeader);
    }
}

TEST(PropertyExchangeRecord, EveryTruncationIsIgnoredAndEveryLengtheningReadsTheSameMessage)
{
    const PropertyExchangeRecord source =
        GetInquiry("{\"resource\":\"ProgramList\",\"offset\":3}", "[1,2,3]");
    const ByteList bytes = AfterStatus(BuildPropertyExchangeSysEx(source));
    // The parser needs no F7: the message without it is the shortest length that parses.
    const size_t whole = bytes.size() - 1; // without F7

    // Each shorter prefix cuts into a fixed field, the header or the body, and must fail without
    // filling either text.
    for (size_t length = 0; length < whole; ++length)
    {
        SCOPED_TRACE(length);
        PropertyExchangeRecord record;
        EXPECT_FALSE(ParsePrefix(bytes, length, record));
        EXPECT_TRUE(record.headerData.empty());
        EXPECT_TRUE(record.propertyData.empty());
    }
    // Up to 39 bytes appended after the body change nothing: the texts read are those of the
    // source.
    for (size_t extra = 0; extra < 40; ++extra)
    {
        SCOPED_TRACE(extra);
        ByteList longer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
        longer.insert(longer.end(), extra, 0x55);
        PropertyExchangeRecord record;
        ASSERT_TRUE(ParsePrefix(longer, longer.size(), record));
        EXPECT_EQ(record.headerData, source.headerData);
        EXPECT_EQ(record.propertyData, source.propertyData);
    }
}

TEST(PropertyExchangeRecord, DeclaredLengthsBeyondTheMessageAreIgnored)
{
    const ByteList bytes = AfterStatus(BuildPropertyExchangeSysEx(GetInquiry("{}", "ab")));
    // Positions in the bytes after F0: the header length at 14 and 15, the two-character header at
    // 16 and 17, the chunk numbers at 18 to 21, and the body length at 22 and 23.
    const size_t headerLengthAt = 14;
    const size_t bodyLengthAt = 16 + 2 + 4;
    struct Case
    {
        const char* what;
        size_t at;
        ByteList length;
        bool read;
    };
    // The bytes after F0 number 27: 22 fixed, 2 of header, 2 of body and F7. A body length of 3
    // reaches exactly to F7 and is read; 4 goes past the buffer and is refused. The header length
    // bytes 0x82 0x80 read as 2 and 0, so the top bit of each length byte is ignored.
    for (const Case& c : {Case{"header one longer", headerLengthAt, {3, 0}, false},
                          Case{"header the largest", headerLengthAt, {0x7F, 0x7F}, false},
                          Case{"header with top bits", headerLengthAt, {0x82, 0x80}, true},
                          Case{"body up to F7", bodyLengthAt, {3, 0}, true},
                          Case{"body beyond F7", bodyLengthAt, {4, 0}, false},
                          Case{"body the largest", bodyLengthAt, {0x7F, 0x7F}, false}})
    {
        SCOPED_TRACE(c.what);
        ByteList changed = bytes;
        std::copy(c.length.begin(), c.length.end(), changed.begin() + static_cast<std::ptrdiff_t>(c.at));
        PropertyExchangeRecord record;
        EXPECT_EQ(ParsePrefix(changed, changed.size(), record), c.read);
        // Whatever the outcome, the texts read plus the 22 fixed bytes never exceed the buffer.
        EXPECT_LE(record.headerData.size() + record.propertyData.size() + 22, changed.size());
    }
}

TEST(PropertyExchangeHeaders, RequestHeadersAreReadByKey)
{
    struct Case
    {
        const char* text;
        RequestHeader expected;
    };
    // A text that does not start with an opening brace, whose last character is not a closing
    // brace, or that names no resource gives a default RequestHeader, even when offset is present.
    // In a parsed header absent keys give ASCII, offset and limit -1 and setPartial false; a space
    // after the colon is accepted and a negative limit is kept; setPartial is true for true and
    // for the text "true" but not for 1; an offset of "-" and a limit beyond 32 bits fall back to
    // -1.
    const Case cases[] = {
        {R"({"resource":"ProgramList","offset":10,"limit":5})", {"ProgramList", "", "ASCII", 10, 5, false}},
        {R"({"resId":"x","offset":10})", {}},
        {R"("resource":"DeviceInfo")", {}},
        {"{\"resource\":\"DeviceInfo\"} ", {}},
        {"{\"resource\":\"DeviceInfo\"}\n", {}},
        {"", {}},
        {R"({"resource":"A","resId":"r1","mutualEncoding":"Mcoded7","offset": 4,"limit":-3})",
         {"A", "r1", "Mcoded7", -1, -3, false}},
        {R"({"resource":"A","setPartial":true})", {"A", "", "ASCII", -1, -1, true}},
        {R"({"resource":"A","setPartial":"true"})", {"A", "", "ASCII", -1, -1, true}},
        {R"({"resource":"A","setPartial":1})", {"A", "", "ASCII", -1, -1, false}},
        {R"({"resource":"A","offset":-,"limit":99999999999})", {"A", "", "ASCII", -1, -1, false}},
        {R"({"resource":"A","offset":7)", {}},
        // The key is found where its quoted text first occurs, even as a value.
        {R"({"resource":"limit","offset":3,"limit":5})", {"limit", "", "ASCII", 3, 3, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const RequestHeader header = ParseRequestHeader(c.text);
        EXPECT_EQ(header.resource, c.expected.resource);
        EXPECT_EQ(header.resId, c.expected.resId);
        EXPECT_EQ(header.mutualEncoding, c.expected.mutualEncoding);
        EXPECT_EQ(header.offset, c.expected.offset);
        EXPECT_EQ(header.limit, c.expected.limit);
        EXPECT_EQ(header.setPartial, c.expected.setPartial);
    }
}

TEST(PropertyExchangeHeaders, ReplyHeadersAndTheirFieldsAreReadWithDefaults)
{
    // In a parsed reply absent fields give an empty message, ASCII and cacheTime -1, while an
    // empty text gives status -1 and cacheTime 0.
    const ReplyHeader ok = ParseReplyHeader(R"({"status":200})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.message, "");
    EXPECT_EQ(ok.mutualEncoding, "ASCII");
    EXPECT_EQ(ok.cacheTime, -1);
    const ReplyHeader empty = ParseReplyHeader("");
    EXPECT_EQ(empty.status, -1);
    EXPECT_EQ(empty.cacheTime, 0);
    const ReplyHeader full = ParseReplyHeader(R"({"status":404,"message":"gone","cacheTime":30})");
    EXPECT_EQ(full.status, 404);
    EXPECT_EQ(full.message, "gone");
    EXPECT_EQ(full.cacheTime, 30);

    // A string value is read from the first quote after the key, so for the unquoted 7 the next
    // quoted text, b, comes back. An unclosed string gives the fallback, and other delimiters,
    // here brackets, return the text between them.
    EXPECT_EQ(ExtractJsonString(R"({"a":7,"b":"x"})", "a", "none"), "b");
    EXPECT_EQ(ExtractJsonString(R"({"a":"x)", "a", "none"), "none");
    EXPECT_EQ(ExtractJsonString(R"({"a":[1,2]})", "a", "none", "[", "]"), "1,2");
    // Without the closing brace the fallback 0 comes back; INT32_MIN is read, while 2147483648,
    // which does not fit in 32 bits, gives the fallback.
    EXPECT_EQ(ExtractJsonInt(R"({"a":12})", "a", 0), 12);
    EXPECT_EQ(ExtractJsonInt(R"({"a":12)", "a", 0), 0);
    EXPECT_EQ(ExtractJsonInt(R"({"a":-2147483648})", "a", 0), INT32_MIN);
    EXPECT_EQ(ExtractJsonInt(R"({"a":2147483648})", "a", 0), 0);
    // A key with no value gives the fallback.
    EXPECT_EQ(ExtractJsonBool(R"({"a":false})", "a", true), false);
    EXPECT_EQ(ExtractJsonBool(R"({"a"})", "a", true), true);
}

TEST(PropertyExchangeHeaders, HeadersAreBuiltAsTexts)
{
    struct Case
    {
        std::string built;
        const char* expected;
    };
    // Extra fields follow status in the order given and their values are inserted as written, so a
    // text value must bring its own quotes. EscapeJsonString escapes quote and backslash, while
    // tab and newline pass through unchanged.
    const Case cases[] = {
        {BuildReplyHeader(404), R"({"status":404})"},
        {BuildReplyHeader(200, {{"cacheTime", "0"}, {"message", "\"ok\""}}),
         R"({"status":200,"cacheTime":0,"message":"ok"})"},
        {BuildSubscriptionHeader("ID", 200), R"({"status":200,"subscribeId":"ID"})"},
        {EscapeJsonString(R"(a"b\c)"), R"(a\"b\\c)"},
        {EscapeJsonString("tab\tline\n"), "tab\tline\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.built, c.expected);
    }
}
