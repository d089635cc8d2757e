/*
 * Stores path-to-string values in memory or in an XML file. InMemoryRegistry keeps them in a
 * case-insensitive string pair array and answers every lookup from it. FileRegistry fills that
 * same array from its file when constructed. It then rewrites the whole file after each change,
 * and drops the change again when the file could not be written.
 */
#include "Platform/Registry.h"

namespace Corvane::Platform
{
bool InMemoryRegistry::SetValue(const juce::String& regValuePath, const juce::String& value)
{
    // A path that already exists in any letter case is overwritten rather than added twice;
    // storing in memory cannot fail, so the result is always true.
    values.set(regValuePath, value);
    return true;
}

juce::String InMemoryRegistry::GetValue(const juce::String& regValuePath,
                                        const juce::String& defaultValue) const
{
    // The key is checked first so that a stored empty value and a missing value can be told apart;
    // only a missing one yields defaultValue.
    return values.getAllKeys().contains(regValuePath, true) ? values[regValuePath] : defaultValue;
}

bool InMemoryRegistry::ValueExists(const juce::String& regValuePath) const
{
    return values.getAllKeys().contains(regValuePath, true);
}

juce::StringArray InMemoryRegistry::GetValuePaths() const
{
    auto paths = values.getAllKeys();
    // Sorted ignoring case, so the file lists "hkey_a" and "HKEY_B" in alphabetical order whatever
    // their case.
    paths.sort(true);
    return paths;
}

//==============================================================================
namespace
{
const juce::Identifier rootTag{"REGISTRY"};
const juce::Identifier valueTag{"VALUE"};
const juce::Identifier pathAttribute{"path"};
const juce::Identifier valueAttribute{"value"};
} // namespace

FileRegistry::FileRegistry(const juce::File& registryFile)
    : file(registryFile)
{
    // A missing file, unparsable XML or a different root tag all leave the registry empty; entries
    // without a path are skipped, a missing value attribute reads as empty, and a repeated path
    // keeps its last value.
    if (const auto xml = juce::parseXMLIfTagMatches(file, rootTag))
        for (const auto* entry : xml->getChildWithTagNameIterator(valueTag.toString()))
            if (entry->hasAttribute(pathAttribute))
                values.set(entry->getStringAttribute(pathAttribute),
                           entry->getStringAttribute(valueAttribute));
}

bool FileRegistry::SetValue(const juce::String& regValuePath, const juce::String& value)
{
    // A copy of the whole array, restored at 57 if the write fails.
    const auto previous = values;
    InMemoryRegistry::SetValue(regValuePath, value);
    if (Save())
        return true;

    // What could not be stored is not kept either, so the registry never claims more than its file.
    values = previous;
    return false;
}

bool FileRegistry::Save() const
{
    juce::XmlElement xml(rootTag);
    for (const auto& path : GetValuePaths())
    {
        auto* entry = xml.createNewChildElement(valueTag.toString());
        entry->setAttribute(pathAttribute, path);
        entry->setAttribute(valueAttribute, values[path]);
    }

    // The folder is created first, since the first save may find it missing.
    return file.getParentDirectory().createDirectory() && xml.writeTo(file);
}
} // namespace Corvane::Platform
