/*
 * Maps piano control positions to times and rates through piecewise-linear curves, and turns
 * single values into one-hot routing gains, level splits, decay factors and balance pairs. Each
 * fixed-point entry point follows the same path: PositionOf scales the 1/16384 position to a
 * float, the float curve runs, and ToQ31 or a cast converts the result. The float and fixed forms
 * therefore share one set of slopes. DecayPair is the only function that writes through
 * references.
 */
#include "SubRate/Components/Piano/PianoCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane::PianoCurves
{

namespace
{

constexpr double q31 = 2147483648.0;
constexpr double q30 = 1073741824.0;

/** The base of a level split: what remains of a, just below unity at a = 0. */
constexpr float levelSplitUnity = 0.99993896484f;

constexpr float decayPairRest = 0.99990845f;
constexpr float decayPairStart = 0.99990844773f;
constexpr float decayPairBend = 1.5258789e-7f;

float PositionOf(int32_t position)
{
    return static_cast<float>(position) * positionUnit;
}

} // namespace

// The pieces meet at 40 (about 68.57) and at 80 (about 205.71), and 100 gives 480.
float TimeCurveA(float x)
{
    if (x < 40.0f)
        return x * 1.7142859f;
    if (x < 80.0f)
        return x * 3.4285717f - 68.571434f;
    return x * 13.714287f - 891.4286f;
}

float TimeCurveB(float x)
{
    if (x < 40.0f)
        return x * 0.0035714286f;
    if (x < 80.0f)
        return (x - 20.0f) * 0.007142857f;
    return (x - 65.0f) * 0.028571429f;
}

float TimeCurveC(float x)
{
    if (x < 40.0f)
        return x * 4.2857146f;
    if (x < 80.0f)
        return x * 8.571429f - 171.42857f;
    return x * 34.285717f - 2228.5715f;
}

float TimeCurveD(float x)
{
    if (x < 40.0f)
        return x * 2.5714288f;
    if (x < 80.0f)
        return x * 5.1428576f - 103.00001f;
    if (x < 101.0f)
        return x * 20.57143f - 1337.0f;
    return x * 79.200005f - 7200.0f;
}

int32_t ToQ31(double value)
{
    if (!(value == value))
        return 0;
    // For example, 0.5 gives 1073741824, while 1.0 gives 2^31, one past the int32 maximum, so the
    // clamp turns it into 2147483647.
    const double scaled = value * q31;
    return static_cast<int32_t>(std::clamp(scaled, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

int32_t TimeCurveAFixed(int32_t position)
{
    return ToQ31(TimeCurveA(PositionOf(position)));
}

int32_t TimeCurveBFixed(int32_t position)
{
    return ToQ31(TimeCurveB(PositionOf(position)));
}

int32_t TimeCurveCFixed(int32_t position)
{
    return ToQ31(TimeCurveC(PositionOf(position)));
}

int32_t TimeCurveDInteger(int32_t position)
{
    return static_cast<int32_t>(TimeCurveD(PositionOf(position)));
}

FloatLanes TimeCurveDLanes(const IntLanes& positions)
{
    FloatLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
        result[lane] = TimeCurveD(PositionOf(positions[lane]));
    return result;
}

float TimeCurveDFloat(int32_t position)
{
    return TimeCurveD(PositionOf(position));
}

std::array<float, 4> OutputRoutingGains(int32_t selection)
{
    std::array<float, 4> gains{};
    // Selections 0, 1 and 2 light their own slot, and any other value, such as -1 or 7, lights
    // slot 3.
    gains[static_cast<size_t>(selection >= 0 && selection <= 2 ? selection : 3)] = 1.0f;
    return gains;
}

LevelSplit SplitLevel(float a, float b, int32_t selection)
{
    LevelSplit split;
    // For example, a = 20, b = 50 and selection 1 give a base of 0.8 x levelSplitUnity and
    // outputs[1] = 0.3, and the other outputs stay 0.
    split.base = (100.0f - a) * 0.01f * levelSplitUnity;
    split.outputs[static_cast<size_t>(selection == 0 ? 0 : selection == 1 ? 1 : 2)] = (b - a) * 0.01f;
    return split;
}

float DecayPair(bool enabled, int32_t a, float& first, float& second)
{
    // From 50 up, k grows five times as fast, and the offset makes the two branches meet: 49 gives
    // 49/32768, 50 gives 10 x 5 / 32768 = 50/32768, and 60 gives 100/32768.
    const float k = a >= 50 ? static_cast<float>(a - 40) * 5.0f / 32768.0f : static_cast<float>(a) / 32768.0f;
    first = enabled ? 1.0f - k : 1.0f - static_cast<float>(a) / 65536.0f;
    const float bend = static_cast<float>(a - 49);
    second = a >= 50 ? decayPairStart - bend * bend * decayPairBend : decayPairRest;
    return k;
}

std::pair<float, float> LinearBalance(float x)
{
    const float g = std::clamp(x, -1.0f, 1.0f);
    return {g, 1.0f - std::fabs(g)};
}

// The pieces meet without jumps: -0.5 gives (-0.75, 0.75), 0 gives (0, 1), 0.5 gives (0.75, 0.75)
// and 1 gives (1, 0), and values past either end hold those end pairs.
std::pair<float, float> ThreeSegmentBalance(float x)
{
    if (x < -1.0f)
        return {-1.0f, 0.0f};
    if (x < -0.5f)
        return {(x - 1.0f) / 2.0f, (x + 1.0f) * 1.5f};
    if (x < 0.0f)
        return {1.5f * x, x / 2.0f + 1.0f};
    if (x < 0.5f)
        return {1.5f * x, (2.0f - x) / 2.0f};
    if (x < 1.0f)
        return {(x + 1.0f) / 2.0f, (1.0f - x) * 1.5f};
    return {1.0f, 0.0f};
}

std::pair<float, float> SquareLawBalance(float x)
{
    const float square = x * x;
    return {x < 0.0f ? -square : square, 1.0f - square};
}

std::pair<int32_t, int32_t> LinearBalanceFixed(int32_t a)
{
    // a / q30 is a double division, so the input covers about -2..2 before the balance clamps it.
    // For example, 2^29 gives (1073741824, 1073741824), and 2^30 saturates the first value to
    // 2147483647.
    const auto [first, second] = LinearBalance(static_cast<float>(a / q30));
    return {ToQ31(first), ToQ31(second)};
}

std::pair<int32_t, int32_t> ThreeSegmentBalanceFixed(int32_t a)
{
    const auto [first, second] = ThreeSegmentBalance(static_cast<float>(a / q30));
    return {ToQ31(first), ToQ31(second)};
}

} // namespace Corvane::PianoCurves
