/*
 * Checks that two host temporary files made with one prefix both exist, are empty, sit directly in
 * the system temp folder and start with that prefix, then deletes both.
 */
#include "Platform/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Corvane::Platform;

TEST(HostTemporaryFiles, EachFileIsNewEmptyAndNamedWithThePrefix)
{
    auto& files = TemporaryFiles::Host();
    const auto first = files.CreateUniqueFile("SC");
    const auto second = files.CreateUniqueFile("SC");

    for (const auto& file : {first, second})
    {
        EXPECT_TRUE(file.existsAsFile());
        EXPECT_EQ(file.getSize(), 0);
        EXPECT_TRUE(file.getFileName().startsWith("SC"));
        EXPECT_EQ(file.getParentDirectory().getFullPathName().toStdString(),
                  std::filesystem::temp_directory_path().string());
    }
    // The same prefix still yields two distinct files.
    EXPECT_NE(first, second);

    first.deleteFile();
    second.deleteFile();
}
