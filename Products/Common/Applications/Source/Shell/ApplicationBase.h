#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{
class AboutComponent;
class ApplicationContext;
class MainWindow;
class VersionChecker;

//==============================================================================
/**
    The application class of the maker's desktop applications.

    A product derives from it, hands its context to the constructor and supplies its main component
    and menu names. The base fixes the order of start-up and shutdown, the commands with their names
    and keys, the File and Help menus, the update checks and the links to the online manual and the
    help centre. JUCE calls it on the message thread.
*/
class ApplicationBase : public juce::JUCEApplication
{
public:
    /** The shell's own command ids. */
    enum CommandIds
    {
        showMainWindow = 22,
        openOnlineManual = 25,
        showAbout = 26,
        checkForUpdates = 27
    };

    /** Checks the protobuf run-time library against the one the code was built with (a mismatch ends
        the program), then takes over the context. */
    explicit ApplicationBase(std::unique_ptr<ApplicationContext> context);
    ~ApplicationBase() override;

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Initialises the context, registers the commands, builds the menus, opens the main window and
        starts the automatic update check. */
    void initialise(const juce::String& commandLine) override;

    /** Detaches the menus, stops the update check, destroys the main window, deletes the context and
        every object registered for deletion at shutdown, and shuts protobuf down. Runs whether or not
        initialise did. */
    void shutdown() override;

    //==============================================================================
    /** Called once in initialise after the menu model exists, before the main window is made. */
    virtual void BeforeCreateMainWindow() {}

    /** Creates the main window around CreateMainComponent, and the About component. */
    virtual void CreateMainWindow();

    /** Deletes the main window (which saves its position), then the About component. */
    virtual void DestroyMainWindow();

    /** The application's main component, owned by the caller. */
    virtual juce::Component* CreateMainComponent() = 0;

    /** Told on the message thread that the update feed offers a newer version. */
    virtual void ShowUpdateAvailable(const juce::String& version, const juce::String& url);

    virtual bool AllowsVersionCheck() { return true; }

    /** The online manual's address (English; shown through the translation lookup); empty for none. */
    virtual juce::String GetOnlineManualUrl() { return {}; }

    virtual bool HasHelpCenter() { return true; }

    /** Told about a selected menu item that is not a command. */
    virtual void MenuItemSelected(int /*menuItemId*/) {}

    /** The names of the menu bar's menus, in order. */
    virtual juce::StringArray GetMenuBarNames() = 0;

    /** Fills the menu of that name: File and Help get the shell's items, others stay empty. */
    virtual void GetMenuForIndex(juce::PopupMenu& menu, const juce::String& menuName);

    virtual void AddFileMenuItems(juce::PopupMenu& menu);
    virtual void AddHelpMenuItems(juce::PopupMenu& menu);

    //==============================================================================
    /** Starts one update check unless one is running. */
    void CheckForUpdates(const juce::String& declinedVersion, bool userAsked);

    /** The user's check: no declined version. */
    void CheckForUpdatesNow();

    /** The check of start-up, unless the version check is not allowed or the user setting
        "EnableAutomaticVersionCheck" is off. */
    void CheckForUpdatesAutomatically();

    void OpenOnlineManual();
    void OpenHelpCenter();

    //==============================================================================
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    //==============================================================================
    /** The menu bar: it forwards to the application and refreshes when command states change. */
    class MainMenuModel : public juce::MenuBarModel
    {
    public:
        explicit MainMenuModel(ApplicationContext& context);
        ~MainMenuModel() override;

        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
        void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainMenuModel)
    };

    //==============================================================================
    ApplicationContext* GetContext() const noexcept { return context.get(); }
    MainWindow* GetMainWindow() const noexcept { return mainWindow.get(); }
    AboutComponent* GetAboutComponent() const noexcept { return aboutComponent.get(); }
    MainMenuModel* GetMenuModel() const noexcept { return menuModel.get(); }
    VersionChecker* GetVersionChecker() const noexcept { return versionChecker.get(); }

    /** How long shutdown waits for a running update check. */
    static constexpr int versionCheckStopTimeoutMs = 3000;

    //==============================================================================
    /** The program's start (START_ZELM_APPLICATION calls it): JUCE's, once FindsDisplay. Without a
        display it prints GetNoDisplayMessage on standard error and returns 1 before the toolkit starts
        or the application object exists, so nothing is written. */
    static int Main(int argc, char* argv[],
                    juce::JUCEApplicationBase::CreateInstanceFunction createApplication);

    /** Whether the toolkit will find a display to open windows on: on Linux, whether the X display it
        takes (DISPLAY, else ":0.0") opens, tried as the toolkit tries it. */
    static bool FindsDisplay();

    /** The line printed when no display is found; it names what DISPLAY holds. */
    static juce::String GetNoDisplayMessage();

private:
    std::unique_ptr<ApplicationContext> context;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<AboutComponent> aboutComponent;
    std::unique_ptr<MainMenuModel> menuModel;
    std::unique_ptr<VersionChecker> versionChecker;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ApplicationBase)
    JUCE_DECLARE_NON_COPYABLE(ApplicationBase)
};

} // namespace Corvane::Common

/** START_JUCE_APPLICATION for the maker's applications: the program starts only where it finds a
    display (ApplicationBase::Main). */
#define START_ZELM_APPLICATION(AppClass)                                                                     \
    JUCE_CREATE_APPLICATION_DEFINE(AppClass)                                                                 \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        return Corvane::Common::ApplicationBase::Main(argc, argv, &juce_CreateApplication);                  \
    }
