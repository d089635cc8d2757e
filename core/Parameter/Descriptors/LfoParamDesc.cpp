/*
 * Declares the plain LFO parameter in whole units, stored through the scaled float converter, with
 * ten units per relative step.
 */
#include "Parameter/Descriptors/LfoParamDesc.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

LfoParamDesc::LfoParamDesc(const char* descriptorName, float minimum, float maximum, bool modulatable)
    : ScaledValueParameterDescriptor<1>(descriptorName, minimum, maximum,
                                        &ScaledFloatParameterStorageConverter<1>::GetInstance(), modulatable,
                                        true)
{
}

int32_t LfoParamDesc::GetRelativeStepSize() const
{
    return 10;
}

} // namespace Corvane
