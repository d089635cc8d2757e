/*
 * Shows a UUID selector value as the name of the database row that holds that UUID, and stores and
 * restores the value as the same UUID unchanged. Text input always gives the null UUID, which is
 * the "none" value.
 */
#include "Database/Selector/DatabaseUuidSelectorParameterDescriptor.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;

Value DatabaseUuidSelectorParameterDescriptor::ConvertTextToValue(const std::string&) const
{
    return MakeUuidValue(Poco::UUID::null());
}

std::string DatabaseUuidSelectorParameterDescriptor::ConvertValueToText(const Value& value) const
{
    // With no open database the text stays "None"; otherwise the lookup by the UUID's base64 text
    // is asked to fill in the name.
    std::string nameText = "None";
    if (SoundDatabase* database = GetDatabase())
        database->SelectFirstTextWhereEquals(Column::COLUMN_UUID, UuidToBase64(value.GetUuid()),
                                             Column::COLUMN_NAME, nameText, 0);
    return nameText;
}

Value DatabaseUuidSelectorParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    return MakeUuidValue(value.GetUuid());
}

Value DatabaseUuidSelectorParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    return MakeUuidValue(storedValue.GetUuid());
}

DatabaseUuidSelectorParameterDescriptor*
DatabaseUuidSelectorParameterDescriptor::GetForDataType(int32_t dataType)
{
    return GetOrCreate<DatabaseUuidSelectorParameterDescriptor>(dataType);
}

void DatabaseUuidSelectorParameterDescriptor::CreateAll()
{
    // Creates the selectors for types 0 through 19 from the shared table, and each one registers
    // as a library listener when it is built.
    for (int32_t type = 0; type < numDataTypes; ++type)
        GetForDataType(type);
}

} // namespace Corvane
