// A home folder of a test's own: per-user files (settings, the registry file) land in an empty
// temporary folder instead of the user's, and are gone afterwards.

#pragma once

#include "ScopedEnvironmentVariable.h"

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <stdlib.h>
#include <string>

class ScopedHomeFolder
{
public:
    ScopedHomeFolder()
        : folder(MakeUniqueFolder())
        , home("HOME", folder.getFullPathName().toStdString())
    {
    }

    ~ScopedHomeFolder() { folder.deleteRecursively(); }

    ScopedHomeFolder(const ScopedHomeFolder&) = delete;
    ScopedHomeFolder& operator=(const ScopedHomeFolder&) = delete;

    const juce::File& GetFolder() const { return folder; }

private:
    // Named and created in one step. Test programs run side by side share the temporary folder: a
    // name found free and created afterwards can be taken by another program in between, whose
    // clean-up then deletes this test's files (a settings file gone right after it was saved).
    static juce::File MakeUniqueFolder()
    {
        auto path = juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getChildFile("home-XXXXXX")
                        .getFullPathName()
                        .toStdString();
        if (mkdtemp(path.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary home folder");
        return juce::File(path);
    }

    juce::File folder;
    ScopedEnvironmentVariable home;
};
