#pragma once

#include "Platform/TemporaryFiles.h"

#include <atomic>

namespace Corvane::Platform
{

/** Temporary files in a folder of the caller's choosing, numbered in order ("SC1.tmp", "SC2.tmp", ...). */
class SimulatedTemporaryFiles final : public TemporaryFiles
{
public:
    explicit SimulatedTemporaryFiles(juce::File folder);

    /** While set, every creation fails, as when the temporary folder is full or missing. */
    void SetFailing(bool shouldFail) { failing = shouldFail; }

    /** How many files were created so far. */
    int GetCreatedCount() const { return created; }

    juce::File CreateUniqueFile(const juce::String& prefix) override;

private:
    const juce::File folder;
    std::atomic<bool> failing{false};
    std::atomic<int> created{0};
};

} // namespace Corvane::Platform
