#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** A list whose items are stored as their own index through a table the descriptor holds, so that
    a list can later store other numbers without changing its stored files' meaning.
*/
template <int Count> class IndexTableListParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    using StorageConverter = TableMappingStorageConverter<Count>;

    /** The first Count items are the list; they are not copied: pass an array that outlives the
        descriptor.
    */
    IndexTableListParameterDescriptor(const char* descriptorName, const char* const* items,
                                      bool modulatable = false)
        : IndexTableListParameterDescriptor(descriptorName, items, StorageConverter(), modulatable)
    {
    }

    /** With the stored number of each item and the item that an unknown stored number reads as. */
    IndexTableListParameterDescriptor(const char* descriptorName, const char* const* items,
                                      const StorageConverter& table, bool modulatable = false)
        : FixedStringListParameterDescriptor(descriptorName, items, Count, nullptr, modulatable)
        , storageTable(table)
    {
        // The table is a member, so it exists only once the base is built.
        this->SetConverters(&IntegerNumberParameterTextConverter<0>::GetInstance(), &storageTable);
    }

    const StorageConverter& GetStorageConverter() const { return storageTable; }

private:
    StorageConverter storageTable;
};

} // namespace Corvane
