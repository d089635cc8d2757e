#pragma once

#include <cstdint>

namespace Corvane
{

/** Where the engine's random seeds come from.

    A seed is the low 32 bits of the processor's time-stamp counter plus the address of the state it
    seeds shifted right by 3, so that states seeded in the same cycle still differ. Everything that
    seeds a generator takes its seed here; a test installs a source of its own so that its runs repeat.
*/
class SeedSource
{
public:
    virtual ~SeedSource() = default;

    /** A seed for the generator state at address. */
    virtual uint32_t SeedFor(const void* address) = 0;

    /** A seed from the installed source, or from the time-stamp counter when none is installed. */
    static uint32_t Take(const void* address);

    /** The installed source, or nullptr while the time-stamp counter serves. */
    static SeedSource* Installed();

    /** Makes source serve every later Take (nullptr: the time-stamp counter again) and returns the
        source it replaces. The caller keeps source alive while it is installed.
    */
    static SeedSource* Install(SeedSource* source);

    /** The low 32 bits of the processor's time-stamp counter (a steady clock's count where there is
        no such counter).
    */
    static uint32_t ReadTimeStampCounter();

    /** The seed the counter gives for address at the given counter reading. */
    static uint32_t CounterSeed(uint32_t counter, const void* address)
    {
        return counter + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) >> 3);
    }
};

} // namespace Corvane
