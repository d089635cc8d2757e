#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of an arpeggiator slot. */
struct ArpeggiatorSlotDescriptors
{
    /** The arpeggiator's note order, stored as the stored mode codes; the stored modes without an
        item read back as the first item.
    */
    class ArpModeParameterDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        using StorageConverter = TableMappingStorageConverter<5>;

        /** Five entries: up, down, alternate 1, alternate 2, random. */
        ArpModeParameterDescriptor(const char* descriptorName, const char* const* entries);

    private:
        StorageConverter modeStorageConverter;
    };
};

} // namespace Corvane
