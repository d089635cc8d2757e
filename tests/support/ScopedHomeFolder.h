// A home folder of a test's own: per-user files (settings, the registry file) land in an empty
// temporary folder instead of the user's, and are gone afterwards.

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

class ScopedHomeFolder
{
public:
    ScopedHomeFolder()
        : folder(
              juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("home", ""))
    {
        folder.createDirectory();
        if (const char* home = std::getenv("HOME"))
            previous = home;
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHomeFolder()
    {
        if (previous.isNotEmpty())
            setenv("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv("HOME");
        folder.deleteRecursively();
    }

    ScopedHomeFolder(const ScopedHomeFolder&) = delete;
    ScopedHomeFolder& operator=(const ScopedHomeFolder&) = delete;

    const juce::File& GetFolder() const { return folder; }

private:
    juce::File folder;
    juce::String previous;
};
