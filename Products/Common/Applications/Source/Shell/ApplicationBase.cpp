/*
 * Provides the shared application class that a product derives from, with its start-up, shutdown,
 * commands, menus and update checks. Main first checks for a display, and only then lets JUCE
 * create the application. initialise then builds the context, the command registrations, the menu
 * model, the main window and the automatic update check, in that order. shutdown tears these down
 * in reverse, with the context last, because the command manager and the settings come from it.
 * The menu model reaches the application through the running JUCE instance, and the version
 * checker thread reports back through ShowUpdateAvailable.
 */
#include "Shell/ApplicationBase.h"

#include "Object/Threads/DeletedAtShutdown.h"
#include "Platform/UrlOpener.h"
#include "Shell/AboutComponent.h"
#include "Shell/ApplicationContext.h"
#include "Shell/MainWindow.h"
#include "Shell/NetworkAddresses.h"
#include "Shell/UserSettings.h"
#include "Shell/VersionChecker.h"

#include <google/protobuf/stubs/common.h>

#include <iostream>

namespace Corvane::Common
{

namespace
{
// The product this build makes (named apart from the parameters and locals that the sources of its
// unity batch call applicationName).
const char* const builtApplicationName = "Zelm USB Boot Utility";
const char* const builtApplicationVersion = "1.0.2";

ApplicationBase* GetApplication()
{
    // Null when no application exists or the running one is not an ApplicationBase, which is why
    // each MainMenuModel caller checks the result.
    return dynamic_cast<ApplicationBase*>(juce::JUCEApplication::getInstance());
}
} // namespace

//==============================================================================
ApplicationBase::ApplicationBase(std::unique_ptr<ApplicationContext> applicationContext)
{
    // Against the installed run-time library: a mismatch ends the program with protobuf's report.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    context = std::move(applicationContext);
}

ApplicationBase::~ApplicationBase()
{
    // Empties every WeakReference to this object, so a Help Center menu callback that outlives the
    // application does nothing.
    masterReference.clear();

    // Stopped again here in case shutdown never ran; the checker holds the raw context pointer, so
    // it must go before the context at 318.
    if (versionChecker != nullptr)
        versionChecker->stopThread(versionCheckStopTimeoutMs);
    versionChecker = nullptr;
    menuModel = nullptr;
    aboutComponent = nullptr;
    mainWindow = nullptr;
    context = nullptr;
}

const juce::String ApplicationBase::getApplicationName()
{
    return builtApplicationName;
}

const juce::String ApplicationBase::getApplicationVersion()
{
    return builtApplicationVersion;
}

bool ApplicationBase::moreThanOneInstanceAllowed()
{
    return false;
}

//==============================================================================
int ApplicationBase::Main(int argc, char* argv[],
                          juce::JUCEApplicationBase::CreateInstanceFunction createApplication)
{
    // Without a display the toolkit places the main window on no screen and crashes there, having
    // written the settings and the file-type registration, and the user learns nothing.
    if (!FindsDisplay())
    {
        std::cerr << GetNoDisplayMessage() << std::endl;
        return 1;
    }

    // Set only after the display check, so on the failure path no application object is ever
    // created.
    juce::JUCEApplicationBase::createInstance = createApplication;
    // JUCE's main takes const char**, while the C entry point gives char**.
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}

bool ApplicationBase::FindsDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    // As the toolkit opens it: Xlib loaded at run time, the display that DISPLAY names, else ":0.0",
    // and a second try, which it says some systems need.
    juce::DynamicLibrary xlib("libX11.so.6");
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    const auto open = reinterpret_cast<OpenDisplay>(xlib.getFunction("XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay>(xlib.getFunction("XCloseDisplay"));
    // A library that failed to load or lacks either symbol leaves null pointers, and then no
    // display is reported.
    if (open == nullptr || close == nullptr)
        return false;

    auto name = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    if (name.isEmpty())
        name = ":0.0";

    // Both attempts use the same name; the first display that opens ends the probe.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (auto* display = open(name.toRawUTF8()))
        {
            // The probe keeps no connection; the toolkit opens its own later.
            close(display);
            return true;
        }
    return false;
#else
    // Other platforms are assumed to have a display.
    return true;
#endif
}

juce::String ApplicationBase::GetNoDisplayMessage()
{
    const auto display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    // With DISPLAY set to ":1" the message reads: No display found (DISPLAY is ":1", which cannot
    // be opened): start the program in a graphical session.
    const auto variable = display.isEmpty() ? juce::String("DISPLAY is not set")
                                            : "DISPLAY is " + display.quoted() + ", which cannot be opened";
    return "No display found (" + variable + "): start the program in a graphical session.";
}

//==============================================================================
void ApplicationBase::initialise(const juce::String&)
{
    // Must come first: the command manager, the undo manager and the settings used below are
    // created by this call.
    context->Initialise(getApplicationName(), getApplicationVersion());

    auto& commandManager = *context->GetCommandManager();
    // Registration asks getAllCommands and getCommandInfo, so AllowsVersionCheck decides here
    // whether "Check For Updates..." exists; the key mappings are then reset to the default
    // keypresses of the registered commands.
    commandManager.registerAllCommandsForTarget(this);
    commandManager.getKeyMappings()->resetToDefaultMappings();

    // Made before the window, because CreateMainWindow passes it to MainWindow.
    menuModel = std::make_unique<MainMenuModel>(*context);

    BeforeCreateMainWindow();
    CreateMainWindow();
    // Runs after the window exists; the check itself runs on the checker's own thread.
    CheckForUpdatesAutomatically();
}

void ApplicationBase::shutdown()
{
    // Detached before the context, which owns the command manager, is deleted at 415.
    if (menuModel != nullptr)
        menuModel->setApplicationCommandManagerToWatch(nullptr);

    // The checker stays until the destructor; a check that does not end in time is ended by force.
    if (versionChecker != nullptr)
        versionChecker->stopThread(versionCheckStopTimeoutMs);

    // The window was built with a reference to the context, so it goes before the context.
    DestroyMainWindow();
    context = nullptr;
    Corvane::DeletedAtShutdown::DeleteAll();
    google::protobuf::ShutdownProtobufLibrary();
}

void ApplicationBase::CreateMainWindow()
{
    mainWindow =
        std::make_unique<MainWindow>(*context, getApplicationName(), CreateMainComponent(), menuModel.get());
    aboutComponent = std::make_unique<AboutComponent>(context->GetIconResourceName());
}

void ApplicationBase::DestroyMainWindow()
{
    // Moved out first, so GetMainWindow and GetAboutComponent already return null while the
    // deletions run; the window goes before the About component.
    auto window = std::move(mainWindow);
    auto about = std::move(aboutComponent);
    window = nullptr;
    about = nullptr;
}

void ApplicationBase::ShowUpdateAvailable(const juce::String&, const juce::String&) {}

//==============================================================================
void ApplicationBase::CheckForUpdatesAutomatically()
{
    if (!AllowsVersionCheck())
        return;

    // The context is null after shutdown, so a late call returns here.
    auto* settings = context != nullptr ? context->GetUserSettings() : nullptr;
    // A missing setting counts as on.
    if (settings == nullptr || !settings->getBoolValue(UserSettings::EnableAutomaticVersionCheck, true))
        return;

    // The version the user asked not to hear about again is handed to the checker.
    CheckForUpdates(settings->getValue(UserSettings::DontAskAgainForUpdateToVersion, {}), false);
}

void ApplicationBase::CheckForUpdates(const juce::String& declinedVersion, bool userAsked)
{
    // Only one check at a time; a finished checker is replaced by a new one, which deletes the old
    // object.
    if (versionChecker != nullptr && versionChecker->isThreadRunning())
        return;

    // The callback captures this; both shutdown and the destructor stop the thread before the
    // application goes.
    versionChecker = std::make_unique<VersionChecker>(
        context.get(), userAsked, declinedVersion,
        [this](const juce::String& version, const juce::String& url) { ShowUpdateAvailable(version, url); });
    versionChecker->startThread();
}

void ApplicationBase::CheckForUpdatesNow()
{
    CheckForUpdates({}, true);
}

void ApplicationBase::OpenOnlineManual()
{
    const auto url = GetOnlineManualUrl();
    // The address goes through the translation lookup, so a translation file can map the English
    // URL to another.
    if (url.isNotEmpty())
        Platform::UrlOpener::Current().Open(juce::URL(juce::translate(url)));
}

void ApplicationBase::OpenHelpCenter()
{
    Platform::UrlOpener::Current().Open(juce::URL(NetworkAddresses::helpCenterUrl));
}

//==============================================================================
void ApplicationBase::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    // Undo and redo are not listed here, although getCommandInfo and perform handle them.
    commands.add(juce::StandardApplicationCommandIDs::quit, openOnlineManual, showAbout);
    if (AllowsVersionCheck())
        commands.add(checkForUpdates);
}

void ApplicationBase::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    switch (commandID)
    {
    case showMainWindow:
        result.setInfo(TRANS("Main Window"), "Shows the main window", "Windows", 0);
        break;

    case openOnlineManual:
        result.setInfo(TRANS("Open Online Manual"), "Shows the application documentation", "General", 0);
        break;

    case showAbout:
        // The placeholder is replaced after translation, so a translated "About %APPNAME%" still
        // receives the application name.
        result.setInfo(TRANS("About %APPNAME%").replace("%APPNAME%", getApplicationName()),
                       "Shows information about this application", "General", 0);
        break;

    case checkForUpdates:
        result.setInfo(TRANS("Check For Updates..."), "Checks for a version update", "General", 0);
        break;

    case juce::StandardApplicationCommandIDs::undo:
    case juce::StandardApplicationCommandIDs::redo:
    {
        const bool undo = commandID == juce::StandardApplicationCommandIDs::undo;
        auto* undoManager = context != nullptr ? context->GetUndoManager() : nullptr;
        const auto description = undoManager == nullptr ? juce::String()
                                 : undo                 ? undoManager->getUndoDescription()
                                                        : undoManager->getRedoDescription();
        // With an undo description of "Move", the item reads "Undo Move"; with no description it
        // reads just "Undo".
        auto name = undo ? TRANS("Undo") : TRANS("Redo");
        if (description.isNotEmpty())
            name << " " << description;

        result.setInfo(name, undo ? "Undo the last operation" : "Redo the last operation", "Editing", 0);
        // Command-Z undoes and Command-Shift-Z redoes; JUCE's command modifier is Ctrl outside
        // macOS.
        result.defaultKeypresses.add(
            juce::KeyPress('z',
                           undo ? juce::ModifierKeys::commandModifier
                                : juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier,
                           0));

        const bool busy = context != nullptr && context->IsBusy();
        const bool possible =
            undoManager != nullptr && (undo ? undoManager->canUndo() : undoManager->canRedo());
        // Greyed out while BeginOperation has marked the context busy, or while there is nothing
        // to undo or redo.
        result.setActive(!busy && possible);
        break;
    }

    default:
        // Ids this class does not know get JUCEApplication's own info.
        juce::JUCEApplication::getCommandInfo(commandID, result);
        break;
    }
}

