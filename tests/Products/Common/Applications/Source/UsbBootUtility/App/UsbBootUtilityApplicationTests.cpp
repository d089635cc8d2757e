/*
 * Google Test checks of UsbBootUtilityApplication: the refusal without administrator rights, a
 * normal start, the product's names and answers, its look and feel, and its choice of display
 * language. The fixture gives each test a fresh home folder, a separate XDG cache folder, the
 * fixture service set in the two address variables, and a simulated elevation layer. Members are
 * built in declaration order, so the variables are set before any application exists. Tests that
 * expect the refusal go through InitialiseWithOneBox, which answers the modal box from inside
 * initialise. The destructor shuts the application down first, then removes the cache folder and
 * clears the localised strings.
 */
#include "AlertAnswerer.h"
#include "AlertRecorder.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"
#include "UsbBootTestService.h"

#include "Platform/SimulatedElevation.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/MainWindow.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/UpdaterLookAndFeel.h"
#include "Shell/VersionChecker.h"
#include "UsbBootUtility/UsbBootComponent.h"
#include "UsbBootUtility/UsbBootUtilityApplication.h"
#include "UsbBootUtility/UsbBootUtilityApplicationContext.h"
#include "UsbBootUtility/UsbBootUtilityMainComponent.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Testing::AlertAnswerer;
using Testing::AlertRecorder;
using Testing::RunMessagesUntil;
using Testing::RunPendingMessages;

// The English texts are compared exactly here. The language test uses them with inequality to
// detect a translation.
const juce::String administratorTitle = "Administrator Privileges Required";
// What the user does about it is the platform's way to run a program with administrator rights.
const juce::String administratorMessage =
    "1. Press the \"Quit\" button below.\n2. Start the application again as root, for example with sudo.\n";

using TestApplication = Testing::QuitCounting<UsbBootUtilityApplication>;

class UsbBootUtilityApplicationTest : public testing::Test
{
protected:
    // The destructor body runs before any member is destroyed, so the application shuts down while
    // the service, variables and elevation layer still exist.
    ~UsbBootUtilityApplicationTest() override
    {
        Quit();
        desktopCache.deleteRecursively();
        // The context installs the Japanese texts for the rest of a run; the next test starts without.
        juce::LocalisedStrings::setCurrentMappings(nullptr);
    }

    // Replaces any earlier application held in `application`; each test creates one.
    TestApplication& Create()
    {
        application = std::make_unique<TestApplication>();
        return *application;
    }

    /** Shuts the application down and deletes it, as JUCE does at the end of a run. */
    void Quit() { Testing::ShutDown(application); }

    /** Starts the application, recording and answering the one box it shows (the refusal). */
    static AlertRecorder::Alert InitialiseWithOneBox(TestApplication& app)
    {
        // Both helpers must exist before initialise, because the refusal box runs its modal loop
        // inside that call and the answerer's timer fires within it.
        AlertRecorder alerts;
        AlertAnswerer answerer;
        app.initialise({});
        EXPECT_EQ(answerer.GetAnsweredCount(), 1);
        EXPECT_EQ(alerts.GetAlerts().size(), 1u);
        // When nothing was recorded, a default Alert is returned instead of calling front() on an
        // empty array.
        return alerts.GetAlerts().empty() ? AlertRecorder::Alert{} : alerts.GetAlerts().front();
    }

    /** Every file and folder in the home folder. */
    juce::Array<juce::File> HomeContents() const
    {
        // Recursive and not following symlinks, so it reports exactly what was written below the
        // home folder.
        return home.GetFolder().findChildFiles(juce::File::findFilesAndDirectories, true, "*",
                                               juce::File::FollowSymlinks::no);
    }

    ScopedHomeFolder home;
    // The toolkit asks the desktop's settings tool for the display scale, which keeps a cache of its
    // own; it goes elsewhere, so that the home folder shows what the program itself made.
    const juce::File desktopCache =
        home.GetFolder().getSiblingFile(home.GetFolder().getFileName() + "-cache");
    // The cache folder is a sibling of the home folder, so the fixture deletes it itself in the
    // destructor.
    ScopedEnvironmentVariable cacheFolder{"XDG_CACHE_HOME", desktopCache.getFullPathName().toStdString()};
    Testing::UsbBootTestService service;
    // Declared after the service, so GetBaseUrl is available when these are built.
    ScopedEnvironmentVariable productList{"ZELM_PRODUCT_LIST_URL", service.GetBaseUrl()};
    ScopedEnvironmentVariable updateService{"ZELM_UPDATE_SERVICE_URL", service.GetBaseUrl()};
    Platform::SimulatedElevation elevation;
    // Installed for the fixture's whole life. Each test chooses the answer with SetElevated before
    // Create.
    Platform::ScopedLayer<Platform::Elevation> installedElevation{elevation};
    std::unique_ptr<TestApplication> application;
};

