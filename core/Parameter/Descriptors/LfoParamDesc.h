#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The plain LFO parameters (offset, shape): whole units, stored as floats, stepping by ten. */
class LfoParamDesc : public ScaledValueParameterDescriptor<1>
{
public:
    LfoParamDesc(const char* descriptorName, float minimum, float maximum, bool modulatable);

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
