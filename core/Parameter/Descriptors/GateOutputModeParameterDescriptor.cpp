#include "Parameter/Descriptors/GateOutputModeParameterDescriptor.h"

#include <iterator>

namespace Corvane
{

namespace
{

constexpr const char* modeNames[] = {"Fixed Value", "Source Value", "Process Input Value"};

} // namespace

GateOutputModeParameterDescriptor::GateOutputModeParameterDescriptor(
    const char* descriptorName, const ParameterStorageConverter* storageConverter)
    : FixedStringListParameterDescriptor(descriptorName, modeNames,
                                         static_cast<int32_t>(std::size(modeNames)), storageConverter, false)
{
}

} // namespace Corvane
