/*
 * Builds the shape offset and level descriptor as an always-modulatable value in hundredths,
 * stored through the shared scaled-float converter.
 */
#include "Parameter/Descriptors/Shape/ShapeOffsetAndLevelParameterDescriptor.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

ShapeOffsetAndLevelParameterDescriptor::ShapeOffsetAndLevelParameterDescriptor(const char* descriptorName,
                                                                               float minimum, float maximum)
    : ScaledValueParameterDescriptor<100>(descriptorName, minimum, maximum,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(), true,
                                          true)
{
}

int32_t ShapeOffsetAndLevelParameterDescriptor::GetRelativeStepSize() const
{
    // This is 25 hundredths, so each relative step moves the value by 0.25.
    return 25;
}

} // namespace Corvane
