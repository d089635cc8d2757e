#include "Parameter/Descriptors/Gain/GainDecibelParameterDescriptor.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

GainDecibelParameterDescriptorBase::GainDecibelParameterDescriptorBase(
    const char* descriptorName, float minimum, float maximum,
    const ParameterStorageConverter* storageConverter, bool modulatable)
    : ScaledValueParameterDescriptor<10>(descriptorName, minimum, maximum, storageConverter, modulatable,
                                         true)
{
}

int32_t GainDecibelParameterDescriptorBase::GetRelativeStepSize() const
{
    return 10;
}

std::string GainDecibelParameterDescriptorBase::GetUnitText() const
{
    return "dB";
}

//==============================================================================
GainDecibelParameterDescriptor::GainDecibelParameterDescriptor(const char* descriptorName, float minimum,
                                                               float maximum, bool modulatable)
    : GainDecibelParameterDescriptorBase(descriptorName, minimum, maximum,
                                         &ScaledFloatParameterStorageConverter<10>::GetInstance(),
                                         modulatable)
{
}

} // namespace Corvane
