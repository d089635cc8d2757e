/*
 * Tests NewVersionDialog shown over an 800x644 parent with a test application context, the common
 * look and feel, and a simulated URL opener in place of the desktop's. Each answer is given by
 * clicking a button and then pumping messages until the dialog is no longer modal. The results are
 * read from the DontAskAgainForUpdateToVersion setting and from the addresses the simulated opener
 * received. Teardown cancels every modal component, so a dialog left shown does not outlive its
 * test.
 */
#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"
#include "TestApplicationContext.h"

#include "Platform/SimulatedUrlOpener.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/NewVersionDialog.h"
#include "Shell/UserSettings.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Testing::RunMessagesUntil;
using Testing::RunPendingMessages;

class NewVersionDialogTest : public testing::Test
{
protected:
    NewVersionDialogTest()
    {
        parent.setSize(800, 644);
        dialog->setBounds(parent.getLocalBounds());
        // Seeding "stale" shows whether an answer overwrote the setting, cleared it or left it
        // alone.
        Settings().setValue(UserSettings::DontAskAgainForUpdateToVersion, "stale");
    }

    ~NewVersionDialogTest() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        RunPendingMessages();
    }

    juce::PropertiesFile& Settings() { return *context.GetUserSettings(); }
    juce::String Declined()
    {
        // The "none" default tells a missing key apart from the empty value that some answers
        // store.
        return Settings().getValue(UserSettings::DontAskAgainForUpdateToVersion, "none");
    }

    // Clicks a button of the shown dialog and waits until its result was handled.
    void Click(juce::Button& button)
    {
        button.triggerClick();
        // The dialog stops being modal before its result is handled, so pending messages are run
        // once more afterwards.
        ASSERT_TRUE(RunMessagesUntil([this] { return !dialog->isCurrentlyModal(false); }));
        RunPendingMessages();
    }

    ScopedHomeFolder home;
    // The running application is version 1.0.2, below the versions the tests offer.
    Testing::TestApplicationContext context{"1.0.2"};
    CommonLookAndFeel lookAndFeel;
    Testing::ScopedDefaultLookAndFeel installed{lookAndFeel};
    Platform::SimulatedUrlOpener browser;
    // Puts the simulated opener in place, so addresses are recorded and no real browser opens.
    Platform::ScopedLayer<Platform::UrlOpener> browserInstalled{browser};
    juce::Component parent;
    std::unique_ptr<NewVersionDialog> dialog = std::make_unique<NewVersionDialog>(
        context, "Update Available", juce::Font(15.0f), juce::Justification::centredLeft);
};

TEST_F(NewVersionDialogTest, ShowsTheVersionAndTheApplicationOverTheParent)
{
    dialog->Show(parent, "2.0.0", "https://update.zelm.example/download");

    EXPECT_EQ(dialog->getParentComponent(), &parent);
    EXPECT_TRUE(dialog->isCurrentlyModal(false));
    EXPECT_EQ(dialog->GetMessageLabel().getText(),
              "Version 2.0.0 of Zelm USB Boot Utility is now available.");
    EXPECT_EQ(dialog->GetMessageLabel().getName(), "new version");
    EXPECT_EQ(dialog->GetHintLabel().getText(), "Press Update to begin download.");
    EXPECT_EQ(dialog->GetDontAskToggle().getButtonText(), "Don't ask me again");
    EXPECT_EQ(dialog->GetNotNowButton().getButtonText(), "Not Now");
    EXPECT_EQ(dialog->GetUpdateButton().getButtonText(), "Update");
    for (juce::Component* child : {static_cast<juce::Component*>(&dialog->GetDontAskToggle()),
                                   static_cast<juce::Component*>(&dialog->GetNotNowButton()),
                                   static_cast<juce::Component*>(&dialog->GetUpdateButton())})
        EXPECT_FALSE(child->getWantsKeyboardFocus());
}

