/*
 * Declares the velocity descriptor, an integer parameter whose range is always 1..127.
 */
#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** Note-on velocities, 1..127. */
class VelocityParameterDescriptor : public IntegerParameterDescriptor
{
public:
    VelocityParameterDescriptor(const char* descriptorName, bool modulatable);
};

} // namespace Corvane
