#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The plain LFO parameters (offset, shape): whole units, stored as floats, stepping by ten. */
class LfoParamDesc : public SteppedScaledValueParameterDescriptor<1, 10>
{
public:
    using SteppedScaledValueParameterDescriptor::SteppedScaledValueParameterDescriptor;
};

} // namespace Corvane
