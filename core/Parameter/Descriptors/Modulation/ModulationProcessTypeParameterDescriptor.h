#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

/** The kind of a process in a modulation processor's chain, "Off" to "Quantize", stored as the
    field number of the kind in the stored process message; a stored number that is no kind reads
    as "Off".
*/
class ModulationProcessTypeParameterDescriptor : public BasicParameterDescriptor
{
public:
    using StorageConverter = TableMappingStorageConverter<8>;

    explicit ModulationProcessTypeParameterDescriptor(const char* descriptorName);

    /** The kind's name; "Off" for a value that is not an integer, the empty text outside the list. */
    std::string ConvertValueToText(const Value& value) const override;

    static const StorageConverter& GetStorageConverterInstance();
};

} // namespace Corvane
