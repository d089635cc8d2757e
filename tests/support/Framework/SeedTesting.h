#pragma once

// A repeatable seed source for tests of everything that seeds a random generator.

#include "Parameter/Signal/SeedSource.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace SeedTesting
{

using namespace Corvane;

/** Answers first, first + 1, first + 2, ... whatever the address, and keeps the addresses it was asked
    for. Installed while it lives; the source it replaced serves again when it goes.
*/
class ScopedSeedSource final : public SeedSource
{
public:
    explicit ScopedSeedSource(uint32_t first)
        : next(first)
        , previous(SeedSource::Install(this))
    {
    }
    ~ScopedSeedSource() override { SeedSource::Install(previous); }

    ScopedSeedSource(const ScopedSeedSource&) = delete;
    ScopedSeedSource& operator=(const ScopedSeedSource&) = delete;

    uint32_t SeedFor(const void* address) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        addresses.push_back(address);
        return next++;
    }

    std::vector<const void*> Addresses()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return addresses;
    }

private:
    std::mutex mutex;
    uint32_t next;
    std::vector<const void*> addresses;
    SeedSource* previous;
};

} // namespace SeedTesting
