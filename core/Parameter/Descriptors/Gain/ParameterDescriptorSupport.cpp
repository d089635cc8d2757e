/*
 * Forwards the four-lane base-2 exponential to FastExp2::Exp2x4 and adds no arithmetic of its own.
 */
#include "Parameter/Descriptors/Gain/ParameterDescriptorSupport.h"

#include "Parameter/Descriptors/Gain/FastExp2.h"

namespace Corvane
{

FloatLanes ParameterDescriptorSupport::FastExp2x4(const FloatLanes& x)
{
    return FastExp2::Exp2x4(x);
}

} // namespace Corvane
