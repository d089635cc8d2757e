#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The pitch slope of a voice's pitch modulator, in hundredths; a relative step is 1.00. */
class SlopeParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    SlopeParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
