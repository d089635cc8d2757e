/*
 * Sets up a lag time in milliseconds whose straight control taper can be swapped for an
 * exponential one, and parses typed times by cutting them rather than rounding.
 */
#include "Parameter/Descriptors/LagTimeParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <cmath>

namespace Corvane
{

LagTimeParameterDescriptor::LagTimeParameterDescriptor(const char* descriptorName, float minimumValue,
                                                       float maximumValue, bool modulatable)
    : LinearTimeParameterDescriptor<1000>(descriptorName, minimumValue, maximumValue,
                                          &ScaledFloatParameterStorageConverter<1000>::GetInstance(),
                                          modulatable, false)
{
    // The control starts as a straight line from the minimum at no travel to the maximum at full
    // travel.
    taper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{0.0f, GetMinValue(), 0.0f});
    taper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{1.0f, GetMaxValue(), 0.0f});
}

void LagTimeParameterDescriptor::UseExponentialTaper(float minimumValue, float maximumValue, float curve)
{
    // Replaces the straight break points with those of an exponential taper built over the given
    // bounds.
    taper.CopyBreakPointsFrom(ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper(
        *this, minimumValue, maximumValue, curve));
}

ParameterControlTaper* LagTimeParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

Value LagTimeParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    double seconds = 0.0;
    // Text that does not parse as a time gives 0 milliseconds.
    if (!ParseSeconds(text, seconds))
        return Value(0);
    // Truncates toward zero, so "1.2349" becomes 1234 milliseconds where rounding would give 1235.
    return Value(SaturatedSteps(std::trunc(seconds * 1000.0)));
}

} // namespace Corvane
