#pragma once

#include "Shell/ApplicationBase.h"

#include <memory>

namespace Corvane::Common
{
class UsbBootUtilityMainComponent;

//==============================================================================
/**
    The USB boot utility's application object: the desktop shell's application with the utility's
    context and main component.

    It refuses to run without administrator rights (the restore stops services and dismounts a volume):
    the user is told so in a message box and the program quits having created nothing. Only one
    instance runs; a second start ends at once.
*/
class UsbBootUtilityApplication : public ApplicationBase
{
public:
    UsbBootUtilityApplication();
    ~UsbBootUtilityApplication() override;

    /** The product's name. For test runs, the environment variable ZELM_INSTANCE_TAG adds " [<tag>]",
        which gives the run an application name, and so a single-instance lock, of its own. */
    const juce::String getApplicationName() override;

    /** The administrator check, then the shell's start-up, or the refusal and a quit. */
    void initialise(const juce::String& commandLine) override;

    /** Every quit (the window's close button, the Quit command and button) comes here. With a restore
        under way the program quits once the USB boot screen's worker has ended, which ends at once
        until it writes to the instrument and finishes the restore after that; the window answers
        meanwhile. A restore that then fails keeps the program open with its error shown. */
    void systemRequestedQuit() override;

    juce::Component* CreateMainComponent() override;
    void ShowUpdateAvailable(const juce::String& version, const juce::String& url) override;
    juce::String GetOnlineManualUrl() override;
    juce::StringArray GetMenuBarNames() override;

    /** The main window's main component; null without a main window. */
    UsbBootUtilityMainComponent* GetMainComponent() const;

    /** The refusal box's texts. */
    static juce::String GetAdministratorRequiredTitle();
    static juce::String GetAdministratorRequiredMessage();

protected:
    /** Called once the program has started, before anything waits for the user: with the main window
        open or, when refused, just before the refusal box. The program does nothing here; a test build
        drives its screens from here. */
    virtual void Started(bool refusedWithoutAdministratorRights);

private:
    void RefuseWithoutAdministratorRights();

    JUCE_DECLARE_NON_COPYABLE(UsbBootUtilityApplication)
};

} // namespace Corvane::Common
