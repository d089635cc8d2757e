#include "Parameter/Descriptors/ShapeModeParameterDescriptor.h"

#include <iterator>

namespace Corvane
{

namespace
{

constexpr const char* modeNames[] = {"Symmetric", "Asymmetric"};

} // namespace

ShapeModeParameterDescriptor::ShapeModeParameterDescriptor(const char* descriptorName,
                                                           const ParameterStorageConverter* storageConverter)
    : FixedStringListParameterDescriptor(descriptorName, modeNames,
                                         static_cast<int32_t>(std::size(modeNames)), storageConverter, false)
{
}

} // namespace Corvane
