#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A key-track slope in hundredths: the ends of the range stand for an infinite slope and read
    "-Inf" and "+Inf"; a relative step is one whole unit.
*/
class KeyTrackSlopeParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    /** Bounds in whole units; stored as the float slope. */
    KeyTrackSlopeParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                     bool modulatable);

    int32_t GetRelativeStepSize() const override;

    /** "-Inf" and "+Inf" at the ends, else the slope with two decimals and "+" above 0. */
    std::string ConvertValueToText(const Value& value) const override;
};

} // namespace Corvane
