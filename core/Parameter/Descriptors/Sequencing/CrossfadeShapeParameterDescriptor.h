#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** The shape of a crossfade between steps, -100 (logarithmic) through 0 (linear) to 100
    (exponential); the three named shapes show as their names.
*/
class CrossfadeShapeParameterDescriptor : public IntegerParameterDescriptor
{
public:
    CrossfadeShapeParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum);

    std::string ConvertValueToText(const Value& value) const override;

    /** A text naming a shape ("Log", "Linear", "Exp"), else a number rounded to an integer; 0 for
        anything else.
    */
    Value ConvertTextToValue(const std::string& text) const override;
};

} // namespace Corvane
