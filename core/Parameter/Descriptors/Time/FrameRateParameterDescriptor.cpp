/*
 * Builds the frame time descriptor as a value in hundredths, stored through the shared
 * scaled-float converter, with modulation chosen by the caller.
 */
#include "Parameter/Descriptors/Time/FrameRateParameterDescriptor.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

FrameRateParameterDescriptor::FrameRateParameterDescriptor(const char* descriptorName, float minimum,
                                                           float maximum, bool modulatable)
    : ScaledValueParameterDescriptor<100>(descriptorName, minimum, maximum,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(),
                                          modulatable, true)
{
}

int32_t FrameRateParameterDescriptor::GetRelativeStepSize() const
{
    // This is 10 hundredths, so each relative step changes the frame time by 0.10.
    return 10;
}

} // namespace Corvane
