/*
 * A cents descriptor on the scaled value descriptor, always linear, with the unit "cents" and a
 * relative step of ten cents at any scale; Scale 1 and 10 are instantiated.
 */
#include "Parameter/Descriptors/Pitch/CentsParameterDescriptorTemplate.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

template <int Scale>
CentsParameterDescriptorTemplate<Scale>::CentsParameterDescriptorTemplate(const char* descriptorName,
                                                                          float minimumValue,
                                                                          float maximumValue,
                                                                          bool modulatable)
    : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue,
                                            &ScaledFloatParameterStorageConverter<Scale>::GetInstance(),
                                            modulatable, true)
{
}

template <int Scale> int32_t CentsParameterDescriptorTemplate<Scale>::GetRelativeStepSize() const
{
    // The step is counted in scaled units, so it grows with Scale: at Scale 10 it is 100 tenths,
    // which is still ten cents.
    return 10 * Scale;
}

template <int Scale> std::string CentsParameterDescriptorTemplate<Scale>::GetUnitText() const
{
    return "cents";
}

template class CentsParameterDescriptorTemplate<1>;
template class CentsParameterDescriptorTemplate<10>;

} // namespace Corvane
