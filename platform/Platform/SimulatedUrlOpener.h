#pragma once

#include "Platform/UrlOpener.h"

#include <mutex>

namespace Corvane::Platform
{

/** Records every address it is asked to open and opens none; it can be told that no browser starts. */
class SimulatedUrlOpener final : public UrlOpener
{
public:
    bool Open(const juce::URL& url) override;

    /** While set, Open records nothing and answers false, as when no browser can be started. */
    void SetFailing(bool shouldFail);

    /** The addresses opened so far, oldest first. */
    juce::StringArray GetOpened() const;

    void Clear();

private:
    mutable std::mutex lock;
    juce::StringArray opened;
    bool failing = false;
};

} // namespace Corvane::Platform
