#pragma once

// The equal-power stereo balance of the mixer's channels and sends, and the four-lane polynomial sine
// it is computed with, shared by the tracks' routing and the voices' pan output.

#include "Parameter/Signal/ModulationSourceData.h"
#include "Parameter/Signal/StereoGainMatrix.h"

namespace Corvane
{

/** sin(x pi / 2) of each lane, x in quarter periods, from an odd polynomial on the folded quarter
    period: within 1.4e-4 of the library sine, exactly 0 at even x and the polynomial's peak (about
    1 + 4e-8) at odd x. As with the library sine, NaN and infinities give NaN.
*/
FloatLanes FastSin4(const FloatLanes& quarterPeriods);

/** FastSin4 of one value on all four lanes. */
FloatLanes FastSin4FromScalar(float quarterPeriods);

/** The 2 x 2 matrix {LL, LR, RL, RR} of a stereo balance at position p (-1 left, 0 centre, +1 right)
    with gain g: moving right fades the left input from the left output into the right one, moving
    left the same for the right input. At p = 0 the matrix is g times the identity.

    p is limited to -1 .. +1; a p that is not a number counts as -1.
*/
StereoGainMatrix ComputePanGains(float p, float g);

} // namespace Corvane
