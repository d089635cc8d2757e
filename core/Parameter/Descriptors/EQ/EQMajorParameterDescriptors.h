#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the major-range equaliser's bands. */
struct EQMajorParameterDescriptors
{
    /** A band's Q in tenths, stored as the Q itself; a relative step is one whole Q. */
    class QParameterDescriptor : public SteppedScaledValueParameterDescriptor<10, 10>
    {
    public:
        using SteppedScaledValueParameterDescriptor::SteppedScaledValueParameterDescriptor;
    };
};

} // namespace Corvane
