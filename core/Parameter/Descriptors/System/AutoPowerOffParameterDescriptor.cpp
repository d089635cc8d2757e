/*
 * Stores the two-entry power-off choice as minutes. Item 1 becomes 240 and item 0 becomes 0. On
 * reading, any positive time maps back to item 1.
 */
#include "Parameter/Descriptors/System/AutoPowerOffParameterDescriptor.h"

namespace Corvane
{

namespace
{

constexpr int32_t fourHoursInMinutes = 240;

Value StoreMinutes(const Value& value)
{
    // Any item other than 1 stores 0 minutes, which means off.
    return Value(value.GetInt() == 1 ? fourHoursInMinutes : 0);
}

Value ReadMinutes(const Value& storedValue)
{
    // A stored time of 0 or less reads as item 0, and any positive time, such as 30, reads as item
    // 1.
    return Value(storedValue.GetInt() > 0 ? 1 : 0);
}

} // namespace

AutoPowerOffParameterDescriptor::AutoPowerOffParameterDescriptor(const char* descriptorName,
                                                                 const char* const* newEntries)
    : FixedStringListParameterDescriptor(descriptorName, newEntries, 2, nullptr, false)
    , minutesConverter(&StoreMinutes, &ReadMinutes)
{
    // This replaces only the storage converter, which the constructor could not pass before the
    // member was built.
    SetConverters(nullptr, &minutesConverter);
}

} // namespace Corvane
