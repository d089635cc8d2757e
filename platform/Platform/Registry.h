#pragma once

#include "Platform/CurrentLayer.h"

#include <juce_core/juce_core.h>

namespace Corvane::Platform
{

/**
    The current user's registry of string values, into which the shell writes its file-type registration.

    Values are addressed the way juce::WindowsRegistry addresses them: a key path, a backslash and a value
    name, e.g. "HKEY_CURRENT_USER\\Software\\Classes\\.ext\\"; a path that ends in a backslash names the
    key's default value. Paths compare case-insensitively, as registry keys do.

    Linux has no registry: the host form keeps the values in a small XML file, "Registry.xml" in the maker's
    folder of the per-user application-data folder (~/.config/ZELM), shared by the maker's programs as the
    Windows registry's current-user branch is. SimulatedRegistry keeps them in memory.
*/
class Registry
{
public:
    virtual ~Registry() = default;

    /** Stores a string value (creating what is missing); false when it could not be stored. */
    virtual bool SetValue(const juce::String& regValuePath, const juce::String& value) = 0;

    /** The stored text, or defaultValue when the value does not exist. */
    virtual juce::String GetValue(const juce::String& regValuePath,
                                  const juce::String& defaultValue = {}) = 0;

    virtual bool ValueExists(const juce::String& regValuePath) = 0;

    /** The paths of all stored values, sorted. */
    virtual juce::StringArray GetValuePaths() = 0;

    static Registry& Current() { return CurrentLayer<Registry>::Get(); }

    static Registry& Host();
};

/** A set of registry values in memory, its paths compared case-insensitively: what both forms store. */
class RegistryValues
{
public:
    void Set(const juce::String& regValuePath, const juce::String& value) { values.set(regValuePath, value); }

    bool Contains(const juce::String& regValuePath) const
    {
        return values.getAllKeys().contains(regValuePath, true);
    }

    juce::String Get(const juce::String& regValuePath, const juce::String& defaultValue) const
    {
        return Contains(regValuePath) ? values[regValuePath] : defaultValue;
    }

    juce::StringArray GetPaths() const
    {
        auto paths = values.getAllKeys();
        paths.sort(true);
        return paths;
    }

private:
    juce::StringPairArray values{true};
};

} // namespace Corvane::Platform
