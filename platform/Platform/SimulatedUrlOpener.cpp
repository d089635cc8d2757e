/*
 * Keeps the addresses Open receives instead of starting a browser, so tests can read them back or
 * force failure; every member takes the same mutex.
 */
#include "Platform/SimulatedUrlOpener.h"

namespace Corvane::Platform
{

bool SimulatedUrlOpener::Open(const juce::URL& url)
{
    const std::lock_guard<std::mutex> guard(lock);
    // A failing Open adds nothing to the list.
    if (failing)
        return false;
    opened.add(url.toString(true));
    return true;
}

void SimulatedUrlOpener::SetFailing(bool shouldFail)
{
    const std::lock_guard<std::mutex> guard(lock);
    failing = shouldFail;
}

juce::StringArray SimulatedUrlOpener::GetOpened() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return opened;
}

void SimulatedUrlOpener::Clear()
{
    const std::lock_guard<std::mutex> guard(lock);
    opened.clear();
}

} // namespace Corvane::Platform
