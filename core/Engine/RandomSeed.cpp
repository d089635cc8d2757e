/*
 * Gives the process one random seed, taken once from the CPU's cycle counter (or the steady clock
 * elsewhere) plus a variable's address, and fixed at static initialisation.
 */
#include "Engine/RandomSeed.h"

#include <chrono>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Corvane
{

namespace
{

uint64_t CycleCount()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

uint32_t seed = 0;

uint32_t TakeSeed()
{
    const auto address = reinterpret_cast<std::uintptr_t>(&seed);
    // The low 32 bits of the count plus the address over 8; the unsigned sum wraps.
    return static_cast<uint32_t>(CycleCount()) + static_cast<uint32_t>(address / 8);
}

// Taken before the entry function runs, like every other start-up value.
[[maybe_unused]] const uint32_t takenAtStartUp = RandomSeed::Get();

} // namespace

uint32_t RandomSeed::Get()
{
    // A function-local static, so the seed is taken on the first call only.
    static const uint32_t taken = (seed = TakeSeed());
    return taken;
}

} // namespace Corvane
