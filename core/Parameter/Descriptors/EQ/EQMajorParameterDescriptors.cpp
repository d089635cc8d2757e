#include "Parameter/Descriptors/EQ/EQMajorParameterDescriptors.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

EQMajorParameterDescriptors::QParameterDescriptor::QParameterDescriptor(const char* descriptorName,
                                                                        float minimum, float maximum,
                                                                        bool modulatable)
    : ScaledValueParameterDescriptor<10>(descriptorName, minimum, maximum,
                                         &ScaledFloatParameterStorageConverter<10>::GetInstance(), false,
                                         true)
{
    // Built after the converters are in place, so that the intensity shows and stores like its target.
    if (modulatable)
        CreateModulationIntensityDescriptor();
}

int32_t EQMajorParameterDescriptors::QParameterDescriptor::GetRelativeStepSize() const
{
    return 10;
}

} // namespace Corvane
