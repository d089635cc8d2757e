/*
 * Tests the version selection screen, which loads a product list XML from a loopback fixture
 * server. It shows one row per listed entry plus a trailing previously-saved-file row, then
 * downloads a package for installation, saves one into a chosen folder, or loads a saved file from
 * disk. TestSelection replaces the folder and file choosers with fields the test sets beforehand
 * and records what reaches ConfirmAndStart, so no dialog opens. SelectionTest wires context, alert
 * recorder, server and owner, and OpenScreen serves the list and pumps messages until rows appear.
 * Downloads finish asynchronously, so tests wait on IsDownloading or the alert recorder before
 * checking results.
 */
#include "AlertRecorder.h"
#include "HttpFixtureServer.h"
#include "ScopedHomeFolder.h"
#include "ScopedTemporaryFolder.h"
#include "ShellTestSupport.h"

#include "Platform/SimulatedUrlOpener.h"
#include "Shell/ApplicationContext.h"
#include "Shell/UserSettings.h"
#include "Shell/VersionSelectionDownloaderComponent.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Corvane::Testing::HttpFixtureServer;
using Testing::RunMessagesUntil;
using Testing::RunPendingMessages;
using VersionEntry = ProductVersionInfo::VersionEntry;
using VersionModel = VersionSelectionDownloaderComponent::VersionModel;

// Path the list is served at; OpenScreen hands the screen its full server address.
const char* const listPath = "/ProductUsbBootUtilityInfo.xml";
// Title GetStatusText returns for a failed list; the failed-list test compares against it.
const char* const failureTitle = "Unable to load the product list.\nCheck your internet connection.";

// Reports the same product name the fixture passes to Initialise.
class SelectionContext : public ApplicationContext
{
public:
    juce::String GetProductName() const override { return "Shell Selection Test"; }
};

// A listed entry shows product then version, so product A with version 1.0 reads "A 1.0"; the
// saved-file entry shows only its version field, which reads "Previously saved file".
class TestModel : public VersionModel
{
public:
    using VersionModel::VersionModel;

    juce::String GetRowText(const VersionEntry& entry) override
    {
        return IsPreviouslySaved(entry) ? entry.version : entry.product + " " + entry.version;
    }
};

/** Lists every product's entries, in the list's order; records what the base hands it. */
class TestSelection : public VersionSelectionDownloaderComponent
{
public:
    // The last two strings match the root and item tag names used in listXml.
    TestSelection(ApplicationContext& applicationContext, juce::Component& ownerComponent,
                  const juce::String& url)
        : VersionSelectionDownloaderComponent(applicationContext, &ownerComponent, new TestModel(nullptr),
                                              "Loading the product list", url, "ProductVersionInfo",
                                              "UsbBootVersionInfo")
    {
        setSize(800, 644);
    }

    // When the load has ended, flattens every product's entries into one array and gives it to the
    // model before the base refresh. While the list is pending the model is left alone, so it
    // keeps zero rows, which OpenScreen waits on. A failed load still sets an empty array, which
    // the model turns into just the saved-file row.
    void RefreshList() override
    {
        if (GetVersionInfo().GetState() != ProductVersionInfo::pending)
        {
            juce::Array<VersionEntry> entries;
            for (const auto& [product, versions] : GetVersionInfo().GetVersions())
                entries.addArray(versions);
            GetModel().SetEntries(entries);
        }
        VersionSelectionDownloaderComponent::RefreshList();
    }

    // A selection change posts messages, so they are pumped before buttons are checked.
    void Select(int row)
    {
        list->selectRow(row);
        RunPendingMessages();
    }

    // Returns the first Label child of the row's component, or empty text when the row has no
    // component.
    juce::String RowText(int row)
    {
        if (auto* component = list->getComponentForRowNumber(row))
            for (auto* child : component->getChildren())
                if (auto* label = dynamic_cast<juce::Label*>(child))
                    return label->getText();
        return {};
    }