TEST_F(NewVersionDialogTest, LaysOutItsRowsInThePanel)
{
    // The 480x180 panel is centred: (800 - 480) / 2 = 160 and (644 - 180) / 2 = 232.
    EXPECT_EQ(dialog->GetPanelBounds(), juce::Rectangle<int>(160, 232, 480, 180));
    // Rows are inset 26 from the panel: 160 + 26 = 186 and 480 - 52 = 428 wide.
    EXPECT_EQ(dialog->GetMessageLabel().getBounds(), juce::Rectangle<int>(186, 285, 428, 15));
    EXPECT_EQ(dialog->GetHintLabel().getBounds(), juce::Rectangle<int>(186, 303, 428, 15));
    EXPECT_EQ(dialog->GetDontAskToggle().getBounds(), juce::Rectangle<int>(186, 331, 428, 15));
    // The two 85-wide buttons sit 20 apart and are centred as a pair: 305 + 190 / 2 = 400.
    EXPECT_EQ(dialog->GetNotNowButton().getBounds(), juce::Rectangle<int>(305, 371, 85, 20));
    EXPECT_EQ(dialog->GetUpdateButton().getBounds(), juce::Rectangle<int>(410, 371, 85, 20));
}

TEST_F(NewVersionDialogTest, AnswersSetTheDeclinedVersionAndOpenOnlyWebAddresses)
{
    struct Case
    {
        const char* name;
        bool dontAsk;
        bool update;
        const char* url;
        const char* declined;
        bool opened;
    };
    // Only Not Now with the tick stores the offered version. Both Update answers and Not Now
    // without the tick store an empty value rather than removing the key. Plain http is opened,
    // but file addresses, scripts and program paths are not.
    const Case cases[] = {
        {"not now, don't ask", true, false, "https://update.zelm.example/download", "2.0.0", false},
        {"not now", false, false, "https://update.zelm.example/download", "", false},
        {"update, don't ask", true, true, "https://update.zelm.example/download", "", true},
        {"update", false, true, "http://update.zelm.example/download", "", true},
        // Addresses from the network that are not web addresses are never handed to the desktop.
        {"update to a local file", false, true, "file:///etc/passwd", "", false},
        {"update to a script", false, true, "javascript:alert(1)", "", false},
        {"update to a program", false, true, "/usr/bin/xterm", "", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The setting and the opener are reset for each case, so every case starts from "stale"
        // and an empty list.
        Settings().setValue(UserSettings::DontAskAgainForUpdateToVersion, "stale");
        browser.Clear();

        dialog->Show(parent, "2.0.0", c.url);
        // dontSendNotification sets the tick without running the toggle's listeners, just as the
        // stored state would be.
        dialog->GetDontAskToggle().setToggleState(c.dontAsk, juce::dontSendNotification);
        Click(c.update ? dialog->GetUpdateButton() : dialog->GetNotNowButton());

        EXPECT_EQ(dialog->getParentComponent(), nullptr);
        EXPECT_EQ(Declined(), c.declined);
        EXPECT_EQ(browser.GetOpened(), c.opened ? juce::StringArray(c.url) : juce::StringArray());
    }
}

TEST_F(NewVersionDialogTest, TheTickStaysBetweenShowings)
{
    dialog->Show(parent, "2.0.0", "https://update.zelm.example/download");
    dialog->GetDontAskToggle().setToggleState(true, juce::dontSendNotification);
    Click(dialog->GetNotNowButton());

    dialog->Show(parent, "2.1.0", "https://update.zelm.example/download");
    // The tick from the first showing is still set when the dialog is shown again.
    EXPECT_TRUE(dialog->GetDontAskToggle().getToggleState());
    EXPECT_EQ(dialog->GetMessageLabel().getText(),
              "Version 2.1.0 of Zelm USB Boot Utility is now available.");
    Click(dialog->GetNotNowButton());
    // The second refusal stores the newly offered version, 2.1.0.
    EXPECT_EQ(Declined(), "2.1.0");
}

TEST_F(NewVersionDialogTest, AResultArrivingAfterTheDialogIsGoneChangesNothing)
{
    dialog->Show(parent, "2.0.0", "https://update.zelm.example/download");
    // The result is only queued here; the dialog is destroyed before the message loop delivers it.
    dialog->Close(NewVersionDialog::updateResult);
    dialog.reset();
    RunPendingMessages();

    // Nothing was stored and nothing was opened, because the result arrived after the dialog was
    // gone.
    EXPECT_EQ(Declined(), "stale");
    EXPECT_TRUE(browser.GetOpened().isEmpty());
}

} // namespace
} // namespace Corvane::Common
