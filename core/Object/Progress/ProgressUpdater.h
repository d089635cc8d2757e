// Progress and cancellation of long work on a worker thread.

#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{
/** What a worker thread reports its progress through and watches for cancellation.

    The owner of the work (a screen, a caller waiting for a digest) implements UpdateProgress; the
    worker sets total once, then calls SetProgress as it goes and stops early when cancelRequested
    becomes true. cancelRequested may be raised from any thread.
*/
class ProgressUpdater
{
public:
    virtual ~ProgressUpdater() = default;

    /** Told the fraction done, from 0 to 1, on the worker's thread. */
    virtual void UpdateProgress(float fraction) = 0;

    /** Stores the amount done and reports current / total (0 while total is 0). */
    void SetProgress(std::uint64_t value)
    {
        current = value;
        UpdateProgress(total == 0 ? 0.0f : static_cast<float>(current) / static_cast<float>(total));
    }

    std::atomic<bool> cancelRequested{false};
    std::uint64_t total = 0;   // the amount of work of a full bar, as a rule bytes
    std::uint64_t current = 0; // the amount done so far
};
} // namespace Corvane
