#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A phase in 1/Scale degrees, stored as degrees; a relative step is ten units. */
template <int Scale>
class PhaseDegreesParameterDescriptorTemplate : public ScaledValueParameterDescriptor<Scale>
{
public:
    /** Bounds in degrees. */
    PhaseDegreesParameterDescriptorTemplate(const char* descriptorName, float minimum, float maximum,
                                            bool modulatable, bool linear);

    std::string GetUnitText() const override;
    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
