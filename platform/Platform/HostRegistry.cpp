#include "Platform/Registry.h"

#include <mutex>

namespace Corvane::Platform
{

namespace
{
const juce::Identifier rootTag{"REGISTRY"};
const juce::Identifier valueTag{"VALUE"};
const juce::Identifier pathAttribute{"path"};
const juce::Identifier valueAttribute{"value"};

/** The registry as a file, read on every call and rewritten (through a temporary file) on every change,
    so that it always shows what the other programs of the user wrote, and never more than is stored.
*/
class HostRegistry final : public Registry
{
public:
    bool SetValue(const juce::String& regValuePath, const juce::String& value) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        auto values = Load();
        values.Set(regValuePath, value);
        return Save(values);
    }

    juce::String GetValue(const juce::String& regValuePath, const juce::String& defaultValue) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        return Load().Get(regValuePath, defaultValue);
    }

    bool ValueExists(const juce::String& regValuePath) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        return Load().Contains(regValuePath);
    }

    juce::StringArray GetValuePaths() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        return Load().GetPaths();
    }

private:
    // Asked each time: the home folder is the user's of the moment.
    static juce::File File()
    {
        return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
            .getChildFile("ZELM")
            .getChildFile("Registry.xml");
    }

    // A missing or unreadable file reads as an empty registry.
    static RegistryValues Load()
    {
        RegistryValues values;
        if (const auto xml = juce::parseXMLIfTagMatches(File(), rootTag))
            for (const auto* entry : xml->getChildWithTagNameIterator(valueTag.toString()))
                if (entry->hasAttribute(pathAttribute))
                    values.Set(entry->getStringAttribute(pathAttribute),
                               entry->getStringAttribute(valueAttribute));
        return values;
    }

    static bool Save(const RegistryValues& values)
    {
        juce::XmlElement xml(rootTag);
        for (const auto& path : values.GetPaths())
        {
            auto* entry = xml.createNewChildElement(valueTag.toString());
            entry->setAttribute(pathAttribute, path);
            entry->setAttribute(valueAttribute, values.Get(path, {}));
        }

        const auto file = File();
        return file.getParentDirectory().createDirectory() && xml.writeTo(file);
    }

    std::mutex lock;
};
} // namespace

Registry& Registry::Host()
{
    static HostRegistry registry;
    return registry;
}

} // namespace Corvane::Platform
