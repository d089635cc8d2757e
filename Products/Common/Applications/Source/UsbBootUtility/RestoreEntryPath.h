#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/*
    Where an entry of a restore archive lands on the instrument's volume. Entry names come from a
    downloaded file, so a name that could reach outside the volume is refused rather than resolved.
*/

/** True for an entry that stands for a folder (its name ends with "/"). */
bool IsRestoreFolderEntry(const juce::String& entryName);

/** True when the entry's name is well-formed UTF-8. The toolkit keeps a zip entry's name bytes as they
    are, and reading others as text could run past their end. */
bool IsValidRestoreEntryName(const juce::String& entryName);

/** The name as it can be shown: a name that is not valid UTF-8 with each stray byte as U+FFFD. */
juce::String GetRestoreEntryDisplayName(const juce::String& entryName);

/** The file or folder that an entry names below root, or nothing when the name could lead outside it
    or onto root itself: a name that is not valid UTF-8, an absolute name, a drive prefix ("C:"), a
    backslash, an empty or ".." component, a file named ".", a name of "." components only, or a folder
    on the way that is a symbolic link. The entry's own file may be a link: writing replaces it. */
std::optional<juce::File> ResolveRestoreEntryPath(const juce::File& root, const juce::String& entryName);
