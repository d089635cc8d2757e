#include "Engine/Midi/MidiCurves.h"

#include <algorithm>
#include <array>

namespace Corvane::MidiCurves
{

namespace
{

using Curve = std::array<uint8_t, 128>;

/** The inputs at which every curve's shape is fixed; the entries between follow a straight line. */
constexpr std::array<int32_t, 9> anchorInputs{0, 16, 32, 48, 64, 80, 96, 112, 127};
using Anchors = std::array<uint8_t, 9>;

constexpr std::array<Anchors, numVelocityCurves> velocityAnchors{{
    {1, 4, 10, 16, 22, 30, 48, 86, 127},     // heavy
    {1, 7, 13, 21, 30, 45, 68, 98, 127},     //
    {1, 9, 19, 30, 45, 62, 85, 106, 127},    //
    {1, 16, 32, 48, 64, 80, 96, 112, 127},   // normal
    {1, 20, 39, 63, 79, 95, 108, 118, 127},  //
    {1, 26, 55, 81, 96, 109, 118, 125, 127}, //
    {1, 36, 63, 82, 93, 101, 108, 117, 127}, //
    {1, 48, 70, 83, 93, 101, 108, 117, 127}, // light
    {1, 6, 8, 32, 59, 78, 97, 113, 127},     // wide
}};

constexpr std::array<Anchors, 5> smoothAftertouchAnchors{{
    {0, 0, 0, 0, 2, 11, 43, 85, 127},         // heavy
    {0, 0, 4, 14, 28, 50, 77, 105, 127},      //
    {0, 16, 32, 48, 64, 80, 96, 112, 127},    // normal
    {0, 32, 63, 81, 92, 103, 112, 120, 127},  //
    {0, 48, 84, 103, 112, 117, 121, 124, 127} // light
}};

constexpr Anchors randomAftertouchAnchors{0, 3, 76, 55, 15, 43, 25, 5, 127};

constexpr Curve Interpolate(const Anchors& anchors)
{
    Curve curve{};
    for (size_t segment = 0; segment + 1 < anchorInputs.size(); ++segment)
    {
        const int32_t from = anchorInputs[segment];
        const int32_t to = anchorInputs[segment + 1];
        const int32_t low = anchors[segment];
        const int32_t rise = anchors[segment + 1] - low;
        for (int32_t input = from; input <= to; ++input)
        {
            // Rounded to the nearest, halves up; rise is never negative on these curves.
            const int32_t offset = (2 * rise * (input - from) + (to - from)) / (2 * (to - from));
            curve[static_cast<size_t>(input)] = static_cast<uint8_t>(low + offset);
        }
    }
    return curve;
}

constexpr int32_t RoundedShare(int32_t numerator, int32_t denominator)
{
    return (2 * numerator + denominator) / (2 * denominator);
}

/** The input quantised to the nearest of steps + 1 levels from 0 to 127; the levels are k x 127 /
    steps rounded, except where the curve's own level is given.
*/
constexpr Curve Stepped(int32_t steps, int32_t overrideStep, int32_t overrideLevel, int32_t secondStep,
                        int32_t secondLevel)
{
    Curve curve{};
    for (int32_t input = 0; input < 128; ++input)
    {
        const int32_t step = RoundedShare(input * steps, 127);
        int32_t level = RoundedShare(step * 127, steps);
        if (step == overrideStep)
            level = overrideLevel;
        if (step == secondStep)
            level = secondLevel;
        curve[static_cast<size_t>(input)] = static_cast<uint8_t>(level);
    }
    return curve;
}

/** A fixed irregular mapping through the anchors, with 0 to 0 and 127 to 127. */
constexpr Curve Irregular(const Anchors& anchors)
{
    Curve curve{};
    uint32_t seed = 0x2F6B1D37u;
    for (int32_t input = 0; input < 128; ++input)
    {
        seed = seed * 196314165u + 907633515u;
        curve[static_cast<size_t>(input)] = static_cast<uint8_t>(seed >> 25);
    }
    for (size_t anchor = 0; anchor < anchorInputs.size(); ++anchor)
        curve[static_cast<size_t>(anchorInputs[anchor])] = anchors[anchor];
    return curve;
}

constexpr std::array<Curve, numVelocityCurves> MakeVelocityCurves()
{
    std::array<Curve, numVelocityCurves> curves{};
    for (size_t index = 0; index < curves.size(); ++index)
        curves[index] = Interpolate(velocityAnchors[index]);
    // The normal curve passes every velocity through; only 0 becomes 1, as on every curve.
    for (int32_t input = 0; input < 128; ++input)
        curves[normalVelocityCurve][static_cast<size_t>(input)] = static_cast<uint8_t>(std::max(input, 1));
    return curves;
}

constexpr std::array<Curve, numAftertouchCurves> MakeAftertouchCurves()
{
    std::array<Curve, numAftertouchCurves> curves{};
    for (size_t index = 0; index < smoothAftertouchAnchors.size(); ++index)
        curves[index] = Interpolate(smoothAftertouchAnchors[index]);
    curves[5] = Stepped(24, 2, 10, 15, 80);
    curves[6] = Stepped(12, 1, 10, -1, 0);
    curves[7] = Irregular(randomAftertouchAnchors);
    return curves;
}

constexpr std::array<Curve, numVelocityCurves> velocityCurves = MakeVelocityCurves();
constexpr std::array<Curve, numAftertouchCurves> aftertouchCurves = MakeAftertouchCurves();

size_t Held(int32_t value, int32_t count)
{
    return static_cast<size_t>(std::clamp(value, 0, count - 1));
}

} // namespace

uint8_t MapVelocity(int32_t curve, int32_t velocity)
{
    return velocityCurves[Held(curve, numVelocityCurves)][Held(velocity, 128)];
}

uint8_t MapAftertouch(int32_t curve, int32_t pressure)
{
    return aftertouchCurves[Held(curve, numAftertouchCurves)][Held(pressure, 128)];
}

} // namespace Corvane::MidiCurves
