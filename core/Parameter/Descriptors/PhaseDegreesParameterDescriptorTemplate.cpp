/*
 * A phase in 1/Scale degrees on the scaled value descriptor and its scaled float storage
 * converter, adding the unit "deg" and a relative step; only Scale 1 is instantiated here.
 */
#include "Parameter/Descriptors/PhaseDegreesParameterDescriptorTemplate.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

template <int Scale>
PhaseDegreesParameterDescriptorTemplate<Scale>::PhaseDegreesParameterDescriptorTemplate(
    const char* descriptorName, float minimumValue, float maximumValue, bool modulatable, bool isLinear)
    : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue,
                                            &ScaledFloatParameterStorageConverter<Scale>::GetInstance(),
                                            modulatable, isLinear)
{
}

template <int Scale> std::string PhaseDegreesParameterDescriptorTemplate<Scale>::GetUnitText() const
{
    return "deg";
}

template <int Scale> int32_t PhaseDegreesParameterDescriptorTemplate<Scale>::GetRelativeStepSize() const
{
    // Ten units per relative step, which is ten degrees at Scale 1.
    return 10;
}

// The member definitions live only in this file, so no other Scale can be used without its own
// instantiation here.
template class PhaseDegreesParameterDescriptorTemplate<1>;

} // namespace Corvane
