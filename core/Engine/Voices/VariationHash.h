#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace Corvane
{

/** The fixed permutation of 0 to 255 behind the variation hash. */
inline constexpr std::array<uint8_t, 256> variationHashTable = {
    43,  48,  233, 65,  213, 119, 74,  232, 127, 141, 20,  99,  194, 37,  214, 246, 204, 124, 156, 50,
    98,  184, 203, 137, 198, 101, 211, 178, 111, 209, 108, 195, 240, 88,  117, 66,  181, 132, 129, 200,
    60,  8,   199, 110, 134, 51,  149, 41,  35,  173, 191, 4,   91,  220, 180, 17,  113, 9,   106, 85,
    89,  23,  76,  131, 31,  118, 75,  145, 21,  152, 116, 235, 125, 18,  26,  1,   179, 250, 174, 56,
    28,  243, 242, 155, 78,  87,  64,  38,  161, 227, 135, 95,  12,  105, 192, 219, 94,  226, 147, 39,
    13,  130, 82,  29,  54,  244, 100, 80,  196, 144, 224, 22,  140, 205, 202, 157, 172, 189, 114, 47,
    146, 3,   103, 238, 57,  93,  168, 225, 0,   208, 210, 40,  81,  69,  90,  63,  109, 107, 45,  92,
    182, 231, 59,  142, 122, 158, 248, 32,  143, 27,  177, 193, 70,  164, 67,  46,  160, 218, 123, 253,
    185, 254, 148, 77,  247, 126, 68,  223, 11,  7,   150, 249, 115, 72,  159, 201, 207, 97,  5,   183,
    217, 102, 169, 187, 73,  206, 30,  170, 188, 6,   55,  33,  222, 14,  24,  112, 25,  163, 212, 228,
    84,  16,  10,  241, 153, 162, 138, 139, 19,  2,   229, 251, 255, 36,  71,  121, 239, 197, 104, 44,
    86,  136, 175, 96,  61,  165, 234, 52,  190, 42,  230, 15,  58,  252, 83,  34,  176, 245, 154, 171,
    53,  186, 236, 215, 151, 49,  128, 216, 166, 120, 62,  79,  167, 221, 133, 237};

/** The 8-bit hash that gives a voice its variation key and picks the per-voice values that follow
    from it: h starts at 0, and each byte c makes h <- T[h xor c], T being variationHashTable. The
    same bytes always give the same hash, so a voice varies the same way each time; the voice keys
    and the patches' identities hash with the same table.
*/
struct VariationHash
{
    /** The hash of the bytes, in order. */
    static constexpr uint8_t Of(std::initializer_list<uint8_t> bytes)
    {
        uint8_t h = 0;
        for (const uint8_t c : bytes)
            h = Step(h, c);
        return h;
    }

    /** One step: T[h xor c]. */
    static constexpr uint8_t Step(uint8_t h, uint8_t c)
    {
        return variationHashTable[static_cast<uint8_t>(h ^ c)];
    }
};

namespace VariationHashDetail
{
constexpr bool IsPermutation()
{
    std::array<bool, 256> seen{};
    for (uint8_t value : variationHashTable)
    {
        if (seen[value])
            return false;
        seen[value] = true;
    }
    return true;
}
} // namespace VariationHashDetail

// Keys of different voices differ only while every byte maps to a byte of its own.
static_assert(VariationHashDetail::IsPermutation(),
              "the variation hash table must be a permutation of 0 to 255");

} // namespace Corvane
