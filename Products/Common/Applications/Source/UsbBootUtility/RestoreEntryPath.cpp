#include "UsbBootUtility/RestoreEntryPath.h"

namespace
{
bool HasDrivePrefix(const juce::String& name)
{
    return name.length() >= 2 && name[1] == ':' && juce::CharacterFunctions::isLetter(name[0]);
}
} // namespace

bool IsRestoreFolderEntry(const juce::String& entryName)
{
    return entryName.endsWithChar('/');
}

std::optional<juce::File> ResolveRestoreEntryPath(const juce::File& root, const juce::String& entryName)
{
    if (entryName.containsChar('\\') || entryName.startsWithChar('/') || HasDrivePrefix(entryName))
        return std::nullopt;

    const bool folder = IsRestoreFolderEntry(entryName);
    const auto path = folder ? entryName.dropLastCharacters(1) : entryName;
    const auto components = juce::StringArray::fromTokens(path, "/", {});
    // A file needs a name of its own: "." would be the folder it is in.
    if (components.isEmpty() || (!folder && components[components.size() - 1] == "."))
        return std::nullopt;

    auto target = root;
    for (int i = 0; i < components.size(); ++i)
    {
        const auto& component = components[i];
        if (component.isEmpty() || component == "..")
            return std::nullopt;

        if (component == ".")
            continue;

        // Joined as text: the toolkit's own joining would read a leading "~" as the home folder.
        target = juce::File(target.getFullPathName() + juce::File::getSeparatorString() + component);
        // A link among the folders could take the rest of the name anywhere.
        const bool lastOfFile = !folder && i == components.size() - 1;
        if (!lastOfFile && target.isSymbolicLink())
            return std::nullopt;
    }
    return target;
}
