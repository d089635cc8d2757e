/*
 * Tests the path checks that keep file access inside a storage root. IsWithinFolder compares paths
 * component by component, and NormalisePath resolves links and .. steps. PlaceFixedFolderBelowRoot
 * turns an absolute path inside one fixed folder into a relative path. ResolveWithinRoot then
 * resolves that path against the root and reports whether it is accepted.
 */
#include "TempFolder.h"

#include "Object/Files/PathWithinRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace Corvane;

TEST(PathWithinRootTest, FoldersHoldPathsComponentByComponent)
{
    // Matching characters is not enough: InternalX and Internal.bak are outside Internal. A
    // relative path never matches an absolute folder, an empty folder matches nothing, and / holds
    // every absolute path.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/a/Internal", "/a/Internal", true},
        {"/a/Internal", "/a/Internal/x/y", true},
        {"/a/Internal/", "/a/Internal/x", true},
        {"/a/Internal", "/a/InternalX", false},
        {"/a/Internal", "/a/Internal.bak/x", false},
        {"/a/Internal", "/a", false},
        {"/a/Internal", "/b/Internal", false},
        {"/a/Internal", "a/Internal/x", false},
        {"", "/a", false},
        {"/", "/anything", true},
    };
    for (const auto& [folder, path, inside] : cases)
        EXPECT_EQ(FileUtil::IsWithinFolder(folder, path), inside) << folder << " " << path;
}

TEST(PathWithinRootTest, NormalisingFollowsLinksAndResolvesClimbs)
{
    ObjectTesting::TempFolder temp;
    // canonical resolves any links in the temporary folder itself, so the expected paths can equal
    // NormalisePath's fully resolved results.
    const fs::path root = fs::canonical(temp.path);
    fs::create_directories(root / "Internal" / "Data");
    fs::create_directories(root / "External");
    fs::create_directory_symlink(root / "Internal", root / "External" / "door");

    EXPECT_EQ(FileUtil::NormalisePath(root / "External" / ".." / "Internal" / "Data"),
              root / "Internal" / "Data");
    EXPECT_EQ(FileUtil::NormalisePath(root / "External" / "door" / "Data"), root / "Internal" / "Data");
    // A folder that does not exist can still be climbed out of: new/.. resolves back to External.
    EXPECT_EQ(FileUtil::NormalisePath(root / "External" / "new" / ".." / "file"), root / "External" / "file");
    EXPECT_EQ(FileUtil::NormalisePath(root / "Internal" / ""), root / "Internal");
    // Both an empty path and a path with an embedded NUL give an empty result.
    EXPECT_TRUE(FileUtil::NormalisePath("").empty());
    EXPECT_TRUE(FileUtil::NormalisePath(fs::path(std::string("/a\0b", 4))).empty());
}

TEST(PathWithinRootTest, AFixedFolderNamedByItsAbsolutePathIsPlacedBelowTheRoot)
{
    const fs::path folder = "/Updater/CurrentUpdater";
    const fs::path root = "/srv/storage";
    const std::string longName(5000, 'n');
    std::string deep = "/Updater/CurrentUpdater";
    // 2000 more components add 4000 characters, showing that depth alone does not stop placing.
    for (int i = 0; i < 2000; ++i)
        deep += "/d";
    enum class Then
    {
        refused,
        inUpdater,
    };
    struct Case
    {
        std::string path;
        std::string placed; // empty: the path comes back as it came
        Then then;          // what the root's rule makes of it
    };
    // Only a path that starts with the fixed folder as whole components, matching case exactly and
    // holding no .. step, is rewritten. Rewriting drops the leading slash and collapses . and
    // doubled slashes. Any other path comes back unchanged, and ResolveWithinRoot still accepts a
    // relative path or a path already under the root.
    const Case cases[] = {
        {"/Updater/CurrentUpdater", "Updater/CurrentUpdater", Then::inUpdater},
        {"/Updater/CurrentUpdater/", "Updater/CurrentUpdater", Then::inUpdater},
        {"/Updater/CurrentUpdater/a.bin", "Updater/CurrentUpdater/a.bin", Then::inUpdater},
        {"/Updater/./CurrentUpdater//Sub/a.bin", "Updater/CurrentUpdater/Sub/a.bin", Then::inUpdater},
        {"/Updater/CurrentUpdater/" + longName, "Updater/CurrentUpdater/" + longName, Then::inUpdater},
        {deep, deep.substr(1), Then::inUpdater},
        {"Updater/CurrentUpdater/a.bin", "", Then::inUpdater},
        {"/srv/storage/Updater/CurrentUpdater/a.bin", "", Then::inUpdater},
        {"/Updater/CurrentUpdater/../../escape.bin", "", Then::refused},
        {"/Updater/CurrentUpdater/../CurrentUpdater/a.bin", "", Then::refused},
        {"/Updater/../Updater/CurrentUpdater/a.bin", "", Then::refused},
        {std::string("/Updater/CurrentUpdater/a\0/../../x", 34), "", Then::refused},
        {"/Updater/CurrentUpdaterX/a.bin", "", Then::refused},
        {"/Updater/Current", "", Then::refused},
        {"/Updater", "", Then::refused},
        {"/updater/currentupdater/a.bin", "", Then::refused},
        {"/srv/Updater/CurrentUpdater/a.bin", "", Then::refused},
        {"../Updater/CurrentUpdater", "", Then::refused},
        {"/", "", Then::refused},
        {"", "", Then::refused},
    };
    for (const Case& test : cases)
    {
        // Only the first 80 characters are traced, which keeps the messages for the 5000-character
        // and deep cases short.
        SCOPED_TRACE(testing::PrintToString(test.path.substr(0, 80)));
        const fs::path placed = FileUtil::PlaceFixedFolderBelowRoot(folder, test.path);
        EXPECT_EQ(placed.native(), test.placed.empty() ? test.path : test.placed);
        fs::path resolved;
        const bool taken = FileUtil::ResolveWithinRoot(root, placed, resolved);
        EXPECT_EQ(taken, test.then == Then::inUpdater);
        if (taken)
        {
            EXPECT_TRUE(FileUtil::IsWithinFolder(root / "Updater/CurrentUpdater", resolved)) << resolved;
        }
    }
    // A fixed folder that is not absolute, or is the file system's root, places nothing.
    EXPECT_EQ(FileUtil::PlaceFixedFolderBelowRoot("Updater", "/Updater/a.bin"), fs::path("/Updater/a.bin"));
    EXPECT_EQ(FileUtil::PlaceFixedFolderBelowRoot("/", "/etc/passwd"), fs::path("/etc/passwd"));
}
