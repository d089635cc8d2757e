/*
 * Tests the stored object file format and the CodedStreamInput and CodedStreamOutput streams under
 * it. As MakeImage builds it, an image is the tag Zelm, a four-byte little-endian header length,
 * the serialized FileInfo header, then items each framed by a four-byte little-endian length. A
 * fixed byte image pins the exact output for a Performance with an object info; other tests build
 * images by hand to check header validation, corrupt item lengths, failing and offset writes,
 * replacing the object info, and the item offsets of CollectionFileIndex. Each test gets its own
 * TempFolder through the fixture.
 */
#include "TempFolder.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/CollectionFileIndex.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/StoredObjectFile.h"

#include "ObjectFileTesting.h"
#include "Parameter/Value.pb.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

using namespace ObjectTesting;
namespace fs = std::filesystem;

namespace
{

// Each value keeps only its low eight bits as one byte.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A "Performance" of storage version 2 holding the value 5, with the object info named "Lead".
const std::string goldenHeader =
    Bytes({0x5A, 0x65, 0x6C, 0x6D, 0x25, 0x00, 0x00, 0x00, 0x08, 0x01, 0x12, 0x11, 0x0A, 0x0B, 0x50,
           0x65, 0x72, 0x66, 0x6F, 0x72, 0x6D, 0x61, 0x6E, 0x63, 0x65, 0x10, 0x02, 0x18, 0x01, 0x12,
           0x0E, 0x0A, 0x0A, 0x4F, 0x62, 0x6A, 0x65, 0x63, 0x74, 0x49, 0x6E, 0x66, 0x6F, 0x18, 0x01});
// The main item is 6 bytes, so after the 45-byte header the info item starts at 45 + 6 = 51, the
// offset the object info tests below rely on.
const std::string goldenMainItem = Bytes({0x02, 0x00, 0x00, 0x00, 0x10, 0x0A});
const std::string goldenInfoItem = Bytes({0x06, 0x00, 0x00, 0x00, 0x12, 0x04, 0x4C, 0x65, 0x61, 0x64});
const std::string goldenFile = goldenHeader + goldenMainItem + goldenInfoItem;

ZelmProtocolMessage::Value MakeValue(int number)
{
    ZelmProtocolMessage::Value value;
    value.set_int_value(number);
    return value;
}

using ObjectFileTesting::MakeInfo;

// Low byte first: 40 gives 28 00 00 00 in hex, and -1, through the unsigned cast, gives four FF
// bytes.
std::string LittleEndian32(int32_t number)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(number) >> (8 * i)) & 0xFF);
    return bytes;
}

// A file image whose header is the given one, followed by the given items as they are.
std::string MakeImage(const ZelmProtocolMessage::FileInfo& header, const std::string& items)
{
    // The length written before the header is the size of exactly these serialized bytes.
    std::string headerBytes;
    header.SerializeToString(&headerBytes);
    return "Zelm" + LittleEndian32(static_cast<int32_t>(headerBytes.size())) + headerBytes + items;
}

// Four length bytes, then the bytes themselves: FramedItem("blob bytes") is 4 + 10 = 14 bytes.
std::string FramedItem(const std::string& bytes)
{
    return LittleEndian32(static_cast<int32_t>(bytes.size())) + bytes;
}

std::string Serialised(const google::protobuf::MessageLite& message)
{
    std::string bytes;
    message.SerializeToString(&bytes);
    return bytes;
}

class StoredObjectFileTest : public ::testing::Test
{
protected:
    TempFolder folder;
};

} // namespace

