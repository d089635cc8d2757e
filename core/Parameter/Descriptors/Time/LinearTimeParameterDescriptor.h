#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A time in steps of 1/Scale second, shown as "1.5 sec" from one second on and as "500 msec"
    below, and typed in seconds unless the text says "msec". A relative step is one second.
*/
template <int Scale> class LinearTimeParameterDescriptor : public ScaledValueParameterDescriptor<Scale>
{
public:
    /** Bounds in seconds. */
    LinearTimeParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                  const ParameterStorageConverter* storageConverter, bool modulatable,
                                  bool linear);

    int32_t GetRelativeStepSize() const override;
    std::string GetUnitText() const override;
    int32_t GetMaxTextLength() const override;

    /** Not clipped first. */
    std::string ConvertValueToText(const Value& value) const override;

    /** The number before the first character that is neither a digit nor '.', rounded to the
        nearest step and saturated; 0 when there is none. Not clipped.
    */
    Value ConvertTextToValue(const std::string& text) const override;

protected:
    /** The typed time in seconds; false when the text starts with no number. */
    static bool ParseSeconds(const std::string& text, double& seconds);

    /** A number of steps saturated at the 32-bit limits. */
    static int32_t SaturatedSteps(double steps);
};

} // namespace Corvane
