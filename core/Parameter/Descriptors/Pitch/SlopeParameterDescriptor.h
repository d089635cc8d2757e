#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The pitch slope of a voice's pitch modulator, in hundredths; a relative step is 1.00. */
class SlopeParameterDescriptor : public SteppedScaledValueParameterDescriptor<100, 100>
{
public:
    using SteppedScaledValueParameterDescriptor::SteppedScaledValueParameterDescriptor;
};

} // namespace Corvane
