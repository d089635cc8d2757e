#pragma once

#include "Shell/ApplicationBase.h"

#include <memory>

namespace Corvane::Common
{
class UsbBootUtilityMainComponent;
class UsbBootWalkThrough;

//==============================================================================
/**
    The USB boot utility's application object: the desktop shell's application with the utility's
    context and main component.

    It refuses to run without administrator rights (the restore stops services and dismounts a volume):
    the user is told so in a message box and the program quits having created nothing. Only one
    instance runs; a second start ends at once.

    With the environment variable ZELM_SCREENSHOT_DIR set, the program walks through its screens by
    itself and saves a PNG of each in that folder (see UsbBootWalkThrough), then quits; the exit code
    tells whether every step worked.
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

    /** Ends a walk-through, then the shell's shutdown. */
    void shutdown() override;

    juce::Component* CreateMainComponent() override;
    void ShowUpdateAvailable(const juce::String& version, const juce::String& url) override;
    juce::String GetOnlineManualUrl() override;
    juce::StringArray GetMenuBarNames() override;

    /** The main window's main component; null without a main window. */
    UsbBootUtilityMainComponent* GetMainComponent() const;

    /** The refusal box's texts. */
    static juce::String GetAdministratorRequiredTitle();
    static juce::String GetAdministratorRequiredMessage();

    /** The folder of a walk-through (ZELM_SCREENSHOT_DIR); empty when none is asked for. */
    static juce::String GetScreenshotFolder();

protected:
    /** The walk-through of a run with a screenshot folder, once the main window is open. A program
        built on this application may return its own sequence of steps. */
    virtual std::unique_ptr<UsbBootWalkThrough> CreateWalkThrough(const juce::File& outputFolder);

private:
    void RefuseWithoutAdministratorRights();
    void StartWalkThrough(std::unique_ptr<UsbBootWalkThrough> newWalkThrough);

    std::unique_ptr<UsbBootWalkThrough> walkThrough;

    JUCE_DECLARE_NON_COPYABLE(UsbBootUtilityApplication)
};

} // namespace Corvane::Common
