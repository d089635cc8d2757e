/*
 * Runs the process-wide sound library: one lazily made instance that owns the sound database, its
 * object store and the folders of stored files, and answers the clients' record reads. Each read
 * runs under a DatabaseErrorBoundary inside a function try block, so a Poco exception becomes a
 * reported false instead of escaping. Import, export and file placement pass straight to the
 * member jobs. Sample bank access and the progress item source are atomic pointers that an owner
 * installs and later withdraws. The reads use the database pointer without checking it, so
 * Initialize runs first.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/Selector/DatabaseSelectorParameterDescriptorBase.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabaseView/SoundDatabaseView.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/Uuid.h"

#include <cstdio>
#include <iostream>

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;

// The published library: null until GetInstance has finished constructing one, and cleared again
// by that library's destructor.
std::atomic<SoundLibrary*> SoundLibrary::instance{nullptr};
// Set while GetInstance runs the constructor, so a nested call, or one from another thread
// meanwhile, gets null and not a second library.
std::atomic<bool> SoundLibrary::constructing{false};

SoundLibrary* SoundLibrary::GetInstance()
{
    if (SoundLibrary* existing = instance.load())
        return existing;
    // A call from inside the constructor gets nothing rather than a second library.
    if (constructing.exchange(true))
        return nullptr;
    // The instance is stored only after the constructor returns, so it is never published half
    // made.
    auto* created = new SoundLibrary();
    instance.store(created);
    constructing.store(false);
    // Registered after the flag is cleared, so a call back into GetInstance from here finds the
    // stored instance.
    DatabaseSelectorParameterDescriptorBase::ListenToLibrary(*created);
    return created;
}

SoundLibrary::SoundLibrary() = default;

SoundLibrary::~SoundLibrary()
{
    SoundLibrary* self = this;
    // Clears the instance only when it is this library, leaving any other one published.
    instance.compare_exchange_strong(self, nullptr);
    // The object store is unregistered only while it is still this library's own.
    if (DatabaseObjectStore::GetInstance() == &objectStore)
        DatabaseObjectStore::SetInstance(nullptr);
}

void SoundLibrary::SetSampleBankAccess(SampleBankAccess* access)
{
    sampleBankAccess.store(access);
}

SampleBankAccess& SoundLibrary::GetSampleBankAccess()
{
    SampleBankAccess* access = sampleBankAccess.load();
    // Without an installed access, the library's own default serves, so the call always yields a
    // usable reference.
    return access != nullptr ? *access : defaultSampleBankAccess;
}

void SoundLibrary::WithdrawSampleBankAccess(SampleBankAccess* access)
{
    // Clears the pointer only when it still holds this access; an access installed since then
    // stays in place.
    sampleBankAccess.compare_exchange_strong(access, nullptr);
}

void SoundLibrary::SetProgressItemSource(ProgressItemSource* source)
{
    progressItemSource.store(source);
}

void SoundLibrary::WithdrawProgressItemSource(ProgressItemSource* source)
{
    // As with the bank access, a source installed since then is not withdrawn.
    progressItemSource.compare_exchange_strong(source, nullptr);
}

//==============================================================================
bool SoundLibrary::Initialize()
try
{
    // The boundary spans the whole body, and the function try block turns any Poco exception into
    // a reported false.
    const DatabaseErrorBoundary boundary;
    // Views made earlier keep reading the same database object, which is reopened below.
    if (database == nullptr)
        database = std::make_unique<SoundDatabase>(SoundDatabase::defaultTableName);

    FileSystem* fileSystem = FileSystem::GetInstance();
    databaseFolder = fileSystem->GetInternalFolder() / SoundDatabase::databaseFolderName;
    dataFolder = databaseFolder / dataFolderName;
    databaseFile = databaseFolder / SoundDatabase::databaseFileName;
    collectionsFolder = fileSystem->GetCollectionsFolder();

    // Makes bucket folders 00 through FF under the data folder, each named by two uppercase hex
    // digits; the buffer holds both digits and the terminator. The first failure stops the loop
    // without failing Initialize.
    for (int i = 0; i < 256; ++i)
    {
        char bucket[3];
        std::snprintf(bucket, sizeof(bucket), "%02X", i);
        std::error_code error;
        std::filesystem::create_directories(dataFolder / bucket, error);
        if (error)
            break;
    }

    // ReopenDatabase releases any session first and reports whether the table had to be started
    // anew. The flags are reset here, so WasRebuiltAtStart describes this start only.
    rebuiltAtStart = ReopenDatabase(false);
    rebuildSucceeded = false;
    if (rebuiltAtStart)
    {
        // The outdated table was dropped with its rows; the stored files still hold every object.
        ImportOptions options;
        ImportResult result;
        // Default options rebuild the rows from the stored files; the result only feeds the
        // message below.
        rebuildSucceeded = RebuildDatabase(options, result);
        std::cout
            << "Sound database: the stored table was outdated and has been discarded; rebuilding it from "
            << "the stored files " << (rebuildSucceeded ? "succeeded" : "failed") << " ("
            << result.recordsImported << " records, " << result.skippedFiles.size() << " files skipped)"
            << std::endl;
    }

    // Collections are registered before the preferences are read, so stored preferences override
    // the flags that registration set.
    RegisterSampleCollectionFolders();

    // A missing or unreadable file leaves the flags as the registration set them.
    ZelmProtocolMessage::SoundLibraryPreferences preferences;
    if (ReadMessageFromFile(GetPreferencesFile().string(), preferences, GetStorageTypeName(),
                            GetStorageVersion(), nullptr))
        ReadFromMessage(preferences);

    // The object store is installed last, so an Initialize that throws earlier leaves no store
    // installed.
    RepairNegativeColors();
    DatabaseObjectStore::SetInstance(&objectStore);
    return true;
}
catch (const Poco::Exception& error)
{
    // A damaged file, or one that another program holds locked past the busy time-out.
    return DatabaseErrorBoundary::Report("Initialize", error, false);
}

// Returns whether the table was discarded at start; rebuilt tells whether the rebuild then
// succeeded.
bool SoundLibrary::WasRebuiltAtStart(bool& rebuilt) const
{
    rebuilt = rebuildSucceeded;
    return rebuiltAtStart;
}

std::filesystem::path SoundLibrary::GetPreferencesFile()
{
    return FileSystem::GetInstance()->GetInternalFolder() / preferencesFileName;
}

bool SoundLibrary::ReopenDatabase(bool recreate)
{
    database->ReleaseSession();
    return database->Open(databaseFile.string(), recreate, true);
}

std::filesystem::path SoundLibrary::GetObjectFilePath(const Poco::UUID& uuid)
{
    std::string bytes;
    Uuid::ToBytes(uuid, bytes);
    // Only factory UUIDs of a whole collection or of monolithic PCM live in the collections
    // folder, found by their factory key. Every other UUID, factory ones included, maps into the
    // data folder.
    const bool wholeCollection = Uuid::GetFactoryItem(bytes) == Uuid::wholeCollectionItem;
    if (Uuid::IsFactoryUuid(bytes) &&
        (wholeCollection || Uuid::HasFactoryKind(bytes, Uuid::FactoryKind::monolithicPcm)))
        return FileUtil::GetPathForFactoryKey(collectionsFolder, bytes);
    return FileUtil::GetPathForUuid(dataFolder, uuid);
}

void SoundLibrary::UpdateCollectionSizes(EngineContext* context)
{
    SampleBankAccess& banks = GetSampleBankAccess();
    for (const auto& [uuid, info] : GetSampleCollections())
    {
        // The size is read before WithCollections runs, and the key is looked up again inside it,
        // so a collection removed in between is skipped.
        const uint64_t ramSize = banks.GetBankPcmSize(context, uuid);
        WithCollections(
            [&, key = uuid](CollectionMap& map)
            {
                const auto it = map.find(key);
                if (it != map.end())
                    it->second.ramSize = ramSize;
            });
    }
}

void SoundLibrary::RepairNegativeColors()
{
    std::vector<int64_t> colors;
    // The table holds colours as signed numbers. Each distinct negative value is repaired by one
    // update over all its rows.
    database->SelectDistinctInt64s(Column::COLUMN_COLOR, colors);
    for (const int64_t color : colors)
    {
        if (color >= 0)
            continue;
        RowIdSet rows;
        database->SelectRowIdsWhereEquals(rows, Column::COLUMN_COLOR, color, 0);
        // The stored files hold the colour unsigned already; only the rows need it.
        Record example;
        // The cast keeps the bits, so for example -1 is written back as 4294967295.
        example.mutable_info()->set_color_ahsv(static_cast<uint32_t>(color));
        database->UpdateColumnsForRowIds(rows, {Column::COLUMN_COLOR}, example);
        // Listeners hear of the changed rows once per repaired colour.
        BroadcastSoundsChanged(rows);
    }
}

//==============================================================================
std::unique_ptr<SoundDatabaseViewBase> SoundLibrary::CreateView(const std::vector<int32_t>& columnsToRead,
                                                                const SortCondition& sortCondition,
                                                                const SearchCondition& searchCondition)
{
    if (database == nullptr)
        return nullptr;
    // A non-empty refusal gives the reason the columns or conditions cannot be served. The caller
    // then gets null, and the reason goes to standard error.
    const std::string refusal = SoundDatabaseView::GetRefusal(columnsToRead, sortCondition, searchCondition);
    if (!refusal.empty())
    {
        std::cerr << "Sound library: a view was refused: " << refusal << std::endl;
        return nullptr;
    }
    return std::make_unique<SoundDatabaseView>(*database, nullptr, columnsToRead, sortCondition,
                                               searchCondition);
}

std::unique_ptr<SoundDatabaseViewBase> SoundLibrary::CreateView()
{
    if (database == nullptr)
        return nullptr;
    // This form takes no columns or conditions, so nothing is checked beyond the database.
    return std::make_unique<SoundDatabaseView>(*database);
}

void SoundLibrary::NotifyImportResult(const ImportContext& context)
{
    // Removed first: an id the table gave again to a new row is then heard of as added.
    if (!context.removedRows.IsEmpty())
        BroadcastSoundsRemoved(RowIdSet(context.removedRows));
    // Each set is copied for its broadcast, and an empty set sends nothing.
    if (!context.addedRows.IsEmpty())
        BroadcastSoundsAdded(RowIdSet(context.addedRows));
    if (!context.changedRows.IsEmpty())
        BroadcastSoundsChanged(RowIdSet(context.changedRows));
}

//==============================================================================
// Record reads.

bool SoundLibrary::ReadRecordByUuid(const Poco::UUID& uuid, Record& record)
try
{
    const DatabaseErrorBoundary boundary;
    return database->ReadRecordByUuid(uuid, record);
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ReadRecordByUuid", error, false);
}

bool SoundLibrary::ReadRecordByRowId(int64_t rowId, Record& record)
try
{
    const DatabaseErrorBoundary boundary;
    // The row id is matched against the table's primary key column.
    return database->ReadRecordByColumnInt(database->GetPrimaryKeyColumn(), rowId, record);
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ReadRecordByRowId", error, false);
}

bool SoundLibrary::ReadMultipleRecords(const RowIdSet& rowIds, RecordList& records)
try
{
    const DatabaseErrorBoundary boundary;
    std::vector<Record> read;
    // One statement over the whole row set, run with the threshold and limit that the database
    // holds.
    const bool ran = database->GetSession()->ExecuteForRowSet(
        "SELECT * FROM " + database->GetName(), SQLiteDatabase::MakeRecordListExtraction(read), rowIds,
        database->runThreshold, database->listLimit);
    // Records are appended after any already in the list, each swapped in rather than copied.
    records.Reserve(records.size() + static_cast<int>(read.size()));
    for (Record& record : read)
        records.Add()->Swap(&record);
    return ran;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ReadMultipleRecords", error, false);
}

bool SoundLibrary::GetExampleRecord(const RowIdSet& rowIds, std::set<int32_t>& columns, Record& example)
try
{
    const DatabaseErrorBoundary boundary;
    // Column numbers come from clients: one outside the table is refused before any statement, and
    // no column is left to stand for a value the rows share.
    for (const int32_t column : columns)
        if (database->GetColumn(column) == nullptr)
        {
            columns.clear();
            return false;
        }
    // With no rows, or an unreadable first row, there is nothing to compare against, so every
    // column is dropped.
    const int64_t count = rowIds.Count();
    // The example is the first row's record; with a single row, every valid column stays.
    if (count == 0 || !ReadRecordByRowId(rowIds.GetRangeStart(0), example))
    {
        columns.clear();
        return false;
    }
    if (count > 1)
    {
        // Ids above the largest row name no row; a caller's huge range must not become a huge statement.
        int64_t largest = 0;
        database->GetSession()->QueryInt64("SELECT MAX(rowid) FROM " + database->GetName(), largest);
        RowIdSet existing = rowIds;
        // Example: rows 3, 5 and 1000000 with a largest row id of 10 leave rows 3 and 5 to
        // compare.
        existing.RemoveRange(largest + 1, noRowId);
        // A column is kept only when the rows hold at most one distinct value in it.
        for (auto it = columns.begin(); it != columns.end();)
            it = database->CountDistinct(existing, *it) > 1 ? columns.erase(it) : std::next(it);
    }
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetExampleRecord", error, false);
}

bool SoundLibrary::GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& rowIds)
try
{
    const DatabaseErrorBoundary boundary;
    database->GetRowIdsForDataTypes(dataTypes, rowIds);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetIdsMatchingDataTypes", error, false);
}

bool SoundLibrary::GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds)
try
{
    const DatabaseErrorBoundary boundary;
    rowIds.clear();
    // rowIds matches uuids entry for entry, in the same order.
    for (const Poco::UUID& uuid : uuids)
        rowIds.push_back(database->GetRowIdForUuid(uuid));
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetRowIdsForUuids", error, false);
}

bool SoundLibrary::GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
                                                const std::set<std::string>& collectionNames)
try
{
    const DatabaseErrorBoundary boundary;
    database->GetMultiSamplesInCollections(collectionNames, multiSamples);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetCollectionMultiSampleList", error, false);
}

bool SoundLibrary::GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names)
try
{
    const DatabaseErrorBoundary boundary;
    database->GetCollectionNames(dataTypes, names);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetCollectionNames", error, false);
}

bool SoundLibrary::GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType)
try
{
    const DatabaseErrorBoundary boundary;
    // Column numbers come from clients: one outside the table is refused before any statement.
    if (database->GetColumn(column) == nullptr)
        return false;
    // A data type of 0 takes values from rows of every type; any other value restricts the rows to
    // that type.
    if (dataType == 0)
        database->SelectDistinctTexts(column, values);
    else
        database->SelectDistinctTextsWhereEquals(Column::COLUMN_DATA_TYPE, dataType, column, values);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetUniqueStringValues", error, false);
}

bool SoundLibrary::GetStorageSize(const RowIdSet& rowIds, uint64_t& totalBytes)
try
{
    const DatabaseErrorBoundary boundary;
    totalBytes = 0;
    std::vector<Poco::UUID> uuids;
    // The UUIDs come from the rows, and each one's stored file is measured at the path that
    // GetObjectFilePath gives.
    database->GetUuidsForRowIds(rowIds, uuids);
    for (const Poco::UUID& uuid : uuids)
    {
        std::error_code error;
        const uint64_t size = std::filesystem::file_size(GetObjectFilePath(uuid), error);
        // The first file whose size cannot be read fails the call, and totalBytes then holds the
        // sum so far.
        if (error)
            return false;
        totalBytes += size;
    }
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetStorageSize", error, false);
}

//==============================================================================
// The jobs' operations, each done by the job of its name.

bool SoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
{
    return importer.ImportFolder(options, result);
}

bool SoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    return importer.ImportFile(options, result);
}

bool SoundLibrary::ImportFileAnywhere(const ImportOptions& options, ImportResult& result)
{
    return importer.ImportFileAnywhere(options, result);
}

bool SoundLibrary::ImportFolderInPlace(const std::filesystem::path& folder, ImportResult& result)
{
    return importer.ImportFolderInPlace(folder, result);
}

bool SoundLibrary::ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                    ImportResult& result)
{
    return importer.ImportFromBuffer(buffer, options, result);
}

// The trailing int32_t is unnamed and not passed on.
bool SoundLibrary::ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOptions& options,
                                     ImportResult& result, int32_t)
{
    return importer.ImportFromBuffers(buffers, options, result);
}

bool SoundLibrary::RebuildDatabase(const ImportOptions& options, ImportResult& result)
{
    return importer.RebuildDatabase(options, result);
}

bool SoundLibrary::AutoImport(EngineContext* context, bool includeExternal)
{
    return importer.AutoImport(context, includeExternal);
}

std::filesystem::path SoundLibrary::GetAutoImportFolder()
{
    return importer.GetAutoImportFolder();
}

bool SoundLibrary::AutoImportFolderExists()
{
    return importer.AutoImportFolderExists();
}

bool SoundLibrary::ImportSoundListFile(const std::filesystem::path& file, ImportContext& context)
{
    return importer.ImportSoundListFile(file, context);
}

bool SoundLibrary::AddImportedRecord(const std::string& typeName, const std::string& path, Record& record,
                                     ImportContext& context, const Digest* digest)
{
    return importRecords.AddImportedRecord(typeName, path, record, context, digest);
}

Poco::UUID SoundLibrary::AssignImportUuid(int32_t dataType, ObjectInfo& info, ImportContext& context,
                                          bool& changed)
{
    return importRecords.AssignImportUuid(dataType, info, context, changed);
}

void SoundLibrary::MakeNameUnique(int32_t dataType, ObjectInfo& info)
{
    importRecords.MakeNameUnique(dataType, info);
}

bool SoundLibrary::ImportObjectInfoFile(const std::filesystem::path& file, ImportContext& context)
{
    return importRecords.ImportObjectInfoFile(file, context);
}

bool SoundLibrary::ImportCollectionFile(const std::filesystem::path& file, const Poco::UUID& key,
                                        ImportContext& context)
{
    return collectionImport.ImportCollectionFile(file, key, context);
}

bool SoundLibrary::ImportPcmBankFile(const std::filesystem::path& file, ImportContext& context)
{
    return collectionImport.ImportPcmBankFile(file, context);
}

void SoundLibrary::OpenPlacedBanks(ImportContext& context)
{
    collectionImport.OpenPlacedBanks(context);
}

void SoundLibrary::RegisterBankMultiSamples(SampleBankBase& bank, const std::string& path,
                                            ImportContext& context)
{
    collectionImport.RegisterBankMultiSamples(bank, path, context);
}

bool SoundLibrary::RegisterBankMultiSamples(SampleBankBase& bank)
{
    return collectionImport.RegisterBankMultiSamples(bank);
}

bool SoundLibrary::ExportAll(const ExportOptions& options, int32_t& numExported)
{
    return exporter.ExportAll(options, numExported);
}

bool SoundLibrary::ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options, int32_t& numExported,
                                 bool finalise)
{
    return exporter.ExportLibrary(rowIds, options, numExported, finalise);
}

// A static call on the export job, so it needs no export in progress.
std::string SoundLibrary::GetExportedName(const ObjectInfo& info, int64_t number)
{
    return SoundLibraryExport::GetExportedName(info, number);
}

bool SoundLibrary::ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating)
{
    return exporter.ExportToBuffer(rowId, buffer, excludeRating);
}

// As with the buffer import, the trailing int32_t is not passed on.
bool SoundLibrary::ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                                   bool excludeRating, int32_t)
{
    return exporter.ExportToBuffers(rowIds, buffers, excludeRating);
}

bool SoundLibrary::CopyFile(EngineContext* context, const std::filesystem::path& destination,
                            const std::filesystem::path& source, ProgressItemSource::Item* parentProgress)
{
    return placement.CopyFile(context, destination, source, parentProgress);
}

bool SoundLibrary::MoveFile(const std::filesystem::path& destination, const std::filesystem::path& source)
{
    return placement.MoveFile(destination, source);
}

bool SoundLibrary::TransferFile(const ImportOptions& options, TransferMode mode,
                                const std::filesystem::path& destination, const std::filesystem::path& source)
{
    return placement.TransferFile(options, mode, destination, source);
}

bool SoundLibrary::TransferFile(const ImportOptions& options, int32_t mode,
                                const std::filesystem::path& destination, const std::filesystem::path& source)
{
    // A number that names no copy or move names nothing to do.
    const bool named =
        mode == static_cast<int32_t>(TransferMode::copy) || mode == static_cast<int32_t>(TransferMode::move);
    // Any value other than the copy and move values, such as a negative one, becomes registerOnly.
    return TransferFile(options, named ? static_cast<TransferMode>(mode) : TransferMode::registerOnly,
                        destination, source);
}

bool SoundLibrary::WriteBufferToFile(EngineContext* context, const std::filesystem::path& destination,
                                     const std::string& bytes)
{
    return placement.WriteBufferToFile(context, destination, bytes);
}

} // namespace Corvane
