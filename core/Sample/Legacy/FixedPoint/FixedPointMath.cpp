/*
 * Saturating and μ-law conversions for the 31-bit signal code. The expansion table is built at
 * compile time from 128 positive steps. Indices 0 to 127 take the steps, 129 to 255 take their
 * negations in reverse order, and index 128 has its own entry.
 */
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <cmath>

namespace Corvane
{

namespace
{

constexpr int16_t positiveSteps[128] = {
    0,     6,     12,    18,    25,    32,    39,    46,    54,    62,    70,    79,    88,    98,    108,
    118,   129,   140,   152,   165,   178,   191,   205,   220,   235,   252,   268,   286,   304,   323,
    343,   364,   386,   409,   433,   457,   483,   510,   539,   568,   599,   631,   665,   700,   736,
    775,   815,   856,   900,   946,   993,   1043,  1095,  1149,  1205,  1264,  1326,  1390,  1457,  1528,
    1601,  1678,  1757,  1841,  1928,  2019,  2114,  2214,  2317,  2425,  2539,  2657,  2780,  2909,  3043,
    3183,  3330,  3483,  3643,  3810,  3984,  4166,  4357,  4555,  4762,  4979,  5205,  5441,  5688,  5945,
    6214,  6495,  6788,  7094,  7414,  7748,  8097,  8461,  8841,  9238,  9653,  10086, 10538, 11011, 11504,
    12019, 12557, 13118, 13705, 14317, 14957, 15625, 16322, 17051, 17811, 18605, 19435, 20301, 21205, 22150,
    23136, 24166, 25242, 26365, 27538, 28763, 30042, 31378};

constexpr std::array<int16_t, 256> BuildExpansionTable()
{
    std::array<int16_t, 256> table{};
    for (int k = 0; k < 128; ++k)
        table[static_cast<size_t>(k)] = positiveSteps[k];
    table[128] = -32763;
    for (int k = 1; k < 128; ++k)
        table[static_cast<size_t>(256 - k)] = static_cast<int16_t>(-positiveSteps[k]);
    return table;
}

constexpr std::array<int16_t, 256> expansionTable = BuildExpansionTable();

} // namespace

const std::array<int16_t, 256>& GetMuLawExpansionTable()
{
    return expansionTable;
}

int32_t SaturateToInt32(int64_t a)
{
    if (a > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    if (a < -0x7FFFFFFF)
        return -0x7FFFFFFF;
    return static_cast<int32_t>(a);
}

int64_t Abs64(int64_t a)
{
    // Negating as unsigned avoids signed overflow; INT64_MIN maps to itself.
    return a < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : a;
}

int32_t ShiftRightSaturated(int64_t a, int32_t n)
{
    // There is no shift and no saturation here; the low 32 bits are reinterpreted.
    if (n <= 32)
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a)));

    const uint64_t magnitude = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t limit = n >= 64 ? 0x7FFFFFFFFFFFFFFFull : (uint64_t(1) << (n - 1)) - 1;
    if (magnitude > limit)
        return a < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;

    // For example, a = −3 with n = 33 gives −3 >> 1 = −2, then +1 for the dropped bit, so −1. a =
    // 2^62 with n = 63 exceeds 2^62 − 1 and gives 0x7FFFFFFF.
    const int32_t shift = n - 32 > 63 ? 63 : n - 32;
    auto result = static_cast<int32_t>(a >> shift);
    if (a < 0 && (static_cast<uint64_t>(a) & ((uint64_t(1) << shift) - 1)) != 0)
        ++result;
    return result;
}

int32_t MuLawCompress(int32_t x, int32_t mode)
{
    if (mode == 0)
    {
        // 255 / (2^31 − 1) and (2^31 − 1) / ln 256
        const double magnitude = std::abs(static_cast<double>(x));
        // x = 0x7FFFFFFF gives ln 256 times the second factor, about 2^31 − 1; the clamp catches
        // results rounded past it.
        const double y = std::trunc(std::log(1.0 + magnitude * 1.1874362831876782e-7) * 387270500.98963064);
        const auto limited = static_cast<int32_t>(y > 2147483647.0 ? 2147483647.0 : y);
        return x < 0 ? -limited : limited;
    }
    if (mode == 1)
        return expansionTable[static_cast<uint8_t>(static_cast<uint32_t>(x) >> 24)] * 65536;
    return 0;
}

} // namespace Corvane
