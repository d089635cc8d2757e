/*
 * Computes the variation hash through a 256-entry permutation built at compile time by a
 * Fisher–Yates shuffle driven by RandomSeed::Advance from a fixed seed.
 */
#include "Engine/VariationHash.h"

#include "Parameter/Signal/RandomSeed.h"

#include <array>
#include <cstddef>

namespace Corvane
{

namespace
{

// A fixed shuffle of 0 to 255 by the engine's generator from a fixed start.
constexpr std::array<uint8_t, 256> BuildPermutation()
{
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i);
    uint32_t state = 0x9E3779B9u;
    for (size_t i = table.size() - 1; i > 0; --i)
    {
        state = RandomSeed::Advance(state);
        // Uses the state's upper 16 bits; j falls in 0..i.
        const size_t j = static_cast<size_t>(state >> 16) % (i + 1);
        const uint8_t swapped = table[i];
        table[i] = table[j];
        table[j] = swapped;
    }
    return table;
}

constexpr std::array<uint8_t, 256> permutation = BuildPermutation();

} // namespace

uint8_t VariationHash::Step(uint8_t h, uint8_t c)
{
    // h ^ c is always 0..255, so the index stays inside the table.
    return permutation[static_cast<size_t>(h ^ c)];
}

uint8_t VariationHash::Of(std::initializer_list<uint8_t> bytes)
{
    uint8_t h = 0;
    for (const uint8_t c : bytes)
        h = Step(h, c);
    return h;
}

} // namespace Corvane
