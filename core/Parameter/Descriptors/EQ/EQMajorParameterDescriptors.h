#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the major-range equaliser's bands. */
struct EQMajorParameterDescriptors
{
    /** A band's Q in tenths, stored as the Q itself; a relative step is one whole Q. */
    class QParameterDescriptor : public ScaledValueParameterDescriptor<10>
    {
    public:
        QParameterDescriptor(const char* descriptorName, float minimum, float maximum, bool modulatable);

        int32_t GetRelativeStepSize() const override;
    };
};

} // namespace Corvane
