/*
 * Tests the shell's application base through a small subclass that counts quit requests and
 * collects update offers instead of acting on them. Each test gets a temporary home folder, a
 * local HTTP fixture server serving an update feed, and an environment variable that points the
 * update service at that server. Start creates and initialises a fresh application; Quit shuts it
 * down and deletes it, and the fixture's destructor calls Quit so each test ends shut down.
 * Settings are written before a start through a separate context and read back straight from the
 * preferences file, so the tests see what actually reaches disk. The tests cover commands and
 * their keys, undo and redo, menus, update checks, window placement, tooltips and shutdown.
 */
#include "HttpFixtureServer.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"

#include "Object/Threads/DeletedAtShutdown.h"
#include "Platform/SimulatedUrlOpener.h"
#include "Shell/ApplicationBase.h"
#include "Shell/ApplicationContext.h"
#include "Shell/MainWindow.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/UserSettings.h"
#include "Shell/VersionChecker.h"

#include <gtest/gtest.h>

#include <vector>

namespace Corvane::Common
{
namespace
{
using Corvane::Testing::HttpFixtureServer;
using Testing::RunMessagesUntil;
using Testing::RunPendingMessages;

// Also names the window, the About command and the folders of the settings file.
const juce::String productName = "Zelm USB Boot Utility";
const char* const manualUrl =
    "https://manuals.zelm.example/UsbBootUtility/ZelmUsbBootUtility_UserGuide_E.pdf";

// Supplies only the product name; everything else comes from ApplicationContext.
class ProductContext : public ApplicationContext
{
public:
    juce::String GetProductName() const override { return productName; }
};

/** The shell's base with a plain 800 x 710 main component; quitting is only counted. */
class TestApplication : public ApplicationBase
{
public:
    TestApplication()
        : ApplicationBase(std::make_unique<ProductContext>())
    {
    }

    // Fixed at 800 by 710, which the window test expects the viewport to show whole.
    juce::Component* CreateMainComponent() override
    {
        auto* component = new juce::Component("Main");
        component->setSize(800, 710);
        return component;
    }

    juce::StringArray GetMenuBarNames() override { return {TRANS("File"), TRANS("Help")}; }
    // These read public fields, so a test can drop the manual or the version check on a running
    // application.
    juce::String GetOnlineManualUrl() override { return manual; }
    bool AllowsVersionCheck() override { return versionCheckAllowed; }
    // Only counted, so a quit request leaves the application and the message loop running.
    void systemRequestedQuit() override { ++quitRequests; }

    void ShowUpdateAvailable(const juce::String& version, const juce::String& url) override
    {
        // Stored as "version url", the form the update tests compare against.
        offers.add(version + " " + url);
    }

    juce::String manual = manualUrl;
    bool versionCheckAllowed = true;
    int quitRequests = 0;
    juce::StringArray offers;
};

// An RSS feed with a single item whose enclosure carries the given sparkle:version and a download
// URL; that URL appears in the expected offer.
std::string UpdateFeed(const juce::String& version)
{
    return ("<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/"
            "xml-namespaces/sparkle\"><channel><item><title>" +
            productName + "</title><category>Windows</category><enclosure sparkle:version=\"" + version +
            "\" url=\"https://downloads.zelm.example/usbboot.exe\"/></item></channel></rss>")
        .toStdString();
}

struct MenuItem
{
    juce::String text;
    int commandId;
    // Compared field by field with the defaulted operator.
    bool operator==(const MenuItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MenuItem& item)
{
    // Lets gtest print both sides of a failing menu comparison.
    return out << "{" << item.text << ", " << item.commandId << "}";
}

// Separators become "---", and an item keeps its ID only when it is bound to a command manager, so
// plain action items show 0.
std::vector<MenuItem> Items(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back({item.isSeparator ? juce::String("---") : item.text,
                         item.commandManager != nullptr ? item.itemID : 0});
    }
    return items;
}

/** Counts its deletions, to see the shutdown registry emptied. */
struct RegisteredAtShutdown : DeletedAtShutdown
{
    // Keeps a reference to the caller's counter, which must outlive this object.
    explicit RegisteredAtShutdown(int& deletedCount)
        : deleted(deletedCount)
    {
    }
    ~RegisteredAtShutdown() override { ++deleted; }
    int& deleted;
};

//==============================================================================
class ApplicationBaseTest : public testing::Test
{
protected:
    // The default feed advertises 1.0.2, the version StoreSettings gives its own context; tests
    // that want an offer serve a newer feed.
    ApplicationBaseTest() { server.Serve(NetworkAddresses::updateFeedPath, UpdateFeed("1.0.2")); }

