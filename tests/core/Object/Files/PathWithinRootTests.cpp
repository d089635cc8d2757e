#include "TempFolder.h"

#include "Object/Files/PathWithinRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace Corvane;

TEST(PathWithinRootTest, FoldersHoldPathsComponentByComponent)
{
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
    const fs::path root = fs::canonical(temp.path);
    fs::create_directories(root / "Internal" / "Data");
    fs::create_directories(root / "External");
    fs::create_directory_symlink(root / "Internal", root / "External" / "door");

    EXPECT_EQ(FileUtil::NormalisePath(root / "External" / ".." / "Internal" / "Data"),
              root / "Internal" / "Data");
    EXPECT_EQ(FileUtil::NormalisePath(root / "External" / "door" / "Data"), root / "Internal" / "Data");
    EXPECT_EQ(FileUtil::NormalisePath(root / "External" / "new" / ".." / "file"), root / "External" / "file");
    EXPECT_EQ(FileUtil::NormalisePath(root / "Internal" / ""), root / "Internal");
    EXPECT_TRUE(FileUtil::NormalisePath("").empty());
    EXPECT_TRUE(FileUtil::NormalisePath(fs::path(std::string("/a\0b", 4))).empty());
}
