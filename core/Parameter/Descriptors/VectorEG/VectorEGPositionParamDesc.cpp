/*
 * Builds the vector envelope position descriptor as an integer value in the caller's range,
 * printed with the shared integer converter.
 */
#include "Parameter/Descriptors/VectorEG/VectorEGPositionParamDesc.h"

#include "Parameter/Conversion/ParameterTextConverter.h"

namespace Corvane
{

VectorEGPositionParamDesc::VectorEGPositionParamDesc(const char* descriptorName, int32_t minimumValue,
                                                     int32_t maximumValue, bool modulatable)
    : IntegerParameterDescriptor(descriptorName, minimumValue, maximumValue, modulatable, true,
                                 &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

int32_t VectorEGPositionParamDesc::GetRelativeStepSize() const
{
    // A relative step moves the position by ten units.
    return 10;
}

} // namespace Corvane
