#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** A pitch offset in cents (Scale 1) or tenths of a cent (Scale 10), stored as cents; a relative
    step is ten cents.
*/
template <int Scale> class CentsParameterDescriptorTemplate : public ScaledValueParameterDescriptor<Scale>
{
public:
    /** Bounds in cents. */
    CentsParameterDescriptorTemplate(const char* descriptorName, float minimum, float maximum,
                                     bool modulatable);

    int32_t GetRelativeStepSize() const override;
    std::string GetUnitText() const override;
};

} // namespace Corvane
