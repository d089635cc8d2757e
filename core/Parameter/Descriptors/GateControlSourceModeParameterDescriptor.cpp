/*
 * Names the two choices for what opens a modulation process gate and hands them to the fixed
 * string list descriptor.
 */
#include "Parameter/Descriptors/GateControlSourceModeParameterDescriptor.h"

#include <iterator>

namespace Corvane
{

namespace
{

constexpr const char* controlSourceModeNames[] = {"Control Source", "Process Input"};

} // namespace

// The count comes from std::size, so adding a name to the array also widens the list.
GateControlSourceModeParameterDescriptor::GateControlSourceModeParameterDescriptor(
    const char* descriptorName, const ParameterStorageConverter* storageConverterToUse)
    : FixedStringListParameterDescriptor(descriptorName, controlSourceModeNames,
                                         static_cast<int32_t>(std::size(controlSourceModeNames)),
                                         storageConverterToUse, false)
{
}

} // namespace Corvane