//==============================================================================
TEST_F(StoredObjectFileTest, GoldenFileIsWrittenByteForByteAndReadBack)
{
    // Writing to a file and writing to memory must both produce exactly the fixed image.
    const std::string path = folder.File("golden.performance");
    const auto info = MakeInfo("Lead");
    ASSERT_TRUE(Corvane::WriteMessageToFile(path, MakeValue(5), "Performance", 2, &info, false));
    EXPECT_EQ(ReadFileBytes(path), goldenFile);

    std::string image;
    ASSERT_TRUE(Corvane::WriteMessageToMemory(image, MakeValue(5), "Performance", 2, &info));
    EXPECT_EQ(image, goldenFile);
    // 45 is the length of goldenHeader, so the main item starts at offset 45.
    EXPECT_EQ(Corvane::GetMessageFileHeaderSize("Performance", 2, true), 45);

    ZelmProtocolMessage::Value value;
    ZelmProtocolMessage::ObjectInfo readInfo;
    ASSERT_TRUE(Corvane::ReadMessageFromFile(path, value, "Performance", 2, &readInfo));
    EXPECT_EQ(value.int_value(), 5);
    EXPECT_EQ(readInfo.name(), "Lead");

    value.Clear();
    // Reading from memory with a null info pointer still reads the value.
    ASSERT_TRUE(Corvane::ReadMessageFromMemory(goldenFile, value, "Performance", 2, nullptr));
    EXPECT_EQ(value.int_value(), 5);
}

TEST_F(StoredObjectFileTest, GoldenHeaderReadsBackWithItsPayloads)
{
    Corvane::CodedStreamInput input;
    ASSERT_TRUE(input.OpenMemory(goldenFile));
    ZelmProtocolMessage::FileInfo header;
    // ReadHeader leaves the input just past the header, at 45.
    ASSERT_TRUE(Corvane::FileInfo::ReadHeader(header, input));

    EXPECT_EQ(header.zelm_file_version(), 1);
    ASSERT_EQ(header.payload_info_size(), 2);
    // Payload 0 is Performance and payload 1 is ObjectInfo; other numbers for payload 0, or index
    // 2 beyond the two payloads, fail the check.
    EXPECT_TRUE(Corvane::FileInfo::CheckPayload(header, 0, "Performance", 2, 2, 1, 1));
    EXPECT_TRUE(Corvane::FileInfo::CheckPayload(header, 1, "ObjectInfo", 0, 0, 1, 1));
    EXPECT_FALSE(Corvane::FileInfo::CheckPayload(header, 0, "Performance", 0, 1, 1, 1));
    EXPECT_FALSE(Corvane::FileInfo::CheckPayload(header, 2, "Performance", 0, 9, 0, 9));
    EXPECT_EQ(input.GetPosition(), 45) << "the main item starts right after the header";

    std::string type;
    EXPECT_TRUE(Corvane::FileInfoReadPayloadTypeNameFromMemory(goldenFile, type));
    EXPECT_EQ(type, "Performance");
}

TEST_F(StoredObjectFileTest, HeadersWithABadTagOrVersionAreRejected)
{
    // versionZero never sets its version and keeps the protobuf default 0; the golden header's
    // version 1 reads, while 0 and 2 must not.
    ZelmProtocolMessage::FileInfo versionZero, versionTwo;
    versionTwo.set_zelm_file_version(2);
    Corvane::FileInfo::AddPayloads(versionZero, "Scale", 0, false);
    Corvane::FileInfo::AddPayloads(versionTwo, "Scale", 0, false);
    // A valid Scale item, so only the header can make these images fail.
    const std::string item = FramedItem(Serialised(MakeValue(1)));

    std::string badTag = goldenFile;
    // Changes the fourth byte of the leading tag and nothing else.
    badTag[3] = 'M';
    // Besides the bad tag and versions, a tag cut to three bytes and an empty image.
    const std::vector<std::pair<std::string, std::string>> images{
        {"bad tag", badTag},
        {"three bytes", "Zel"},
        {"empty", ""},
        {"version 0", MakeImage(versionZero, item)},
        {"version 2", MakeImage(versionTwo, item)},
    };
    for (const auto& [what, image] : images)
    {
        ZelmProtocolMessage::Value value;
        // Both the full read and the type-name read must refuse every image.
        EXPECT_FALSE(Corvane::ReadMessageFromMemory(image, value, "Scale", 0, nullptr)) << what;
        std::string type;
        EXPECT_FALSE(Corvane::FileInfoReadPayloadTypeNameFromMemory(image, type)) << what;
    }
}