//==============================================================================
TEST_F(UsbBootUtilityApplicationTest, RefusesWithoutAdministratorRightsAndCreatesNothing)
{
    // Without rights the application must show one box, ask for elevation once and build nothing
    // else.
    elevation.SetElevated(false);
    auto& app = Create();

    const auto box = InitialiseWithOneBox(app);

    EXPECT_EQ(box.title, administratorTitle);
    EXPECT_EQ(box.message, administratorMessage);
    EXPECT_EQ(box.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(box.buttons, juce::StringArray("Quit"));

    EXPECT_EQ(app.quitRequests, 1);
    EXPECT_EQ(elevation.GetQueryCount(), 1);
    EXPECT_EQ(app.GetMainWindow(), nullptr);
    EXPECT_EQ(app.GetMenuModel(), nullptr);
    EXPECT_EQ(app.GetVersionChecker(), nullptr);
    EXPECT_EQ(app.GetContext()->GetUserSettings(), nullptr);

    Quit();
    // The streamed message is evaluated only when the expectation fails, and then names the first
    // leftover entry.
    EXPECT_TRUE(HomeContents().isEmpty()) << HomeContents()[0].getFullPathName();
    // No request reached the service: the refusal comes before any network use.
    EXPECT_TRUE(service.GetServer().GetRequests().empty());
}

TEST_F(UsbBootUtilityApplicationTest, StartsWithAdministratorRights)
{
    elevation.SetElevated(true);
    auto& app = Create();
    // No answerer is installed, because with rights no box is expected during start-up.
    app.initialise({});

    EXPECT_EQ(app.quitRequests, 0);
    ASSERT_NE(app.GetMainWindow(), nullptr);
    auto* main = app.GetMainComponent();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(0, 0, 800, 710));
    EXPECT_TRUE(main->GetProductSelection().isVisible());
    EXPECT_FALSE(main->GetUsbBootScreen().isVisible());

    // The automatic update check finds 1.1.0 and offers it over the main component.
    ASSERT_TRUE(
        RunMessagesUntil([main] { return main->GetNewVersionDialog().getParentComponent() == main; }));
    EXPECT_TRUE(main->GetNewVersionDialog().GetMessageLabel().getText().contains("1.1.0"));

    // The file is taken before Quit, since the settings object goes with the application.
    const auto settingsFile = app.GetContext()->GetUserSettings()->getFile();
    Quit();
    // The file exists after Quit, so the settings have been written by the end of shutdown at the
    // latest.
    EXPECT_TRUE(settingsFile.existsAsFile());
    EXPECT_EQ(settingsFile.getParentDirectory(),
              home.GetFolder().getChildFile(".config/ZELM/Zelm USB Boot Utility"));
}

TEST_F(UsbBootUtilityApplicationTest, NamesAndAnswersOfTheProduct)
{
    auto& app = Create();
    EXPECT_EQ(app.getApplicationName(), "Zelm USB Boot Utility");
    EXPECT_EQ(app.getApplicationVersion(), "1.0.2");
    EXPECT_FALSE(app.moreThanOneInstanceAllowed());
    EXPECT_EQ(app.GetMenuBarNames(), juce::StringArray("File", "Help"));
    EXPECT_EQ(app.GetOnlineManualUrl(),
              "https://manuals.zelm.example/UsbBootUtility/ZelmUsbBootUtility_UserGuide_E.pdf");
    EXPECT_TRUE(app.AllowsVersionCheck());
    EXPECT_TRUE(app.HasHelpCenter());

    // The context is asked directly, without initialise; these answers need no start-up.
    const auto* context = app.GetContext();
    EXPECT_EQ(context->GetProductName(), "Zelm USB Boot Utility");
    EXPECT_EQ(context->GetIconResourceName(), "ZelmUsbBootUtility_png");
    EXPECT_EQ(context->GetSettingsFolderName(), "ZELM/Zelm USB Boot Utility");
    EXPECT_TRUE(context->GetDocumentExtensions().isEmpty());

    // Without a main window an offer has nowhere to go.
    app.ShowUpdateAvailable("1.1.0", "https://downloads.zelm.example/u.exe");
}

