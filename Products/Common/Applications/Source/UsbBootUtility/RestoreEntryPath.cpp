#include "UsbBootUtility/RestoreEntryPath.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace
{
bool HasDrivePrefix(const juce::String& name)
{
    return name.length() >= 2 && name[1] == ':' && juce::CharacterFunctions::isLetter(name[0]);
}

/** The length of the well-formed UTF-8 sequence at the start of bytes (no overlong forms, surrogates
    or code points above U+10FFFF), or 0 when there is none. */
std::size_t Utf8SequenceLength(std::string_view bytes)
{
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto lead = byte(0);
    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    unsigned char low = 0x80; // the bounds of the second byte, which rule out the forms above
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

/** The name's bytes as the archive held them: the toolkit keeps them unchecked. */
std::string_view RawBytes(const juce::String& name)
{
    return name.toRawUTF8();
}
} // namespace

bool IsValidRestoreEntryName(const juce::String& entryName)
{
    for (auto bytes = RawBytes(entryName); !bytes.empty();)
    {
        const auto length = Utf8SequenceLength(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

juce::String GetRestoreEntryDisplayName(const juce::String& entryName)
{
    if (IsValidRestoreEntryName(entryName))
        return entryName;

    std::string shown;
    for (auto bytes = RawBytes(entryName); !bytes.empty();)
    {
        const auto length = Utf8SequenceLength(bytes);
        shown.append(length == 0 ? "\xEF\xBF\xBD" : bytes.substr(0, length));
        bytes.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return juce::String::fromUTF8(shown.data(), static_cast<int>(shown.size()));
}

bool IsRestoreFolderEntry(const juce::String& entryName)
{
    return entryName.endsWithChar('/');
}

std::optional<juce::File> ResolveRestoreEntryPath(const juce::File& root, const juce::String& entryName)
{
    // Every test below reads the name as text, which is safe for valid UTF-8 only.
    if (!IsValidRestoreEntryName(entryName))
        return std::nullopt;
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
    // Names of nothing but "." components ("./") stand for the root itself.
    if (target == root)
        return std::nullopt;
    return target;
}