TEST_F(StoredObjectFileTest, ValidationWantsTheExactTypeAndVersion)
{
    std::string versionOne, lowerCase, exact;
    // These differ from the expected Scale version 0 only in the version or in the case of the
    // type name; only the exact one reads.
    ASSERT_TRUE(Corvane::WriteMessageToMemory(versionOne, MakeValue(1), "Scale", 1, nullptr));
    ASSERT_TRUE(Corvane::WriteMessageToMemory(lowerCase, MakeValue(1), "scale", 0, nullptr));
    ASSERT_TRUE(Corvane::WriteMessageToMemory(exact, MakeValue(1), "Scale", 0, nullptr));

    ZelmProtocolMessage::Value value;
    EXPECT_FALSE(Corvane::ReadMessageFromMemory(versionOne, value, "Scale", 0, nullptr));
    EXPECT_FALSE(Corvane::ReadMessageFromMemory(lowerCase, value, "Scale", 0, nullptr));
    EXPECT_TRUE(Corvane::ReadMessageFromMemory(exact, value, "Scale", 0, nullptr));
}

TEST_F(StoredObjectFileTest, ObjectInfoIsRequiredOnlyWhenAskedFor)
{
    const std::string path = folder.File("plain.scale");
    ASSERT_TRUE(Corvane::WriteMessageToFile(path, MakeValue(3), "Scale", 0, nullptr, false));

    ZelmProtocolMessage::Value value;
    ZelmProtocolMessage::ObjectInfo info;
    // Asking for info fails when the file has none; passing nullptr reads the value alone.
    EXPECT_FALSE(Corvane::ReadMessageFromFile(path, value, "Scale", 0, &info));
    EXPECT_TRUE(Corvane::ReadMessageFromFile(path, value, "Scale", 0, nullptr));
    EXPECT_FALSE(Corvane::ReadObjectInfoFromFile(path, info));

    // An info the caller does not ask for is left unread.
    EXPECT_TRUE(Corvane::ReadMessageFromMemory(goldenFile, value, "Performance", 2, nullptr));
}

//==============================================================================
TEST_F(StoredObjectFileTest, CorruptItemLengthsFailWithoutSwallowingTheItemsThatFollow)
{
    // A well-formed item holding 7 that must not be read when the length before it is bad.
    const std::string following = FramedItem(Serialised(MakeValue(7)));
    struct Case
    {
        const char* what;
        std::string image;
    };
    // A length of -1; a length of 1000, far beyond the bytes left; a length of 4 with only one
    // byte present; and two bytes, too few for a length at all.
    const std::vector<Case> cases{
        {"negative length", LittleEndian32(-1) + following},
        {"longer than what remains", LittleEndian32(1000) + Serialised(MakeValue(1)) + following},
        {"cut short", LittleEndian32(4) + Bytes({0x10})},
        {"no length", Bytes({0x02, 0x00})},
    };
    for (const auto& c : cases)
    {
        ZelmProtocolMessage::Value value;
        std::string blob;
        // Separate inputs, so each operation starts at offset 0 of the same image.
        Corvane::CodedStreamInput messageInput, blobInput, skipInput;
        ASSERT_TRUE(messageInput.OpenMemory(c.image));
        ASSERT_TRUE(blobInput.OpenMemory(c.image));
        ASSERT_TRUE(skipInput.OpenMemory(c.image));
        EXPECT_FALSE(messageInput.ReadMessage(value)) << c.what;
        // Had the bad length run into the following item, value would hold its int_value 7.
        EXPECT_FALSE(value.has_int_value()) << c.what << ": nothing of the following item was taken";
        EXPECT_FALSE(blobInput.ReadBlob(blob)) << c.what;
        EXPECT_FALSE(skipInput.SkipBlob()) << c.what;
    }
}

TEST_F(StoredObjectFileTest, ItemCutShortFailsAlsoOnADescriptorWithoutLimits)
{
    const std::string path = folder.File("cut");
    // The length says 40 bytes, but fewer follow.
    WriteFileBytes(path, LittleEndian32(40) + Serialised(MakeValue(9)));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    Corvane::CodedStreamInput input;
    ASSERT_TRUE(input.AttachFileDescriptor(fd, true));
    ZelmProtocolMessage::Value value;
    int32_t length = 0;
    // The read fails, yet reports the 40 from the length prefix through its out parameter.
    EXPECT_FALSE(input.ReadMessage(value, &length));
    EXPECT_EQ(length, 40);
}

