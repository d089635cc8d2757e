#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** The position of a vector-envelope step on one axis, signed; a relative step is ten units. */
class VectorEGPositionParamDesc : public IntegerParameterDescriptor
{
public:
    VectorEGPositionParamDesc(const char* descriptorName, int32_t minimum, int32_t maximum, bool modulatable);

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
