#pragma once

#include "Parameter/Descriptors/Time/LinearTimeParameterDescriptor.h"

namespace Corvane
{

/** A lag (glide) time in whole milliseconds, shown as "1.5 sec" from one second on and as
    "999 msec" below, typed in seconds unless the text says "msec", and stored in seconds.
*/
class LagTimeParameterDescriptor : public LinearTimeParameterDescriptor<1000>
{
public:
    /** Bounds in seconds. */
    LagTimeParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

    ParameterControlTaper* GetControlTaper() const override;

    /** Reshapes the control to spend more travel on short times: the exponential taper over the
        range (bounds in seconds).
    */
    void UseExponentialTaper(float minimum, float maximum, float curve);

    /** As the linear time, but a typed time is cut to whole milliseconds rather than rounded. */
    Value ConvertTextToValue(const std::string& text) const override;

private:
    mutable PiecewiseLinearParameterControlTaper taper;
};

} // namespace Corvane
