#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/*
    Where an entry of a restore archive lands on the instrument's volume. Entry names come from a
    downloaded file, so a name that could reach outside the volume is refused rather than resolved.
*/

/** True for an entry that stands for a folder (its name ends with "/"). */
bool IsRestoreFolderEntry(const juce::String& entryName);

/** The file or folder that an entry names below root, or nothing when the name could lead outside it
    or onto root itself: an absolute name, a drive prefix ("C:"), a backslash, an empty or ".."
    component, a file named ".", or a folder on the way that is a symbolic link. The entry's own file
    may be a link: writing replaces it. */
std::optional<juce::File> ResolveRestoreEntryPath(const juce::File& root, const juce::String& entryName);
