#include "Parameter/Descriptors/VectorEG/VectorEGPositionParamDesc.h"

#include "Parameter/ParameterTextConverter.h"

namespace Corvane
{

VectorEGPositionParamDesc::VectorEGPositionParamDesc(const char* descriptorName, int32_t minimum,
                                                     int32_t maximum, bool modulatable)
    : IntegerParameterDescriptor(descriptorName, minimum, maximum, modulatable, true,
                                 &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

int32_t VectorEGPositionParamDesc::GetRelativeStepSize() const
{
    return 10;
}

} // namespace Corvane
