#pragma once

#include "Parameter/FixedStringListParameterDescriptor.h"
#include "Parameter/ParameterStorageConverter.h"
#include "Parameter/ParameterTextConverter.h"

namespace Corvane
{

/** A list whose items are stored as their own index through a table the descriptor holds, so that
    a list can later store other numbers without changing its stored files' meaning.
*/
template <int Count> class IndexTableListParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    /** The first Count items are the list; they are not copied: pass an array that outlives the
        descriptor.
    */
    IndexTableListParameterDescriptor(const char* descriptorName, const char* const* items,
                                      bool modulatable = false)
        : FixedStringListParameterDescriptor(descriptorName, items, Count, nullptr, modulatable)
    {
        // The table is a member, so it exists only once the base is built.
        this->SetConverters(&IntegerNumberParameterTextConverter<0>::GetInstance(), &storageTable);
    }

private:
    TableMappingStorageConverter<Count> storageTable;
};

} // namespace Corvane
