/*
 * Tests ApplicationContext through TestContext, a subclass that supplies only a product name and a
 * list of document extensions. The tests cover what Initialise creates, how user settings are
 * stored, saved and read back, which file-type registry values get written, and how the shared
 * look and feel is owned and released. Each fixture test runs under its own ScopedHomeFolder, so
 * the settings file and the host registry file start out missing. Registry tests install a
 * SimulatedRegistry through a ScopedLayer before calling Initialise, because Initialise writes the
 * registry values itself.
 */
#include "Shell/ApplicationContext.h"
#include "Platform/Registry.h"
#include "Platform/SimulatedRegistry.h"
#include "Shell/UserSettings.h"

#include "ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using Corvane::Common::ApplicationContext;
namespace UserSettings = Corvane::Common::UserSettings;

namespace
{
// Besides naming the product, this name sets the settings folder and file names and the registry
// class key checked below, which is the name with its spaces removed followed by "file".
const juce::String product{"Zelm USB Boot Utility"};

class TestContext : public ApplicationContext
{
public:
    // With the default empty list no extension keys are written, which is why the registry tests
    // expect exactly three values.
    explicit TestContext(juce::StringArray documentExtensions = {})
        : extensions(std::move(documentExtensions))
    {
    }

    juce::String GetProductName() const override { return product; }
    juce::StringArray GetDocumentExtensions() const override { return extensions; }

private:
    juce::StringArray extensions;
};

// Tells when it is deleted.
class FlaggedLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The flag is set false here and true in the destructor, so a test can read it after handing
    // ownership away to learn whether the owner has deleted the object yet.
    explicit FlaggedLookAndFeel(bool& deletedFlag)
        : deleted(deletedFlag)
    {
        deleted = false;
    }
    ~FlaggedLookAndFeel() override { deleted = true; }

private:
    // Held by reference, so the test's bool must outlive this object; in each test the flag is a
    // local that lasts longer than the look and feel.
    bool& deleted;
};

// Resolves the running executable through the Linux /proc/self/exe link; readlink adds no
// terminating zero, so the returned length bounds the conversion, and a failure (-1) gives an
// empty string, which the registry test asserts against.
juce::String ProgramPath()
{
    char path[4096] = {};
    const auto length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? juce::String::fromUTF8(path, static_cast<int>(length)) : juce::String();
}

// Every test runs with a home folder of its own, so the settings file starts out missing.
class ApplicationContextTest : public testing::Test
{
protected:
    // Mirrors GetSettingsFolderName ("ZELM/<product>") placed under .config in the scoped home, so
    // the expected path depends only on the product name.
    juce::File SettingsFolder() const { return home.getChildFile(".config/ZELM").getChildFile(product); }
    juce::File SettingsFile() const { return SettingsFolder().getChildFile(product + ".preferences"); }

    // When a simulated registry is used it must be installed before this call, since Initialise
    // writes the file-type values.
    std::unique_ptr<TestContext> MakeInitialisedContext()
    {
        auto context = std::make_unique<TestContext>();
        context->Initialise(product, "1.0.2");
        return context;
    }

    // Declared before home so it is constructed first; members initialise in declaration order,
    // and home takes its folder from this object.
    ScopedHomeFolder scopedHome;
    const juce::File home = scopedHome.GetFolder();
};
} // namespace

TEST_F(ApplicationContextTest, BeforeInitialiseEverythingIsEmpty)
{
    TestContext context;
    // Every manager and clipboard is created by Initialise, so all of these getters return null
    // until it runs.
    EXPECT_EQ(context.GetSettings(), nullptr);
    EXPECT_EQ(context.GetUserSettings(), nullptr);
    EXPECT_EQ(context.GetCommandManager(), nullptr);
    EXPECT_EQ(context.GetUndoManager(), nullptr);
    EXPECT_EQ(context.GetClipboard(), nullptr);
    EXPECT_EQ(context.GetObjectClipboard(), nullptr);
    EXPECT_FALSE(context.OffersCopyAndPaste());
    EXPECT_TRUE(context.GetSettingsFolder().isEmpty());
    EXPECT_FALSE(context.IsBusy());
    // The folder name needs only GetProductName, so it is known before Initialise even though the
    // full folder path is still empty.
    EXPECT_EQ(context.GetSettingsFolderName(), "ZELM/" + product);
}

