/*
 * Ties the shell's application base to the utility. The constructor hands the base the utility's
 * context, and initialise lets start-up go ahead only with administrator rights. Every quit runs
 * through systemRequestedQuit, so a restore under way can hold the quit back until its worker
 * ends. A refused start reports to the Started hook, shows a blocking box and then takes that same
 * quit path. The remaining overrides supply the main component, the menu names, the manual address
 * and the update offer, and reach the main component through GetMainComponent.
 */
#include "UsbBootUtility/UsbBootUtilityApplication.h"

#include "Platform/Elevation.h"
#include "Shell/MainWindow.h"
#include "Shell/NetworkAddresses.h"
#include "UsbBootUtility/UsbBootComponent.h"
#include "UsbBootUtility/UsbBootUtilityApplicationContext.h"
#include "UsbBootUtility/UsbBootUtilityMainComponent.h"

namespace Corvane::Common
{

UsbBootUtilityApplication::UsbBootUtilityApplication()
    : ApplicationBase(std::make_unique<UsbBootUtilityApplicationContext>())
{
}

UsbBootUtilityApplication::~UsbBootUtilityApplication() = default;

const juce::String UsbBootUtilityApplication::getApplicationName()
{
    const auto name = ApplicationBase::getApplicationName();
    const auto tag = juce::SystemStats::getEnvironmentVariable("ZELM_INSTANCE_TAG", {});
    // With an empty tag the name is returned unchanged; for example, a name "Utility" with the tag
    // "t1" gives "Utility [t1]".
    return tag.isEmpty() ? name : name + " [" + tag + "]";
}

//==============================================================================
void UsbBootUtilityApplication::initialise(const juce::String& commandLine)
{
    // The check comes before the base's initialise, so a refused run never starts the shell at
    // all.
    if (!Platform::Elevation::Current().IsElevated())
    {
        RefuseWithoutAdministratorRights();
        return;
    }

    ApplicationBase::initialise(commandLine);
    // The hook runs only after the base's start-up has returned, so whatever that start-up has
    // built is already in place for it.
    Started(false);
}

void UsbBootUtilityApplication::systemRequestedQuit()
{
    // A true result means the USB boot screen has taken the quit over and will call the lambda
    // itself once its worker ends. A false result, or no main component at all, falls through to
    // an immediate quit.
    if (auto* main = GetMainComponent();
        main != nullptr && main->GetUsbBootScreen().QuitWhenWorkerHasEnded([] { quit(); }))
        return;

    quit();
}

void UsbBootUtilityApplication::RefuseWithoutAdministratorRights()
{
    // Nothing has been created yet, and nothing is: no settings, no window, no update check.
    Started(true);
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, GetAdministratorRequiredTitle(),
                                      GetAdministratorRequiredMessage(), TRANS("Quit"), nullptr);
    // Reusing the normal quit path keeps one way out of the program; with no main component in
    // place, it quits at once.
    systemRequestedQuit();
}

//==============================================================================
juce::Component* UsbBootUtilityApplication::CreateMainComponent()
{
    // The component keeps a reference to this context, so the context must outlive it.
    return new UsbBootUtilityMainComponent(*GetContext());
}

void UsbBootUtilityApplication::ShowUpdateAvailable(const juce::String& version, const juce::String& url)
{
    // Without a main component the update offer is dropped.
    if (auto* main = GetMainComponent())
        main->ShowNewVersion(version, url);
}

juce::String UsbBootUtilityApplication::GetOnlineManualUrl()
{
    // The language file maps the English manual's address to the Japanese one.
    return TRANS(NetworkAddresses::onlineManualUrl);
}

juce::StringArray UsbBootUtilityApplication::GetMenuBarNames()
{
    return {TRANS("File"), TRANS("Help")};
}

UsbBootUtilityMainComponent* UsbBootUtilityApplication::GetMainComponent() const
{
    auto* window = GetMainWindow();
    // The dynamic_cast also yields null when the window holds some other component, so callers
    // need only one null check.
    return window != nullptr ? dynamic_cast<UsbBootUtilityMainComponent*>(window->GetMainComponent())
                             : nullptr;
}

//==============================================================================
juce::String UsbBootUtilityApplication::GetAdministratorRequiredTitle()
{
    return TRANS("Administrator Privileges Required");
}

juce::String UsbBootUtilityApplication::GetAdministratorRequiredMessage()
{
#if JUCE_LINUX || JUCE_BSD
    // Administrator rights are root's here.
    return TRANS("1. Press the \"Quit\" button below.\n2. Start the application again as root, for example "
                 "with sudo.\n");
#else
    // TRANS looks the English text up in the current translations, so this exact text is the key
    // in the language file and must change there too.
    return TRANS(
        "1. Press the \"Quit\" button below.\n2. Right click on the application icon and select \"Run "
        "as Administrator\".\n");
#endif
}

//==============================================================================
void UsbBootUtilityApplication::Started(bool) {}

} // namespace Corvane::Common
