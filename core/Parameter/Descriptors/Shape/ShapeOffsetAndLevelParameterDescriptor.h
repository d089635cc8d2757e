#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The offset or level of a shape step in hundredths, always modulatable; a relative step is 0.25. */
class ShapeOffsetAndLevelParameterDescriptor : public SteppedScaledValueParameterDescriptor<100, 25>
{
public:
    ShapeOffsetAndLevelParameterDescriptor(const char* descriptorName, float minimumValue, float maximumValue)
        : SteppedScaledValueParameterDescriptor(descriptorName, minimumValue, maximumValue, true)
    {
    }
};

} // namespace Corvane
