/*
 * Builds whole-percent descriptors on PercentParameterDescriptorBase<1, 10>, converting the
 * integer bounds to float, and hands out the shared unsigned instance.
 */
#include "Parameter/PercentParameterDescriptor.h"

#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

PercentParameterDescriptor::PercentParameterDescriptor(const char* descriptorName, int32_t minimumValue,
                                                       int32_t maximumValue, bool modulatable)
    : PercentParameterDescriptorBase<1, 10>(descriptorName, static_cast<float>(minimumValue),
                                            static_cast<float>(maximumValue), modulatable, true)
{
}

// Returns the instance owned by SharedDescriptors, so every caller gets the same object.
PercentParameterDescriptor& PercentParameterDescriptor::GetPercentUnsigned()
{
    return SharedDescriptors::Get().percentUnsignedFixed;
}

} // namespace Corvane
