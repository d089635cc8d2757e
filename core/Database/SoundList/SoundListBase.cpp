/*
 * Implements the shared parts of stored sound lists: the name and notes parameters, the common
 * message fields, and the items. Items hold row ids in memory but are written and read as UUIDs
 * through the sound library's database. When no library or database exists, items write a null
 * UUID and read back row 0. SaveState and RestoreState keep one serialised copy of the whole list
 * in savedState, good for a single restore.
 */
#include "Database/SoundList/SoundListBase.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Database/SoundList/SoundListItemParameterDescriptor.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Product/ProductBase.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/StringParameterDescriptor.h"

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;

namespace
{

StringParameterDescriptor& GetNotesDescriptor()
{
    // Built once, on the first call, and shared by every list's notes parameter.
    static StringParameterDescriptor descriptor("Sound List Notes", 1024);
    return descriptor;
}

SoundDatabase* GetDatabase()
{
    SoundLibrary* library = SoundLibrary::GetExistingInstance();
    return library != nullptr ? library->GetDatabase() : nullptr;
}

std::string TextOf(StringParameter& parameter)
{
    const Value value = parameter.GetValue();
    const char* text = value.GetText();
    // A null text becomes an empty string, so it can always be put into a message field.
    return text != nullptr ? text : "";
}

} // namespace

//==============================================================================
SoundListBase::Item::Item(const char* itemName)
{
    Value none;
    none.SetInt64(0);
    // A new item starts at row 0, which means no sound.
    Initialise(itemName, SoundListItemParameterDescriptor::GetInstance(), none, 1);
}

void SoundListBase::Item::WriteToMessage(ZelmProtocolMessage::SoundList_Item& message)
{
    const Value currentValue = GetValue();
    Poco::UUID uuid;
    // Row 0 is never looked up. Both row 0 and a missing database leave the default null UUID,
    // which is written as sixteen zero bytes.
    if (SoundDatabase* database = GetDatabase(); database != nullptr && currentValue.GetInt64() != 0)
        uuid = database->GetUuidForRowId(currentValue.GetInt64());
    Uuid::ToBytes(uuid, *message.mutable_uuid());
}

void SoundListBase::Item::ReadFromMessage(const ZelmProtocolMessage::SoundList_Item& message)
{
    Poco::UUID uuid;
    // When the bytes do not convert to a UUID, the item keeps its current row.
    if (!Uuid::FromBytes(message.uuid(), uuid))
        return;
    int64_t rowId = 0;
    // Without a database the item is set to row 0; otherwise it takes whatever row the database
    // gives for the UUID.
    if (SoundDatabase* database = GetDatabase())
        rowId = database->GetRowIdForUuid(uuid);
    Value listValue;
    listValue.SetInt64(rowId);
    SetValue(listValue, ServerObject::directChangeMode);
}

//==============================================================================
SoundListBase::SoundListBase(const char* listName)
    : StorableServerObject(listName)
{
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(notes, "Notes", &GetNotesDescriptor(), Value(std::string()));
}

SoundListBase::~SoundListBase() = default;

const int32_t* SoundListBase::GetDatabaseTypes()
{
    static const int32_t types[] = {ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST, 0};
    return types;
}

void SoundListBase::PrepareObjectInfoForWrite(ObjectInfo& info)
{
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        info.set_product(product->GetProductName());
}

void SoundListBase::WriteCommonFields(ZelmProtocolMessage::SoundList& message)
{
    message.set_name(TextOf(name));
    message.set_note(TextOf(notes));
    message.set_is_system(isSystem);
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void SoundListBase::ReadCommonFields(const ZelmProtocolMessage::SoundList& message)
{
    // A system list keeps its current name, and the stored one is ignored.
    if (!isSystem)
        name.SetValue(Value(message.name()), ServerObject::directChangeMode);
    notes.SetValue(Value(message.note()), ServerObject::directChangeMode);
    UpdateRowIdFromUuid(message.copied_from_uuid());
}

void SoundListBase::SaveState()
{
    savedState.clear();
    // Cleared first, so the buffer holds only this serialised copy.
    WriteToBuffer(savedState);
}

void SoundListBase::RestoreState()
{
    // Without an earlier SaveState nothing is read. Clearing after the read makes each save serve
    // one restore only.
    if (savedState.empty())
        return;
    ReadFromBuffer(savedState);
    savedState.clear();
}

} // namespace Corvane
