#pragma once

#include "Platform/Registry.h"

#include <mutex>

namespace Corvane::Platform
{

/** A registry in memory, which can be told to refuse every write. */
class SimulatedRegistry final : public Registry
{
public:
    /** While set, every write fails and changes nothing, as when the key cannot be opened. */
    void SetFailing(bool shouldFail);

    bool SetValue(const juce::String& regValuePath, const juce::String& value) override;
    juce::String GetValue(const juce::String& regValuePath, const juce::String& defaultValue = {}) override;
    bool ValueExists(const juce::String& regValuePath) override;
    juce::StringArray GetValuePaths() override;

private:
    std::mutex lock;
    RegistryValues values;
    bool failing = false;
};

} // namespace Corvane::Platform