    // Same search for the row's release-notes link; null when the row has no component.
    juce::HyperlinkButton* RowLink(int row)
    {
        if (auto* component = list->getComponentForRowNumber(row))
            for (auto* child : component->getChildren())
                if (auto* link = dynamic_cast<juce::HyperlinkButton*>(child))
                    return link;
        return nullptr;
    }

    // Counts ConfirmAndStart calls and keeps the data seen there. The choosers return fileToLoad
    // or folderToSave and store their start folder in browsedFrom, so a default File there means
    // no chooser was reached.
    int confirmed = 0;
    juce::MemoryBlock confirmedBytes;
    juce::File fileToLoad, folderToSave;
    juce::File browsedFrom;

protected:
    // Replaces the installation step; GetData holds the downloaded or loaded package bytes at this
    // point.
    void ConfirmAndStart() override
    {
        ++confirmed;
        confirmedBytes = GetData();
    }

    juce::String GetStatusText(int listState) override
    {
        return listState == ProductVersionInfo::failed ? failureTitle
               : listState == ProductVersionInfo::ok   ? "Select your product"
                                                       : "Loading the product list";
    }

    // Stands in for the file chooser; leaving fileToLoad as a default File acts as a cancelled
    // choice.
    juce::File BrowseForSavedPackage(const juce::File& start) override
    {
        browsedFrom = start;
        return fileToLoad;
    }

    juce::File BrowseForSaveFolder(const juce::File& start) override
    {
        browsedFrom = start;
        return folderToSave;
    }
};

// The first entry has a query and fragment in its url plus web release notes, the second has no
// notes, and the third has a file: notes address. OpenScreen makes the relative urls absolute on
// the fixture server.
const std::string listXml = R"(<?xml version="1.0"?>
<ProductVersionInfo>
  <UsbBootVersionInfo product="Zelm One" version="1.0.4" architecture="arm64" url="/packages/ZelmOne_1.0.4.zip?token=abc#part"
                      releaseNotesUrl="https://notes.zelm.example/one-1.0.4.html"/>
  <UsbBootVersionInfo product="Zelm One" version="1.0.3" architecture="arm64" url="/packages/ZelmOne_1.0.3.zip"/>
  <UsbBootVersionInfo product="Zelm Two" version="2.0" architecture="arm64" url="/packages/two.zip"
                      releaseNotesUrl="file:///etc/passwd"/>
</ProductVersionInfo>)";

// Deterministic bytes that vary with position and include zeros, so a truncated copy or a
// left-over tail compares unequal.
std::string PackageBytes(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 13 + i / 97) & 0xff);
    return body;
}

