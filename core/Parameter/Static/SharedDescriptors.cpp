/*
 * Get returns the group held by the shared static set; members initialise themselves in the
 * header.
 */
#include "Parameter/Static/SharedDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

SharedDescriptors& SharedDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetShared();
}

SharedDescriptors::SharedDescriptors() = default;

} // namespace Corvane