TEST_F(StoredObjectFileTest, MainItemWithACorruptLengthFailsTheWholeRead)
{
    std::string image = goldenFile;
    // Offset 45 is the main item's length prefix; -1 there must fail the read with or without the
    // info.
    image.replace(45, 4, LittleEndian32(-1));
    ZelmProtocolMessage::Value value;
    ZelmProtocolMessage::ObjectInfo info;
    EXPECT_FALSE(Corvane::ReadMessageFromMemory(image, value, "Performance", 2, &info));
    EXPECT_FALSE(Corvane::ReadMessageFromMemory(image, value, "Performance", 2, nullptr));
}

//==============================================================================
TEST_F(StoredObjectFileTest, FailingWritesAreReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";

    // Every write to /dev/full fails with "no space left".
    EXPECT_FALSE(Corvane::WriteMessageToFile("/dev/full", MakeValue(1), "Scale", 0, nullptr, false));
    EXPECT_FALSE(Corvane::WriteBlobToFile("/dev/full", std::string(100000, 'x'), "Blob", 0, nullptr, false));

    Corvane::CodedStreamOutput output;
    ASSERT_TRUE(output.Open("/dev/full", 0, true, false));
    EXPECT_TRUE(output.WriteMessage(MakeValue(1))) << "buffered: the failure shows at the flush";
    // The flush at Close fails, and a second Close fails too rather than reporting success.
    EXPECT_FALSE(output.Close());
    EXPECT_FALSE(output.Close());

    // A stream that is already bad.
    std::ostringstream broken;
    // badbit is set before any write; the result of the write is not checked, and Close must
    // report the failure.
    broken.setstate(std::ios::badbit);
    Corvane::CodedStreamOutput toStream;
    toStream.AttachStream(&broken);
    toStream.WriteMessage(MakeValue(1));
    EXPECT_FALSE(toStream.Close());
}

TEST_F(StoredObjectFileTest, StreamsThatAreNotOpenFailEveryOperation)
{
    Corvane::CodedStreamOutput output;
    // A default-constructed output is not open, so every write and Close fail.
    EXPECT_FALSE(output.WriteMessage(MakeValue(1)));
    EXPECT_FALSE(output.WriteBlob("x"));
    EXPECT_FALSE(output.Close());
    // Opening in a folder that does not exist fails, and a raw write afterwards fails as well.
    EXPECT_FALSE(output.Open(folder.File("missing-folder/x"), 0, true, false));
    EXPECT_FALSE(output.WriteRaw("x", 1));

    Corvane::CodedStreamInput input;
    ZelmProtocolMessage::Value value;
    std::string blob;
    EXPECT_FALSE(input.ReadMessage(value));
    EXPECT_FALSE(input.ReadBlob(blob));
    // Opening a missing file for input fails too.
    EXPECT_FALSE(input.Open(folder.File("missing"), 0));
}

TEST_F(StoredObjectFileTest, OutputOpenCreatesFoldersOnlyWhenAsked)
{
    const fs::path missing = folder.path / "a" / "b";
    const std::string path = (missing / "item.scale").string();

    // With the last argument false the missing folders are not made and nothing is left behind;
    // with true they are made and the file reads back.
    EXPECT_FALSE(Corvane::WriteMessageToFile(path, MakeValue(1), "Scale", 0, nullptr, false));
    EXPECT_FALSE(fs::exists(folder.path / "a"));

    EXPECT_TRUE(Corvane::WriteMessageToFile(path, MakeValue(1), "Scale", 0, nullptr, true));
    ZelmProtocolMessage::Value value;
    EXPECT_TRUE(Corvane::ReadMessageFromFile(path, value, "Scale", 0, nullptr));
}

TEST_F(StoredObjectFileTest, OutputAtAnOffsetNeverTruncates)
{
    const std::string path = folder.File("offset");
    WriteFileBytes(path, "0123456789");

    Corvane::CodedStreamOutput output;
    // Offset 2: "ab" overwrites "23" and the rest stays, so 0123456789 becomes 01ab456789.
    ASSERT_TRUE(output.Open(path, 2, true, false));
    ASSERT_TRUE(output.WriteRaw("ab", 2));
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(ReadFileBytes(path), "01ab456789");

    // Offset 0 truncates: the same file becomes just x.
    ASSERT_TRUE(output.Open(path, 0, true, false));
    ASSERT_TRUE(output.WriteRaw("x", 1));
    ASSERT_TRUE(output.Close());
    EXPECT_EQ(ReadFileBytes(path), "x");
}

