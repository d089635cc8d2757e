#include "Parameter/Descriptors/System/AutoPowerOffParameterDescriptor.h"

namespace Corvane
{

namespace
{

constexpr int32_t fourHoursInMinutes = 240;

} // namespace

Value AutoPowerOffParameterDescriptor::StorageConverter::ConvertValueToStorage(const ParameterDescriptor&,
                                                                               const Value& value) const
{
    return Value(value.GetInt() == 1 ? fourHoursInMinutes : 0);
}

Value AutoPowerOffParameterDescriptor::StorageConverter::ConvertValueFromStorage(
    const ParameterDescriptor&, const Value& storedValue) const
{
    return Value(storedValue.GetInt() > 0 ? 1 : 0);
}

AutoPowerOffParameterDescriptor::AutoPowerOffParameterDescriptor(const char* descriptorName,
                                                                 const char* const* newEntries)
    : FixedStringListParameterDescriptor(descriptorName, newEntries, 2, nullptr, false)
{
    SetConverters(nullptr, &minutesConverter);
}

} // namespace Corvane
