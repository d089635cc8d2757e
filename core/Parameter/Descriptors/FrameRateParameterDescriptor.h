#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The frame time of a physics modulator in hundredths, stored as the real number; a relative step
    is a tenth.
*/
class FrameRateParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    /** Bounds in the real unit. */
    FrameRateParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