bool ApplicationBase::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
    case showMainWindow:
        if (mainWindow != nullptr)
        {
            mainWindow->toFront(true);
            mainWindow->grabKeyboardFocus();
        }
        // Counts as handled even when no window exists.
        return true;

    case openOnlineManual:
        OpenOnlineManual();
        return true;

    case showAbout:
        if (aboutComponent != nullptr)
            aboutComponent->ShowAsDialog();
        return true;

    case checkForUpdates:
        CheckForUpdatesNow();
        return true;

    case juce::StandardApplicationCommandIDs::quit:
        systemRequestedQuit();
        return true;

    case juce::StandardApplicationCommandIDs::undo:
        if (auto* undoManager = context != nullptr ? context->GetUndoManager() : nullptr)
            undoManager->undo();
        return true;

    case juce::StandardApplicationCommandIDs::redo:
        if (auto* undoManager = context != nullptr ? context->GetUndoManager() : nullptr)
            undoManager->redo();
        return true;

    default:
        // False tells the command manager that this target did not handle the id.
        return false;
    }
}

//==============================================================================
void ApplicationBase::GetMenuForIndex(juce::PopupMenu& menu, const juce::String& menuName)
{
    // Compared with the translated names, so GetMenuBarNames must return "File" and "Help" through
    // the same translation.
    if (menuName == TRANS("File"))
        AddFileMenuItems(menu);
    else if (menuName == TRANS("Help"))
        AddHelpMenuItems(menu);
}