    // Also shuts the application down when a failed assertion ended the test early.
    ~ApplicationBaseTest() override { Quit(); }

    TestApplication& Start()
    {
        application = std::make_unique<TestApplication>();
        // Initialised with an empty command line.
        application->initialise({});
        return *application;
    }

    /** Shuts the application down and deletes it, as JUCE does at the end of a run. */
    void Quit() { Testing::ShutDown(application); }

    /** Writes settings before the application starts, through a context of its own. */
    void StoreSettings(const juce::String& key, const juce::String& value)
    {
        // This separate context writes to the same preferences file under the temporary home, so
        // the next Start reads the value.
        ProductContext context;
        context.Initialise(productName, "1.0.2");
        context.GetUserSettings()->setValue(key, value);
    }

    juce::File SettingsFile() const
    {
        // Built by hand from the product name, so the tests check where the file lands and not
        // just that the application can find it.
        return home.GetFolder().getChildFile(".config/ZELM/" + productName + "/" + productName +
                                             ".preferences");
    }

    juce::String StoredSetting(const juce::String& key) const
    {
        juce::PropertiesFile::Options options;
        // Read straight from disk, independent of any running application; "(missing)" stands for
        // an absent key.
        juce::PropertiesFile file(SettingsFile(), options);
        return file.getValue(key, "(missing)");
    }

    juce::ApplicationCommandManager& Commands() { return *application->GetContext()->GetCommandManager(); }
    MainWindow& Window() { return *application->GetMainWindow(); }

    bool WaitForCheck()
    {
        // True once a checker exists and its thread has stopped; false if that never happens
        // before RunMessagesUntil gives up.
        return RunMessagesUntil(
            [this]
            {
                return application->GetVersionChecker() != nullptr &&
                       !application->GetVersionChecker()->isThreadRunning();
            });
    }

    ScopedHomeFolder home;
    HttpFixtureServer server;
    // Declared after server because its initialiser reads the server's base URL.
    ScopedEnvironmentVariable updateService{"ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl()};
    // Declared last, so it is destroyed before the server and the home folder it uses.
    std::unique_ptr<TestApplication> application;
};

//==============================================================================
TEST_F(ApplicationBaseTest, RegistersExactlyItsCommandsWithTheirKeys)
{
    Start();
    auto& commands = Commands();

    juce::Array<juce::CommandID> registered;
    for (int i = 0; i < commands.getNumCommands(); ++i)
        registered.add(commands.getCommandForIndex(i)->commandID);
    // Exactly quit plus 25, 26 and 27, in that order; undo and redo are not among them.
    EXPECT_EQ(registered,
              juce::Array<juce::CommandID>(juce::StandardApplicationCommandIDs::quit, 25, 26, 27));

    EXPECT_EQ(commands.getNameOfCommand(26), "About Zelm USB Boot Utility");
    EXPECT_EQ(commands.getNameOfCommand(27), "Check For Updates...");
    EXPECT_EQ(commands.getNameOfCommand(25), "Open Online Manual");
    EXPECT_EQ(commands.getNameOfCommand(juce::StandardApplicationCommandIDs::quit), "Quit");
    EXPECT_EQ(commands.getCommandForID(26)->description, "Shows information about this application");
    EXPECT_EQ(commands.getCommandForID(26)->categoryName, "General");

    auto* keys = commands.getKeyMappings();
    const auto ctrl = juce::ModifierKeys::commandModifier;
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('q', ctrl, 0)),
              juce::StandardApplicationCommandIDs::quit);
    // Neither Ctrl+Z nor Ctrl+Shift+Z reaches a command in the key mappings, since undo and redo
    // are not registered there.
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('z', ctrl, 0)), 0);
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('z', ctrl | juce::ModifierKeys::shiftModifier, 0)),
              0);

    // Ctrl+Q in the main window quits through the command.
    EXPECT_TRUE(keys->keyPressed(juce::KeyPress('q', ctrl, 0), &Window()));
    // The quit command reaches systemRequestedQuit through the message loop, so the test waits for
    // the count.
    ASSERT_TRUE(RunMessagesUntil([this] { return application->quitRequests == 1; }));

    // An unknown command ID is refused.
    EXPECT_FALSE(application->perform(juce::ApplicationCommandTarget::InvocationInfo(4242)));
}

