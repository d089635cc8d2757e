/*
 * Checks that a VisitedFolders instance enters each real folder at most once, whether reached
 * through a symbolic link or a path with ".", and refuses missing paths and plain files.
 */
#include "TempFolder.h"

#include "Object/Files/VisitedFolders.h"

#include <gtest/gtest.h>

using namespace ObjectTesting;
namespace fs = std::filesystem;
using Corvane::VisitedFolders;

TEST(VisitedFolders, AFolderIsEnteredOnceWhicheverPathLeadsToIt)
{
    TempFolder folder;
    fs::create_directories(folder.path / "a" / "b");
    // up inside a/b links back to a, a loop a walk could otherwise follow.
    fs::create_directory_symlink(folder.path / "a", folder.path / "a" / "b" / "up");
    WriteFileBytes(folder.File("file"), "x");

    VisitedFolders visited;
    EXPECT_TRUE(visited.Enter(folder.path / "a"));
    EXPECT_TRUE(visited.Enter(folder.path / "a" / "b"));
    EXPECT_FALSE(visited.Enter(folder.path / "a" / "b" / "up")) << "a again, through the link";
    EXPECT_FALSE(visited.Enter(folder.path / "a" / "." / "b")) << "b again, by another spelling";
    EXPECT_FALSE(visited.Enter(folder.path / "missing"));
    EXPECT_FALSE(visited.Enter(folder.File("file"))) << "a file is no folder";

    VisitedFolders another;
    EXPECT_TRUE(another.Enter(folder.path / "a" / "b" / "up")) << "each walk keeps its own";
}
