// The per-application services object of the desktop shell.

#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane
{
class NotificationCheckpoint;
class Clipboard;
} // namespace Corvane

namespace Corvane::Common
{
class ApplicationHelpStrings;
class ObjectClipboard;

/** The services every screen of a shell application shares: the user settings file, the command and
    undo managers, the framework clipboard, the help texts, the default font, the application's name
    and version and the busy flag. It also writes the shell's file-type registration and keeps the
    process-wide look and feel.

    The application creates one (a subclass naming its product), calls Initialise once at start-up
    and deletes it at shutdown, which writes unsaved settings. Use it on the message thread.
*/
class ApplicationContext
{
public:
    ApplicationContext();
    virtual ~ApplicationContext();

    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    /** Stores the name and version, reinstalls the process-wide look and feel, creates the managers
        and the settings file (loading it when it exists) and writes the file-type registration.
    */
    virtual void Initialise(const juce::String& applicationName, const juce::String& applicationVersion);

    /** The settings folder below the per-user application-data folder: "ZELM/" and the product name. */
    virtual juce::String GetSettingsFolderName() const;

    virtual juce::String GetProductName() const = 0;

    /** The symbol name of the embedded image that the About box shows; empty for none. */
    virtual juce::String GetIconResourceName() const;

    /** Document extensions (without the dot) registered for the application; none by default. */
    virtual juce::StringArray GetDocumentExtensions() const;

    //==============================================================================
    /** Makes the look and feel the process-wide one and JUCE's default, with the font's typeface as
        its default sans-serif typeface; the previous process-wide look and feel is deleted. It lives
        until the last context is deleted.
    */
    void SetLookAndFeel(std::unique_ptr<juce::LookAndFeel> lookAndFeel, const juce::Font& font);

    /** Marks a long operation running or over; Undo and Redo are disabled while it runs. */
    void BeginOperation();
    void EndOperation();
    bool IsBusy() const { return busy; }

    /** The help-text cache, made on first use. */
    ApplicationHelpStrings& GetHelpStrings();

    //==============================================================================
    // Null until Initialise.
    juce::ApplicationProperties* GetSettings() const { return settings.get(); }
    juce::PropertiesFile* GetUserSettings() const;
    juce::ApplicationCommandManager* GetCommandManager() const { return commandManager.get(); }
    juce::UndoManager* GetUndoManager() const { return undoManager.get(); }

    /** The framework clipboard that the copyable labels use; made by Initialise. */
    Clipboard* GetClipboard() const { return clipboard.get(); }

    /** The copyable labels' view of the framework clipboard; made with it. */
    ObjectClipboard* GetObjectClipboard() const { return objectClipboard.get(); }

    /** Whether copyable labels offer copy and paste: only with a framework link and the
        copy-and-paste switch on. This program has neither, so it answers false.
    */
    bool OffersCopyAndPaste() const { return clipboardOwner != nullptr && copyAndPasteEnabled; }

    const juce::Font& GetDefaultFont() const { return defaultFont; }
    const juce::String& GetApplicationName() const { return applicationName; }
    const juce::String& GetApplicationVersion() const { return applicationVersion; }

    /** The full path of the folder that holds the user settings file; empty until Initialise. */
    const juce::String& GetSettingsFolder() const { return settingsFolder; }

    /** The programmatic identifier of the application's documents: the product name without blanks,
        followed by "file".
    */
    juce::String GetProgrammaticIdentifier() const;

private:
    void WriteFileTypeRegistration();

    std::unique_ptr<juce::ApplicationProperties> settings;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<juce::UndoManager> undoManager;
    // The framework link handed to the clipboard as its owner; nothing in this program sets it.
    std::unique_ptr<NotificationCheckpoint> clipboardOwner;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<ObjectClipboard> objectClipboard; // refers to clipboard, so it goes first
    std::unique_ptr<ApplicationHelpStrings> helpStrings;
    juce::Font defaultFont;
    juce::String applicationName;
    juce::String applicationVersion;
    juce::String settingsFolder;
    bool busy = false;
    bool copyAndPasteEnabled = false;
};
} // namespace Corvane::Common
