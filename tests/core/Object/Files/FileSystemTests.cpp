/*
 * Tests the FileSystem singleton, which is given a root folder by Initialize, creates named
 * locations below it, and reads, writes, deletes, lists and measures only paths that resolve below
 * that root. The fixture points it at a new folder storage and places a folder storage2 beside it
 * holding a secret file; storage2 starts with the root's own text, so only a comparison of path
 * components, not of strings, keeps it out. Several tests call Initialize again, and a failed call
 * keeps the previous root. DeletedAtShutdown::DeleteAll destroys the instance, after which
 * GetInstance makes a new one with no root that refuses every path.
 */
#include "TempFolder.h"

#include "Object/Files/FileSystem.h"
#include "Object/Files/PathWithinRoot.h"
#include "Object/Threads/DeletedAtShutdown.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ObjectTesting;
namespace fs = std::filesystem;
using Corvane::FileSystem;

namespace
{

// 4 << 30 bytes, one more than a 32-bit unsigned size can hold.
constexpr uint64_t fourGiBSize = uint64_t{4} << 30;

// A file system whose root is a fresh folder "storage" below a temporary folder; beside it lies the
// folder "storage2" holding a file that no request may reach.
struct FileSystemTest : ::testing::Test
{
    void SetUp() override
    {
        // Only the neighbouring folder is made here; the root itself does not exist yet and is
        // created by Initialize.
        fs::create_directories(outside);
        WriteFileBytes((outside / "secret").string(), "secret");
        // true also creates the External location, which the test on plain roots shows is left out
        // with false.
        ASSERT_TRUE(fileSystem->Initialize(root, true));
    }

    // Reads straight from disk, without FileSystem, to check what its calls really wrote.
    std::string Read(const fs::path& relative) { return ReadFileBytes((root / relative).string()); }

