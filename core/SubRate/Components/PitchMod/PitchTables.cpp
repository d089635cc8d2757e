#include "SubRate/Components/PitchMod/PitchTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr int32_t minStack = 2;
constexpr int32_t maxStack = 16;
constexpr int32_t sideLimit = 8192;

/** How an inner voice of three moves from the centre toward the upper side; the inner voices of the
    other stacks take the same share of the way from their own start.
*/
constexpr std::array<int32_t, unisonCurvePoints> innerRise{0,    1405, 2730, 3912, 4915,
                                                           5730, 6371, 6861, 7228, 7498};

/** Curves of all stacks, one after another, n curves for a stack of n voices. */
constexpr int32_t numCurves = (minStack + maxStack) * (maxStack - minStack + 1) / 2;

constexpr int32_t FirstCurveOfStack(int32_t voiceCount)
{
    return (minStack + voiceCount - 1) * (voiceCount - minStack) / 2;
}

constexpr std::array<int16_t, numCurves * unisonCurvePoints> MakeUnisonCurves()
{
    std::array<int16_t, numCurves * unisonCurvePoints> table{};
    for (int32_t n = minStack; n <= maxStack; ++n)
        for (int32_t j = 0; j < n; ++j)
        {
            // Evenly spaced starts; the division truncates toward 0 as the stored inner curves do.
            const int32_t start = (-sideLimit * (n - 1) + 2 * sideLimit * j) / (n - 1);
            const bool outer = j == 0 || j == n - 1;
            for (int32_t i = 0; i < unisonCurvePoints; ++i)
            {
                const int32_t point = outer ? start : start + (sideLimit - start) * innerRise[i] / sideLimit;
                table[static_cast<size_t>((FirstCurveOfStack(n) + j) * unisonCurvePoints + i)] =
                    static_cast<int16_t>(point);
            }
        }
    return table;
}

constexpr auto unisonCurves = MakeUnisonCurves();

static_assert(FirstCurveOfStack(maxStack + 1) == numCurves, "every stack has its curves in the table");
static_assert(unisonCurves[static_cast<size_t>((FirstCurveOfStack(3) + 1) * unisonCurvePoints + 9)] == 7498,
              "the inner voice of three follows its own rise");
static_assert(unisonCurves[static_cast<size_t>((FirstCurveOfStack(4) + 1) * unisonCurvePoints)] == -2730,
              "the inner voices of four start a third of the way in");

//==============================================================================
constexpr float randomLowest = -0.9952f;
constexpr float randomHighest = 0.8538f;

constexpr std::array<float, 256> MakeRandomPitchTable()
{
    std::array<float, 256> table{0.353291f, 0.240563f, -0.121648f, 0.450994f, randomLowest, randomHighest};
    // The rest spread evenly over the same range, from the audio path's generator with a fixed seed.
    uint32_t x = 0x5eed;
    for (size_t i = 6; i < table.size(); ++i)
    {
        x = x * 196314165u + 907633515u;
        const float unit = static_cast<float>(x >> 8) / 16777216.0f;
        table[i] = randomLowest + unit * (randomHighest - randomLowest);
    }
    return table;
}

constexpr auto randomPitchTable = MakeRandomPitchTable();

} // namespace

const int16_t* GetUnisonCurve(int32_t voiceIndex, int32_t voiceCount)
{
    if (voiceCount < minStack || voiceCount > maxStack || voiceIndex < 0 || voiceIndex >= voiceCount)
        return nullptr;
    return &unisonCurves[static_cast<size_t>((FirstCurveOfStack(voiceCount) + voiceIndex) *
                                             unisonCurvePoints)];
}

float ReadUnisonCurve(const int16_t* curve, float position)
{
    if (curve == nullptr)
        return 0.0f;
    // A position that is not a number reads as the start.
    const float clamped = position >= 0.0f ? std::min(position, 1.0f) : 0.0f;
    const float x = clamped * static_cast<float>(unisonCurvePoints - 1);
    // At the end of the spread the last segment is read at its end, never the point behind it.
    const int32_t i = std::min(static_cast<int32_t>(std::floor(x)), unisonCurvePoints - 2);
    const float low = curve[i];
    const float high = curve[i + 1];
    return low + (high - low) * (x - static_cast<float>(i));
}

float GetRandomPitchTableValue(uint8_t variationKey)
{
    return randomPitchTable[variationKey];
}

} // namespace Corvane
