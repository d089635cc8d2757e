/*
 * Names the three choices for what an open modulation process gate passes and hands them to the
 * fixed string list descriptor.
 */
#include "Parameter/Descriptors/GateOutputModeParameterDescriptor.h"

#include <iterator>

namespace Corvane
{

namespace
{

constexpr const char* gateOutputModeNames[] = {"Fixed Value", "Source Value", "Process Input Value"};

} // namespace

// The count is taken from the array itself with std::size, which keeps the names and the count in
// step.
GateOutputModeParameterDescriptor::GateOutputModeParameterDescriptor(
    const char* descriptorName, const ParameterStorageConverter* storageConverterToUse)
    : FixedStringListParameterDescriptor(descriptorName, gateOutputModeNames,
                                         static_cast<int32_t>(std::size(gateOutputModeNames)),
                                         storageConverterToUse, false)
{
}

} // namespace Corvane