TEST_F(ApplicationContextTest, AFirstStartReadsEveryDefault)
{
    auto context = MakeInitialisedContext();
    EXPECT_EQ(context->GetApplicationName(), product);
    EXPECT_EQ(context->GetApplicationVersion(), "1.0.2");
    ASSERT_NE(context->GetUserSettings(), nullptr);
    ASSERT_NE(context->GetCommandManager(), nullptr);
    ASSERT_NE(context->GetUndoManager(), nullptr);
    EXPECT_NE(context->GetClipboard(), nullptr);
    EXPECT_NE(context->GetObjectClipboard(), nullptr);

    EXPECT_EQ(context->GetSettingsFolder(), SettingsFolder().getFullPathName());
    EXPECT_EQ(context->GetUserSettings()->getFile(), SettingsFile());
    // Initialise opens the settings without creating the file; it is only written when the
    // settings are saved.
    EXPECT_FALSE(SettingsFile().exists());

    auto& settings = *context->GetUserSettings();
    // Each read passes its own default, and on a first start the settings hold no keys, so every
    // default shows through.
    EXPECT_TRUE(settings.getBoolValue(UserSettings::EnableAutomaticVersionCheck, true));
    EXPECT_TRUE(settings.getBoolValue(UserSettings::EnableTooltips, true));
    EXPECT_EQ(settings.getValue(UserSettings::DontAskAgainForUpdateToVersion), "");
    EXPECT_EQ(settings.getValue(UserSettings::MainWindow), "");
    // The default last-used folder is Documents inside the home folder, here the scoped one.
    EXPECT_EQ(settings.getValue(UserSettings::LastUsedFolder, UserSettings::GetDefaultLastUsedFolder()),
              home.getChildFile("Documents").getFullPathName());
}

// The setters write a bool as "1" or "0"; reading treats the stored text as an integer, so any
// non-zero number is true and non-numeric text, "true" included, reads false.
TEST_F(ApplicationContextTest, BooleansAreStoredAsOneOrZeroAndReadAsNonZeroIntegers)
{
    auto context = MakeInitialisedContext();
    auto& settings = *context->GetUserSettings();

    settings.setValue(UserSettings::EnableTooltips, false);
    EXPECT_EQ(settings.getValue(UserSettings::EnableTooltips), "0");
    settings.setValue(UserSettings::EnableTooltips, true);
    EXPECT_EQ(settings.getValue(UserSettings::EnableTooltips), "1");

    // Each stored string is read back with a default of true; the key is present even when its
    // value is empty, so the default never applies and "" reads false.
    const struct
    {
        const char* stored;
        bool reads;
    } cases[] = {{"0", false},   {"1", true},     {"2", true}, {"-1", true},
                 {"yes", false}, {"true", false}, {"", false}};
    for (const auto& c : cases)
    {
        settings.setValue(UserSettings::EnableTooltips, c.stored);
        EXPECT_EQ(settings.getBoolValue(UserSettings::EnableTooltips, true), c.reads)
            << '"' << c.stored << '"';
    }
}

