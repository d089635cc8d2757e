/*
 * Guards every read and write of the RegistryValues with one mutex, beside a failing flag that
 * only writes consult.
 */
#include "Platform/SimulatedRegistry.h"

namespace Corvane::Platform
{

void SimulatedRegistry::SetFailing(bool shouldFail)
{
    const std::lock_guard<std::mutex> guard(lock);
    failing = shouldFail;
}

bool SimulatedRegistry::SetValue(const juce::String& regValuePath, const juce::String& value)
{
    const std::lock_guard<std::mutex> guard(lock);
    // The flag is read under the same lock as the write, and a refused write leaves every stored
    // value as it was; reads are unaffected by the flag.
    if (failing)
        return false;
    values.Set(regValuePath, value);
    return true;
}

juce::String SimulatedRegistry::GetValue(const juce::String& regValuePath, const juce::String& defaultValue)
{
    const std::lock_guard<std::mutex> guard(lock);
    return values.Get(regValuePath, defaultValue);
}

bool SimulatedRegistry::ValueExists(const juce::String& regValuePath)
{
    const std::lock_guard<std::mutex> guard(lock);
    return values.Contains(regValuePath);
}

juce::StringArray SimulatedRegistry::GetValuePaths()
{
    const std::lock_guard<std::mutex> guard(lock);
    return values.GetPaths();
}

} // namespace Corvane::Platform
