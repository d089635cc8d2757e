#include "Parameter/Signal/SeedSource.h"

#include <atomic>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Corvane
{

namespace
{

// Seeds are taken on the audio and model threads alike; the source is swapped only by tests.
std::atomic<SeedSource*> installed{nullptr};

} // namespace

uint32_t SeedSource::Take(const void* address)
{
    if (SeedSource* source = installed.load(std::memory_order_acquire))
        return source->SeedFor(address);
    return CounterSeed(ReadTimeStampCounter(), address);
}

SeedSource* SeedSource::Installed()
{
    return installed.load(std::memory_order_acquire);
}

SeedSource* SeedSource::Install(SeedSource* source)
{
    return installed.exchange(source, std::memory_order_acq_rel);
}

uint32_t SeedSource::ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

} // namespace Corvane
