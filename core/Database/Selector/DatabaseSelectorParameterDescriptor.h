#pragma once

#include "Database/Selector/DatabaseSelectorParameterDescriptorBase.h"

namespace Corvane
{

/** A selector whose values are row ids of the sound database (Int64, 0 for none). Values are shown
    as the row's name and stored as the row's UUID, so a stored selection survives a rebuild of the
    database.
*/
class DatabaseSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase
{
public:
    using DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase;

    Value GetMinValue() const override;
    Value GetMaxValue() const override;
    void ClipValue(Value& value) const override;
    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override { return DatabaseSelector; }
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    Value ConvertValueToStorage(const Value& value) const override;
    Value ConvertValueFromStorage(const Value& storedValue) const override;

    /** The selector of a data type, made on first use; null outside 0..19. */
    static DatabaseSelectorParameterDescriptor* GetForDataType(int32_t dataType);

    /** Makes the selectors of every data type. */
    static void CreateAll();

private:
    static int64_t GetLastRowId();
};

} // namespace Corvane
