#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/ParameterTextConverter.h"

namespace Corvane
{

/** Whole percentages: an integer range shown as a decimal integer with the unit "%" (signed ranges
    with a "+" on positive values), stored as a float of the same number, moved ten percent per
    relative step.
*/
class PercentParameterDescriptor : public BasicParameterDescriptor
{
public:
    PercentParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                               bool modulatable);

    std::string GetUnitText() const override;
    int32_t GetRelativeStepSize() const override;

    /** The shared "Percent Unsigned" (0 to 100) that cannot be modulated: progress items use it. */
    static PercentParameterDescriptor& GetPercentUnsigned();

private:
    DecimalNumberParameterTextConverter decimalConverter;
};

} // namespace Corvane
