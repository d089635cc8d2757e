#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A frame time of a physics modulator in hundredths, stored as the real number; a relative step
    is 0.10.
*/
class FrameRateParameterDescriptor : public SteppedScaledValueParameterDescriptor<100, 10>
{
public:
    using SteppedScaledValueParameterDescriptor::SteppedScaledValueParameterDescriptor;
};

} // namespace Corvane
