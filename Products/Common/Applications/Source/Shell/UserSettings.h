// The keys of the user settings file. Settings are read where they are used, each with its default
// given at the call; booleans are stored as "1" or "0" and read as true for a non-zero integer
// (juce::PropertySet::setValue with a bool, and getBoolValue).

#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Common::UserSettings
{
/** Boolean; default true. Read at start-up: whether the update feed is checked automatically. */
inline const juce::String EnableAutomaticVersionCheck{"EnableAutomaticVersionCheck"};

/** Text; default empty. The version the user asked not to be offered again. */
inline const juce::String DontAskAgainForUpdateToVersion{"DontAskAgainForUpdateToVersion"};

/** Boolean; default true. Whether the main window shows tooltips. */
inline const juce::String EnableTooltips{"EnableTooltips"};

/** Text, a folder path; default the user's Documents folder (GetDefaultLastUsedFolder). */
inline const juce::String LastUsedFolder{"LastUsedFolder"};

/** Text, JUCE's window-state string; default empty (the window stays centred). */
inline const juce::String MainWindow{"MainWindow"};

/** The default of LastUsedFolder. */
inline juce::String GetDefaultLastUsedFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
}
} // namespace Corvane::Common::UserSettings