TEST_F(StoredObjectFileTest, BlobFilesRoundTrip)
{
    const std::string path = folder.File("blob");
    // The bytes include a NUL and 0xff, so the round trip must be exact over all 10.
    const std::string bytes("\0\1\2binary\xff", 10);
    const auto info = MakeInfo("Raw");
    ASSERT_TRUE(Corvane::WriteBlobToFile(path, bytes, "Blob", 3, &info, false));

    std::string read;
    ZelmProtocolMessage::ObjectInfo readInfo;
    ASSERT_TRUE(Corvane::ReadBlobFromFile(path, read, "Blob", 3, &readInfo));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(readInfo.name(), "Raw");

    std::string image;
    ASSERT_TRUE(Corvane::WriteBlobToMemory(image, bytes, "Blob", 3, nullptr));
    // Without info the image is the header size for Blob version 3, plus 4 length bytes, plus the
    // 10 blob bytes.
    EXPECT_EQ(image.size(),
              static_cast<size_t>(Corvane::GetMessageFileHeaderSize("Blob", 3, false)) + 4 + 10);
}

//==============================================================================
TEST_F(StoredObjectFileTest, ObjectInfoIsReplacedInPlace)
{
    const std::string path = folder.File("info.performance");
    const auto longInfo = MakeInfo("A rather long name for a performance");
    ASSERT_TRUE(Corvane::WriteMessageToFile(path, MakeValue(5), "Performance", 2, &longInfo, false));
    // Header 45 plus main item 6: the info item starts at 51 whatever the name it holds.
    const auto itemStart = static_cast<uintmax_t>(45 + goldenMainItem.size());

    const auto shorter = MakeInfo("Pad");
    ASSERT_TRUE(Corvane::UpdateObjectInfoInFile(path, shorter));
    // A shorter name shrinks the file to exactly 51 + 4 + the new info's size, so none of the old
    // info's bytes remain at the end.
    EXPECT_EQ(fs::file_size(path), itemStart + 4 + shorter.ByteSizeLong());

    ZelmProtocolMessage::Value value;
    ZelmProtocolMessage::ObjectInfo info;
    ASSERT_TRUE(Corvane::ReadMessageFromFile(path, value, "Performance", 2, &info));
    EXPECT_EQ(value.int_value(), 5);
    EXPECT_EQ(info.name(), "Pad");

    const auto longer = MakeInfo("An even longer name than the one written first");
    ASSERT_TRUE(Corvane::UpdateObjectInfoInFile(path, longer));
    // A longer name grows the file by the same rule.
    EXPECT_EQ(fs::file_size(path), itemStart + 4 + longer.ByteSizeLong());
    ASSERT_TRUE(Corvane::ReadObjectInfoFromFile(path, info));
    EXPECT_EQ(info.name(), longer.name());

    const std::string plain = folder.File("plain");
    ASSERT_TRUE(Corvane::WriteMessageToFile(plain, MakeValue(5), "Scale", 0, nullptr, false));
    // A file without info, or a missing file, cannot be updated.
    EXPECT_FALSE(Corvane::UpdateObjectInfoInFile(plain, shorter));
    EXPECT_FALSE(Corvane::UpdateObjectInfoInFile(folder.File("missing"), shorter));
}

