#pragma once

// The pan laws of a voice's output: a stereo balance for stereo sources and an equal-power pan of a
// mono source from either input, in scalar and four-lane form, and the pan side of unison voices.

#include "Parameter/Signal/ModulationSourceData.h"
#include "Parameter/Signal/StereoGainMatrix.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The four gains {LL, LR, RL, RR}, each for four voice lanes. */
using PanMatrixLanes = std::array<FloatLanes, 4>;

enum PanLawType : int32_t
{
    /** A stereo source: ComputePanGains. */
    stereoBalancePanLaw = 0,
    /** A mono source on the left input, panned with equal power. */
    monoLeftPanLaw = 1,
    /** A mono source on the right input, panned with equal power. */
    monoRightPanLaw = 2
};

/** The matrix of one position p (-1 left .. +1 right) and gain g. p is limited to -1 .. +1, and a p
    that is not a number counts as -1. A type that is none of the laws gives silence.
*/
StereoGainMatrix PanLaw(int32_t type, float p, float g);

/** PanLaw for four lanes at once; p is limited in place. */
PanMatrixLanes PanLaw4(int32_t type, FloatLanes& p, const FloatLanes& g);

/** The pan side of unison voice j of n: -1 and +1 alternate from -1, and the middle voice of an odd
    count is 0; the voices above the middle continue the alternation as if it were not there. 0 for
    fewer than two voices.
*/
int32_t UnisonSpreadSide(int32_t j, int32_t n);

} // namespace Corvane