// Copies exactly getSize bytes, embedded zeros included, so the result compares directly with
// PackageBytes output.
std::string BlockText(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

class SelectionTest : public testing::Test
{
protected:
    SelectionTest()
    {
        context.Initialise("Shell Selection Test", "1.0.2");
        alerts = std::make_unique<Testing::AlertRecorder>();
        owner.setSize(800, 644);
    }

    // The screen goes first and its queued messages are delivered while the alert recorder still
    // exists.
    ~SelectionTest() override
    {
        screen.reset();
        RunPendingMessages();
        alerts.reset();
    }

    /** Serves the list with the packages' addresses on this server, and opens the screen over it. */
    void OpenScreen(bool serveList = true)
    {
        // With serveList false nothing is served here, so the load fails unless the test already
        // served its own list.
        if (serveList)
        {
            // Relative package urls are rewritten onto the server's base, so every download hits
            // the fixture.
            auto xml =
                juce::String(listXml).replace("url=\"/", "url=\"" + juce::String(server.GetBaseUrl()) + "/");
            server.Serve(listPath, xml.toStdString());
        }
        screen = std::make_unique<TestSelection>(context, owner, server.GetUrl(listPath));
        // Rows appear once the load ends either way, because even a failed load yields the
        // saved-file row.
        ASSERT_TRUE(RunMessagesUntil([this] { return screen->GetModel().getNumRows() > 0; }));
    }

    // A download counts as done once IsDownloading turns false; the result is whatever
    // RunMessagesUntil reports.
    bool WaitForDownload()
    {
        return RunMessagesUntil([this] { return !screen->IsDownloading(); });
    }

    juce::PropertiesFile& Settings() { return *context.GetUserSettings(); }

    ScopedHomeFolder home;
    SelectionContext context;
    std::unique_ptr<Testing::AlertRecorder> alerts;
    HttpFixtureServer server;
    juce::Component owner;
    std::unique_ptr<TestSelection> screen;
    // A folder to save into; the tests make it, or leave it missing.
    ScopedTemporaryFolder scratch{"save"};
    juce::File folder = scratch.GetFolder().getChildFile("save");
};

//==============================================================================
TEST_F(SelectionTest, TheListArrivesWithThePreviouslySavedRowLast)
{
    // Three listed entries plus the saved-file row; nothing is selected yet, so Select starts
    // disabled.
    OpenScreen();

    EXPECT_EQ(screen->GetTitleLabel().getText(), "Select your product");
    ASSERT_EQ(screen->GetModel().getNumRows(), 4);
    EXPECT_EQ(screen->RowText(0), "Zelm One 1.0.4");
    EXPECT_EQ(screen->RowText(1), "Zelm One 1.0.3");
    EXPECT_EQ(screen->RowText(2), "Zelm Two 2.0");
    EXPECT_EQ(screen->RowText(3), "Previously saved file");
    EXPECT_FALSE(screen->GetSelectButton().isEnabled());

    // Release notes: shown for a listed entry that has them, never for the saved-file row.
    ASSERT_NE(screen->RowLink(0), nullptr);
    EXPECT_TRUE(screen->RowLink(0)->isVisible());
    EXPECT_EQ(screen->RowLink(0)->getTooltip(), "https://notes.zelm.example/one-1.0.4.html");
    // Row 1 has no releaseNotesUrl, so its link is hidden.
    EXPECT_FALSE(screen->RowLink(1)->isVisible());
    EXPECT_FALSE(screen->RowLink(3)->isVisible());
}

TEST_F(SelectionTest, AFailedListShowsTheFailureTitleAndOnlyTheSavedFileRow)
{
    // Nothing is served at listPath, so the load fails.
    OpenScreen(false);

    EXPECT_EQ(screen->GetTitleLabel().getText(), failureTitle);
    ASSERT_EQ(screen->GetModel().getNumRows(), 1);
    EXPECT_EQ(screen->RowText(0), "Previously saved file");
}

TEST_F(SelectionTest, TheModelHasNoRowsUntilEntriesAreSet)
{
    // A fresh model has no rows; SetEntries always appends the saved-file entry, so an empty array
    // gives one row, and an out-of-range index returns a default entry.
    TestModel model(nullptr);
    EXPECT_EQ(model.getNumRows(), 0);
    model.SetEntries({});
    ASSERT_EQ(model.getNumRows(), 1);
    EXPECT_TRUE(VersionModel::IsPreviouslySaved(model.GetEntry(0)));
    EXPECT_EQ(model.GetEntry(0), VersionModel::MakePreviouslySavedEntry());
    EXPECT_EQ(model.GetEntry(5), VersionEntry());
}

TEST_F(SelectionTest, SelectingARowEnablesSelectAndSaveOnlyForListedEntries)
{
    OpenScreen();
    auto& select = screen->GetSelectButton();
    auto& save = screen->GetSaveButton();

    // A double-click while Select is disabled does nothing.
    const juce::MouseEvent doubleClick(
        juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, screen.get(),
        screen.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    screen->GetModel().listBoxItemDoubleClicked(0, doubleClick);
    RunPendingMessages();
    EXPECT_FALSE(screen->IsDownloading());
    // Only the list request reached the server, so no download started.
    EXPECT_EQ(server.GetRequests().size(), 1u);

    screen->Select(1);
    EXPECT_TRUE(select.isEnabled());
    EXPECT_TRUE(save.isEnabled());
    EXPECT_EQ(screen->GetModel().GetSelected().version, "1.0.3");

    // The saved-file row enables Select, which loads a file, but not Save, since there is nothing
    // to download.
    screen->Select(3);
    EXPECT_TRUE(select.isEnabled());
    EXPECT_FALSE(save.isEnabled());
    EXPECT_TRUE(VersionModel::IsPreviouslySaved(screen->GetModel().GetSelected()));
}

/** Save and Select are disabled, and every action that downloads, tried anyway with choosers that would
    pick a folder and a file, starts nothing and asks nothing. */
void ExpectNothingCanBeDownloaded(TestSelection& screen, const juce::File& folder)
{
    EXPECT_FALSE(screen.GetSaveButton().isEnabled());
    EXPECT_FALSE(screen.GetSelectButton().isEnabled());

    // Primed with a real folder and file, so any path that reached a chooser would set browsedFrom
    // and could go on to load or download.
    screen.folderToSave = folder;
    screen.fileToLoad = folder.getChildFile("saved.zip");
    screen.GetSaveButton().triggerClick();
    screen.GetSelectButton().triggerClick();
    RunPendingMessages();
    // Calling the action methods directly checks that they guard themselves and do not rely on the
    // disabled buttons alone.
    screen.ChooseFolderAndDownload();
    screen.SelectClicked();
    screen.DownloadInto(folder);
    RunPendingMessages();

    EXPECT_FALSE(screen.IsDownloading());
    EXPECT_EQ(screen.GetPopup(), nullptr);
    EXPECT_EQ(screen.browsedFrom, juce::File());
    EXPECT_EQ(screen.confirmed, 0);
}

TEST_F(SelectionTest, WithoutAProductSelectedNothingIsDownloaded)
{
    // No product list: only the saved-file row, and nothing selected.
    OpenScreen(false);
    ASSERT_TRUE(folder.createDirectory());

    ExpectNothingCanBeDownloaded(*screen, folder);
    EXPECT_TRUE(alerts->GetAlerts().empty());
    EXPECT_EQ(server.GetRequests().size(), 1u); // the list only
}

TEST_F(SelectionTest, AListedEntryWithoutAnAddressCannotBeDownloaded)
{
    // The list drops entries with an empty address; one of blanks gets through.
    server.Serve(listPath, R"(<?xml version="1.0"?>
<ProductVersionInfo>
  <UsbBootVersionInfo product="Zelm One" version="1.0.4" architecture="arm64" url=""/>
  <UsbBootVersionInfo product="Zelm Two" version="2.0" architecture="arm64" url="  "/>
</ProductVersionInfo>)");
    OpenScreen(false);
    // Two rows: the entry with an empty url is dropped, the one with blanks kept, plus the
    // saved-file row.
    ASSERT_EQ(screen->GetModel().getNumRows(), 2);
    ASSERT_TRUE(folder.createDirectory());

    screen->Select(0);
    ExpectNothingCanBeDownloaded(*screen, folder);
    EXPECT_TRUE(alerts->GetAlerts().empty());
    EXPECT_EQ(server.GetRequests().size(), 1u);

    // Reloading the list drops the selection, and with it both actions.
    screen->Select(1);
    EXPECT_TRUE(screen->GetSelectButton().isEnabled());
    screen->RefreshList();
    EXPECT_FALSE(screen->GetSelectButton().isEnabled());
    EXPECT_FALSE(screen->GetSaveButton().isEnabled());
}

struct StartFolderCase
{
    const char* name;
    const char* lastUsed; // below the home folder; null when not set
    const char* expected; // below the home folder
};

// A missing folder walks up to its nearest existing ancestor and a file path starts in its folder;
// with nothing stored the chooser starts in the home folder, which holds no Documents folder.
const StartFolderCase startFolderCases[] = {
    {"DefaultWithoutDocuments", nullptr, ""},
    {"ExistingFolder", "packages", "packages"},
    {"RemovedFolder", "packages/gone/deeper", "packages"},
    {"AFileNotAFolder", "packages/file.zip", "packages"},
};

TEST_F(SelectionTest, ChoosersStartInAFolderThatExists)
{
    OpenScreen();
    ASSERT_TRUE(home.GetFolder().getChildFile("packages").createDirectory());
    ASSERT_TRUE(home.GetFolder().getChildFile("packages/file.zip").replaceWithText("x"));

    // The cases share one settings store and run in order; the first runs before any value is
    // stored.
    for (const auto& c : startFolderCases)
    {
        SCOPED_TRACE(c.name);
        if (c.lastUsed != nullptr)
            Settings().setValue(UserSettings::LastUsedFolder,
                                home.GetFolder().getChildFile(c.lastUsed).getFullPathName());
        const auto expected = home.GetFolder().getChildFile(c.expected);

        screen->Select(3); // Previously saved file; the chooser is cancelled
        screen->browsedFrom = juce::File();
        screen->SelectClicked();
        EXPECT_EQ(screen->browsedFrom.getFullPathName(), expected.getFullPathName());

        screen->Select(0); // Save; the chooser is cancelled
        screen->browsedFrom = juce::File();
        screen->ChooseFolderAndDownload();
        EXPECT_EQ(screen->browsedFrom.getFullPathName(), expected.getFullPathName());
        EXPECT_TRUE(screen->browsedFrom.isDirectory());
    }

    // A remembered text that is not an absolute path starts in the home folder.
    EXPECT_EQ(VersionSelectionDownloaderComponent::GetExistingFolder("relative/folder"), home.GetFolder());
    EXPECT_EQ(VersionSelectionDownloaderComponent::GetExistingFolder(""), home.GetFolder());
    EXPECT_FALSE(screen->IsDownloading());
}

// Select with a listed entry downloads into memory under a popup whose title comes from
// GetDownloadTitle; when done, ConfirmAndStart gets exactly the served bytes and no save folder is
// set.
TEST_F(SelectionTest, SelectDownloadsThePackageForInstallation)
{
    const auto bytes = PackageBytes(20000);
    server.Serve("/packages/ZelmOne_1.0.4.zip", bytes);
    OpenScreen();

    screen->Select(0);
    screen->SelectClicked();
    ASSERT_NE(screen->GetPopup(), nullptr);
    EXPECT_EQ(screen->GetPopup()->GetTitleLabel().getText(), "One 1.0.4");
    ASSERT_TRUE(WaitForDownload());

    EXPECT_EQ(screen->confirmed, 1);
    EXPECT_EQ(BlockText(screen->confirmedBytes), bytes);
    EXPECT_TRUE(screen->GetSaveFolder().isEmpty());
    EXPECT_TRUE(alerts->GetAlerts().empty());
}

TEST_F(SelectionTest, SaveWritesExactlyTheDownloadedBytesOverAnyOlderFile)
{
    const auto bytes = PackageBytes(5000);
    server.Serve("/packages/ZelmOne_1.0.4.zip", bytes);
    OpenScreen();
    ASSERT_TRUE(folder.createDirectory());

    // A longer file of the same name must not leave its tail behind.
    const auto target = folder.getChildFile("ZelmOne_1.0.4.zip");
    // 90000 bytes against a 5000-byte package: a save that wrote in place would leave 85000 old
    // bytes behind.
    ASSERT_TRUE(target.replaceWithData(PackageBytes(90000).data(), 90000));

    screen->Select(0);
    screen->folderToSave = folder;
    screen->ChooseFolderAndDownload();
    ASSERT_TRUE(WaitForDownload());
    ASSERT_TRUE(alerts->WaitForAlerts());

    juce::MemoryBlock saved;
    ASSERT_TRUE(target.loadFileAsData(saved));
    EXPECT_EQ(BlockText(saved), bytes);
    // The save leaves exactly one entry in the folder, so nothing else was created beside the
    // target.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ(screen->confirmed, 0);

    const auto& alert = alerts->GetAlerts().front();
    EXPECT_EQ(alert.title, "File Saved");
    EXPECT_EQ(alert.message, "File saved at " + target.getFullPathName());
    EXPECT_EQ(alert.icon, juce::MessageBoxIconType::InfoIcon);

    // The chooser started at the default folder (the home folder holds no Documents folder), and the
    // choice was not remembered.
    EXPECT_EQ(screen->browsedFrom, home.GetFolder());
    EXPECT_FALSE(Settings().containsKey(UserSettings::LastUsedFolder));
    EXPECT_EQ(screen->GetSaveFolder(), folder.getFullPathName());
}

// Saving into a missing folder fails with a warning naming the target path, and the folder is not
// created.
TEST_F(SelectionTest, ASaveThatCannotBeWrittenSaysSo)
{
    server.Serve("/packages/ZelmOne_1.0.3.zip", PackageBytes(100));
    OpenScreen();

    screen->Select(1);
    screen->DownloadInto(folder); // does not exist
    ASSERT_TRUE(WaitForDownload());
    ASSERT_TRUE(alerts->WaitForAlerts());

    const auto& alert = alerts->GetAlerts().front();
    EXPECT_EQ(alert.title, "Save File Failed");
    EXPECT_EQ(alert.message,
              "Unable to save file at " + folder.getChildFile("ZelmOne_1.0.3.zip").getFullPathName());
    EXPECT_EQ(alert.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_FALSE(folder.exists());
}

struct NameCase
{
    const char* url;
    const char* name;
};

// The last path segment is taken, ignoring query and fragment even when they contain slashes.
// Empty, dot or dot-dot segments fall back to package.zip, backslashes become underscores and
// percent escapes stay as written, so the name stays a single child of the folder.
const NameCase nameCases[] = {
    {"https://h.example/a/b/ZelmOne_1.0.4.zip", "ZelmOne_1.0.4.zip"},
    {"https://h.example/a/Pkg.zip?token=x/y#part/z", "Pkg.zip"},
    {"https://h.example/a/Pkg.zip#frag", "Pkg.zip"},
    {"Pkg.zip", "Pkg.zip"},
    {"https://h.example/a/", "package.zip"},
    {"https://h.example/a/..", "package.zip"},
    {"https://h.example/a/.", "package.zip"},
    {"https://h.example/..?x=1", "package.zip"},
    {"", "package.zip"},
    {"https://h.example/a\\..\\..\\evil.zip", "a_.._.._evil.zip"},
    {"https://h.example/%2e%2e%2fevil.zip", "%2e%2e%2fevil.zip"},
};

class SaveFileNameTest : public testing::TestWithParam<NameCase>
{
};

// Whatever the url, joining the name to a folder must give a direct child of that folder.
TEST_P(SaveFileNameTest, NamesOneFileInsideTheFolder)
{
    const auto name = VersionSelectionDownloaderComponent::GetSaveFileName(GetParam().url);
    EXPECT_EQ(name, GetParam().name);

    const juce::File folder("/tmp/chosen");
    EXPECT_EQ(folder.getChildFile(name).getParentDirectory(), folder);
}

INSTANTIATE_TEST_SUITE_P(Urls, SaveFileNameTest, testing::ValuesIn(nameCases));

// Loading a saved file passes its bytes straight to ConfirmAndStart with no download and stores
// the file's folder as LastUsedFolder; the first chooser starts in home because nothing was
// stored.
TEST_F(SelectionTest, ThePreviouslySavedRowLoadsAFileAndRemembersItsFolder)
{
    OpenScreen();
    ASSERT_TRUE(folder.createDirectory());
    const auto bytes = PackageBytes(3000);
    const auto file = folder.getChildFile("saved.zip");
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));

    screen->Select(3);
    screen->fileToLoad = file;
    screen->SelectClicked();

    EXPECT_EQ(screen->browsedFrom, home.GetFolder());
    EXPECT_FALSE(screen->IsDownloading());
    EXPECT_EQ(screen->confirmed, 1);
    EXPECT_EQ(BlockText(screen->confirmedBytes), bytes);
    EXPECT_EQ(Settings().getValue(UserSettings::LastUsedFolder), folder.getFullPathName());

    // The next chooser starts there; a cancelled choice changes nothing.
    screen->fileToLoad = juce::File();
    screen->SelectClicked();
    EXPECT_EQ(screen->browsedFrom, folder);
    EXPECT_EQ(screen->confirmed, 1);
}

TEST_F(SelectionTest, AFileThatCannotBeLoadedShowsAWarning)
{
    OpenScreen();
    ASSERT_TRUE(folder.createDirectory());
    Settings().setValue(UserSettings::LastUsedFolder, "/somewhere/else");

    const juce::File missing = folder.getChildFile("missing.zip");
    // A missing file and a folder both fail to load, each with its own alert, and the stored
    // folder is left as it was.
    for (const auto& file : {missing, folder})
        screen->LoadSavedPackage(file);
    ASSERT_TRUE(alerts->WaitForAlerts(2));

    EXPECT_EQ(alerts->GetAlerts()[0].title, "Load File Failed");
    EXPECT_EQ(alerts->GetAlerts()[0].message, "Unable to load from file " + missing.getFullPathName());
    EXPECT_EQ(alerts->GetAlerts()[1].message, "Unable to load from file " + folder.getFullPathName());
    EXPECT_EQ(screen->confirmed, 0);
    EXPECT_EQ(Settings().getValue(UserSettings::LastUsedFolder), "/somewhere/else");
}

TEST_F(SelectionTest, ReleaseNotesOpenOnlyWebAddresses)
{
    // Records the addresses opened instead of launching a browser; the scoped layer installs it
    // only for this test.
    Platform::SimulatedUrlOpener browser;
    const Platform::ScopedLayer<Platform::UrlOpener> installed(browser);
    OpenScreen();

    // The file: link is shown, but clicking it must open nothing, while the https link on row 0
    // opens unchanged.
    auto* link = screen->RowLink(2); // file:///etc/passwd
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisible());
    link->triggerClick();
    RunPendingMessages();
    EXPECT_TRUE(browser.GetOpened().isEmpty());

    screen->RowLink(0)->triggerClick();
    RunPendingMessages();
    EXPECT_EQ(browser.GetOpened(), juce::StringArray{"https://notes.zelm.example/one-1.0.4.html"});
}

