/*
 * Google Test checks of UsbBootUtilityMainComponent against UsbBootTestService: layout, the
 * product list and its failure texts, the confirmation path to the USB boot screen, saving,
 * quitting, the update offer, Japanese text fit, and how long the validation worker lives. The
 * fixture builds a home folder, the service, a simulated clock layer, an initialised context and
 * then an AlertRecorder. Create sets ZELM_PRODUCT_LIST_URL only while the component is being
 * constructed, so the address is read then. Most steps finish asynchronously and are awaited with
 * RunMessagesUntil, and each test installs its own AlertAnswerer for the modal boxes. The
 * destructor deletes the component and runs pending messages so that posted callbacks finish
 * before the members go.
 */
#include "AlertAnswerer.h"
#include "AlertRecorder.h"
#include "HttpFixtureServer.h"
#include "ScopedEnvironmentVariable.h"
#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"
#include "TextFitChecker.h"
#include "UsbBootTestService.h"

#include "Platform/SimulatedClock.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "Shell/UserSettings.h"
#include "UsbBootUtility/UsbBootComponent.h"
#include "UsbBootUtility/UsbBootUtilityApplicationContext.h"
#include "UsbBootUtility/UsbBootUtilityMainComponent.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Corvane::Common
{
namespace
{
using Testing::AlertAnswerer;
using Testing::AlertRecorder;
using Testing::RunMessagesUntil;
using Testing::RunPendingMessages;
using Testing::UsbBootTestService;
using SelectProduct = UsbBootUtilityMainComponent::SelectProductComponent;
using VersionEntry = ProductVersionInfo::VersionEntry;

// Compared exactly with the recorded confirmation box, word for word.
const juce::String confirmTitle = "Confirm Product";
const juce::String confirmMessage =
    "WARNING: make sure the the product you have selected matches the hardware you intend to update. "
    "Selecting the incorrect device can damage your hardware.";

/** The utility's context as the program has it after start-up. */
class InitialisedContext : public UsbBootUtilityApplicationContext
{
public:
    // Initialised with the product's name and a version, as the program is at start-up.
    InitialisedContext() { Initialise(productName, "1.0.2"); }
};

/** A running application that does nothing of its own. */
class IdleApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quit counter"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise(const juce::String&) override {}
    void shutdown() override {}
};

class UsbBootUtilityMainComponentTest : public testing::Test
{
protected:
    // The component goes first, and the message queue is drained while the service, clock and
    // context still exist.
    ~UsbBootUtilityMainComponentTest() override
    {
        main = nullptr;
        RunPendingMessages();
    }

    /** The main component against a service (the fixture's own unless another is given). */
    UsbBootUtilityMainComponent& Create(const std::string& listBaseUrl = {})
    {
        // The variable is restored when Create returns, so it only steers the component's
        // constructor.
        const ScopedEnvironmentVariable list{"ZELM_PRODUCT_LIST_URL",
                                             listBaseUrl.empty() ? service.GetBaseUrl() : listBaseUrl};
        main = std::make_unique<UsbBootUtilityMainComponent>(context);
        return *main;
    }

    /** Creates the main component and waits for its product list. */
    UsbBootUtilityMainComponent& CreateWithList(const std::string& listBaseUrl = {})
    {
        Create(listBaseUrl);
        // EXPECT rather than ASSERT, because this is a helper. On timeout it still returns the
        // component with an empty list.
        EXPECT_TRUE(RunMessagesUntil([this] { return Selection().GetModel().getNumRows() > 0; }));
        return *main;
    }

    SelectProduct& Selection() { return main->GetProductSelection(); }
    UsbBootComponent& Screen() { return main->GetUsbBootScreen(); }

    // Uses the model's own row text, so the strings match what the list draws, including the
    // saved-file row.
    juce::StringArray RowTexts()
    {
        juce::StringArray rows;
        auto& model = Selection().GetModel();
        for (int row = 0; row < model.getNumRows(); ++row)
            rows.add(model.GetRowText(model.GetEntry(row)));
        return rows;
    }

    /** Selects the row and presses Select; the download ends in the confirmation. */
    void Choose(int row)
    {
        // Selecting the row first gives the Select button something to act on.
        Selection().GetList().selectRow(row);
        // triggerClick delivers the click asynchronously, so callers must pump messages before
        // anything happens.
        Selection().GetSelectButton().triggerClick();
    }

    // True once the screen has settled in the given state, or false if RunMessagesUntil gives up.
    bool WaitForScreenState(int state)
    {
        return RunMessagesUntil([this, state] { return Screen().IsSettledIn(state); });
    }

    // Counts the recorded requests whose path equals this one exactly.
    int Requests(const juce::String& path)
    {
        int count = 0;
        for (const auto& request : service.GetServer().GetRequests())
            count += request.path == path.toStdString() ? 1 : 0;
        return count;
    }

    ScopedHomeFolder home;
    UsbBootTestService service;
    Platform::SimulatedClock clock;
    // The simulated clock is installed before the context and component exist, so their sleeps go
    // through it.
    Platform::ScopedLayer<Platform::Clock> installedClock{clock};
    InitialisedContext context;
    AlertRecorder alerts; // after the context, which installs its own look and feel
    std::unique_ptr<UsbBootUtilityMainComponent> main;

    // The path of the first sorted row's package, used to count its downloads.
    const juce::String alphaPath = UsbBootTestService::GetPackagePath("Zelm Alpha", "2.4.1");
};

//==============================================================================
TEST_F(UsbBootUtilityMainComponentTest, StacksTheHeaderAboveTheScreens)
{
    // The header is 66 high and the screens share the remaining 710 - 66 = 644 below it. The
    // update dialog is not attached until it is shown.
    auto& component = Create();

    EXPECT_EQ(component.getWidth(), 800);
    EXPECT_EQ(component.getHeight(), 710);
    EXPECT_EQ(component.GetHeader().getBounds(), juce::Rectangle<int>(0, 0, 800, 66));
    EXPECT_EQ(Selection().getBounds(), juce::Rectangle<int>(0, 66, 800, 644));
    EXPECT_EQ(Screen().getBounds(), juce::Rectangle<int>(0, 66, 800, 644));
    EXPECT_EQ(component.GetNewVersionDialog().getBounds(), juce::Rectangle<int>(0, 66, 800, 644));
    EXPECT_TRUE(component.GetHeader().isVisible());
    EXPECT_TRUE(Selection().isVisible());
    EXPECT_FALSE(Screen().isVisible());
    EXPECT_EQ(component.GetNewVersionDialog().getParentComponent(), nullptr);

    // Lower than the header: the header takes what there is.
    component.setSize(800, 40);
    // At a height of 40 the header takes all 40, and the selection is left 0 high at y 40.
    EXPECT_EQ(component.GetHeader().getBounds(), juce::Rectangle<int>(0, 0, 800, 40));
    EXPECT_EQ(Selection().getBounds(), juce::Rectangle<int>(0, 40, 800, 0));
}

TEST_F(UsbBootUtilityMainComponentTest, ListsProductsByNameWithTheSavedFileLast)
{
    Create();
    // Before the list arrives, only the waiting text and a Quit button are shown.
    EXPECT_EQ(Selection().GetTitleLabel().getText(), "Waiting for product info download...");
    EXPECT_EQ(Selection().GetBackButton().getButtonText(), "Quit");

    ASSERT_TRUE(RunMessagesUntil([this] { return Selection().GetModel().getNumRows() > 0; }));

    // The document lists Beta first.
    EXPECT_EQ(RowTexts(), juce::StringArray("Zelm Alpha 2.4.1", "Zelm Alpha 2.3.0", "Zelm Beta 1.0.0",
                                            "Previously saved file"));
    EXPECT_EQ(Selection().GetTitleLabel().getText(), "Select product");
    EXPECT_EQ(Selection().GetList().getSelectedRow(), -1);
    EXPECT_FALSE(Selection().GetSelectButton().isEnabled());
    // Row 0 keeps the incompatible products from its list entry.
    EXPECT_EQ(Selection().GetModel().GetEntry(0).incompatibleProducts,
              UsbBootTestService::listedIncompatibleProducts);
}

TEST_F(UsbBootUtilityMainComponentTest, WithoutTheListOnlyASavedFileIsOffered)
{
    // With no list, the network failure text and only the saved-file row are expected.
    Corvane::Testing::HttpFixtureServer empty; // every path answers 404
    CreateWithList(empty.GetBaseUrl());

    EXPECT_EQ(Selection().GetTitleLabel().getText(),
              "Failed to download product info.\nCheck your internet connection.");
    EXPECT_EQ(RowTexts(), juce::StringArray("Previously saved file"));
}

TEST_F(UsbBootUtilityMainComponentTest, AListThatArrivesButCannotBeReadIsNotBlamedOnTheNetwork)
{
    Corvane::Testing::HttpFixtureServer unreadable;
    // A truncated document arrives with a success status but cannot be parsed, which selects a
    // different text.
    unreadable.Serve(NetworkAddresses::usbBootProductListPath, "<ProductVersionInfo><UsbBootVersionInfo");
    CreateWithList(unreadable.GetBaseUrl());

    EXPECT_EQ(Selection().GetTitleLabel().getText(), "The downloaded product info could not be read.");
    EXPECT_EQ(RowTexts(), juce::StringArray("Previously saved file"));
}

TEST_F(UsbBootUtilityMainComponentTest, StatusAndRowTexts)
{
    Create();
    struct StatusCase
    {
        int state;
        const char* text;
    };
    // States 2 and 7 both give the plain selection title.
    for (const auto& [state, text] :
         {StatusCase{0, "Waiting for product info download..."},
          StatusCase{1, "Failed to download product info.\nCheck your internet connection."},
          StatusCase{2, "Select product"}, StatusCase{7, "Select product"}})
        EXPECT_EQ(Selection().GetStatusText(state), text) << state;

    SelectProduct::ProductModel model;
    // A row reads product, a space, then version, so an empty version leaves a trailing space.
    EXPECT_EQ(model.GetRowText({"Alpha", "1.2", "armhf", "u", "", ""}), "Alpha 1.2");
    EXPECT_EQ(model.GetRowText({"Zelm Beta", "", "", "", "", ""}), "Zelm Beta ");
    EXPECT_EQ(model.GetRowText(SelectProduct::ProductModel::MakePreviouslySavedEntry()),
              "Previously saved file");
}

//==============================================================================
TEST_F(UsbBootUtilityMainComponentTest, RefusedConfirmationChangesNothing)
{
    CreateWithList();
    // Two zeros, so both confirmations are refused with Cancel.
    AlertAnswerer answerer({0, 0});

    Choose(0);
    ASSERT_TRUE(RunMessagesUntil([&] { return answerer.GetAnsweredCount() == 1; }));
    // Lets the refusal's handling finish after the box closes, before the state is checked.
    RunPendingMessages();

    ASSERT_EQ(alerts.GetAlerts().size(), 1u);
    const auto& box = alerts.GetAlerts().front();
    EXPECT_EQ(box.title, confirmTitle);
    EXPECT_EQ(box.message, confirmMessage);
    EXPECT_EQ(box.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(box.buttons, juce::StringArray("OK", "Cancel"));

    EXPECT_TRUE(Selection().isVisible());
    EXPECT_FALSE(Screen().isVisible());
    EXPECT_EQ(Selection().GetList().getSelectedRow(), 0);
    // Refusing keeps the selected row and the downloaded bytes, equal to the served package.
    EXPECT_EQ(Selection().GetData(), service.GetPackage("Zelm Alpha", "2.4.1"));

    // Select again: downloaded again, asked again.
    Selection().GetSelectButton().triggerClick();
    ASSERT_TRUE(RunMessagesUntil([&] { return answerer.GetAnsweredCount() == 2; }));
    // A second Select downloads again, so the path has been requested twice.
    EXPECT_EQ(Requests(alphaPath), 2);
    EXPECT_EQ(alerts.GetAlerts().size(), 2u);
    EXPECT_FALSE(Screen().isVisible());
}

TEST_F(UsbBootUtilityMainComponentTest, ConfirmedPackageGoesToTheUsbBootScreenAndBack)
{
    auto& component = CreateWithList();
    // One answer of 1 presses OK on the confirmation.
    AlertAnswerer answerer({1});

    Choose(0);
    ASSERT_TRUE(RunMessagesUntil([this] { return Screen().isVisible(); }));
    EXPECT_FALSE(Selection().isVisible());

    // The screen reads the selection's bytes, not a copy.
    EXPECT_EQ(Screen().GetPackageData(), Selection().GetData().getData());
    // The size matches the served package, so the whole download reached the screen.
    EXPECT_EQ(Screen().GetPackageSize(), service.GetPackage("Zelm Alpha", "2.4.1").getSize());

    // The default archive size is under 128 KiB, so validation reaches ready without pausing.
    ASSERT_TRUE(WaitForScreenState(UpdaterInstallComponentBase::ready));
    EXPECT_EQ(Screen().GetPackageProduct(), "Zelm Alpha");
    // The list's names first, then the package's that were not listed yet.
    EXPECT_EQ(Screen().GetIncompatibleProducts(), juce::StringArray("Zelm Alpha Prototype", "Zelm Alpha SE"));
    EXPECT_TRUE(component.GetHeader().GetDeviceLabel().isVisible());

    // Cancel leads back to the selection and hides both header labels again.
    Screen().GetCancelButton().triggerClick();
    ASSERT_TRUE(RunMessagesUntil([this] { return Selection().isVisible(); }));
    EXPECT_FALSE(Screen().isVisible());
    EXPECT_FALSE(component.GetHeader().GetDeviceLabel().isVisible());
    EXPECT_FALSE(component.GetHeader().GetVersionLabel().isVisible());
}

TEST_F(UsbBootUtilityMainComponentTest, SavedPackageLoadsAndValidatesWithoutTheListsNames)
{
    CreateWithList();
    // The package is written into the home folder, so the file is removed with it.
    const auto folder = home.GetFolder().getChildFile("packages");
    folder.createDirectory();
    const auto file = folder.getChildFile("ZelmAlpha_2.4.1.zip");
    ASSERT_TRUE(file.replaceWithData(service.GetPackage("Zelm Alpha", "2.4.1").getData(),
                                     service.GetPackage("Zelm Alpha", "2.4.1").getSize()));

    AlertAnswerer answerer({1});
    // The last row is the saved-file entry.
    Selection().GetList().selectRow(Selection().GetModel().getNumRows() - 1);
    // Called directly with the file, with no file chooser. The confirmation is recorded by the
    // time it returns.
    Selection().LoadSavedPackage(file);

    ASSERT_EQ(alerts.GetAlerts().size(), 1u);
    EXPECT_EQ(alerts.GetAlerts().front().title, confirmTitle);
    ASSERT_TRUE(Screen().isVisible());
    ASSERT_TRUE(WaitForScreenState(UpdaterInstallComponentBase::ready));
    EXPECT_EQ(Screen().GetPackageProduct(), "Zelm Alpha");
    // Only the package's own name, since a saved file has no list entry.
    EXPECT_EQ(Screen().GetIncompatibleProducts(), juce::StringArray("Zelm Alpha SE"));
    // Loading remembers the file's folder in the user settings.
    EXPECT_EQ(context.GetUserSettings()->getValue(UserSettings::LastUsedFolder), folder.getFullPathName());
    // No request for the package: the bytes came from the file.
    EXPECT_EQ(Requests(alphaPath), 0);
}

TEST_F(UsbBootUtilityMainComponentTest, SavingAPackageStaysOnTheSelection)
{
    CreateWithList();
    const auto folder = home.GetFolder().getChildFile("saved");
    folder.createDirectory();

    Selection().GetList().selectRow(0);
    // No answerer is installed. The box is recorded and waited for with WaitForAlerts.
    Selection().DownloadInto(folder);
    ASSERT_TRUE(alerts.WaitForAlerts(1));

    EXPECT_EQ(alerts.GetAlerts().front().title, "File Saved");
    juce::MemoryBlock saved;
    // The saved file has the package's name, and its contents equal the served bytes.
    ASSERT_TRUE(folder.getChildFile("ZelmAlpha_2.4.1.zip").loadFileAsData(saved));
    EXPECT_EQ(saved, service.GetPackage("Zelm Alpha", "2.4.1"));
    EXPECT_TRUE(Selection().isVisible());
    EXPECT_FALSE(Screen().isVisible());
}

TEST_F(UsbBootUtilityMainComponentTest, QuitEndsTheProgram)
{
    // On the stack for this test only, so quitRequests counts the Quit button's request.
    Testing::QuitCounting<IdleApplication> application;
    Create();

    // Pending messages are run afterwards because the click is delivered asynchronously.
    Selection().GetBackButton().triggerClick();
    RunPendingMessages();
    EXPECT_EQ(application.quitRequests, 1);
}

TEST_F(UsbBootUtilityMainComponentTest, OffersANewVersionOverItself)
{
    auto& component = Create();
    // Shown synchronously, so the dialog is attached over the screen area as soon as this returns.
    component.ShowNewVersion("1.1.0", "https://downloads.zelm.example/ZelmUsbBootUtility_1.1.0.exe");

    auto& offer = component.GetNewVersionDialog();
    EXPECT_EQ(offer.getParentComponent(), &component);
    EXPECT_EQ(offer.getBounds(), juce::Rectangle<int>(0, 66, 800, 644));
    EXPECT_TRUE(offer.GetMessageLabel().getText().contains("1.1.0"));
    // Closed before the fixture tears the component down.
    offer.Close(0);
}

//==============================================================================
/** The display language for the fixture's whole life: the context installs its texts and typeface. */
struct JapaneseDisplay
{
    // As the first base, this is built before the fixture and its context and destroyed after
    // them, so the context sees Japanese throughout.
    ScopedDisplayLanguage language{"ja-JP"};
    // The context installs the Japanese texts for the rest of a run; the next test starts without.
    ~JapaneseDisplay() { juce::LocalisedStrings::setCurrentMappings(nullptr); }
};

class JapaneseMainComponentTest : private JapaneseDisplay, public UsbBootUtilityMainComponentTest
{
protected:
    void ExpectEveryTextFits(juce::Component& component, const juce::String& screen)
    {
        SCOPED_TRACE(screen);
        // The component must render before its texts are measured.
        ASSERT_FALSE(Testing::Render(component).isNull());
        const auto problems = Testing::FindTextsThatDoNotFit(component);
        EXPECT_TRUE(problems.isEmpty()) << problems.joinIntoString("\n");
    }
};

TEST_F(JapaneseMainComponentTest, EveryScreenShowsItsTextsWholeInJapanese)
{
    // Guards that the display language was actually taken as Japanese.
    ASSERT_TRUE(IsJapaneseInterface());
    auto& component = Create();
    ExpectEveryTextFits(component, "waiting for the list");

    ASSERT_TRUE(RunMessagesUntil([this] { return Selection().GetModel().getNumRows() > 0; }));
    Selection().GetList().selectRow(0);
    ExpectEveryTextFits(component, "product list");

    component.ShowNewVersion("1.1.0", "https://downloads.zelm.example/ZelmUsbBootUtility_1.1.0.exe");
    ExpectEveryTextFits(component, "update offer");
    component.GetNewVersionDialog().Close(0);

    // The download behind its popup, then the confirmation box.
    AlertAnswerer answerer({0});
    juce::StringArray boxProblems;
    // Runs while the box is still on screen, just before it is answered, so the live box is
    // measured.
    answerer.onBox = [&](juce::AlertWindow& box) { boxProblems = Testing::FindTextsThatDoNotFit(box); };
    // Called directly rather than through the button, so the download popup exists as soon as it
    // returns.
    Selection().SelectClicked();
    ASSERT_NE(Selection().GetPopup(), nullptr);
    // The popup is measured while the download is still in progress.
    ExpectEveryTextFits(*Selection().GetPopup(), "download");

    ASSERT_TRUE(RunMessagesUntil([&] { return answerer.GetAnsweredCount() == 1; }));
    ASSERT_EQ(alerts.GetAlerts().size(), 1u);
    EXPECT_TRUE(boxProblems.isEmpty()) << "confirmation box: " << boxProblems.joinIntoString("\n");
}

TEST_F(JapaneseMainComponentTest, TheSelectionWithoutAListShowsItsTextsWholeInJapanese)
{
    Corvane::Testing::HttpFixtureServer empty; // every path answers 404
    auto& component = CreateWithList(empty.GetBaseUrl());
    // The failure text keeps its line break in Japanese too, so the label must fit two lines.
    ASSERT_TRUE(Selection().GetTitleLabel().getText().contains("\n"));
    ExpectEveryTextFits(component, "no product list");
}

TEST_F(JapaneseMainComponentTest, TheSelectionWithAnUnreadableListShowsItsTextWholeInJapanese)
{
    Corvane::Testing::HttpFixtureServer unreadable;
    // A page that is not a product list at all arrives with a success status.
    unreadable.Serve(NetworkAddresses::usbBootProductListPath,
                     "<html><body>Sign in to this network</body></html>");
    auto& component = CreateWithList(unreadable.GetBaseUrl());
    EXPECT_EQ(Selection().GetTitleLabel().getText(),
              juce::String::fromUTF8("ダウンロードした製品情報を読み取れませんでした。"));
    ExpectEveryTextFits(component, "unreadable product list");
}

//==============================================================================
/** Holds the validation in its pause after the checksum, after which it reads the package's picture,
    until the worker is told to stop, and a moment longer: a package freed before the worker has ended
    is then read after it was freed, which the sanitizer reports. */
class HeldValidationTest : public UsbBootUtilityMainComponentTest
{
protected:
    // Replaces the clock's sleep with a hold. The worker polls every 5 ms until it is told to exit
    // or cancel, or until a 60000 ms deadline passes.
    void StartValidation()
    {
        CreateWithList();
        auto* worker = Screen().GetThread();
        clock.onSleep = [this, worker](std::int64_t)
        {
            held = true;
            // The flags have nothing to wait on; the minute only guards against a hang.
            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            while (!worker->threadShouldExit() && !worker->cancelRequested &&
                   juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep(5);
            // The extra 50 ms keeps the worker from going on to read the picture immediately after
            // being told to stop.
            juce::Thread::sleep(50);
            resumed = true;
        };

        // OK for the confirmation. The answerer is a member so that it outlives StartValidation.
        answerer.Then(1);
        Choose(0);
        // Waits until the worker has entered the hold, so the screen is mid-validation.
        ASSERT_TRUE(RunMessagesUntil([this] { return held.load(); }));
        ASSERT_TRUE(Screen().isVisible());
    }

    // Atomic because the worker sets these flags and the test thread reads them.
    std::atomic<bool> held{false};
    std::atomic<bool> resumed{false}; // the worker has left its hold and goes on to the picture
    AlertAnswerer answerer;
};

TEST_F(HeldValidationTest, LeavingTheScreenEndsTheWorkerBeforeTheBytesCanGo)
{
    StartValidation();

    Screen().GetCancelButton().triggerClick();
    ASSERT_TRUE(RunMessagesUntil([this] { return Selection().isVisible(); }));

    // Back on the selection the user may start the next download at once, which frees the bytes.
    EXPECT_FALSE(Screen().GetThread()->isThreadRunning());
    // ReplaceData frees the bytes. This is done only after the worker is shown to have stopped.
    Selection().ReplaceData();
    EXPECT_FALSE(Screen().isVisible());
}

TEST_F(HeldValidationTest, ClosingDuringValidationEndsTheWorkerBeforeTheBytesGo)
{
    StartValidation();
    // Destroying the component mid-validation must wait for the worker to finish its hold.
    main = nullptr;

    // The component waited for its worker, which had left its hold by the time the bytes went.
    EXPECT_TRUE(resumed);
}

} // namespace
} // namespace Corvane::Common
