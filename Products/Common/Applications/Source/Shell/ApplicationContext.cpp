#include "Shell/ApplicationContext.h"

#include "Object/Clipboard.h"
#include "Object/NotificationCheckpoint.h"
#include "Platform/Registry.h"
#include "Shell/ApplicationHelpStrings.h"
#include "Shell/FrameworkObjectClipboard.h"

#include <mutex>

namespace Corvane::Common
{
namespace
{
std::mutex contextCountMutex;
int livingContexts = 0;

std::mutex lookAndFeelMutex;
// Owned by the context layer: deleted with the last context. Not a static owner object, because
// deleting a look and feel after the toolkit has shut down is not safe.
juce::LookAndFeel* processLookAndFeel = nullptr;

const juce::String classesKey{"HKEY_CURRENT_USER\\Software\\Classes\\"};
} // namespace

ApplicationContext::ApplicationContext()
{
    const std::lock_guard<std::mutex> lock(contextCountMutex);
    ++livingContexts;
}

ApplicationContext::~ApplicationContext()
{
    bool last = false;
    {
        const std::lock_guard<std::mutex> lock(contextCountMutex);
        last = --livingContexts == 0;
    }

    if (last)
    {
        const std::lock_guard<std::mutex> lock(lookAndFeelMutex);
        // JUCE's default is cleared first, so it never names a deleted look and feel.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        delete processLookAndFeel;
        processLookAndFeel = nullptr;
    }

    // The members go in reverse order; the settings go last and write the file when it has changes.
}

void ApplicationContext::Initialise(const juce::String& name, const juce::String& version)
{
    applicationName = name;
    applicationVersion = version;

    {
        const std::lock_guard<std::mutex> lock(lookAndFeelMutex);
        juce::LookAndFeel::setDefaultLookAndFeel(processLookAndFeel);
    }

    undoManager = std::make_unique<juce::UndoManager>();
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    settings = std::make_unique<juce::ApplicationProperties>();
    // The view of the old clipboard goes with it.
    objectClipboard.reset();
    clipboard = std::make_unique<Clipboard>(clipboardOwner.get());
    objectClipboard = std::make_unique<FrameworkObjectClipboard>(*clipboard);

    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".preferences";
#if JUCE_LINUX || JUCE_BSD
    // JUCE would put the folder straight into the home folder; ours is the per-user
    // application-data folder (~/.config), as on the other systems.
    options.folderName = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                             .getChildFile(GetSettingsFolderName())
                             .getFullPathName();
#else
    options.folderName = GetSettingsFolderName();
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    settings->setStorageParameters(options);

    settingsFolder = settings->getUserSettings()->getFile().getParentDirectory().getFullPathName();

    WriteFileTypeRegistration();
}

juce::String ApplicationContext::GetSettingsFolderName() const
{
    return "ZELM/" + GetProductName();
}

juce::String ApplicationContext::GetIconResourceName() const
{
    return {};
}

juce::StringArray ApplicationContext::GetDocumentExtensions() const
{
    return {};
}

void ApplicationContext::SetLookAndFeel(std::unique_ptr<juce::LookAndFeel> lookAndFeel,
                                        const juce::Font& font)
{
    const std::lock_guard<std::mutex> lock(lookAndFeelMutex);

    if (font != defaultFont)
        defaultFont = font;

    // JUCE clears its typeface cache when the typeface changes.
    if (lookAndFeel != nullptr)
        lookAndFeel->setDefaultSansSerifTypeface(defaultFont.getTypefacePtr());

    // The new one becomes JUCE's default before the previous one goes, so JUCE never holds a deleted one.
    std::unique_ptr<juce::LookAndFeel> previous(processLookAndFeel);
    processLookAndFeel = lookAndFeel.release();
    juce::LookAndFeel::setDefaultLookAndFeel(processLookAndFeel);
    if (previous.get() == processLookAndFeel)
        previous.release();
}

void ApplicationContext::BeginOperation()
{
    busy = true;
    if (commandManager != nullptr)
        commandManager->commandStatusChanged();
}

void ApplicationContext::EndOperation()
{
    busy = false;
    if (commandManager != nullptr)
        commandManager->commandStatusChanged();
}

ApplicationHelpStrings& ApplicationContext::GetHelpStrings()
{
    if (helpStrings == nullptr)
        helpStrings = std::make_unique<ApplicationHelpStrings>(*this);
    return *helpStrings;
}

juce::PropertiesFile* ApplicationContext::GetUserSettings() const
{
    return settings != nullptr ? settings->getUserSettings() : nullptr;
}

juce::String ApplicationContext::GetProgrammaticIdentifier() const
{
    return GetProductName().removeCharacters(" ") + "file";
}

void ApplicationContext::WriteFileTypeRegistration()
{
    // Written at every start, so the values always name the program that ran last. Failures are
    // not reported: start-up goes on without the registration.
    auto& registry = Platform::Registry::Current();
    const auto identifier = GetProgrammaticIdentifier();
    const auto program =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().quoted();

    for (const auto& extension : GetDocumentExtensions())
        registry.SetValue(classesKey + "." + extension + "\\", identifier);

    registry.SetValue(classesKey + identifier + "\\", applicationName + " File");
    registry.SetValue(classesKey + identifier + "\\DefaultIcon\\", program + ",0");
    registry.SetValue(classesKey + identifier + "\\shell\\open\\command\\", program + " \"%1\"");
}
} // namespace Corvane::Common
