#include "Parameter/Signal/RandomSeed.h"

#include "Parameter/Signal/SeedSource.h"

namespace Corvane
{

namespace
{

uint32_t seed = 0;

// Taken before the entry function runs, like every other start-up value.
[[maybe_unused]] const uint32_t takenAtStartUp = RandomSeed::Get();

} // namespace

uint32_t RandomSeed::Get()
{
    // An installed source answers every call, so that a test that installs one repeats.
    if (SeedSource* source = SeedSource::Installed())
        return source->SeedFor(&seed);
    static const uint32_t taken = (seed = SeedSource::Take(&seed));
    return taken;
}

} // namespace Corvane
