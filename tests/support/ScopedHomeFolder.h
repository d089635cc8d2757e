// A home folder of a test's own: per-user files (settings, the registry file) land in an empty
// temporary folder instead of the user's, and are gone afterwards.

#pragma once

#include "ScopedEnvironmentVariable.h"

#include <juce_core/juce_core.h>

class ScopedHomeFolder
{
public:
    ScopedHomeFolder()
        : folder(
              juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("home", ""))
        , home("HOME", folder.getFullPathName().toStdString())
    {
        folder.createDirectory();
    }

    ~ScopedHomeFolder() { folder.deleteRecursively(); }

    ScopedHomeFolder(const ScopedHomeFolder&) = delete;
    ScopedHomeFolder& operator=(const ScopedHomeFolder&) = delete;

    const juce::File& GetFolder() const { return folder; }

private:
    juce::File folder;
    ScopedEnvironmentVariable home;
};
