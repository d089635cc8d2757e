#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A lag (glide) time in whole milliseconds, shown as "1.5 sec" from one second on and as
    "999 msec" below, typed in seconds unless the text says "msec", and stored in seconds.
*/
class LagTimeParameterDescriptor : public ScaledValueParameterDescriptor<1000>
{
public:
    /** Bounds in seconds. */
    LagTimeParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

    int32_t GetRelativeStepSize() const override;
    std::string GetUnitText() const override;
    int32_t GetMaxTextLength() const override;
    ParameterControlTaper* GetControlTaper() const override;

    /** Reshapes the control to spend more travel on short times: the exponential taper over the
        range (bounds in seconds).
    */
    void UseExponentialTaper(float minimum, float maximum, float curve);

    /** Not clipped first. */
    std::string ConvertValueToText(const Value& value) const override;

    /** The number before the first character that is neither a digit nor '.'; not clipped. */
    Value ConvertTextToValue(const std::string& text) const override;

private:
    mutable PiecewiseLinearParameterControlTaper taper;
};

} // namespace Corvane