void ApplicationBase::AddFileMenuItems(juce::PopupMenu& menu)
{
    auto* commandManager = context->GetCommandManager();
    // Quit comes last in the File menu, below a separator.
    menu.addSeparator();
    menu.addCommandItem(commandManager, juce::StandardApplicationCommandIDs::quit);
}

void ApplicationBase::AddHelpMenuItems(juce::PopupMenu& menu)
{
    auto* commandManager = context->GetCommandManager();
    menu.addCommandItem(commandManager, showAbout);

    if (AllowsVersionCheck())
        menu.addCommandItem(commandManager, checkForUpdates);

    // Shown under the same condition that OpenOnlineManual checks, so the item never does nothing.
    if (GetOnlineManualUrl().isNotEmpty())
        menu.addCommandItem(commandManager, openOnlineManual);

    if (HasHelpCenter())
    {
        // The menu and its callback can outlive the application; the destructor clears the weak
        // references, so self becomes null.
        const juce::WeakReference<ApplicationBase> self(this);
        menu.addItem(TRANS("Open Help Center"),
                     [self]
                     {
                         if (self != nullptr)
                             self->OpenHelpCenter();
                     });
    }
}

//==============================================================================
ApplicationBase::MainMenuModel::MainMenuModel(ApplicationContext& applicationContext)
{
    // Watching the command manager makes the menu bar refresh on each commandStatusChanged, for
    // example when an operation begins or ends.
    setApplicationCommandManagerToWatch(applicationContext.GetCommandManager());
}

ApplicationBase::MainMenuModel::~MainMenuModel() = default;

juce::StringArray ApplicationBase::MainMenuModel::getMenuBarNames()
{
    auto* application = GetApplication();
    // With no ApplicationBase running, the menu bar is empty.
    return application != nullptr ? application->GetMenuBarNames() : juce::StringArray();
}

juce::PopupMenu ApplicationBase::MainMenuModel::getMenuForIndex(int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    if (auto* application = GetApplication())
        application->GetMenuForIndex(menu, menuName);
    return menu;
}

void ApplicationBase::MainMenuModel::menuItemSelected(int menuItemID, int)
{
    if (auto* application = GetApplication())
        application->MenuItemSelected(menuItemID);
}

} // namespace Corvane::Common
