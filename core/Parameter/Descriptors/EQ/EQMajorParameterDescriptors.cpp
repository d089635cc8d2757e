/*
 * Constructs the equaliser band Q descriptor over the shared tenths storage converter, so a stored
 * Q of 0.7 reads as 7. It gives the descriptor a relative step of 10, one whole Q.
 */
#include "Parameter/Descriptors/EQ/EQMajorParameterDescriptors.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

EQMajorParameterDescriptors::QParameterDescriptor::QParameterDescriptor(const char* descriptorName,
                                                                        float minimum, float maximum,
                                                                        bool modulatable)
    : ScaledValueParameterDescriptor<10>(descriptorName, minimum, maximum,
                                         &ScaledFloatParameterStorageConverter<10>::GetInstance(),
                                         modulatable, true)
{
}

int32_t EQMajorParameterDescriptors::QParameterDescriptor::GetRelativeStepSize() const
{
    return 10;
}

} // namespace Corvane