TEST_F(SelectionTest, LayoutFollowsTheScreenSize)
{
    OpenScreen();
    auto& list = screen->GetList();

    screen->setSize(800, 644);
    // At 800 wide the 540-wide column leaves 130 on each side, (800 - 540) / 2; Select sits
    // right-aligned at 670 - 100 = 570, Save centred at 130 + 270 - 50 = 350, and the buttons at
    // 644 - 100 = 544.
    EXPECT_EQ(screen->GetTitleLabel().getBounds(), juce::Rectangle<int>(130, 30, 540, 45));
    EXPECT_EQ(list.getBounds(), juce::Rectangle<int>(130, 81, 540, 443));
    EXPECT_EQ(screen->GetSelectButton().getBounds(), juce::Rectangle<int>(570, 544, 100, 25));
    EXPECT_EQ(screen->GetBackButton().getBounds(), juce::Rectangle<int>(130, 544, 100, 25));
    EXPECT_EQ(screen->GetSaveButton().getBounds(), juce::Rectangle<int>(350, 544, 100, 25));
    EXPECT_EQ(list.getRowHeight(), 44);

    // At 260 wide nothing is left between the two 130 margins, so the list is 0 wide; its height
    // becomes everything below the top 81.
    screen->setSize(260, 300);
    EXPECT_EQ(list.getWidth(), 0);
    EXPECT_EQ(list.getHeight(), 300 - 81);

    // Worked example of the title helper on a product with a repeated word and trailing blank;
    // note the double blank kept before the version.
    EXPECT_EQ(
        VersionSelectionDownloaderComponent::GetDownloadTitle({"Zelm Two Zelm ", "2.0", {}, {}, {}, {}}),
        "Two  2.0");
}
} // namespace
} // namespace Corvane::Common
