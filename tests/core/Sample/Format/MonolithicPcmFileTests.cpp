/*
 * Checks the on-disk layout that MonolithicPcmFile writes: a 64-byte prefix holding a tag, a
 * 40-byte header and a PCM byte total at offset 60, then raw PCM bytes, then a length-prefixed
 * ObjectInfo message. Each test writes through one MonolithicPcmFile inside its own scope, so the
 * file is complete before ReadFileBytes inspects it. The calls follow one order: WriteHeader (or
 * OpenAt for a later upload), then raw PCM writes through GetStream with AddPcmBytes counting
 * them, then WriteObjectInfo. The tests also cover resuming an upload at an offset and failing
 * when the target folder cannot be used.
 */
#include "Sample/Format/MonolithicPcmFile.h"

#include "Storage/ObjectInfo.pb.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Corvane;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::TempFolder;

namespace
{
// Copies four bytes into a uint32_t, so the offset needs no alignment and the value comes out in
// host byte order.
uint32_t Read32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The byte count is given explicitly, so exactly these 40 bytes are compared at offset 8.
const std::string
    expectedHeader("\x08\x01\x12\x07\x0a\x03PCM\x18\x01\x12\x0b\x0a\x07padding\x18\x01\x12\x0e\x0a\x0a"
                   "ObjectInfo\x18\x01",
                   40);
} // namespace

TEST(MonolithicPcmFileTests, EmptyFileIsTheHeaderAndTheObjectInfo)
{
    TempFolder folder;
    std::string path;
    {
        // The last argument is the PCM total that ends up at byte 60 when AddPcmBytes is not
        // called. The later test passes 3000 and reads back 3000.
        MonolithicPcmFile file(folder.path.string(), "Strings", 0, 7, 3, 0);
        path = file.GetPath();
        ASSERT_TRUE(file.WriteHeader(true));
        file.WriteObjectInfo();
    }
    // The file is named after the text of the PCM file id built from the same three numbers given
    // to the constructor.
    EXPECT_EQ(path, folder.File(SampleObjectId::MakePcmFileId(0, 7, 3).ToString()));

    const std::string bytes = ReadFileBytes(path);
    // 68 bytes is the 64-byte prefix plus the 4-byte ObjectInfo length, so the reads below stay in
    // range.
    ASSERT_GE(bytes.size(), 68u);
    EXPECT_EQ(bytes.substr(0, 4), "Zelm");
    EXPECT_EQ(Read32(bytes, 4), 40u);
    EXPECT_EQ(bytes.substr(8, 40), expectedHeader);
    EXPECT_EQ(Read32(bytes, 48), 8u);
    // Bytes 52 to 59 are zero, and byte 60 holds 0 because no PCM was written.
    EXPECT_EQ(bytes.substr(52, 8), std::string(8, '\0'));
    EXPECT_EQ(Read32(bytes, 60), 0u);

    ZelmProtocolMessage::ObjectInfo info;
    // With no PCM, the ObjectInfo length sits at byte 64 and must cover everything after byte 68.
    ASSERT_EQ(Read32(bytes, 64), bytes.size() - 68);
    ASSERT_TRUE(info.ParseFromString(bytes.substr(68)));
    EXPECT_EQ(info.uuid(), SampleObjectId::MakePcmFileId(0, 7, 3).ToByteString());
    EXPECT_EQ(info.author(), "Zelm");
    EXPECT_EQ(info.collection_name(), "Strings");
}

TEST(MonolithicPcmFileTests, PiecewiseWriteRecordsTheTotalAtByte60)
{
    TempFolder folder;
    std::string path;
    {
        // The nested folders do not exist yet. WriteHeader succeeding shows they get created.
        MonolithicPcmFile file((folder.path / "new" / "folder").string(), "Bank", 0, 7,
                               SampleObjectId::precacheFileIndex, 0);
        path = file.GetPath();
        ASSERT_TRUE(file.WriteHeader(true));
        // The three pieces add up to 100 + 1 + 4000 = 4101.
        for (int piece : {100, 1, 4000})
        {
            const std::string bytes(static_cast<size_t>(piece), 'p');
            file.GetStream().WriteRaw(bytes.data(), piece);
            // WriteRaw puts the bytes in the file, and AddPcmBytes only adds to the count stored
            // at byte 60.
            file.AddPcmBytes(piece);
        }
        file.WriteObjectInfo();
    }
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(Read32(bytes, 60), 4101u);
    EXPECT_EQ(bytes.substr(64, 4101), std::string(4101, 'p'));
    EXPECT_EQ(ReadMonolithicPcmLength(path), 4101);
    // A file that does not exist reads as length 0 rather than failing.
    EXPECT_EQ(ReadMonolithicPcmLength(folder.File("missing")), 0);
}

TEST(MonolithicPcmFileTests, LaterUploadContinuesWithoutTouchingEarlierBytes)
{
    TempFolder folder;
    std::string path;
    const std::string first(2000, 'a');
    {
        // Declares a 3000-byte total but writes only 2000 bytes, as a partial first upload.
        MonolithicPcmFile file(folder.path.string(), "Bank", 0, 7, 0, 3000);
        path = file.GetPath();
        ASSERT_TRUE(file.WriteHeader(false));
        file.GetStream().WriteRaw(first.data(), static_cast<int>(first.size()));
    }
    const std::string before = ReadFileBytes(path);
    {
        MonolithicPcmFile file(folder.path.string(), "Bank", 0, 7, 0, 3000);
        // OpenAt takes an absolute file offset: 64 prefix bytes plus 1000 PCM bytes. The second
        // upload therefore overwrites the last 1000 'a' bytes and extends the PCM to 3000 bytes.
        ASSERT_TRUE(file.OpenAt(64 + 1000));
        const std::string rest(2000, 'b');
        file.GetStream().WriteRaw(rest.data(), static_cast<int>(rest.size()));
        file.WriteObjectInfo();
    }
    const std::string after = ReadFileBytes(path);
    // Everything before the resume offset must be byte-for-byte unchanged.
    EXPECT_EQ(after.substr(0, 1064), before.substr(0, 1064));
    // The total comes from the constructor's declared 3000. The resumed writer never calls
    // AddPcmBytes.
    EXPECT_EQ(Read32(after, 60), 3000u);
    EXPECT_EQ(after.substr(1064, 2000), std::string(2000, 'b'));
}

TEST(MonolithicPcmFileTests, UnwritableFolderFailsToOpen)
{
    TempFolder folder;
    ObjectTesting::WriteFileBytes(folder.File("plain"), "x");
    // The folder argument names a regular file, so the folder cannot be used and both ways of
    // opening must return false.
    MonolithicPcmFile file(folder.File("plain"), "Bank", 0, 7, 0, 0);
    EXPECT_FALSE(file.WriteHeader(true));
    EXPECT_FALSE(file.OpenAt(64));
}
