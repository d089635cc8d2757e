/*
 * Tests a group of FileUtil helpers and Uuid byte conversions. The FileUtil helpers cover
 * file-name cleaning, recursive file counting and block sizing over a small folder tree, telling
 * folders from files, suffix appending, a denormal check, and running a child process. The folder
 * tests share a fixture that builds a fresh tree in a TempFolder before each test. One test adds a
 * symbolic link that loops back to the top, to show that both walks visit each folder once.
 */
#include "TempFolder.h"

#include "Object/Files/FileUtil.h"
#include "Object/Storable/Uuid.h"

#include <gtest/gtest.h>

using namespace ObjectTesting;
namespace fs = std::filesystem;
using namespace Corvane;

TEST(SanitizeFileName, RemovesWhatFileNamesCannotHoldAndKeepsTheRest)
{
    // This name is longer than the 128-byte cap, so its case expects exactly 128 bytes.
    const std::string twoHundred(200, 'n');
    const std::string e = "\xc3\xa9"; // é, two bytes
    // Non-strict mode keeps spaces and tabs between words; strict mode drops all whitespace. Both
    // drop the listed punctuation and line breaks, and strip trailing whitespace and dots. The cap
    // is applied after removal: 127 n + . + 10 m loses the dot and keeps 127 n plus one m. A cut
    // never splits a UTF-8 character, and a space left at byte 128 is then stripped as trailing.
    const struct
    {
        std::string name;
        bool strict;
        std::string expected;
    } cases[] = {
        {"Bass: Take 2.0", false, "Bass Take 20"},
        {"Bass: Take 2.0", true, "BassTake20"},
        {"\"#@,;:<>*^|?\\/.\r\nX \tY", false, "X \tY"},
        {"\"#@,;:<>*^|?\\/.\r\nX \tY", true, "XY"},
        {"Bass  ", false, "Bass"},
        {"Bass\t\v\f", false, "Bass"},
        {"Bass.\n", false, "Bass"},
        {"", false, ""},
        {"Caf" + e + " " + e, true, "Caf" + e + e},
        {twoHundred, false, std::string(128, 'n')},
        {std::string(127, 'n') + "." + std::string(10, 'm'), false, std::string(127, 'n') + "m"},
        {std::string(126, 'n') + e + "tail", false, std::string(126, 'n') + e},
        // The 128th byte would split the character: it goes whole.
        {std::string(127, 'n') + e, false, std::string(127, 'n')},
        {std::string(126, 'n') + "\xe2\x82\xac", false, std::string(126, 'n')}, // €, three bytes
        {std::string(127, 'n') + " x", false, std::string(127, 'n')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtil::SanitizeFileName(c.name, c.strict), c.expected)
            << '"' << c.name << '"' << c.strict;
}

//==============================================================================
// A folder holding 2 files and a folder with 3 files and a deeper folder with 1 file.
struct FolderMeasuringTest : ::testing::Test
{
    void SetUp() override
    {
        // The files are 0 and 1 bytes at the top, 1024, 1025 and 2 bytes in sub, and 3 bytes in
        // deeper.
        fs::create_directories(folder.path / "sub" / "deeper");
        WriteFileBytes(folder.File("empty"), "");
        WriteFileBytes(folder.File("one"), "1");
        WriteFileBytes(folder.File("sub/kilo"), std::string(1024, 'k'));
        WriteFileBytes(folder.File("sub/kiloAndOne"), std::string(1025, 'k'));
        WriteFileBytes(folder.File("sub/two"), "22");
        WriteFileBytes(folder.File("sub/deeper/three"), "333");
    }

    TempFolder folder;
};

TEST_F(FolderMeasuringTest, CountsFilesAtEveryDepthAndOnlyTheTopFolders)
{
    // Passing true also counts the folders directly inside the given one, but not deeper ones.
    // From the top that is 6 files plus sub, giving 7; from sub it is 4 files plus deeper, giving
    // 5. A missing path or a plain file gives 0.
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.path, false), 6);
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.path, true), 7);
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.path / "sub", true), 5);
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.path / "missing", true), 0);
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.File("one"), true), 0);
}

