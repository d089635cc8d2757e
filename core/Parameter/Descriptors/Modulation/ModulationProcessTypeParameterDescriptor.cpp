/*
 * Names the eight kinds of modulation process, indices 0..7, and maps each index to its stored
 * number through a shared table converter.
 */
#include "Parameter/Descriptors/Modulation/ModulationProcessTypeParameterDescriptor.h"

namespace Corvane
{

namespace
{

const char* const processTypes[] = {"Off", "Gate", "Offset", "Scale", "Shape", "Smooth", "Sum", "Quantize"};

} // namespace

const ModulationProcessTypeParameterDescriptor::StorageConverter&
ModulationProcessTypeParameterDescriptor::GetStorageConverterInstance()
{
    // The numbers follow the order of the names, so "Off" pairs with 2 and "Quantize" with 11.
    static const StorageConverter instance({2, 5, 6, 7, 8, 9, 10, 11});
    return instance;
}

ModulationProcessTypeParameterDescriptor::ModulationProcessTypeParameterDescriptor(const char* descriptorName)
    : BasicParameterDescriptor(descriptorName, 0, 7, nullptr, StringList, &GetStorageConverterInstance(),
                               false, true)
{
}

std::string ModulationProcessTypeParameterDescriptor::ConvertValueToText(const Value& value) const
{
    if (value.GetKind() != Value::Int32)
        return processTypes[0];
    const int32_t index = value.GetInt();
    // An integer outside 0..7 shows as the empty text.
    return index >= 0 && index < 8 ? processTypes[index] : "";
}

} // namespace Corvane
