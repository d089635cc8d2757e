#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** A step grid from the shortest to the longest note value, stored as its TempoResolution number. */
class TempoResolutionParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int numItems = 8;

    using StorageConverter = TableMappingStorageConverter<numItems>;

    TempoResolutionParameterDescriptor(const char* descriptorName, bool modulatable);

    /** The table that every resolution list shares; a number not in it reads as "1/8". */
    static const StorageConverter& GetStorageConverter();
};

} // namespace Corvane
