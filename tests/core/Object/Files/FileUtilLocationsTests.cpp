/*
 * Tests how FileUtil maps identifiers to storage locations and back. A UUID goes into a
 * two-hex-digit bucket folder computed from its bytes. A 16-byte factory key goes into a kind
 * folder and then an origin-and-group folder. A collection folder name is parsed back into key
 * bytes, and the last component of a path is parsed back into a UUID. The tests build raw bytes,
 * turn them into a Poco::UUID through Uuid::FromBytes where needed, and compare whole paths or
 * single fields.
 */
#include "Object/Files/FileUtil.h"

#include "Object/Storable/Uuid.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

// The result of FromBytes is ignored here, because every caller in this file passes exactly 16
// bytes.
Poco::UUID FromBytes(const std::string& bytes)
{
    Poco::UUID uuid;
    Uuid::FromBytes(bytes, uuid);
    return uuid;
}

TEST(FileUtilLocationsTest, BucketIsTheByteSumModulo256)
{
    std::string bytes(16, '\0');
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = 1; // 256
    EXPECT_EQ(FileUtil::GetPathForUuid("/base", FromBytes(bytes)),
              std::filesystem::path("/base/00") / FromBytes(bytes).toString());
    // Now the sum is 0xFF + 0xFF + 1 = 511. Since 511 mod 256 = 255, the bucket folder is FF,
    // written in uppercase.
    bytes[1] = static_cast<char>(0xFF);
    bytes[2] = 1; // 0x1FF
    EXPECT_EQ(FileUtil::GetPathForUuid("/base", FromBytes(bytes)).parent_path().filename(), "FF");
}

TEST(FileUtilLocationsTest, FactoryKeyFolders)
{
    // Byte 4 gives the two origin digits. Bytes 10 and 11 give the four group digits, with byte 11
    // as the high pair, so setting it to 0xAB below turns 0002 into AB02. Byte 9 picks the kind
    // folder: 2 gives Sample and 6 gives Program.
    const std::string bytes("Zelm\x01\0\0\0\0\x02\x02\0\x07\0\0\0", 16);
    EXPECT_EQ(FileUtil::GetFolderForFactoryKey("/c", bytes), std::filesystem::path("/c/Sample/01-0002"));
    EXPECT_EQ(FileUtil::GetPathForFactoryKey("/c", bytes),
              std::filesystem::path("/c/Sample/01-0002") / FromBytes(bytes).toString());
    std::string program = bytes;
    program[9] = 6;
    program[11] = static_cast<char>(0xAB);
    EXPECT_EQ(FileUtil::GetFolderForFactoryKey("/c", program), std::filesystem::path("/c/Program/01-AB02"));
}

// The origin and group values are checked only when parses is true; the rejected cases carry
// zeros.
struct FolderNameCase
{
    const char* name;
    bool parses;
    int origin;
    int group;
};

class CollectionFolderNameTest : public ::testing::TestWithParam<FolderNameCase>
{
};

TEST_P(CollectionFolderNameTest, ParsesOriginAndGroup)
{
    const FolderNameCase& c = GetParam();
    // The test starts from the four leading bytes and twelve zeros, so it can check that a failed
    // parse leaves the buffer byte for byte as it was.
    std::string bytes("Zelm" + std::string(12, '\0'));
    const std::string before = bytes;
    EXPECT_EQ(FileUtil::ParseCollectionFolderName(std::filesystem::path("/x") / c.name, bytes), c.parses);
    if (!c.parses)
    {
        EXPECT_EQ(bytes, before);
        return;
    }
    // A successful parse keeps the first four bytes, writes the origin into byte 4, sets byte 9 to
    // 1, and stores the group together with the whole-collection item.
    EXPECT_EQ(bytes.substr(0, 4), "Zelm");
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), c.origin);
    EXPECT_EQ(bytes[9], 1);
    EXPECT_EQ(Uuid::GetFactoryGroup(bytes), c.group);
    EXPECT_EQ(Uuid::GetFactoryItem(bytes), Uuid::wholeCollectionItem);
}

// Digits are read as hex in either case, and the separator may be - or _. The group may be shorter
// than four digits, as 01-2 parses to group 2. A missing group, a non-hex digit, or a leading or
// doubled dash fails.
INSTANTIATE_TEST_SUITE_P(
    Names, CollectionFolderNameTest,
    ::testing::Values(FolderNameCase{"02-00ff", true, 2, 0xFF}, FolderNameCase{"1a-0001", true, 0x1A, 1},
                      FolderNameCase{"1A_FFFF", true, 0x1A, 0xFFFF}, FolderNameCase{"01-2", true, 1, 2},
                      FolderNameCase{"1a", false, 0, 0}, FolderNameCase{"1a-", false, 0, 0},
                      FolderNameCase{"zz-0001", false, 0, 0}, FolderNameCase{"01-00g1", false, 0, 0},
                      FolderNameCase{"-1-0001", false, 0, 0}, FolderNameCase{"01--001", false, 0, 0}));

// Names that a copied or tampered folder may carry: nothing may follow the four group digits.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, CollectionFolderNameTest,
    ::testing::Values(FolderNameCase{"02-0003x", false, 0, 0}, FolderNameCase{"01-00021", false, 0, 0},
                      FolderNameCase{"01-0002 ", false, 0, 0}, FolderNameCase{"01-0002.bak", false, 0, 0},
                      FolderNameCase{"01-FFFF-01-FFFF", false, 0, 0}, FolderNameCase{"01-+002", false, 0, 0},
                      FolderNameCase{"01- 002", false, 0, 0}, FolderNameCase{"+1-0002", false, 0, 0},
                      FolderNameCase{"..", false, 0, 0}, FolderNameCase{"...", false, 0, 0},
                      FolderNameCase{"01-\xc3\xa9", false, 0, 0}, FolderNameCase{"", false, 0, 0},
                      FolderNameCase{"0001-0002", false, 0, 0}));

TEST(FileUtilLocationsTest, UuidFromTheLastComponent)
{
    // The last component is accepted with dashes or as 32 bare hex digits in uppercase, and a
    // trailing extension is ignored. The null UUID comes back in three cases: a final group one
    // digit short, a UUID that sits in a parent folder, or an empty path.
    const Poco::UUID uuid("5a656c6d-0000-0000-0007-000005000000");
    EXPECT_EQ(FileUtil::GetUuidFromPath("/a/5a656c6d-0000-0000-0007-000005000000.sample"), uuid);
    EXPECT_EQ(FileUtil::GetUuidFromPath("/a/5A656C6D000000000007000005000000"), uuid);
    EXPECT_EQ(FileUtil::GetUuidFromPath("/a/5a656c6d-0000-0000-0007-00000500000"), Poco::UUID::null());
    EXPECT_EQ(FileUtil::GetUuidFromPath("/5a656c6d-0000-0000-0007-000005000000/name"), Poco::UUID::null());
    EXPECT_EQ(FileUtil::GetUuidFromPath(""), Poco::UUID::null());
}

} // namespace
