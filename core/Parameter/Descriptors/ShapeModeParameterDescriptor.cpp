/*
 * Builds a two-entry list, "Symmetric" then "Asymmetric", that is not modulatable and stores
 * through the caller's converter.
 */
#include "Parameter/Descriptors/ShapeModeParameterDescriptor.h"

#include <iterator>

namespace Corvane
{

namespace
{

constexpr const char* shapeModeNames[] = {"Symmetric", "Asymmetric"};

} // namespace

ShapeModeParameterDescriptor::ShapeModeParameterDescriptor(
    const char* descriptorName, const ParameterStorageConverter* storageConverterToUse)
    : FixedStringListParameterDescriptor(descriptorName, shapeModeNames,
                                         static_cast<int32_t>(std::size(shapeModeNames)),
                                         storageConverterToUse, false)
{
}

} // namespace Corvane
