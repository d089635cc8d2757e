#pragma once

#include "Platform/Elevation.h"

#include <atomic>

namespace Corvane::Platform
{

/** Answers the rights a test gives it (none at first) and counts how often it was asked. */
class SimulatedElevation final : public Elevation
{
public:
    explicit SimulatedElevation(bool elevated = false);

    void SetElevated(bool shouldBeElevated) { elevated = shouldBeElevated; }

    /** How many times IsElevated was called. */
    int GetQueryCount() const { return queries; }

    bool IsElevated() override;

private:
    std::atomic<bool> elevated;
    std::atomic<int> queries{0};
};

} // namespace Corvane::Platform
