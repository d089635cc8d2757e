#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A frame time of a physics modulator in hundredths, stored as the real number; a relative step
    is 0.10.
*/
class FrameRateParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    FrameRateParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
