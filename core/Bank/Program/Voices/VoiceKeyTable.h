#pragma once

#include "Engine/Voices/VariationHash.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The fixed permutation of 0 to 255 behind voice keys: a Pearson hash steps h = table[h ^ byte]. It
    is the variation hash's, so that the keys the voices get and the hashes their modulators take of
    them come from one table.
*/
inline constexpr const std::array<uint8_t, 256>& voiceKeyTable = variationHashTable;

/** One step of the hash. */
constexpr uint8_t VoiceKeyStep(uint8_t hash, uint8_t byte)
{
    return VariationHash::Step(hash, byte);
}

} // namespace Corvane
