#pragma once

#include <array>

namespace Corvane
{

/** A 2 x 2 gain matrix from two inputs to two outputs, row by row: (a11, a12, a21, a22). */
using StereoGainMatrix = std::array<float, 4>;

/** a x b: how the mixer puts a send's level and pan behind its track's matrix. */
StereoGainMatrix MultiplyStereoGainMatrices(const StereoGainMatrix& a, const StereoGainMatrix& b);

} // namespace Corvane
