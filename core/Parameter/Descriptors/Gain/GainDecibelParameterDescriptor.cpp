/*
 * Sets up gain descriptors counted in tenths of a decibel. The shared base fixes the "dB" unit and
 * a 1 dB relative step, and takes its storage converter from the derived class. The plain gain
 * descriptor passes the tenths-scaled float converter, so its values are stored as decibels.
 */
#include "Parameter/Descriptors/Gain/GainDecibelParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

// The storage converter may be null here; the minus-infinity gain descriptor passes null and
// installs its own converters afterwards.
GainDecibelParameterDescriptorBase::GainDecibelParameterDescriptorBase(
    const char* descriptorName, float minimumValue, float maximumValue,
    const ParameterStorageConverter* storageConverterToUse, bool modulatable)
    : ScaledValueParameterDescriptor<10>(descriptorName, minimumValue, maximumValue, storageConverterToUse,
                                         modulatable, true)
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
GainDecibelParameterDescriptor::GainDecibelParameterDescriptor(const char* descriptorName, float minimumValue,
                                                               float maximumValue, bool modulatable)
    : GainDecibelParameterDescriptorBase(descriptorName, minimumValue, maximumValue,
                                         &ScaledFloatParameterStorageConverter<10>::GetInstance(),
                                         modulatable)
{
}

} // namespace Corvane