TEST_F(ApplicationBaseTest, UndoAndRedoFollowTheUndoManagerAndTheBusyMark)
{
    Start();
    auto& context = *application->GetContext();
    juce::ApplicationCommandInfo info(0);

    application->getCommandInfo(juce::StandardApplicationCommandIDs::undo, info);
    EXPECT_EQ(info.shortName, "Undo");
    // With nothing to undo, the item is disabled.
    EXPECT_TRUE((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0);
    EXPECT_EQ(info.defaultKeypresses[0], juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));

    struct Step : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };
    // The transaction name is what turns "Undo" into "Undo Typing".
    context.GetUndoManager()->beginNewTransaction("Typing");
    context.GetUndoManager()->perform(new Step());

    info = juce::ApplicationCommandInfo(0);
    application->getCommandInfo(juce::StandardApplicationCommandIDs::undo, info);
    EXPECT_EQ(info.shortName, "Undo Typing");
    EXPECT_EQ(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);

    // While an operation runs, undo is disabled even though there is something to undo.
    context.BeginOperation();
    info = juce::ApplicationCommandInfo(0);
    application->getCommandInfo(juce::StandardApplicationCommandIDs::undo, info);
    EXPECT_TRUE((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0);
    context.EndOperation();

    // After undoing, redo offers the same transaction and uses Ctrl+Shift+Z.
    EXPECT_TRUE(application->perform(
        juce::ApplicationCommandTarget::InvocationInfo(juce::StandardApplicationCommandIDs::undo)));
    info = juce::ApplicationCommandInfo(0);
    application->getCommandInfo(juce::StandardApplicationCommandIDs::redo, info);
    EXPECT_EQ(info.shortName, "Redo Typing");
    EXPECT_EQ(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_EQ(
        info.defaultKeypresses[0],
        juce::KeyPress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
}

TEST_F(ApplicationBaseTest, MenusListTheirItemsInOrder)
{
    Platform::SimulatedUrlOpener browser;
    // Installed before Start so that every URL the application opens is recorded instead of
    // reaching a browser.
    const Platform::ScopedLayer<Platform::UrlOpener> installed(browser);
    Start();
    auto& model = *application->GetMenuModel();

    EXPECT_EQ(model.getMenuBarNames(), juce::StringArray("File", "Help"));
    EXPECT_EQ(Items(model.getMenuForIndex(0, "File")),
              (std::vector<MenuItem>{{"Quit", juce::StandardApplicationCommandIDs::quit}}));
    EXPECT_EQ(Items(model.getMenuForIndex(1, "Help")),
              (std::vector<MenuItem>{{"About Zelm USB Boot Utility", 26},
                                     {"Check For Updates...", 27},
                                     {"Open Online Manual", 25},
                                     {"Open Help Center", 0}}));
    // An index beyond the menu bar names gives an empty menu.
    EXPECT_TRUE(Items(model.getMenuForIndex(2, "Edit")).empty());

    // The plain item opens the help centre; the manual command opens the manual.
    const auto help = model.getMenuForIndex(1, "Help");
    // Runs every item that carries its own action; the expected result shows that only the
    // help-centre URL is opened this way.
    for (juce::PopupMenu::MenuItemIterator it(help); it.next();)
        if (it.getItem().action)
            it.getItem().action();
    EXPECT_TRUE(application->perform(juce::ApplicationCommandTarget::InvocationInfo(25)));
    // Help centre first from the menu action, then the manual from command 25.
    EXPECT_EQ(browser.GetOpened(), juce::StringArray(NetworkAddresses::helpCenterUrl, manualUrl));

    // Without a manual and without version checks, the Help menu shrinks; command 25 does nothing.
    browser.Clear();
    // Without a manual URL the manual item goes, and without version checks the update item goes.
    application->manual = {};
    application->versionCheckAllowed = false;
    EXPECT_EQ(Items(model.getMenuForIndex(1, "Help")),
              (std::vector<MenuItem>{{"About Zelm USB Boot Utility", 26}, {"Open Help Center", 0}}));
    // Command 25 is still accepted but opens nothing.
    EXPECT_TRUE(application->perform(juce::ApplicationCommandTarget::InvocationInfo(25)));
    EXPECT_TRUE(browser.GetOpened().isEmpty());

    // A subclass that puts items first gets a separator before Quit.
    juce::PopupMenu file;
    file.addItem(1, "Open...");
    application->AddFileMenuItems(file);
    // 0x1001 is JUCE's standard quit command ID, kept because that item is bound to the command
    // manager.
    EXPECT_EQ(Items(file), (std::vector<MenuItem>{{"Open...", 0}, {"---", 0}, {"Quit", 0x1001}}));
}

//==============================================================================
TEST_F(ApplicationBaseTest, StartUpChecksForUpdatesUnlessSwitchedOff)
{
    // Replaces the default feed with a newer version, so the check has something to offer.
    server.Serve(NetworkAddresses::updateFeedPath, UpdateFeed("2.0.0"));

    // Missing switch: the check runs and offers the newer version.
    Start();
    ASSERT_TRUE(WaitForCheck());
    ASSERT_TRUE(RunMessagesUntil([this] { return application->offers.size() == 1; }));
    EXPECT_EQ(application->offers[0], "2.0.0 https://downloads.zelm.example/usbboot.exe");
    EXPECT_EQ(application->GetVersionChecker()->getThreadName(), "VersionChecker");
    Quit();
    // Exactly one request reached the server during that run.
    EXPECT_EQ(server.GetRequests().size(), 1u);
    EXPECT_EQ(server.GetRequests()[0].uri, NetworkAddresses::updateFeedPath);

    // The declined version is passed on: the automatic check stays silent about it.
    StoreSettings(UserSettings::DontAskAgainForUpdateToVersion, "2.0.0");
    Start();
    ASSERT_TRUE(WaitForCheck());
    // Lets any posted offer arrive before checking that there is none.
    RunPendingMessages();
    EXPECT_TRUE(application->offers.isEmpty());
    Quit();

    // Switched off: no check at all, but the Help menu still offers one.
    StoreSettings(UserSettings::EnableAutomaticVersionCheck, "0");
    Start();
    RunPendingMessages();
    EXPECT_EQ(application->GetVersionChecker(), nullptr);
    // The second Help item is still the update check, command 27.
    EXPECT_EQ(Items(application->GetMenuModel()->getMenuForIndex(1, "Help"))[1].commandId, 27);
    // Still two requests: this third start made none.
    EXPECT_EQ(server.GetRequests().size(), 2u);

    // The user's check offers even the declined version.
    EXPECT_TRUE(application->perform(juce::ApplicationCommandTarget::InvocationInfo(27)));
    ASSERT_TRUE(WaitForCheck());
    ASSERT_TRUE(RunMessagesUntil([this] { return application->offers.size() == 1; }));
}

TEST_F(ApplicationBaseTest, ASecondCheckWhileOneRunsIsDropped)
{
    HttpFixtureServer::Response stalled;
    stalled.body = UpdateFeed("1.0.2");
    // The response stalls partway, so the first check's thread keeps running.
    stalled.stallAfter = 10;
    server.Serve(NetworkAddresses::updateFeedPath, stalled);

    Start();
    ASSERT_TRUE(server.WaitForStall());
    auto* running = application->GetVersionChecker();
    ASSERT_NE(running, nullptr);

    application->CheckForUpdatesNow();
    application->CheckForUpdatesNow();
    // Both extra calls leave the running checker in place and send no new request.
    EXPECT_EQ(application->GetVersionChecker(), running);
    EXPECT_EQ(server.GetRequests().size(), 1u);

    // Quitting while the check still runs stops it.
    Quit();
    // Quitting returns while the response is stalled, and no request follows.
    EXPECT_EQ(server.GetRequests().size(), 1u);
}

//==============================================================================
TEST_F(ApplicationBaseTest, TheWindowOpensCentredAndReopensWhereItWasLeft)
{
    Start();
    auto& window = Window();
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    EXPECT_EQ(window.getContentComponent()->getWidth(), 800);
    EXPECT_EQ(window.GetViewport().getViewWidth(), 800);
    EXPECT_EQ(window.GetViewport().getViewHeight(), 710);
    EXPECT_FALSE(window.GetViewport().isVerticalScrollBarShown() &&
                 window.GetViewport().getVerticalScrollBar().isVisible());
    EXPECT_EQ(window.getName(), "Zelm USB Boot Utility");
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isResizable());
    // Centred horizontally on the primary display, within one pixel.
    EXPECT_NEAR(window.getBounds().getCentreX(), userArea.getCentreX(), 1);

    // Moving the window before quitting makes the saved position differ from the centred default.
    window.setTopLeftPosition(120, 90);
    const auto left = window.getBounds();
    Quit();

    EXPECT_TRUE(SettingsFile().existsAsFile());
    EXPECT_NE(StoredSetting(UserSettings::MainWindow), "(missing)");

    Start();
    // The new window opens exactly where the old one was left.
    EXPECT_EQ(Window().getBounds(), left);
}

TEST_F(ApplicationBaseTest, AStoredPositionOffTheDisplayIsBroughtBack)
{
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // Top-left corner above and left of the display, most of the window on it.
    StoreSettings(UserSettings::MainWindow, "-300 -200 800 734");
    Start();
    // The height of any native title bar and border; when there is one, the window is placed by
    // its outer edge, so the component's own bounds start that much lower and are that much
    // shorter than stored.
    int frame = 0;
    if (auto* peer = Window().getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = size->getTop() + size->getBottom();
    const auto bounds = Window().getBounds();
    EXPECT_EQ(bounds.getTopLeft(), userArea.getTopLeft().translated(0, frame));
    EXPECT_EQ(bounds.getWidth(), 800);
    EXPECT_EQ(bounds.getHeight(), 734 - frame);
    Quit();

    // Entirely off every display.
    StoreSettings(UserSettings::MainWindow, "-5000 -4000 800 734");
    Start();
    // Brought back onto the primary display's usable area.
    EXPECT_TRUE(userArea.contains(Window().getBounds().getTopLeft()));
    EXPECT_TRUE(
        juce::Desktop::getInstance().getDisplays().getTotalBounds(true).intersects(Window().getBounds()));
}

TEST_F(ApplicationBaseTest, TheCloseButtonAsksToQuit)
{
    Start();
    Window().closeButtonPressed();
    // Counted at once, without running the message loop.
    EXPECT_EQ(application->quitRequests, 1);
}

TEST_F(ApplicationBaseTest, TooltipsFollowTheUserSetting)
{
    Start();
    juce::TextButton button("Button");
    button.setTooltip("A tip");
    auto& settings = *application->GetContext()->GetUserSettings();
    // A plain tooltip window gives the reference for what the tip looks like when tooltips are on.
    juce::TooltipWindow plain;

    // "0" switches tooltips off; removing the value restores the default behaviour.
    settings.setValue(UserSettings::EnableTooltips, "0");
    EXPECT_EQ(Window().GetTooltipWindow().getTipFor(button), "");

    settings.removeValue(UserSettings::EnableTooltips);
    EXPECT_EQ(Window().GetTooltipWindow().getTipFor(button), plain.getTipFor(button));
}

//==============================================================================
TEST_F(ApplicationBaseTest, ShutdownSavesTheSettingsAndEmptiesTheShutdownRegistry)
{
    int deleted = 0;
    Start();
    // Not deleted here; shutdown must delete it, which the counter shows.
    new RegisteredAtShutdown(deleted);
    application->GetContext()->GetUserSettings()->setValue(UserSettings::LastUsedFolder, "/data");

    application->shutdown();
    EXPECT_EQ(application->GetContext(), nullptr);
    EXPECT_EQ(application->GetMainWindow(), nullptr);
    // Shutdown releases the context, the main window and the About component.
    EXPECT_EQ(application->GetAboutComponent(), nullptr);
    EXPECT_EQ(deleted, 1);
    // The value set just before shutdown was saved to the file on disk.
    EXPECT_EQ(StoredSetting(UserSettings::LastUsedFolder), "/data");
    // Deleted directly after the explicit shutdown instead of through Quit.
    application = nullptr;
}

TEST_F(ApplicationBaseTest, ShutdownWithoutInitialiseIsHarmless)
{
    application = std::make_unique<TestApplication>();
    application->shutdown();
    application = nullptr;
    // Shutting down an application that was never initialised leaves no settings file.
    EXPECT_FALSE(SettingsFile().exists());
}
} // namespace
} // namespace Corvane::Common
