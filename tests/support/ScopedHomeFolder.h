// A home folder of a test's own: per-user files (settings, the registry file) land in an empty
// temporary folder instead of the user's, and are gone afterwards.

#pragma once

#include "ScopedEnvironmentVariable.h"
#include "ScopedTemporaryFolder.h"

class ScopedHomeFolder
{
public:
    ScopedHomeFolder()
        : home("HOME", folder.GetFolder().getFullPathName().toStdString())
    {
    }

    const juce::File& GetFolder() const { return folder.GetFolder(); }

private:
    ScopedTemporaryFolder folder{"home"};
    ScopedEnvironmentVariable home;
};
