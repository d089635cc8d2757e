/*
 * Tests two registries: an in-memory one whose paths ignore case, and a file-backed one whose
 * values outlive the instance that wrote them. The fixture picks a fresh, not-yet-existing folder
 * under the temp directory for each test and deletes it afterwards, so every file test starts with
 * no registry file. The file tests cover values with quotes and markup characters surviving a
 * round trip, an unreadable file being treated as empty and then overwritten, and a failed write
 * leaving nothing behind.
 */
#include "Platform/Registry.h"

#include <gtest/gtest.h>

using Corvane::Platform::FileRegistry;
using Corvane::Platform::InMemoryRegistry;

namespace
{
// Mixed case on purpose, so the in-memory test can look up the same key in upper and lower case.
const juce::String commandPath = "HKEY_CURRENT_USER\\Software\\Classes\\Zelmfile\\shell\\open\\command\\";

class RegistryFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The child name is one not yet in use, so nothing exists here until a test or a write
        // creates it.
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("registry", "");
        // The file sits inside a "settings" folder that SetUp does not create, so the first write
        // must create it.
        file = folder.getChildFile("settings").getChildFile(FileRegistry::fileName);
    }

    // Also removes anything a test put in the way, such as the plain file named "settings".
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    juce::File file;
};
} // namespace

TEST(InMemoryRegistry, StoresValuesUnderCaseInsensitivePaths)
{
    InMemoryRegistry registry;
    EXPECT_FALSE(registry.ValueExists(commandPath));
    EXPECT_EQ(registry.GetValue(commandPath, "fallback"), "fallback");

    EXPECT_TRUE(registry.SetValue(commandPath, "\"/opt/zelm\" \"%1\""));
    // The upper-case path replaces the earlier value instead of adding a second entry, so the path
    // count stays at 1.
    EXPECT_TRUE(registry.SetValue(commandPath.toUpperCase(), "replaced"));
    EXPECT_EQ(registry.GetValuePaths().size(), 1);
    EXPECT_EQ(registry.GetValue(commandPath.toLowerCase()), "replaced");

    EXPECT_TRUE(registry.SetValue("HKEY_CURRENT_USER\\A\\", ""));
    EXPECT_TRUE(registry.ValueExists("HKEY_CURRENT_USER\\A\\"));
    // The fallback applies only to a missing value, not to an empty one.
    EXPECT_EQ(registry.GetValue("HKEY_CURRENT_USER\\A\\", "fallback"), "") << "an empty value exists";
}

TEST_F(RegistryFileTest, ValuesSurviveInTheFile)
{
    {
        FileRegistry registry(file);
        EXPECT_TRUE(registry.GetValuePaths().isEmpty());
        // The value holds quotes, a backslash and the characters <, & and >, which must survive
        // storage unchanged.
        EXPECT_TRUE(registry.SetValue(commandPath, "\"/opt/zelm <&> \\\" tool\" \"%1\""));
        EXPECT_TRUE(registry.SetValue("HKEY_CURRENT_USER\\Software\\Classes\\.zbu\\", "Zelmfile"));
        // Checked while the registry is still alive: each SetValue writes the file at once, not
        // only on destruction.
        EXPECT_TRUE(file.existsAsFile()) << "written at once, creating the folder";
    }

    const FileRegistry readBack(file);
    // The .zbu path comes first although it was set second.
    EXPECT_EQ(readBack.GetValuePaths(),
              juce::StringArray("HKEY_CURRENT_USER\\Software\\Classes\\.zbu\\", commandPath));
    EXPECT_EQ(readBack.GetValue(commandPath), "\"/opt/zelm <&> \\\" tool\" \"%1\"");
}

TEST_F(RegistryFileTest, AnUnreadableFileGivesAnEmptyRegistry)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText("not a registry"));
    FileRegistry registry(file);
    EXPECT_TRUE(registry.GetValuePaths().isEmpty());

    EXPECT_TRUE(registry.SetValue(commandPath, "x"));
    // A fresh instance reads "x" back, so the write replaced the unreadable text.
    EXPECT_EQ(FileRegistry(file).GetValue(commandPath), "x");
}

TEST_F(RegistryFileTest, AValueThatCannotBeWrittenIsNotKept)
{
    // The settings folder's place is taken by a plain file, so nothing can be written below it.
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("settings").replaceWithText("in the way"));

    FileRegistry registry(file);
    EXPECT_FALSE(registry.SetValue(commandPath, "x"));
    // The failed value is not kept in memory either.
    EXPECT_FALSE(registry.ValueExists(commandPath));
}