TEST_F(StoredObjectFileTest, ObjectInfoInMemory)
{
    std::string updated;
    ASSERT_TRUE(Corvane::UpdateObjectInfoInMemory(updated, goldenFile, MakeInfo("Bass")));
    ZelmProtocolMessage::ObjectInfo info;
    std::string type;
    ASSERT_TRUE(Corvane::ReadObjectInfoFromMemory(updated, info, &type));
    EXPECT_EQ(info.name(), "Bass");
    EXPECT_EQ(type, "Performance");
    // The first 51 bytes, header and main item, are unchanged; only the info item differs.
    EXPECT_EQ(updated.substr(0, 51), goldenFile.substr(0, 51)) << "header and main item are copied";

    std::string plain, copy;
    ASSERT_TRUE(Corvane::WriteMessageToMemory(plain, MakeValue(2), "Scale", 0, nullptr));
    // For an image without info the memory update still returns true and copies the image
    // unchanged, unlike the file update, which fails.
    ASSERT_TRUE(Corvane::UpdateObjectInfoInMemory(copy, plain, MakeInfo("Ignored")));
    EXPECT_EQ(copy, plain);
}

TEST_F(StoredObjectFileTest, ObjectInfoHelpersStepOverEveryItemOfEarlierPayloads)
{
    // Two objects, then their two infos: an in-place update would overwrite the second object.
    ZelmProtocolMessage::FileInfo header;
    // Each of the two payloads has two items.
    Corvane::FileInfo::AddPayloadInfo(header, "Scale", 0, 2);
    Corvane::FileInfo::AddPayloadInfo(header, "ObjectInfo", 0, 2);
    header.set_zelm_file_version(1);
    const std::string image = MakeImage(
        header, FramedItem(Serialised(MakeValue(1))) + FramedItem(Serialised(MakeValue(2))) +
                    FramedItem(Serialised(MakeInfo("First"))) + FramedItem(Serialised(MakeInfo("Second"))));
    const std::string path = folder.File("collection");
    WriteFileBytes(path, image);

    ZelmProtocolMessage::ObjectInfo info;
    ASSERT_TRUE(Corvane::ReadObjectInfoFromMemory(image, info));
    // The first info is read, so both Scale items were stepped over.
    EXPECT_EQ(info.name(), "First");

    // With two objects the update is refused; the file and the output string are left as they
    // were.
    EXPECT_FALSE(Corvane::UpdateObjectInfoInFile(path, MakeInfo("X")));
    EXPECT_EQ(ReadFileBytes(path), image);
    std::string out = "untouched";
    EXPECT_FALSE(Corvane::UpdateObjectInfoInMemory(out, image, MakeInfo("X")));
    EXPECT_EQ(out, "untouched");
}

//==============================================================================
TEST_F(StoredObjectFileTest, CollectionIndexFindsEveryItem)
{
    ZelmProtocolMessage::FileInfo header;
    header.set_zelm_file_version(1);
    // Three Scale items, then a second payload with none.
    Corvane::FileInfo::AddPayloadInfo(header, "Scale", 0, 3);
    Corvane::FileInfo::AddPayloadInfo(header, "Empty", 0, 0);
    const std::string items[] = {FramedItem(Serialised(MakeValue(1))), FramedItem("blob bytes"),
                                 FramedItem("")};
    const std::string image = MakeImage(header, items[0] + items[1] + items[2]);
    const std::string path = folder.File("collection");
    WriteFileBytes(path, image);

    Corvane::CollectionFileIndex index;
    ASSERT_TRUE(index.Build(path));
    EXPECT_EQ(index.itemCount, 3);
    ASSERT_EQ(index.offsets.size(), 2u);
    const auto headerSize = static_cast<int32_t>(Corvane::FileInfo::GetHeaderSize(header));
    // Offsets from the header size h: item 0 takes 6 bytes and item 1 takes 4 + 10 = 14, so they
    // start at h, h + 6 and h + 20.
    EXPECT_EQ(index.offsets[0], (std::vector<int32_t>{headerSize, headerSize + 6, headerSize + 6 + 14}));
    // The payload with no items has no offsets.
    EXPECT_TRUE(index.offsets[1].empty());

    // Jump straight to the second item.
    Corvane::CodedStreamInput input;
    // Opening at the second offset reads its blob directly.
    ASSERT_TRUE(input.Open(path, index.offsets[0][1]));
    std::string blob;
    ASSERT_TRUE(input.ReadBlob(blob));
    EXPECT_EQ(blob, "blob bytes");

    // Cutting 5 bytes removes the 4-byte empty last item and one byte of the blob item, so
    // building the index fails.
    WriteFileBytes(path, image.substr(0, image.size() - 5));
    EXPECT_FALSE(index.Build(path));
}
