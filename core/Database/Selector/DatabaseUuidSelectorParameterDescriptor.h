#pragma once

#include "Database/Selector/DatabaseSelectorParameterDescriptorBase.h"

namespace Corvane
{

/** A selector whose values are the UUIDs of stored objects (the null UUID for none), shown as the
    name of the row that holds the UUID and stored as the UUID itself.
*/
class DatabaseUuidSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase
{
public:
    using DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase;

    ValueType GetType() const override { return DatabaseUuidSelector; }
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    Value ConvertValueToStorage(const Value& value) const override;
    Value ConvertValueFromStorage(const Value& storedValue) const override;

    /** The selector of a data type, made on first use; null outside 0..19. */
    static DatabaseUuidSelectorParameterDescriptor* GetForDataType(int32_t dataType);

    /** Makes the selectors of every data type. */
    static void CreateAll();
};

} // namespace Corvane
