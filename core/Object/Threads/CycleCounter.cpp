/*
 * Returns cycle readings from a counter a test has installed, when there is one. Otherwise it
 * reads the processor's time-stamp counter, or a steady clock on processors other than x86.
 */
#include "Object/Threads/CycleCounter.h"

#include <atomic>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Corvane
{

namespace
{

// Read on the audio and engine threads; swapped only by tests.
std::atomic<CycleCounter*> installedCounter{nullptr};

} // namespace

uint64_t CycleCounter::Now()
{
    // The acquire load pairs with Install's exchange, so a counter installed by another thread is
    // seen fully built.
    if (CycleCounter* counter = installedCounter.load(std::memory_order_acquire))
        return counter->Read();
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

CycleCounter* CycleCounter::Install(CycleCounter* counter)
{
    return installedCounter.exchange(counter, std::memory_order_acq_rel);
}

} // namespace Corvane
