#pragma once

#include <cstdint>

namespace Corvane
{

/** The fixed velocity and aftertouch curves that the engine applies to incoming notes and pressure
    before the performances see them, numbered as the system preferences "Velocity Curve" and
    "Aftertouch Curve" number them. Both look-ups are safe for any numbers: a curve or an input out
    of range is held to the nearest one that exists.
*/
namespace MidiCurves
{

constexpr int32_t numVelocityCurves = 9;
constexpr int32_t numAftertouchCurves = 8;

/** The curves that change nothing (the velocity curve still lifts 0 to 1). */
constexpr int32_t normalVelocityCurve = 3;
constexpr int32_t normalAftertouchCurve = 2;

/** A note-on's velocity through the curve: 0 heavy to 7 light, 8 wide; 1 to 127. */
uint8_t MapVelocity(int32_t curve, int32_t velocity);

/** A pressure through the curve: 0 heavy to 4 light, 5 in 24 steps, 6 in 12 steps, 7 random; 0 to
    127.
*/
uint8_t MapAftertouch(int32_t curve, int32_t pressure);

} // namespace MidiCurves

} // namespace Corvane
