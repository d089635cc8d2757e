/*
 * An integer descriptor in which 0 means no group: 0 shows as "None", and "None" or "Off" read
 * back as 0, while everything else uses the plain integer conversion.
 */
#include "Parameter/Descriptors/Note/TriggerAdvanceGroupDescriptor.h"

namespace Corvane
{

TriggerAdvanceGroupDescriptor::TriggerAdvanceGroupDescriptor(const char* descriptorName, int32_t minimumValue,
                                                             int32_t maximumValue)
    : IntegerParameterDescriptor(descriptorName, minimumValue, maximumValue, false, false)
{
}

std::string TriggerAdvanceGroupDescriptor::ConvertValueToText(const Value& value) const
{
    // Only an Int32 value of 0 becomes "None"; values of other kinds fall through to the base.
    if (value.GetKind() == Value::Int32 && value.GetInt() == 0)
        return "None";
    return IntegerParameterDescriptor::ConvertValueToText(value);
}

Value TriggerAdvanceGroupDescriptor::ConvertTextToValue(const std::string& text) const
{
    if (text == "None" || text == "Off")
        return Value(0);
    return IntegerParameterDescriptor::ConvertTextToValue(text);
}

} // namespace Corvane
