#pragma once

#include "Parameter/Signal/ModulationSourceData.h"

#include <array>
#include <cstdint>
#include <utility>

namespace Corvane
{

/** The piano's curves and crossfades: the time curves that turn a control position (0 to 100) into
    times and rates, the output routing of "Output Select", and the balance laws that split one value
    into a pair of gains. The fixed-point forms take positions in 1/16384 and give the value x 2^31,
    saturated to 32 bits.
*/
namespace PianoCurves
{

/** 0..100 to 0..480, in three straight segments (slopes about 12/7, 24/7 and 96/7). */
float TimeCurveA(float x);

/** 0..100 to 0..1 (slopes 1/280, 1/140 and 1/35). */
float TimeCurveB(float x);

/** 0..100 to 0..1200 (slopes about 30/7, 60/7 and 240/7). */
float TimeCurveC(float x);

/** Four segments, the last from 101 on. */
float TimeCurveD(float x);

/** One fixed-point unit of a control position. */
constexpr float positionUnit = 1.0f / 16384.0f;

int32_t TimeCurveAFixed(int32_t position);
int32_t TimeCurveBFixed(int32_t position);
int32_t TimeCurveCFixed(int32_t position);

/** Curve D from fixed-point positions: truncated, on four lanes, and as one float. */
int32_t TimeCurveDInteger(int32_t position);
FloatLanes TimeCurveDLanes(const IntLanes& positions);
float TimeCurveDFloat(int32_t position);

/** The one-hot gains of an "Output Select" choice: stereo, left, right, L + R (any other value). */
std::array<float, 4> OutputRoutingGains(int32_t selection);

/** A level a moving toward a target b (both percent): the base gain, and the move (b - a) / 100 on
    the output the selection picks (0 the first, 1 the second, else the third).
*/
struct LevelSplit
{
    float base = 0.0f;
    std::array<float, 3> outputs{};
};
LevelSplit SplitLevel(float a, float b, int32_t selection);

/** A decay's rate k from a, with the first and second factors of the pair; returns k. */
float DecayPair(bool enabled, int32_t a, float& first, float& second);

/** x within -1..1 to (x, 1 - |x|). */
std::pair<float, float> LinearBalance(float x);

/** Six segments over -1..1 that keep the sum of the pair's magnitudes near 1 at the centre. */
std::pair<float, float> ThreeSegmentBalance(float x);

/** (x squared with the sign of x, 1 - x squared). */
std::pair<float, float> SquareLawBalance(float x);

/** The linear and three-segment balances of a / 2^30, each side x 2^31 saturated. */
std::pair<int32_t, int32_t> LinearBalanceFixed(int32_t a);
std::pair<int32_t, int32_t> ThreeSegmentBalanceFixed(int32_t a);

/** value x 2^31, saturated to the 32-bit signed range. */
int32_t ToQ31(double value);

} // namespace PianoCurves

} // namespace Corvane