TEST_F(UsbBootUtilityApplicationTest, AnInstanceTagGivesTestRunsANameOfTheirOwn)
{
    auto& app = Create();
    // The tag is set after Create, so the name is worked out each time it is asked for, not when
    // the application is built.
    const ScopedEnvironmentVariable tag{"ZELM_INSTANCE_TAG", "run-7"};
    EXPECT_EQ(app.getApplicationName(), "Zelm USB Boot Utility [run-7]");
}

TEST_F(UsbBootUtilityApplicationTest, InstallsTheProductsLookAndFeel)
{
    Create();

    // Create alone has made an UpdaterLookAndFeel the default, before initialise.
    auto* lookAndFeel = dynamic_cast<UpdaterLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE(lookAndFeel, nullptr);
    EXPECT_EQ(lookAndFeel->findColour(juce::ListBox::outlineColourId), juce::Colour(0xffb3b3b3));
    EXPECT_EQ(lookAndFeel->findColour(CommonLookAndFeel::evenRowColourId), juce::Colour(0x10ffffff));
    EXPECT_EQ(lookAndFeel->findColour(CommonLookAndFeel::oddRowColourId), juce::Colour(0x05ffffff));

    // A default-constructed Font resolves to the Roboto typeface in this look and feel.
    const juce::Font font;
    EXPECT_EQ(lookAndFeel->getTypefaceForFont(font)->getName(), "Roboto");
    EXPECT_EQ(application->GetContext()->GetDefaultFont().getTypefaceName(),
              CommonLookAndFeel::GetRobotoFont().getTypefaceName());
}

//==============================================================================
struct LanguageCase
{
    const char* displayLanguage;
    bool japanese;
};

class UsbBootUtilityLanguageTest : public UsbBootUtilityApplicationTest,
                                   public testing::WithParamInterface<LanguageCase>
{
};

// No rights, so initialise later shows exactly the refusal box in the chosen language.
TEST_P(UsbBootUtilityLanguageTest, SpeaksJapaneseOnlyToJapaneseUsers)
{
    // Set before Create, so the application sees the language from its construction on.
    const ScopedDisplayLanguage language(GetParam().displayLanguage);
    elevation.SetElevated(false);
    auto& app = Create();

    const auto menus = app.GetMenuBarNames();
    if (GetParam().japanese)
    {
        // The expected Japanese menu names are given as UTF-8 byte sequences.
        EXPECT_EQ(menus, juce::StringArray(
                             juce::CharPointer_UTF8("\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab"),
                             juce::CharPointer_UTF8("\xe3\x83\x98\xe3\x83\xab\xe3\x83\x97")));
        EXPECT_TRUE(app.GetOnlineManualUrl().endsWith("_J.pdf"));
    }
    else
    {
        EXPECT_EQ(menus, juce::StringArray("File", "Help"));
        EXPECT_TRUE(app.GetOnlineManualUrl().endsWith("_E.pdf"));
    }

    // The refusal box speaks the same language.
    const auto box = InitialiseWithOneBox(app);
    // Each text differs from the English one exactly when the case is Japanese.
    EXPECT_EQ(box.title != administratorTitle, GetParam().japanese);
    EXPECT_EQ(box.message != administratorMessage, GetParam().japanese);
    EXPECT_EQ(box.buttons != juce::StringArray("Quit"), GetParam().japanese);

    // In either language it names this platform's way, not another's.
    const auto& message = box.message;
    EXPECT_TRUE(message.contains("sudo")) << message;
    // None of the listed phrases may appear in the message, in either language.
    for (const char* foreign : {"Run as Administrator", "Right click",
                                "\xe7\xae\xa1\xe7\x90\x86\xe8\x80\x85\xe3\x81\xa8\xe3\x81\x97\xe3\x81\xa6"})
        EXPECT_FALSE(message.contains(juce::CharPointer_UTF8(foreign))) << message;
}

// "ja" and "ja-JP" count as Japanese, while "jam" and "JA-JP" do not. So only "ja" on its own or
// followed by "-" matches, and case matters.
INSTANTIATE_TEST_SUITE_P(DisplayLanguages, UsbBootUtilityLanguageTest,
                         testing::Values(LanguageCase{"ja", true}, LanguageCase{"ja-JP", true},
                                         LanguageCase{"jam", false}, LanguageCase{"JA-JP", false},
                                         LanguageCase{"en-US", false}));

} // namespace
} // namespace Corvane::Common
