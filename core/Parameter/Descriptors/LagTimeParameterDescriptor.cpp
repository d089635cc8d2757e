#include "Parameter/Descriptors/LagTimeParameterDescriptor.h"

#include <cmath>

namespace Corvane
{

LagTimeParameterDescriptor::LagTimeParameterDescriptor(const char* descriptorName, float minimum,
                                                       float maximum, bool modulatable)
    : LinearTimeParameterDescriptor<1000>(descriptorName, minimum, maximum, nullptr, modulatable, true)
{
    taper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{0.0f, GetMinValue(), 0.0f});
    taper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{1.0f, GetMaxValue(), 0.0f});
}

ParameterControlTaper* LagTimeParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

Value LagTimeParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    double seconds = 0.0;
    if (!ParseSeconds(text, seconds))
        return Value(0);
    return Value(SaturatedSteps(std::trunc(seconds * 1000.0)));
}

} // namespace Corvane
