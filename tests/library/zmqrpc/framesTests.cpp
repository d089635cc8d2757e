/*
 * Checks that parse_from_peer accepts and rejects peer bytes exactly as the protocol library's own
 * ParseFromString does, while writing nothing to the protocol log. The cases are wire encodings
 * built by hand with small varint and field helpers. One log capture spans both passes, so the
 * empty-log check has to come before the library pass, which is expected to log.
 */
#include "zmqrpc/frames.h"

#include <string>

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "API/Message/ObjectMessages.pb.h"
#include "ProtocolLogCapture.h"

namespace zmqrpc
{
namespace
{
// Encodes value as a base-128 varint, low seven bits first, with the top bit set on every byte but
// the last; 300 gives 0xac then 0x02. The do-while makes zero a single 0x00 byte rather than an
// empty string.
std::string varint(std::uint64_t value)
{
    std::string bytes;
    do
    {
        bytes += static_cast<char>((value & 0x7f) | (value > 0x7f ? 0x80 : 0));
        value >>= 7;
    } while (value != 0);
    return bytes;
}

/** A length-delimited field. */
std::string field(int number, const std::string& bytes)
{
    // The key is the field number shifted left three bits with wire type 2, so field 1 starts with
    // byte 0x0a, then comes the varint length, then the raw bytes; field(1, "/a/b") is 0x0a, 0x04,
    // "/a/b".
    return varint(static_cast<std::uint64_t>(number) << 3 | 2) + varint(bytes.size()) + bytes;
}

// Builds depth levels of DescriptorProto, each holding the next one in field 3. Depth 0 is an
// empty message, so depth n nests n submessages under the outer one.
std::string nested_descriptors(int depth)
{
    return depth == 0 ? std::string() : field(3, nested_descriptors(depth - 1)); // nested_type
}

TEST(FramesTest, PeerMessagesAreRefusedExactlyAsTheLibraryDoesButWithoutItsLog)
{
    using ZelmProtocolMessage::GetIDRequest;
    using ZelmProtocolMessage::GetMultipleDigestsRequest;
    struct Case
    {
        const char* name;
        google::protobuf::Message* (*make)();
        std::string bytes;
        bool parses;
    };
    const auto id = [] { return static_cast<google::protobuf::Message*>(new GetIDRequest); };
    const auto digests = []
    { return static_cast<google::protobuf::Message*>(new GetMultipleDigestsRequest); };
    const auto descriptor = []
    { return static_cast<google::protobuf::Message*>(new google::protobuf::DescriptorProto); };
    // Each case parses into a fresh message of its own type. parses is the result the library
    // itself gives, and the second loop confirms it.
    const Case cases[] = {
        {"empty", id, "", true},
        {"text", id, field(1, "/a/b"), true},
        {"text not UTF-8", id, field(1, "\xc3\x28"), false},
        {"overlong encoding", id, field(1, "\xc0\xaf"), false},
        {"surrogate", id, field(1, "\xed\xa0\x80"), false},
        {"text beyond the frame", id,
         "\x0a\x05"
         "ab",
         false},
        {"length beyond what the library reads", id, "\x0a\xff\xff\xff\xff\x0f", false},
        {"text field on a number's wire type", id, "\x08\x01", true},
        {"unknown field not UTF-8", id, field(15, "\xc3\x28"), true},
        {"nested text", digests, field(1, field(2, "/a")) + field(1, field(2, "/b")), true},
        {"nested text not UTF-8", digests, field(1, field(2, "/a")) + field(1, field(2, "\xff")), false},
        {"nested message beyond the frame", digests,
         "\x0a\x09\x12\x01"
         "a",
         false},
        {"nesting within the library's limit", descriptor, nested_descriptors(99), true},
        {"nesting beyond the library's limit", descriptor, nested_descriptors(101), false},
    };
    test::ProtocolLogCapture log;
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        std::unique_ptr<google::protobuf::Message> message(each.make());
        EXPECT_EQ(parse_from_peer(*message, each.bytes.data(), each.bytes.size()), each.parses);
    }
    // This is checked before the library pass, because the same capture keeps collecting through
    // it.
    EXPECT_EQ(log.messages(), std::vector<std::string>());

    // The library itself agrees, and logs where the text is not UTF-8.
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        std::unique_ptr<google::protobuf::Message> message(each.make());
        EXPECT_EQ(message->ParseFromString(each.bytes), each.parses);
    }
    EXPECT_FALSE(log.messages().empty());
}
} // namespace
} // namespace zmqrpc
