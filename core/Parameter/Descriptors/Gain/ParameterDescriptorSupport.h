#pragma once

#include "Parameter/Signal/FastExp2.h"

namespace Corvane
{

/** Arithmetic that the engine-side descriptors share with the audio path. */
struct ParameterDescriptorSupport
{
    /** 2 to the power of each lane, without the library exponential: a rational approximation on
        the fraction and the exponent field for the whole part. Lanes are clamped to -127..128, so
        -127 and below give 0.0 and 128 and above infinity. Allocates nothing.
    */
    static FloatLanes FastExp2x4(const FloatLanes& x) { return FastExp2::Exp2x4(x); }
};

} // namespace Corvane