    TempFolder folder;
    const fs::path root = folder.path / "storage";
    const fs::path outside = folder.path / "storage2";
    // The same instance serves every test; each SetUp points it at that test's new root.
    FileSystem* fileSystem = FileSystem::GetInstance();
};

// Sorted because the order of a listing is not part of what the tests expect.
std::vector<std::string> Names(const FileSystem::FileList& list)
{
    std::vector<std::string> names;
    for (const auto& node : list)
        names.push_back(node.name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(FileSystemTest, CreatesTheNamedLocationsBelowTheRoot)
{
    EXPECT_EQ(fileSystem->GetRootPath(), root);
    for (const char* location :
         {"External", "Internal", "Internal/Defaults/Factory", "Internal/Defaults/User"})
        EXPECT_TRUE(fs::is_directory(root / location)) << location;
    // Initialize creates the locations listed above but not Collections, although
    // GetCollectionsFolder still names it.
    EXPECT_FALSE(fs::exists(root / "Internal" / "Collections")) << "made by its users";

    EXPECT_EQ(fileSystem->GetInternalFolder(), root / "Internal");
    EXPECT_EQ(fileSystem->GetCollectionsFolder(), root / "Internal" / "Collections");
    EXPECT_EQ(fileSystem->GetDefaultsFolder("Factory"), root / "Internal" / "Defaults" / "Factory");
    // The file path is the named defaults folder plus the given name with ".defaults" appended.
    EXPECT_EQ(fileSystem->GetDefaultsFilePath("User", "Scale"),
              root / "Internal" / "Defaults" / "User" / "Scale.defaults");
}

TEST_F(FileSystemTest, TheRootIsKeptAbsoluteAndNormalised)
{
    fs::create_directories(folder.path / "other");
    // The "." and ".." parts, the doubled slash and the trailing slash are removed, leaving the
    // same absolute root as before.
    ASSERT_TRUE(fileSystem->Initialize(folder.path / "other" / "." / "..//storage/", false));
    EXPECT_EQ(fileSystem->GetRootPath(), root);
}

TEST_F(FileSystemTest, ExternalOnlyWhenAskedAndALinkToAMissingDriveIsLeftAlone)
{
    const fs::path plain = folder.path / "plain";
    ASSERT_TRUE(fileSystem->Initialize(plain, false));
    EXPECT_FALSE(fs::exists(plain / "External"));
    EXPECT_TRUE(fs::is_directory(plain / "Internal" / "Defaults" / "User"));

    const fs::path linked = folder.path / "linked";
    fs::create_directories(linked);
    // External is a link to a folder that does not exist, like a drive that is not mounted.
    fs::create_directory_symlink(folder.path / "unmounted-drive", linked / "External");
    ASSERT_TRUE(fileSystem->Initialize(linked, true));
    EXPECT_TRUE(fs::is_symlink(linked / "External"));
    // Initialize succeeded but neither replaced the dangling link nor created its target.
    EXPECT_FALSE(fs::exists(folder.path / "unmounted-drive"));

    // This goes straight onto disk below the fixture's root, which still exists after the switches
    // above.
    WriteFileBytes((root / "External" / "kept").string(), "x");
    ASSERT_TRUE(fileSystem->Initialize(root, true));
    EXPECT_EQ(Read("External/kept"), "x") << "an existing External folder is left as it is";
}

TEST_F(FileSystemTest, AnUnusableRootIsReportedAndTheRootStays)
{
    WriteFileBytes(folder.File("a-file"), "x");
    // Records whether Internal already exists in the working folder, so the check below only
    // catches folders the refused roots would have created there.
    const bool hadInternalInWorkingFolder = fs::exists(fs::current_path() / "Internal");

    const struct
    {
        fs::path rootFolder;
        const char* why;
    } cases[] = {
        {folder.path / "a-file", "a file"},
        {folder.path / "a-file" / "below", "below a file"},
        {"/proc", "not writable"},
        {"", "empty"},
    };
    for (const auto& c : cases)
    {
        // Each root is refused: a file, a path below a file, a folder that cannot be written, and
        // an empty path that must not stand for the working folder.
        EXPECT_FALSE(fileSystem->Initialize(c.rootFolder, true)) << c.why;
        // A refused Initialize keeps the fixture's root instead of clearing it.
        EXPECT_EQ(fileSystem->GetRootPath(), root) << c.why;
    }
    EXPECT_EQ(fs::exists(fs::current_path() / "Internal"), hadInternalInWorkingFolder)
        << "nothing is created in the working folder";
}

TEST(FileSystem, OneInstanceThatStartsWithoutARootAndIsMadeAfreshAfterShutdown)
{
    // Destroys any instance left by earlier tests, so the next GetInstance creates a new one
    // without a root.
    Corvane::DeletedAtShutdown::DeleteAll();
    FileSystem* fileSystem = FileSystem::GetInstance();
    EXPECT_EQ(FileSystem::GetInstance(), fileSystem);

    EXPECT_TRUE(fileSystem->GetRootPath().empty());
    EXPECT_TRUE(fileSystem->GetInternalFolder().empty());
    EXPECT_TRUE(fileSystem->GetCollectionsFolder().empty());
    // With no root the internal folder is empty, so the defaults folder is just the relative
    // Defaults/User.
    EXPECT_EQ(fileSystem->GetDefaultsFolder("User"), fs::path("Defaults") / "User");

    // Without a root every path is refused, relative ones included.
    std::string bytes;
    FileSystem::FileList list;
    EXPECT_FALSE(fileSystem->WriteFile("file", 0, "x"));
    EXPECT_FALSE(fs::exists("file"));
    // A relative name is refused outright rather than looked up in the working folder.
    EXPECT_FALSE(fileSystem->ReadFile("CMakeCache.txt", 0, 1, bytes));
    EXPECT_FALSE(fileSystem->GetFileList(".", list, false));

    TempFolder folder;
    ASSERT_TRUE(fileSystem->Initialize(folder.path, false));
    // Shutdown destroys the instance, and the one made afterwards does not keep the earlier root.
    Corvane::DeletedAtShutdown::DeleteAll();
    EXPECT_TRUE(FileSystem::GetInstance()->GetRootPath().empty());
}

//==============================================================================
TEST_F(FileSystemTest, PathsFromOutsideResolveOnlyBelowTheRoot)
{
    const struct
    {
        fs::path path;
        fs::path expected;
    } accepted[] = {
        {"Internal", root / "Internal"},
        {"./Internal//Defaults/", root / "Internal" / "Defaults"},
        {"new/file", root / "new" / "file"},
        {".", root},
        {root, root},
        {root / "Internal", root / "Internal"},
        {root.string() + "/./Internal/", root / "Internal"},
    };
    // Relative paths are joined to the root and normalised, "." is the root itself, and absolute
    // paths already below the root are accepted as they are.
    for (const auto& c : accepted)
    {
        fs::path resolved;
        ASSERT_TRUE(fileSystem->ResolvePath(c.path, resolved)) << c.path;
        EXPECT_EQ(resolved, c.expected) << c.path;
    }

    // A ".." component is refused even where it would stay below the root, as
    // "Internal/../Defaults" shows; absolute paths outside the root, the root's parent and paths
    // with an embedded NUL byte are refused too.
    const fs::path refused[] = {
        "",
        "..",
        "../storage2/secret",
        "Internal/../../storage2/secret",
        "Internal/../Defaults",
        outside / "secret",
        root / ".." / "storage2" / "secret",
        root.string() + "2/secret", // shares the root's text, not its components
        root.parent_path(),
        "/storage2/secret",
        "/etc/passwd",
        fs::path(std::string("Internal\0/../../storage2/secret", 31)),
        fs::path(std::string("Internal\0secret", 15)),
    };
    for (const auto& path : refused)
    {
        // A refused path must leave the output argument as it was.
        fs::path resolved = "untouched";
        EXPECT_FALSE(fileSystem->ResolvePath(path, resolved)) << path;
        EXPECT_EQ(resolved, "untouched") << path;
    }
}

TEST_F(FileSystemTest, EveryOperationRefusesPathsThatLeaveTheRoot)
{
    const fs::path hostile[] = {
        "../storage2/secret",       "Internal/../../storage2/secret",
        outside / "secret",         root / ".." / "storage2" / "secret",
        root.string() + "2/secret",
    };
    for (const auto& path : hostile)
    {
        std::string bytes;
        uint64_t size = 0;
        FileSystem::FileList list;
        EXPECT_FALSE(fileSystem->WriteFile(path, 0, "overwritten")) << path;
        EXPECT_FALSE(fileSystem->ReadFile(path, 0, 6, bytes)) << path;
        EXPECT_FALSE(fileSystem->DeleteFile(path, true)) << path;
        EXPECT_FALSE(fileSystem->GetFileSize(path, size)) << path;
        // The parent of each hostile path is outside the root as well, so the folder operations
        // are refused for the same reason.
        EXPECT_FALSE(fileSystem->GetFolderSize(path.parent_path(), true, size)) << path;
        EXPECT_FALSE(fileSystem->GetFileList(path.parent_path(), list, true)) << path;
        EXPECT_FALSE(fileSystem->ListFolder(path.parent_path(), list, false, true)) << path;
        // The recursive size call has no way to report failure through its result and throws
        // filesystem_error instead.
        EXPECT_THROW(fileSystem->GetFolderSizeRecursive(path.parent_path(), true), fs::filesystem_error)
            << path;
        EXPECT_TRUE(bytes.empty() && list.empty()) << path;
    }
    // None of the calls above reached the file outside the root.
    EXPECT_EQ(ReadFileBytes((outside / "secret").string()), "secret");

    // The root itself is never deleted, however it is named.
    EXPECT_FALSE(fileSystem->DeleteFile(".", true));
    // An absolute root is refused for deletion just like ".", so the named locations survive.
    EXPECT_FALSE(fileSystem->DeleteFile(root, true));
    EXPECT_TRUE(fs::is_directory(root / "Internal"));
}

//==============================================================================
TEST_F(FileSystemTest, ListsFoldersWithFullPathsSizesAndChildren)
{
    fs::create_directories(root / "Songs" / "Old");
    WriteFileBytes((root / "Songs" / "Old" / "a").string(), "12345");
    WriteFileBytes((root / "Songs" / "Old" / "b").string(), "1");
    WriteFileBytes((root / "Songs" / "top").string(), "xyz");

    FileSystem::FileList list;
    // With these arguments only folders are listed, each under its full path, and their children
    // are left empty.
    ASSERT_TRUE(fileSystem->ListFolder("Songs", list, false, true));
    ASSERT_EQ(list.size(), 1u) << "folders only";
    EXPECT_EQ(list[0].name, (root / "Songs" / "Old").string());
    EXPECT_TRUE(list[0].isFolder);
    // A folder's size is whatever the system reports for the folder entry itself, which is nonzero
    // here.
    EXPECT_GT(list[0].sizeBytes, 0u) << "as the system reports a folder";
    EXPECT_TRUE(list[0].children.empty());

    list.clear();
    // The last argument makes the listing recursive, so the Old folder comes with its own
    // children.
    ASSERT_TRUE(fileSystem->GetFileList(root / "Songs", list, true));
    EXPECT_EQ(Names(list), (std::vector<std::string>{(root / "Songs" / "Old").string(),
                                                     (root / "Songs" / "top").string()}));
    const auto old = std::find_if(list.begin(), list.end(), [](const auto& node) { return node.isFolder; });
    ASSERT_NE(old, list.end());
    EXPECT_EQ(Names(old->children), (std::vector<std::string>{(root / "Songs" / "Old" / "a").string(),
                                                              (root / "Songs" / "Old" / "b").string()}));
    for (const auto& child : old->children)
        EXPECT_EQ(child.sizeBytes, child.name.back() == 'a' ? 5u : 1u);

    list.clear();
    EXPECT_TRUE(fileSystem->GetFileList("Internal/Defaults/User", list, true));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(fileSystem->GetFileList("missing", list, false));
    // Both a missing path and a file fail, because only an existing folder can be listed.
    EXPECT_FALSE(fileSystem->GetFileList("Songs/top", list, false)) << "a file is no folder";
}

TEST_F(FileSystemTest, MeasuresFilesAndFolders)
{
    fs::create_directories(root / "Songs" / "Old");
    WriteFileBytes((root / "Songs" / "top").string(), std::string(100, 'x'));
    WriteFileBytes((root / "Songs" / "Old" / "a").string(), std::string(20, 'x'));

    uint64_t size = 0;
    // Without recursion only files directly in Songs count, so 100; with recursion Old/a adds 20,
    // giving 120.
    ASSERT_TRUE(fileSystem->GetFolderSize("Songs", false, size));
    EXPECT_EQ(size, 100u);
    ASSERT_TRUE(fileSystem->GetFolderSize("Songs", true, size));
    EXPECT_EQ(size, 120u);
    ASSERT_TRUE(fileSystem->GetFileSize("Songs/Old/a", size));
    EXPECT_EQ(size, 20u);

    // Set to a value none of the calls below may produce, so a failing call is seen to leave it
    // unchanged.
    size = 7;
    EXPECT_FALSE(fileSystem->GetFolderSize("Songs/top", true, size)) << "a file";
    EXPECT_FALSE(fileSystem->GetFileSize("Songs", size)) << "a folder";
    EXPECT_FALSE(fileSystem->GetFileSize("missing", size));
    EXPECT_EQ(size, 7u);
}

TEST_F(FileSystemTest, RecursiveWalksEnterEachFolderOnceSoThatALinkLoopEnds)
{
    // Songs holds "top" (3 bytes) and Old; Old holds "a" (5 bytes) and a link back up to Songs.
    fs::create_directories(root / "Songs" / "Old");
    WriteFileBytes((root / "Songs" / "top").string(), "xyz");
    WriteFileBytes((root / "Songs" / "Old" / "a").string(), "12345");
    // The link "back" inside Old points to "..", which is Songs, and would loop forever if walks
    // followed it each time.
    fs::create_directory_symlink("..", root / "Songs" / "Old" / "back");

    FileSystem::FileList list;
    ASSERT_TRUE(fileSystem->GetFileList("Songs", list, true));
    const auto old = std::find_if(list.begin(), list.end(), [](const auto& node) { return node.isFolder; });
    ASSERT_NE(old, list.end());
    EXPECT_EQ(Names(old->children), (std::vector<std::string>{(root / "Songs" / "Old" / "a").string(),
                                                              (root / "Songs" / "Old" / "back").string()}));
    const auto back = std::find_if(old->children.begin(), old->children.end(),
                                   [](const auto& node) { return node.isFolder; });
    ASSERT_NE(back, old->children.end());
    // back resolves to Songs, which the walk has already entered, so it is listed without
    // children.
    EXPECT_TRUE(back->children.empty()) << "Songs is listed already";

    uint64_t size = 0;
    ASSERT_TRUE(fileSystem->GetFolderSize("Songs", true, size));
    // top (3) + a (5) = 8, with each folder counted once even though the link leads back to Songs.
    EXPECT_EQ(size, 8u);
    // Starting from Old: a gives 5, then the link reaches Songs for top's 3, and Old is not
    // entered a second time, so the total is 8 again.
    EXPECT_EQ(fileSystem->GetFolderSizeRecursive("Songs/Old", true), 8u) << "Songs once, through the link";

    // A recursive delete takes links away without following them.
    fs::create_directory_symlink(outside, root / "Songs" / "Old" / "away");
    EXPECT_TRUE(fileSystem->DeleteFile("Songs", true));
    // symlink_status also catches a dangling link left behind, which exists would not see.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Songs")));
    // The link to outside was removed without deleting anything in its target.
    EXPECT_TRUE(fs::exists(outside / "secret"));
}

//==============================================================================
TEST_F(FileSystemTest, WritesChangeOnlyTheirBytesAndMayExtendButNeverLeaveAGap)
{
    WriteFileBytes((root / "data").string(), std::string(100, 'a'));
    // Writing in the middle replaces just those bytes and keeps the length at 100.
    ASSERT_TRUE(fileSystem->WriteFile("data", 10, "XYZ"));
    EXPECT_EQ(Read("data"), std::string(10, 'a') + "XYZ" + std::string(87, 'a'));

    // 98 + 4 = 102 passes the old end, so the file grows by 2 bytes.
    ASSERT_TRUE(fileSystem->WriteFile("data", 98, "1234"));
    EXPECT_EQ(Read("data").size(), 102u);

    // An offset may equal the current size, which appends, but 103 is past the 102-byte end and
    // would leave a gap.
    EXPECT_FALSE(fileSystem->WriteFile("data", 103, "gap"));
    EXPECT_EQ(Read("data").size(), 102u);
    EXPECT_FALSE(fileSystem->WriteFile("new/gap", 1, "x"));
    EXPECT_FALSE(fs::exists(root / "new" / "gap"));
    // Huge offsets lie far past the end of the file and are refused, even with empty data.
    EXPECT_FALSE(fileSystem->WriteFile("data", UINT64_MAX, "x"));
    EXPECT_FALSE(fileSystem->WriteFile("data", uint64_t{1} << 63, ""));

    // Uploads: consecutive pieces, starting with an empty file in folders made on the way.
    ASSERT_TRUE(fileSystem->WriteFile("Updater/Current/file", 0, ""));
    ASSERT_TRUE(fileSystem->WriteFile(root / "Updater/Current/file", 0, "first "));
    ASSERT_TRUE(fileSystem->WriteFile("Updater/Current/file", 6, "second"));
    EXPECT_EQ(Read("Updater/Current/file"), "first second");

    EXPECT_FALSE(fileSystem->WriteFile("Internal", 0, "x")) << "a folder";
    EXPECT_FALSE(fileSystem->WriteFile(".", 0, "x")) << "the root";
}

TEST_F(FileSystemTest, ReadsExactlyWhatTheFileHolds)
{
    WriteFileBytes((root / "data").string(), "0123456789");

    std::string bytes;
    ASSERT_TRUE(fileSystem->ReadFile("data", 2, 3, bytes));
    EXPECT_EQ(bytes, "234");
    ASSERT_TRUE(fileSystem->ReadFile(root / "data", 7, 3, bytes));
    EXPECT_EQ(bytes, "789");
    ASSERT_TRUE(fileSystem->ReadFile("data", 10, 0, bytes));
    EXPECT_EQ(bytes, "");

    const struct
    {
        uint64_t offset, length;
    } beyond[] = {{7, 4}, {11, 0}, {0, 11}, {UINT64_MAX, 1}, {1, UINT64_MAX}, {uint64_t{1} << 63, 0}};
    for (const auto& c : beyond)
    {
        bytes = "stale";
        EXPECT_FALSE(fileSystem->ReadFile("data", c.offset, c.length, bytes)) << c.offset << "+" << c.length;
        // A failed read leaves the output empty rather than holding the earlier "stale".
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_FALSE(fileSystem->ReadFile("missing", 0, 0, bytes));
    EXPECT_FALSE(fileSystem->ReadFile("Internal", 0, 1, bytes)) << "a folder";
}

TEST_F(FileSystemTest, OffsetsBeyondFourGiBAreCheckedAgainstTheFile)
{
    const fs::path large = root / "large";
    WriteFileBytes(large.string(), "");
    // Extending an empty file by resizing keeps it sparse.
    fs::resize_file(large, 5 * (uint64_t{1} << 30)); // sparse: takes no space

    ASSERT_TRUE(fileSystem->WriteFile("large", fourGiBSize + 1, "beyond"));
    std::string bytes;
    // The byte at 4 GiB was never written and reads as zero, followed by "beyond" written one byte
    // later.
    ASSERT_TRUE(fileSystem->ReadFile("large", fourGiBSize, 7, bytes));
    EXPECT_EQ(bytes, std::string(1, '\0') + "beyond");
    uint64_t size = 0;
    ASSERT_TRUE(fileSystem->GetFileSize("large", size));
    EXPECT_EQ(size, 5 * (uint64_t{1} << 30));

    // size - 2 + 3 ends one byte past the end of the file.
    EXPECT_FALSE(fileSystem->ReadFile("large", size - 2, 3, bytes));
    EXPECT_FALSE(fileSystem->WriteFile("large", size + 1, "x"));
    // An offset equal to the size appends, as with small files; writing at size + 1 above would
    // have left a gap.
    ASSERT_TRUE(fileSystem->WriteFile("large", size, "end"));
    ASSERT_TRUE(fileSystem->ReadFile("large", size, 3, bytes));
    EXPECT_EQ(bytes, "end");
}

TEST_F(FileSystemTest, DeletesOnlyWhatExistsAndMayBeWritten)
{
    fs::create_directories(root / "Songs" / "Old");
    WriteFileBytes((root / "Songs" / "Old" / "a").string(), "x");
    WriteFileBytes((root / "locked").string(), "x");
    // All write bits are removed from the file while its folder stays writable.
    fs::permissions(root / "locked",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    // The read-only file is refused and stays in place, even though its folder could be written.
    EXPECT_FALSE(fileSystem->DeleteFile("locked", false)) << "read-only";
    EXPECT_TRUE(fs::exists(root / "locked"));
    EXPECT_FALSE(fileSystem->DeleteFile("missing", true));
    // Without the recursive flag only an empty folder or a file can go, so Songs with its contents
    // is kept.
    EXPECT_FALSE(fileSystem->DeleteFile("Songs", false)) << "not empty";
    EXPECT_TRUE(fs::exists(root / "Songs" / "Old" / "a"));

    EXPECT_TRUE(fileSystem->DeleteFile("Songs/Old/a", false));
    EXPECT_FALSE(fs::exists(root / "Songs" / "Old" / "a"));
    EXPECT_TRUE(fileSystem->DeleteFile(root / "Songs", true));
    EXPECT_FALSE(fs::exists(root / "Songs"));
}

TEST_F(FileSystemTest, NeitherSystemUpdatesNorAFreeSpaceFigureWithoutAProduct)
{
    // Without a product both system updates and the free-space figure are refused, whatever path
    // is given.
    EXPECT_FALSE(fileSystem->StartSystemUpdate("/Updater/CurrentUpdater"));
    EXPECT_FALSE(fileSystem->StartSystemUpdate(""));
    uint64_t bytes = 0;
    EXPECT_FALSE(fileSystem->GetAvailableUserStorageSpace(bytes));
    // Synchronize succeeds even in this setup.
    EXPECT_TRUE(fileSystem->Synchronize());
}
