#include "Parameter/Descriptors/Pitch/PitchRatio.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr int32_t lowestSemitone = -128;
constexpr int32_t highestSemitone = 69;
constexpr size_t numSemitones = highestSemitone - lowestSemitone + 1;

using SemitoneTable = std::array<int64_t, numSemitones>;

// base x 2^(s/12) for each whole semitone s, rounded down.
SemitoneTable MakeSemitoneTable(double base)
{
    SemitoneTable table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<int64_t>(std::floor(
            base * std::exp2(static_cast<double>(static_cast<int32_t>(i) + lowestSemitone) / 12.0)));
    return table;
}

// (2^(k/3072) - 1) x 2^20 rounded down: the fraction of a semitone in 256 steps.
std::array<uint16_t, 257> MakeFractionTable()
{
    std::array<uint16_t, 257> table{};
    for (size_t k = 0; k < table.size(); ++k)
        table[k] =
            static_cast<uint16_t>(std::floor((std::exp2(static_cast<double>(k) / 3072.0) - 1.0) * 1048576.0));
    return table;
}

const std::array<uint16_t, 257>& FractionTable()
{
    static const std::array<uint16_t, 257> table = MakeFractionTable();
    return table;
}

int64_t Scale(const SemitoneTable& semitones, int32_t x)
{
    x = std::clamp(x, -0x800000, 0x450000);
    const int32_t s = x >> 16;
    const int32_t f = x & 0xFFFF;
    const int64_t base = semitones[static_cast<size_t>(s - lowestSemitone)];

    const auto& t = FractionTable();
    const int32_t k = f >> 8;
    const int32_t low = t[static_cast<size_t>(k)];
    const int32_t high = t[static_cast<size_t>(k) + 1];
    const int64_t m = (low + (((high - low) * (f & 0xFF)) >> 8)) & 0xFFFF;
    return base + ((base * m) >> 20);
}

} // namespace

uint32_t PitchOffsetToRatio(int32_t offset)
{
    static const SemitoneTable ratios = MakeSemitoneTable(16777216.0);
    return static_cast<uint32_t>(Scale(ratios, offset));
}

uint32_t PitchToPhaseIncrement(int32_t pitch)
{
    // 440 / 48000 x 2^32 for A itself.
    static const SemitoneTable increments = MakeSemitoneTable(440.0 / 48000.0 * 4294967296.0);
    return static_cast<uint32_t>(std::min<int64_t>(Scale(increments, pitch), 2147483647));
}

} // namespace Corvane
