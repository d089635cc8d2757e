#include "Parameter/Descriptors/GateControlSourceModeParameterDescriptor.h"

#include <iterator>

namespace Corvane
{

namespace
{

constexpr const char* modeNames[] = {"Control Source", "Process Input"};

} // namespace

GateControlSourceModeParameterDescriptor::GateControlSourceModeParameterDescriptor(
    const char* descriptorName, const ParameterStorageConverter* storageConverter)
    : FixedStringListParameterDescriptor(descriptorName, modeNames,
                                         static_cast<int32_t>(std::size(modeNames)), storageConverter, false)
{
}

} // namespace Corvane
