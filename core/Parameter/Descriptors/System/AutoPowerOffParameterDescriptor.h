#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** Automatic power-off: off or after four hours, stored as the time in minutes (0 or 240); any
    stored time above 0 reads as on.
*/
class AutoPowerOffParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public FunctionStorageConverter
    {
    public:
        using FunctionStorageConverter::FunctionStorageConverter;
    };

    /** Two entries: disabled, four hours. */
    AutoPowerOffParameterDescriptor(const char* descriptorName, const char* const* entries);

private:
    StorageConverter minutesConverter;
};

} // namespace Corvane
