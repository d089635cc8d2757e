// The sample collections the library knows and their preload flags, which its preferences file keeps.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/Uuid.h"

#include <iostream>

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;

namespace
{

/** The key of a collection's multisample of an index: the multisample kind, the index in bytes 12-15. */
Poco::UUID FirstMultiSampleKey(const Poco::UUID& collection)
{
    // Only the kind byte and bytes 12-15 are changed, so the first 12 bytes of the result are the
    // same for every index in the collection; SelectSampleCollectionRows matches rows by that
    // 12-byte prefix.
    std::string bytes = Uuid::BytesOf(collection);
    bytes[Uuid::factoryKindByte] = static_cast<char>(Uuid::FactoryKind::multiSample);
    for (size_t i = 12; i < 16; ++i)
        bytes[i] = 0;
    return Uuid::UuidOf(bytes);
}

} // namespace

//==============================================================================
bool SoundLibrary::IsCollectionKey(const Poco::UUID& key)
{
    const std::string bytes = Uuid::BytesOf(key);
    // A key counts as a collection only when it is a factory key and its item is the
    // whole-collection item.
    return Uuid::IsFactoryUuid(bytes) && Uuid::GetFactoryItem(bytes) == Uuid::wholeCollectionItem;
}

bool SoundLibrary::SetSampleCollectionPreload(const Poco::UUID& collection, bool preload)
{
    // The base records the flag first; the preferences file is then rewritten from the updated
    // flags, except while ReadFromMessage is applying the stored file on this thread.
    SoundLibraryBase::SetSampleCollectionPreload(collection, preload);
    // Applying the stored file must not write it again (nor take its mutex a second time).
    if (preferencesLoadingThread.load() != std::this_thread::get_id())
        return WritePreferences();
    return true;
}

void SoundLibrary::RegisterCollection(const Poco::UUID& key, bool preloadRequested)
try
{
    const DatabaseErrorBoundary boundary;
    // The name is read from the row of the collection's multisample with index 0; with no
    // database, or no such row, it stays empty.
    std::string name;
    if (database != nullptr)
        database->SelectTextColumnWhereEquals(Column::COLUMN_UUID, UuidToBase64(FirstMultiSampleKey(key)),
                                              Column::COLUMN_COLLECTION_NAME, name, 0, 1);
    const std::string bytes = Uuid::BytesOf(key);
    uint64_t ramSize = 0;
    // The folder comes from the key's bytes; the call returns the storage size and sets ramSize,
    // which stays 0 when the collection has no PCM data.
    const uint64_t storageSize = GetSampleBankAccess().GetCollectionSizes(
        FileUtil::GetFolderForFactoryKey(collectionsFolder, bytes), key, ramSize);

    WithCollections(
        [&](CollectionMap& map)
        {
            // map[key] adds a default entry for a new key; for a known key the same entry is
            // updated in place.
            CollectionInfo& info = map[key];
            info.name = name;
            info.origin = GetOriginName(static_cast<uint8_t>(bytes[Uuid::factoryOriginByte]));
            info.preload = false;
            info.storageSize = storageSize;
            // Without PCM data there is nothing to preload.
            if (ramSize != 0)
            {
                info.preload = preloadRequested;
                info.ramSize = ramSize;
            }
        });
}
catch (const Poco::Exception& error)
{
    // Left unregistered rather than listed without its name.
    DatabaseErrorBoundary::Report("RegisterCollection", error);
}

void SoundLibrary::AddSampleCollection(const Poco::UUID& key, bool preloadRequested)
try
{
    const DatabaseErrorBoundary boundary;
    // RegisterCollection reports its own errors, so the broadcast below still runs; its name is
    // read back from the entry.
    RegisterCollection(key, preloadRequested);
    CollectionInfo info;
    GetSampleCollection(key, info);
    BroadcastSampleCollectionAdded({{key, info.name}});
}
catch (const Poco::Exception& error)
{
    DatabaseErrorBoundary::Report("AddSampleCollection", error);
}

bool SoundLibrary::DeleteCollectionFiles(EngineContext* context, const Poco::UUID& key)
try
{
    const DatabaseErrorBoundary boundary;
    // Non-collection keys and a missing database are refused before anything is touched.
    if (!IsCollectionKey(key) || database == nullptr)
        return false;
    // The folder's name is made of the key's numbers, so it always lies in the collections folder.
    const std::filesystem::path folder =
        FileUtil::GetFolderForFactoryKey(collectionsFolder, Uuid::BytesOf(key));
    std::error_code error;
    // exists reports a missing folder as false without an error, so an absent folder is not a
    // failure; an error from either call stops before any row is touched.
    if (std::filesystem::exists(folder, error))
        std::filesystem::remove_all(folder, error);
    if (error)
        return false;

    // Listeners hear of the removed rows only once the removal is committed.
    RowIdSet rows;
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        // The rows are chosen and deleted inside one transaction, so the broadcast below lists
        // exactly the rows that were committed as removed.
        SelectSampleCollectionRows(context, key, rows);
        if (!rows.IsEmpty())
            database->DeleteRows(rows);
        FileSystem::GetInstance()->Synchronize();
        if (!transaction.Commit())
            return false;
    }
    BroadcastSoundsRemoved(rows);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("DeleteCollectionFiles", error, false);
}

