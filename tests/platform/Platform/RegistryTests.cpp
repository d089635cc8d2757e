/*
 * Tests the registry layer in three parts. SimulatedRegistry keeps values in memory under paths
 * matched without regard to case, and while told to fail it stores nothing. Registry::Host keeps
 * values in an XML file under the test's own home folder; the tests expect each SetValue to reach
 * the file at once and each read to see the file as it is now. Registry::Current answers the host
 * unless a ScopedLayer has installed another registry for its lifetime.
 */
#include "Platform/Registry.h"
#include "Platform/SimulatedRegistry.h"

#include "ScopedHomeFolder.h"

#include <gtest/gtest.h>

using Corvane::Platform::Registry;
using Corvane::Platform::SimulatedRegistry;

namespace
{
// A key path ending in a backslash, shared by the simulated and the host tests.
const juce::String commandPath = "HKEY_CURRENT_USER\\Software\\Classes\\Zelmfile\\shell\\open\\command\\";

// The host registry under a home folder of the test's own.
class HostRegistryTest : public testing::Test
{
protected:
    // Where the host registry is expected to keep its values, below the test's home folder;
    // nothing creates the file until a value is written.
    juce::File RegistryFile() const { return Home().getChildFile(".config/ZELM/Registry.xml"); }

    const juce::File& Home() const { return home.GetFolder(); }

    // Each test object owns a fresh home folder, so the host registry never sees a file from an
    // earlier test.
    ScopedHomeFolder home;
};
} // namespace

TEST(SimulatedRegistry, StoresValuesUnderCaseInsensitivePaths)
{
    SimulatedRegistry registry;
    EXPECT_FALSE(registry.ValueExists(commandPath));
    // With nothing stored, GetValue returns the fallback it was given.
    EXPECT_EQ(registry.GetValue(commandPath, "fallback"), "fallback");

    EXPECT_TRUE(registry.SetValue(commandPath, "\"/opt/zelm\" \"%1\""));
    // The upper-cased path names the same entry, so this replaces rather than adds: one path
    // remains, and the lower-cased path reads the new value.
    EXPECT_TRUE(registry.SetValue(commandPath.toUpperCase(), "replaced"));
    EXPECT_EQ(registry.GetValuePaths().size(), 1);
    EXPECT_EQ(registry.GetValue(commandPath.toLowerCase()), "replaced");

    EXPECT_TRUE(registry.SetValue("HKEY_CURRENT_USER\\A\\", ""));
    EXPECT_TRUE(registry.ValueExists("HKEY_CURRENT_USER\\A\\"));
    // An empty string is a stored value, not absence, so GetValue returns it instead of the
    // fallback.
    EXPECT_EQ(registry.GetValue("HKEY_CURRENT_USER\\A\\", "fallback"), "") << "an empty value exists";
}

TEST(SimulatedRegistry, AFailingRegistryKeepsNothing)
{
    SimulatedRegistry registry;
    // While failing, SetValue reports false and keeps nothing, so the path still does not exist
    // afterwards.
    registry.SetFailing(true);
    EXPECT_FALSE(registry.SetValue(commandPath, "x"));
    EXPECT_FALSE(registry.ValueExists(commandPath));
}

TEST_F(HostRegistryTest, ValuesSurviveInTheFileInTheMakersFolder)
{
    auto& registry = Registry::Host();
    EXPECT_TRUE(registry.GetValuePaths().isEmpty());
    // Quotes, backslashes and XML-special characters must come back unchanged after the round trip
    // through the file.
    EXPECT_TRUE(registry.SetValue(commandPath, "\"/opt/zelm <&> \\\" tool\" \"%1\""));
    EXPECT_TRUE(registry.SetValue("HKEY_CURRENT_USER\\Software\\Classes\\.zbu\\", "Zelmfile"));

    ASSERT_TRUE(RegistryFile().existsAsFile()) << "written at once, creating the folders";
    const auto xml = juce::parseXML(RegistryFile());
    ASSERT_NE(xml, nullptr);
    // One element per stored value.
    EXPECT_EQ(xml->getNumChildElements(), 2);

    // The path written second comes first in the expected list, so the order returned is not the
    // order of writing.
    EXPECT_EQ(registry.GetValuePaths(),
              juce::StringArray("HKEY_CURRENT_USER\\Software\\Classes\\.zbu\\", commandPath));
    EXPECT_EQ(registry.GetValue(commandPath), "\"/opt/zelm <&> \\\" tool\" \"%1\"");

    // Another program's write shows at once.
    ASSERT_TRUE(RegistryFile().replaceWithText(
        "<REGISTRY><VALUE path=\"HKEY_CURRENT_USER\\Other\\\" value=\"written elsewhere\"/></REGISTRY>"));
    // The replaced file holds one other value only, so the host must read the file again rather
    // than answer from what it wrote.
    EXPECT_EQ(registry.GetValuePaths(), juce::StringArray("HKEY_CURRENT_USER\\Other\\"));
}

TEST_F(HostRegistryTest, AnUnreadableFileReadsAsAnEmptyRegistry)
{
    // The folder is made by hand so that the unreadable text is in place before the registry is
    // first used.
    ASSERT_TRUE(RegistryFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(RegistryFile().replaceWithText("not a registry"));

    auto& registry = Registry::Host();
    EXPECT_TRUE(registry.GetValuePaths().isEmpty());
    // A write over an unreadable file still succeeds and reads back.
    EXPECT_TRUE(registry.SetValue(commandPath, "x"));
    EXPECT_EQ(registry.GetValue(commandPath), "x");
}

TEST_F(HostRegistryTest, AValueThatCannotBeWrittenIsNotKept)
{
    // The maker's folder's place is taken by a plain file, so nothing can be written below it.
    ASSERT_TRUE(Home().getChildFile(".config").createDirectory());
    // A plain file where the folder should be stops the folder being created, so the write cannot
    // reach its file.
    ASSERT_TRUE(Home().getChildFile(".config/ZELM").replaceWithText("in the way"));

    auto& registry = Registry::Host();
    EXPECT_FALSE(registry.SetValue(commandPath, "x"));
    // The value that failed to write is not kept in memory either.
    EXPECT_FALSE(registry.ValueExists(commandPath));
}

TEST(Registry, TheCurrentRegistryIsTheHostsUnlessOneIsInstalled)
{
    // With no layer installed, Current is the host registry itself, compared by address.
    EXPECT_EQ(&Registry::Current(), &Registry::Host());
    SimulatedRegistry simulated;
    {
        // The simulated registry is current only within this block; when the layer is destroyed
        // the host is current again, as the check after the block shows.
        const Corvane::Platform::ScopedLayer<Registry> installed(simulated);
        EXPECT_EQ(&Registry::Current(), &simulated);
    }
    EXPECT_EQ(&Registry::Current(), &Registry::Host());
}
