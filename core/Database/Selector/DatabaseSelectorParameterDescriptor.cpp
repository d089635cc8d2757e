/*
 * Maps a selector value, which is a row id of the sound database, to the row's name for display
 * and to the row's UUID for storage, and maps a stored UUID back to the current row id. Range
 * checks use 0 through the database's last row id, read anew on every call, so the valid range
 * follows the database as rows come and go. Each lookup copes with a missing database and then
 * gives 0, "None" or an empty name.
 */
#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"

#include <algorithm>

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;

int64_t DatabaseSelectorParameterDescriptor::GetLastRowId()
{
    SoundDatabase* database = GetDatabase();
    // Without an open database the range shrinks to 0..0, so only the "none" value is valid.
    return database != nullptr ? database->GetLastRowId() : 0;
}

Value DatabaseSelectorParameterDescriptor::GetMinValue() const
{
    return MakeInt64Value(0);
}

Value DatabaseSelectorParameterDescriptor::GetMaxValue() const
{
    return MakeInt64Value(GetLastRowId());
}

void DatabaseSelectorParameterDescriptor::ClipValue(Value& value) const
{
    if (value.GetKind() != Value::Int64)
    {
        // A non-Int64 value becomes 0, the "none" row id. An Int64 is clamped: for example, 250
        // with a last row id of 120 becomes 120.
        value = MakeInt64Value(0);
        return;
    }
    value.SetInt64(std::clamp<int64_t>(value.GetInt64(), 0, GetLastRowId()));
}

bool DatabaseSelectorParameterDescriptor::IsValidValue(const Value& value) const
{
    const int64_t rowId = value.GetKind() == Value::Int64 ? value.GetInt64() : 0;
    return rowId >= 0 && rowId <= GetLastRowId();
}

Value DatabaseSelectorParameterDescriptor::ConvertTextToValue(const std::string&) const
{
    return Value(0);
}

std::string DatabaseSelectorParameterDescriptor::ConvertValueToText(const Value& value) const
{
    if (value.GetKind() != Value::Int64 || value.GetInt64() == 0)
        return "None";
    // A row that is gone shows as an empty name.
    std::string nameText;
    if (SoundDatabase* database = GetDatabase())
        database->SelectTextWhereIntEquals(Column::COLUMN_ID, value.GetInt64(), Column::COLUMN_NAME, nameText,
                                           0, 0);
    return nameText;
}

Value DatabaseSelectorParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    std::string text;
    SoundDatabase* database = GetDatabase();
    // Row 0, or no database, leaves the text empty, which stores the null UUID instead of decoding
    // an empty base64 text.
    if (database != nullptr && value.GetKind() == Value::Int64 && value.GetInt64() != 0)
        database->SelectTextWhereIntEquals(Column::COLUMN_ID, value.GetInt64(), Column::COLUMN_UUID, text, 0,
                                           0);
    return MakeUuidValue(text.empty() ? Poco::UUID::null() : UuidFromBase64(text));
}

Value DatabaseSelectorParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    int64_t rowId = 0;
    if (SoundDatabase* database = GetDatabase())
        rowId = database->GetRowIdForUuid(storedValue.ToUuid());
    return MakeInt64Value(rowId);
}

DatabaseSelectorParameterDescriptor* DatabaseSelectorParameterDescriptor::GetForDataType(int32_t dataType)
{
    return GetOrCreate<DatabaseSelectorParameterDescriptor>(dataType);
}

void DatabaseSelectorParameterDescriptor::CreateAll()
{
    // Makes the selectors for types 0 through 19 ahead of first use, so each one is registered as
    // a live descriptor from the start.
    for (int32_t type = 0; type < numDataTypes; ++type)
        GetForDataType(type);
}

} // namespace Corvane
