// The per-user registry of string values that the shell writes its file-type registration into.
//
// Values are addressed the way juce::WindowsRegistry addresses them: a key path, a backslash and a
// value name, e.g. "HKEY_CURRENT_USER\\Software\\Classes\\.ext\\"; a path that ends in a backslash
// names the key's default value. Paths compare case-insensitively, as registry keys do. Linux has no
// registry: there the values live in a small file of paths and values in the settings folder.

#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Platform
{
class Registry
{
public:
    virtual ~Registry() = default;

    /** Stores a string value (creating what is missing); false when it could not be stored. */
    virtual bool SetValue(const juce::String& regValuePath, const juce::String& value) = 0;

    /** The stored text, or defaultValue when the value does not exist. */
    virtual juce::String GetValue(const juce::String& regValuePath,
                                  const juce::String& defaultValue = {}) const = 0;

    virtual bool ValueExists(const juce::String& regValuePath) const = 0;

    /** The paths of all stored values, sorted. */
    virtual juce::StringArray GetValuePaths() const = 0;
};

//==============================================================================
/** A registry that lives only in memory: the simulated form for tests, and the store of FileRegistry. */
class InMemoryRegistry : public Registry
{
public:
    bool SetValue(const juce::String& regValuePath, const juce::String& value) override;
    juce::String GetValue(const juce::String& regValuePath,
                          const juce::String& defaultValue = {}) const override;
    bool ValueExists(const juce::String& regValuePath) const override;
    juce::StringArray GetValuePaths() const override;

protected:
    juce::StringPairArray values{true};
};

//==============================================================================
/** The Linux host form: the values in an XML file, read when constructed (a missing or unreadable
    file gives an empty registry) and rewritten, through a temporary file, on every change.
*/
class FileRegistry : public InMemoryRegistry
{
public:
    explicit FileRegistry(const juce::File& file);

    /** The registry file's name in the settings folder. */
    static constexpr const char* fileName = "Registry.xml";

    bool SetValue(const juce::String& regValuePath, const juce::String& value) override;

    const juce::File& GetFile() const { return file; }

private:
    bool Save() const;

    juce::File file;
};
} // namespace Corvane::Platform
