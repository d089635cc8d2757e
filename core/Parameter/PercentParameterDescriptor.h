#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** Whole percentages: an integer range shown as a decimal integer with the unit "%" (signed ranges
    with a "+" on positive values), stored as a float of the same number, moved ten percent per
    relative step.
*/
class PercentParameterDescriptor : public PercentParameterDescriptorBase<1, 10>
{
public:
    PercentParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                               bool modulatable);

    /** The shared "Percent Unsigned" (0 to 100) that cannot be modulated: progress items use it. */
    static PercentParameterDescriptor& GetPercentUnsigned();
};

} // namespace Corvane
