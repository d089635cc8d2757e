/*
 * Tests typed storable objects whose content is kept in a protobuf message. Sound maps its name,
 * rating and tags to an ObjectInfo message through WriteToMessage and ReadFromMessage, and counts
 * its reads, so the tests can check that a failed parse never reaches ReadFromMessage. The tests
 * round-trip through buffers and through in-memory and file streams, check the debug text, empty,
 * corrupt and large input, and check the type name and the non-storing behaviour of the plain
 * base.
 */
#include "TempFolder.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Storable/TypedStorableObjectBase.h"

#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ObjectTesting;

namespace
{

/** A storable thing kept in an ObjectInfo message: a name, a rating and tags. */
class Sound : public Corvane::TypedStorableObjectBase<ZelmProtocolMessage::ObjectInfo>
{
public:
    void WriteToMessage(ZelmProtocolMessage::ObjectInfo& message) override
    {
        message.set_name(name);
        message.set_rating(rating);
        // Tags are appended to the repeated field in vector order.
        for (const auto& tag : tags)
            message.add_tag(tag);
    }

    void ReadFromMessage(const ZelmProtocolMessage::ObjectInfo& message) override
    {
        name = message.name();
        rating = message.rating();
        // assign replaces the old tags, so reading into an object that is already filled leaves no
        // stale tags behind.
        tags.assign(message.tag().begin(), message.tag().end());
        // Counts only the parses that get as far as this method; failing input leaves the count at
        // 0.
        ++reads;
    }

    std::string name;
    uint32_t rating = 0;
    std::vector<std::string> tags;
    int reads = 0;
};

Sound MakeSound()
{
    Sound sound;
    sound.name = "Warm Pad";
    sound.rating = 4;
    sound.tags = {"pad", "warm"};
    return sound;
}

void ExpectSameContent(const Sound& a, const Sound& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.rating, b.rating);
    EXPECT_EQ(a.tags, b.tags);
}

} // namespace

TEST(StorableObject, BufferRoundTrip)
{
    Sound original = MakeSound();
    std::string buffer;
    ASSERT_TRUE(original.WriteToBuffer(buffer));

    Sound copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    ExpectSameContent(original, copy);
}

TEST(StorableObject, StreamRoundTripInMemoryAndInAFile)
{
    Sound first = MakeSound(), second;
    second.name = "Second";

    std::ostringstream image;
    {
        Corvane::CodedStreamOutput output;
        output.AttachStream(&image);
        // Two objects written back to back on one stream read back in the same order, and a third
        // read finds the end of the stream and fails.
        first.WriteToStream(output);
        second.WriteToStream(output);
        ASSERT_TRUE(output.Close());
    }

    Corvane::CodedStreamInput input;
    const std::string bytes = image.str();
    ASSERT_TRUE(input.OpenMemory(bytes));
    Sound readFirst, readSecond, readNothing;
    ASSERT_TRUE(readFirst.ReadFromStream(input));
    ASSERT_TRUE(readSecond.ReadFromStream(input));
    EXPECT_FALSE(readNothing.ReadFromStream(input)) << "the stream has ended";
    ExpectSameContent(first, readFirst);
    ExpectSameContent(second, readSecond);
    EXPECT_EQ(readNothing.reads, 0);

    TempFolder folder;
    const std::string path = folder.File("sound");
    {
        Corvane::CodedStreamOutput output;
        ASSERT_TRUE(output.Open(path, 0, true, false));
        first.WriteToStream(output);
        ASSERT_TRUE(output.Close());
    }
    Corvane::CodedStreamInput fileInput;
    ASSERT_TRUE(fileInput.Open(path, 0));
    Sound fromFile;
    ASSERT_TRUE(fromFile.ReadFromStream(fileInput));
    ExpectSameContent(first, fromFile);
}

TEST(StorableObject, TextFormShowsTheMessage)
{
    Sound sound = MakeSound();
    const std::string text = sound.DebugString();
    EXPECT_NE(text.find("name: \"Warm Pad\""), std::string::npos) << text;
    EXPECT_NE(text.find("rating: 4"), std::string::npos) << text;
    EXPECT_NE(text.find("tag: \"warm\""), std::string::npos) << text;
}

TEST(StorableObject, EmptyBufferReadsTheDefaults)
{
    Sound sound = MakeSound();
    // An empty buffer parses as a message with every field unset, so reading it resets the content
    // to its defaults instead of failing.
    ASSERT_TRUE(sound.ReadFromBuffer(""));
    EXPECT_EQ(sound.name, "");
    EXPECT_EQ(sound.rating, 0u);
    EXPECT_TRUE(sound.tags.empty());
}

TEST(StorableObject, InvalidInputLeavesTheObjectUnchanged)
{
    Sound sound = MakeSound();
    // Neither buffer parses, so ReadFromMessage is never called and the earlier content survives
    // both reads.
    EXPECT_FALSE(sound.ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_FALSE(sound.ReadFromBuffer(std::string("\x12\x10short", 7))) << "a text longer than the buffer";
    EXPECT_EQ(sound.reads, 0);
    ExpectSameContent(sound, MakeSound());

    Corvane::CodedStreamInput input;
    const std::string corrupt = std::string("\x05\x00\x00\x00", 4) + "\xff\xff\xff\xff\xff";
    ASSERT_TRUE(input.OpenMemory(corrupt));
    // The stream read fails on this image just as the buffer reads do, and again ReadFromMessage
    // is not reached.
    EXPECT_FALSE(sound.ReadFromStream(input));
    EXPECT_EQ(sound.reads, 0);
}

TEST(StorableObject, MessagesLargerThanTheStackBlockReadCorrectly)
{
    Sound big;
    big.name = std::string(20000, 'n');
    for (int i = 0; i < 500; ++i)
        big.tags.push_back("tag " + std::to_string(i));

    std::string buffer;
    ASSERT_TRUE(big.WriteToBuffer(buffer));
    // The serialized size must be above 8192 bytes, so that the read takes the path for messages
    // too large for the stack block.
    ASSERT_GT(buffer.size(), 8192u);
    Sound copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    ExpectSameContent(big, copy);
}

TEST(StorableObject, TypeNamesAndTheNonStoringBase)
{
    Sound sound;
    EXPECT_STREQ(sound.GetStorageTypeName(), "ObjectInfo") << "the bare message name, without its package";
    EXPECT_TRUE(sound.IsStorable());
    EXPECT_EQ(sound.GetStorageVersion(), 0);

    // The plain base has no message, so every write and read fails and leaves the buffer as it
    // was; it also has no object info, no debug text and no defaults.
    Corvane::StorableObjectBase base;
    std::string buffer = "kept";
    EXPECT_STREQ(base.GetStorageTypeName(), "Unknown");
    EXPECT_FALSE(base.IsStorable());
    EXPECT_FALSE(base.WriteToBuffer(buffer));
    EXPECT_FALSE(base.ReadFromBuffer(buffer));
    EXPECT_EQ(buffer, "kept");
    EXPECT_EQ(base.GetObjectInfo(), nullptr);
    EXPECT_EQ(base.DebugString(), "");
    EXPECT_FALSE(base.HasDefaultSettings());

    Corvane::CodedStreamInput input;
    ASSERT_TRUE(input.OpenMemory(buffer));
    // Reading from a stream fails as well, although the stream itself opened.
    EXPECT_FALSE(base.ReadFromStream(input));
}
