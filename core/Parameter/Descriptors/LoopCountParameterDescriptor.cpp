/*
 * Shows a loop count as "Off" at 0, "Inf" at or above the maximum, and as the plain number
 * otherwise.
 */
#include "Parameter/Descriptors/LoopCountParameterDescriptor.h"

namespace Corvane
{

LoopCountParameterDescriptor::LoopCountParameterDescriptor(const char* descriptorName, int32_t minimumValue,
                                                           int32_t maximumValue, bool modulatable)
    : BasicParameterDescriptor(descriptorName, minimumValue, maximumValue, nullptr, NumericInt, nullptr,
                               modulatable, true)
{
}

std::string LoopCountParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t count = value.GetInt();
    // The maximum is tested first, so a range whose maximum is 0 reads "Inf" at 0, not "Off".
    if (count >= GetMaxInt())
        return "Inf";
    if (count == 0)
        return "Off";
    return std::to_string(count);
}

} // namespace Corvane
