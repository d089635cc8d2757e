/*
 * Fixes velocities to the integer range 1..127; only the modulatable flag is passed through.
 */
#include "Parameter/Descriptors/Midi/VelocityParameterDescriptor.h"

namespace Corvane
{

VelocityParameterDescriptor::VelocityParameterDescriptor(const char* descriptorName, bool modulatable)
    : IntegerParameterDescriptor(descriptorName, 1, 127, modulatable, false)
{
}

} // namespace Corvane