// Changes stay in memory until a deferred save or until the context is destroyed; the inner scope
// ends the first context so that its destruction writes the file.
TEST_F(ApplicationContextTest, SettingsAreWrittenOnDeletionAsXmlAndReadBack)
{
    {
        auto context = MakeInitialisedContext();
        auto& settings = *context->GetUserSettings();
        settings.setValue(UserSettings::MainWindow, "10 20 640 480");
        settings.setValue(UserSettings::EnableAutomaticVersionCheck, false);

        // Saved a while (3000 ms) after a change, or when the context goes.
        EXPECT_TRUE(settings.needsToBeSaved());
        // The save is delayed, so right after the change nothing has been written yet.
        EXPECT_FALSE(SettingsFile().exists());
    }

    // The closing brace destroyed the context, which saved the pending changes.
    ASSERT_TRUE(SettingsFile().existsAsFile());
    const auto xml = juce::parseXML(SettingsFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PROPERTIES"));

    // A fresh context in the same home reads the file written above.
    auto context = MakeInitialisedContext();
    auto& settings = *context->GetUserSettings();
    EXPECT_EQ(settings.getValue(UserSettings::MainWindow), "10 20 640 480");
    EXPECT_FALSE(settings.getBoolValue(UserSettings::EnableAutomaticVersionCheck, true));
    // Key names are case-sensitive.
    EXPECT_EQ(settings.getValue("mainwindow"), "");
}

TEST_F(ApplicationContextTest, AnUnreadableSettingsFileGivesTheDefaults)
{
    ASSERT_TRUE(SettingsFolder().createDirectory());
    // The text stops inside an attribute, so it is not well-formed XML; the folder is created
    // first so the file lands where Initialise looks.
    ASSERT_TRUE(SettingsFile().replaceWithText("<PROPERTIES><VALUE name=\"EnableTooltips\" val"));

    auto context = MakeInitialisedContext();
    // The parse failure does not stop Initialise; the key is simply absent, so the default true
    // comes back.
    EXPECT_TRUE(context->GetUserSettings()->getBoolValue(UserSettings::EnableTooltips, true));
}

TEST_F(ApplicationContextTest, WritesTheThreeFileTypeValuesNamingTheRunningProgram)
{
    Corvane::Platform::SimulatedRegistry registry;
    // ScopedLayer puts the simulated registry in front of the host one for its lifetime; because
    // it is declared before the context, it is in place during Initialise.
    const Corvane::Platform::ScopedLayer<Corvane::Platform::Registry> installed(registry);
    auto context = MakeInitialisedContext();

    const juce::String key = "HKEY_CURRENT_USER\\Software\\Classes\\ZelmUSBBootUtilityfile\\";
    const auto program = ProgramPath();
    ASSERT_TRUE(program.isNotEmpty());

    // No document extension, so no extension key.
    EXPECT_EQ(registry.GetValuePaths(),
              juce::StringArray(key, key + "DefaultIcon\\", key + "shell\\open\\command\\"));
    // The class key's default value is the product name followed by " File".
    EXPECT_EQ(registry.GetValue(key), "Zelm USB Boot Utility File");
    // The icon entry names the quoted executable with icon index 0.
    EXPECT_EQ(registry.GetValue(key + "DefaultIcon\\"), "\"" + program + "\",0");
    // The program and the %1 document placeholder are each quoted, so paths with spaces stay
    // single arguments.
    EXPECT_EQ(registry.GetValue(key + "shell\\open\\command\\"), "\"" + program + "\" \"%1\"");
}

TEST_F(ApplicationContextTest, OnLinuxTheValuesLandInTheHostsRegistryFile)
{
    // The returned context is destroyed at once; the test only checks that Initialise left its
    // values in the host registry.
    MakeInitialisedContext();

    // With no simulated layer the host registry is used, which on Linux keeps its values in this
    // XML file under the scoped home.
    ASSERT_TRUE(home.getChildFile(".config/ZELM/Registry.xml").existsAsFile());
    auto& host = Corvane::Platform::Registry::Host();
    // Three values: the class key, its icon and its open command, since no extensions were given.
    EXPECT_EQ(host.GetValuePaths().size(), 3);
    EXPECT_EQ(
        host.GetValue("HKEY_CURRENT_USER\\Software\\Classes\\ZelmUSBBootUtilityfile\\shell\\open\\command\\"),
        "\"" + ProgramPath() + "\" \"%1\"");
}

TEST_F(ApplicationContextTest, DocumentExtensionsPointAtTheProgrammaticIdentifier)
{
    Corvane::Platform::SimulatedRegistry registry;
    const Corvane::Platform::ScopedLayer<Corvane::Platform::Registry> installed(registry);
    TestContext context({"zbu", "zbk"});
    context.Initialise(product, "1.0.2");

    // Two extensions add one key each to the three class values: 3 + 2 = 5.
    EXPECT_EQ(registry.GetValuePaths().size(), 5);
    // Each ".<ext>" key holds the class key's name as its default value, which ties the extension
    // to the class.
    EXPECT_EQ(registry.GetValue("HKEY_CURRENT_USER\\Software\\Classes\\.zbu\\"), "ZelmUSBBootUtilityfile");
    EXPECT_EQ(registry.GetValue("HKEY_CURRENT_USER\\Software\\Classes\\.zbk\\"), "ZelmUSBBootUtilityfile");
}

TEST_F(ApplicationContextTest, AFailingRegistryDoesNotStopStartUp)
{
    Corvane::Platform::SimulatedRegistry registry;
    // Set before the layer is installed, so every write made during Initialise fails.
    registry.SetFailing(true);
    const Corvane::Platform::ScopedLayer<Corvane::Platform::Registry> installed(registry);

    auto context = MakeInitialisedContext();
    // Nothing was stored, yet the settings and the settings folder were still set up, so a failing
    // registry does not stop start-up.
    EXPECT_TRUE(registry.GetValuePaths().isEmpty());
    ASSERT_NE(context->GetUserSettings(), nullptr);
    EXPECT_EQ(context->GetSettingsFolder(), SettingsFolder().getFullPathName());
}

TEST_F(ApplicationContextTest, TheLookAndFeelBecomesTheDefaultWithTheFontsTypeface)
{
    bool deleted = false;
    auto context = std::make_unique<TestContext>();
    auto lookAndFeel = std::make_unique<FlaggedLookAndFeel>(deleted);
    auto* installed = lookAndFeel.get();
    const juce::Font font(juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain);

    // SetLookAndFeel takes ownership of the look and feel, makes it JUCE's default and records the
    // font.
    context->SetLookAndFeel(std::move(lookAndFeel), font);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), installed);
    EXPECT_EQ(context->GetDefaultFont(), font);
    // Asked for the typeface of an unrelated 12-point font, the installed look and feel answers
    // with the given font's typeface.
    EXPECT_EQ(installed->getTypefaceForFont(juce::Font(12.0f)), font.getTypefacePtr());

    // Initialise makes it the default again, whatever was put in between.
    juce::LookAndFeel_V4 other;
    juce::LookAndFeel::setDefaultLookAndFeel(&other);
    // Initialise reinstalls the context's own look and feel over whatever default was set in the
    // meantime.
    context->Initialise(product, "1.0.2");
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), installed);

    // A second one replaces and deletes the first.
    bool secondDeleted = false;
    context->SetLookAndFeel(std::make_unique<FlaggedLookAndFeel>(secondDeleted), font);
    // The first look and feel is deleted as soon as it is replaced.
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(secondDeleted);

    context.reset();
    // Destroying the last context deletes the look and feel it holds.
    EXPECT_TRUE(secondDeleted);
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), installed);
}

TEST_F(ApplicationContextTest, TheLookAndFeelLivesUntilTheLastContextGoes)
{
    bool deleted = false;
    auto first = std::make_unique<TestContext>();
    auto second = std::make_unique<TestContext>();
    // Only the first context sets it, but the look and feel is shared, so the second context alone
    // keeps it alive.
    first->SetLookAndFeel(std::make_unique<FlaggedLookAndFeel>(deleted), juce::Font(13.0f));

    first.reset();
    EXPECT_FALSE(deleted);

    // Only when the second and last context goes is it deleted.
    second.reset();
    EXPECT_TRUE(deleted);
}

TEST_F(ApplicationContextTest, AnOperationMarksTheContextBusy)
{
    auto context = MakeInitialisedContext();
    // BeginOperation marks the context busy until the matching EndOperation.
    context->BeginOperation();
    EXPECT_TRUE(context->IsBusy());
    context->EndOperation();
    EXPECT_FALSE(context->IsBusy());
}