TEST_F(FolderMeasuringTest, SumsBlocksRoundingEachFileUp)
{
    // 0 + 1 + 1 + 2 + 1 + 1
    EXPECT_EQ(FileUtil::GetFolderSizeInBlocks(folder.path, 1024), 6u);
    // With 1-byte blocks the sum is simply the byte total, 2055. A block size of 0 and a missing
    // folder both give 0.
    EXPECT_EQ(FileUtil::GetFolderSizeInBlocks(folder.path, 1), 1u + 1024 + 1025 + 2 + 3);
    EXPECT_EQ(FileUtil::GetFolderSizeInBlocks(folder.path, 0), 0u);
    EXPECT_EQ(FileUtil::GetFolderSizeInBlocks(folder.path / "missing", 1024), 0u);
}

TEST_F(FolderMeasuringTest, ALinkLoopIsWalkedOnce)
{
    // back points two levels up, at the top folder, which makes a cycle through sub and deeper.
    fs::create_directory_symlink("../..", folder.path / "sub" / "deeper" / "back");
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.path, true), 7);
    // From sub, the link reaches the top folder, so its 2 files join the 4 below sub, and each is
    // counted only once.
    EXPECT_EQ(FileUtil::CountFilesRecursive(folder.path / "sub", false), 6)
        << "the top files too, once, through the link";
    EXPECT_EQ(FileUtil::GetFolderSizeInBlocks(folder.path, 1024), 6u);
}

TEST_F(FolderMeasuringTest, TellsFoldersFromFilesAndAppendsSuffixes)
{
    EXPECT_TRUE(FileUtil::IsDirectory(folder.path / "sub"));
    EXPECT_FALSE(FileUtil::IsDirectory(folder.File("one")));
    EXPECT_FALSE(FileUtil::IsDirectory(folder.path / "missing"));

    // The suffix is added to the whole last component, so the existing extension stays in place.
    // The second call shows that the result also converts to a string.
    EXPECT_EQ(FileUtil::AppendSuffix("Internal/Scale.defaults", ".tmp"),
              fs::path("Internal/Scale.defaults.tmp"));
    const std::string asText = FileUtil::AppendSuffix("/a/b", ".bak");
    EXPECT_EQ(asText, "/a/b.bak");
}

//==============================================================================
TEST(Uuid, SixteenBytesInNetworkOrder)
{
    const Poco::UUID uuid("01234567-89ab-cdef-0123-456789abcdef");
    // The bytes follow the text form from left to right, so the first byte written is the leftmost
    // pair of hex digits.
    const std::string bytes = "\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef";

    std::string out;
    Uuid::ToBytes(uuid, out);
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(Uuid::ToBytesOrEmpty(uuid, out));
    EXPECT_EQ(out, bytes);

    Poco::UUID back;
    EXPECT_TRUE(Uuid::FromBytes(bytes, back));
    EXPECT_EQ(back, uuid);

    // Sizes 15, 17 and 0 are all refused. Each one also resets back to the null UUID even though
    // it held a value before the call.
    for (const std::string& wrong : {bytes.substr(0, 15), bytes + "x", std::string()})
    {
        back = uuid;
        EXPECT_FALSE(Uuid::FromBytes(wrong, back)) << wrong.size();
        EXPECT_TRUE(back.isNull());
    }

    // ToBytes still writes 16 bytes for the null UUID, while ToBytesOrEmpty returns false and
    // leaves the output empty.
    Uuid::ToBytes(Poco::UUID::null(), out);
    EXPECT_EQ(out, std::string(16, '\0'));
    EXPECT_FALSE(Uuid::ToBytesOrEmpty(Poco::UUID::null(), out));
    EXPECT_TRUE(out.empty());
}

//==============================================================================
TEST(FileUtil, DenormalsAreComputedOnThisProcessor)
{
    // This only checks that the helper reports true on the machine running the tests.
    EXPECT_TRUE(FileUtil::AreDenormalsSupported());
}

TEST(FileUtil, RunsAProgramWithItsArgumentsAndGivesItsExitCode)
{
    // The program's exit status is the result: 3 from the shell's exit. The text "; exit 5"
    // reaches /bin/true as one plain argument, so the result is 0.
    EXPECT_EQ(FileUtil::RunProcessAndWait("/bin/sh", {"-c", "exit 3"}, 0), 3);
    EXPECT_EQ(FileUtil::RunProcessAndWait("/bin/true", {"; exit 5"}, 1), 0) << "arguments reach no shell";
}
