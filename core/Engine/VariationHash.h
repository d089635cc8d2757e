#pragma once

#include <cstdint>
#include <initializer_list>

namespace Corvane
{

/** The 8-bit hash that gives a voice its variation key and picks the per-voice values that follow
    from it: h starts at 0, and each byte c makes h <- T[h xor c], T being a fixed permutation of
    0 to 255. The same bytes always give the same hash, so a voice varies the same way each time.
*/
struct VariationHash
{
    /** The hash of the bytes, in order. */
    static uint8_t Of(std::initializer_list<uint8_t> bytes);

    /** One step: T[h xor c]. */
    static uint8_t Step(uint8_t h, uint8_t c);
};

} // namespace Corvane
