// A folder of a test's own below the temporary folder, gone with everything in it at the end of the
// scope.

#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <stdlib.h>
#include <string>

class ScopedTemporaryFolder
{
public:
    /** Creates "<prefix>-XXXXXX" with a new name in the temporary folder. */
    explicit ScopedTemporaryFolder(const juce::String& prefix)
        : folder(MakeUniqueFolder(prefix))
    {
    }

    ~ScopedTemporaryFolder() { folder.deleteRecursively(); }

    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;

    const juce::File& GetFolder() const noexcept { return folder; }

private:
    // Named and created in one step. Test programs run side by side share the temporary folder: a
    // name found free and created afterwards can be taken by another program in between, whose
    // clean-up then deletes this test's files (a settings file gone right after it was saved).
    static juce::File MakeUniqueFolder(const juce::String& prefix)
    {
        auto path = juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getChildFile(prefix + "-XXXXXX")
                        .getFullPathName()
                        .toStdString();
        if (mkdtemp(path.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder for " + prefix.toStdString());
        return juce::File(path);
    }

    juce::File folder;
};
