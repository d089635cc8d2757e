/*
 * Builds the slope descriptor as a hundredths-scaled value that uses the shared scaled-float
 * storage converter, with modulation chosen by the caller.
 */
#include "Parameter/Descriptors/Pitch/SlopeParameterDescriptor.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

SlopeParameterDescriptor::SlopeParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                                   bool modulatable)
    : ScaledValueParameterDescriptor<100>(descriptorName, minimum, maximum,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(),
                                          modulatable, true)
{
}

int32_t SlopeParameterDescriptor::GetRelativeStepSize() const
{
    // This is 100 hundredths, so one relative step changes the slope by 1.00.
    return 100;
}

} // namespace Corvane