bool SoundLibrary::RemoveSampleCollection(EngineContext* context, const Poco::UUID& key)
try
{
    const DatabaseErrorBoundary boundary;
    // DeleteCollectionFiles also rejects keys that are not whole-collection keys, so nothing below
    // runs for them.
    if (!DeleteCollectionFiles(context, key))
        return false;
    const std::string bytes = Uuid::BytesOf(key);
    // Origin byte in bits 16-23, byte 11 in bits 8-15, byte 10 in bits 0-7; for example origin
    // 0x02, byte 11 0x12 and byte 10 0x34 give 0x021234.
    const int32_t bankKey = (static_cast<uint8_t>(bytes[Uuid::factoryOriginByte]) << 16) |
                            static_cast<uint8_t>(bytes[10]) | (static_cast<uint8_t>(bytes[11]) << 8);
    GetSampleBankAccess().RemoveBank(context, bankKey);
    FileSystem::GetInstance()->Synchronize();
    // The entry stays (listed and written into the preferences) until the next Initialize.
    const std::string name = WithCollections([&key](CollectionMap& map) { return map[key].name; });
    BroadcastSampleCollectionRemoved({{key, name}});
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("RemoveSampleCollection", error, false);
}

void SoundLibrary::SelectSampleCollectionRows(EngineContext* context, const Poco::UUID& key, RowIdSet& rows)
{
    std::vector<Poco::UUID> own;
    // When the bank access can list the collection's own multisamples, only their rows are taken;
    // row ids 0 and noRowId mean no row and are skipped.
    if (GetSampleBankAccess().GetOwnMultiSampleUuids(context, key, own))
    {
        for (const Poco::UUID& uuid : own)
        {
            const int64_t rowId = database->GetRowIdForUuid(uuid);
            if (rowId != 0 && rowId != noRowId)
                rows.AddRange(rowId, rowId + 1);
        }
    }
    else
    {
        // Otherwise every row whose key shares the first 12 bytes of the index-0 multisample key
        // is taken.
        database->SelectRowIdsWithPrefix(rows, Column::COLUMN_UUID,
                                         UuidPrefixToBase64(FirstMultiSampleKey(key), 12));
    }
}

void SoundLibrary::RegisterSampleCollectionFolders()
{
    const std::filesystem::path folder =
        collectionsFolder / GetContentKindName(static_cast<int32_t>(Uuid::FactoryKind::sample));
    std::error_code error;
    // Iteration stops at the first error from opening or advancing; a missing folder registers
    // nothing.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped like any non-folder.
        if (!it->is_directory(typeError))
            continue;
        // The bytes start as "Zelm" followed by twelve zero bytes for the parse to complete; only
        // names it accepts register a collection, each asking for preload, which
        // RegisterCollection grants only when there is PCM data.
        std::string bytes(16, '\0');
        bytes.replace(0, 4, "Zelm");
        if (FileUtil::ParseCollectionFolderName(it->path(), bytes))
            RegisterCollection(Uuid::UuidOf(bytes), true);
    }
}

//==============================================================================
void SoundLibrary::FillPreferences(ZelmProtocolMessage::SoundLibraryPreferences& message)
{
    // Writes one entry, with its preload flag, per known collection; both callers hold
    // preferencesMutex around this call.
    for (const auto& [uuid, info] : GetSampleCollections())
    {
        auto* entry = message.add_preload_collection();
        Uuid::ToBytes(uuid, *entry->mutable_uuid());
        entry->set_preload(info.preload);
    }
}

void SoundLibrary::WriteToMessage(ZelmProtocolMessage::SoundLibraryPreferences& message)
{
    std::lock_guard<std::mutex> lock(preferencesMutex);
    FillPreferences(message);
}

void SoundLibrary::ReadFromMessage(const ZelmProtocolMessage::SoundLibraryPreferences& message)
{
    std::lock_guard<std::mutex> lock(preferencesMutex);
    // Marks this thread so that SetSampleCollectionPreload does not call WritePreferences, which
    // would lock preferencesMutex again on the same thread; the mark is cleared at the end.
    preferencesLoadingThread.store(std::this_thread::get_id());
    for (const auto& entry : message.preload_collection())
    {
        Poco::UUID uuid;
        // Entries whose uuid bytes do not parse are skipped.
        if (Uuid::FromBytes(entry.uuid(), uuid))
            SetSampleCollectionPreload(uuid, entry.preload());
    }
    preferencesLoadingThread.store(std::thread::id());
}

bool SoundLibrary::WritePreferences()
{
    std::lock_guard<std::mutex> lock(preferencesMutex);
    ZelmProtocolMessage::SoundLibraryPreferences message;
    FillPreferences(message);
    // The new file is complete before it takes the old one's place, so a failed write loses nothing.
    const std::string path = GetPreferencesFile().string();
    const std::string temporary = path + ".tmp";
    // Rename signals success with a false (zero) result, hence the negation; only a complete write
    // followed by a successful rename returns true.
    if (WriteMessageToFile(temporary, message, GetStorageTypeName(), GetStorageVersion(), nullptr, true) &&
        !FileOperations::GetCurrent().Rename(temporary, path))
        return true;
    // On either failure the temporary is removed, ignoring any error, and the old file is left
    // untouched.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    std::cerr << "Cannot save the sound library preferences: " << path << std::endl;
    return false;
}

} // namespace Corvane
