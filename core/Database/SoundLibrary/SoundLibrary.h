#pragma once

#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Database/SoundLibrary/SoundLibraryCollectionImport.h"
#include "Database/SoundLibrary/SoundLibraryExport.h"
#include "Database/SoundLibrary/SoundLibraryFilePlacement.h"
#include "Database/SoundLibrary/SoundLibraryImport.h"
#include "Database/SoundLibrary/SoundLibraryImportContext.h"
#include "Database/SoundLibrary/SoundLibraryImportRecords.h"
#include "Database/SoundLibrary/SoundLibraryObjectStore.h"
#include "Database/SoundLibrary/SoundLibrarySampleBankServices.h"
#include "Database/SoundLibraryPreferences.pb.h"
#include "Object/Storable/TypedStorableObjectBase.h"
#include "Object/Threads/DeletedAtShutdown.h"
#include "Sample/NoEngineSampleBankAccess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Corvane
{

class SampleBankBase;

/** The server-side sound library: one per process, created on first use and deleted at shutdown.

    It owns the sound database, decides where every stored object lives on disk and keeps the known
    sample collections with their preload flags, which are the content of its preferences file:

        <internal>/Database/corvane.db        the database
        <internal>/Database/Data/00 .. FF     one stored-object file per object, by UUID
        <internal>/Collections/...            collection folders
        <internal>/SoundLibrary.preferences   the preload flags

    Its big jobs are classes of their own that it owns and forwards to: SoundLibraryImport (with
    SoundLibraryImportRecords and SoundLibraryCollectionImport), SoundLibraryExport and
    SoundLibraryFilePlacement.

    The engine calls GetInstance and Initialize once the file system has its root, then
    UpdateCollectionSizes. The library's statements are serialised by the database's session; the
    collection map is guarded by the base's collection lock, the preferences by their own mutex.
*/
class SoundLibrary : public SoundLibraryBase,
                     public TypedStorableObjectBase<ZelmProtocolMessage::SoundLibraryPreferences>,
                     public DeletedAtShutdown
{
public:
    using ImportContext = SoundLibraryImportContext;
    using Digest = SoundLibraryImportContext::Digest;
    using ExportOptions = SoundLibraryExport::Options;
    using TransferMode = SoundLibraryFilePlacement::TransferMode;

    static constexpr const char* preferencesFileName = "SoundLibrary.preferences";
    static constexpr const char* dataFolderName = "Data";

    // Stored-file operations.
    static constexpr int32_t chunkSize = SoundLibraryFilePlacement::chunkSize;
    static constexpr int64_t progressThreshold = 100000;
    static constexpr TransferMode transferCopy = TransferMode::copy;
    static constexpr TransferMode transferMove = TransferMode::move;

    /** The library, created on first use; null when called while it is being constructed. */
    static SoundLibrary* GetInstance();

    /** The library when one exists, never creating it. */
    static SoundLibrary* GetExistingInstance() { return instance.load(); }

    SoundLibrary();
    ~SoundLibrary() override;

    /** Creates the folders, opens the database, registers the installed sample collections, reads
        the preferences and repairs colours stored as negative numbers. When the stored table was
        dropped because its schema was outdated, rebuilds it from the stored files and reports how
        that went. False, with the database's error written out, when the database cannot be opened
        or repaired (a damaged file, or one that another program holds locked); it may run again.
    */
    bool Initialize();

    /** The stored file of a UUID: a collection's own file (or a monolithic PCM file) in the
        collections folder, every other object in its bucket of the data folder.
    */
    std::filesystem::path GetObjectFilePath(const Poco::UUID& uuid);

    /** Sets each known collection's RAM size to the PCM size of its open bank. */
    void UpdateCollectionSizes(EngineContext* context);

    SoundDatabase* GetDatabase() { return database.get(); }
    const std::filesystem::path& GetDatabaseFolder() const { return databaseFolder; }
    const std::filesystem::path& GetDataFolder() const { return dataFolder; }
    const std::filesystem::path& GetCollectionsFolder() const { return collectionsFolder; }
    std::filesystem::path GetPreferencesFile();

    /** What sample banks ask of the library, answered by it. */
    SampleBankServices& GetSampleBankServices() { return sampleBankServices; }

    /** The library as database-backed objects reach it; installed as the process's store by
        Initialize and withdrawn when the library goes.
    */
    DatabaseObjectStore& GetObjectStore() { return objectStore; }

    /** Installs the engine's sample-bank access (not owned); null returns to the answers without an
        engine.
    */
    void SetSampleBankAccess(SampleBankAccess* access);

    /** Returns to the answers without an engine only while this access is the installed one, so that an
       engine going away leaves another engine's access in place.
    */
    void WithdrawSampleBankAccess(SampleBankAccess* access);

    /** Installs the maker of progress items (not owned); null makes none. */
    void SetProgressItemSource(ProgressItemSource* source);

    /** Makes no items any more, only while this source is the installed one. */
    void WithdrawProgressItemSource(ProgressItemSource* source);

    /** True when the last Initialize found an outdated table and rebuilt it; rebuilt tells whether
        the rebuild succeeded.
    */
    bool WasRebuiltAtStart(bool& rebuilt) const;

    //==============================================================================
    // Sample collections and preferences.

    /** As the base does, then saves the preferences: false when they could not be saved. */
    bool SetSampleCollectionPreload(const Poco::UUID& collection, bool preload) override;
    void RegisterCollection(const Poco::UUID& key, bool preloadRequested);
    void AddSampleCollection(const Poco::UUID& key, bool preloadRequested);
    bool DeleteCollectionFiles(EngineContext* context, const Poco::UUID& key);
    bool RemoveSampleCollection(EngineContext* context, const Poco::UUID& key);
    void RegisterSampleCollectionFolders();

    /** True for a maker-tagged UUID with zero bytes 6-7 that names a whole collection. */
    static bool IsCollectionKey(const Poco::UUID& key);

    int32_t GetStorageVersion() const override { return 0; }
    ZelmProtocolMessage::ObjectInfo* GetObjectInfo() override { return nullptr; }
    void SetObjectInfo(const ZelmProtocolMessage::ObjectInfo&) override {}
    bool HasDefaultSettings() override { return false; }
    bool WriteAsDefaults() override { return false; }
    bool RecallDefaultSettings() override { return false; }
    void WriteToMessage(ZelmProtocolMessage::SoundLibraryPreferences& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::SoundLibraryPreferences& message) override;

    //==============================================================================
    // Stored files.

    void SynchronizeStorage(EngineContext* context);

    /** The MD5 digest of a whole file; false (digest untouched) when it cannot be read completely. */
    bool ComputeFileMd5(EngineContext* context, const std::filesystem::path& path, unsigned char digest[16]);
    static void ComputeBufferMd5(const std::string& bytes, unsigned char digest[16]);

    /** Reads a whole stored-object file into memory, once, with its type and its stamp as it was
        before the read. False for a file that cannot be read completely, one longer than a
        stored-object reader takes, and (read no further than its header) one that is no stored
        object or whose type is not wanted.
    */
    bool ReadStoredFile(EngineContext* context, const std::filesystem::path& path,
                        const std::function<bool(const std::string&)>& wanted, SoundLibraryStoredFile& file);

    /** The stamp a file has now; false when it cannot be looked at. */
    static bool GetFileStamp(const std::filesystem::path& path, SoundLibraryStoredFile::Stamp& stamp);

    /** Samples and multisamples live inside sample banks and have no stored file of their own. */
    static bool HasOwnStoredFile(int32_t dataType);

    /** True when the path, normalised (links followed), is the internal folder or lies below it. */
    static bool IsInsideInternalFolder(const std::filesystem::path& path);

    /** Normalises the source of an import or the destination of an export and confines it to the
        places clients may use: the external folder and the removable media, and the internal
        folder only when allowInternal. A relative path is taken from the storage root. False, and
        resolved untouched, for anything else.
    */
    static bool ResolveTransferPath(const std::filesystem::path& path, bool allowInternal,
                                    std::filesystem::path& resolved);

    /** Closes the database's connection and opens the file again, with a new table when asked.
        True when an outdated table was dropped.
    */
    bool ReopenDatabase(bool recreate);

    //==============================================================================
    // Stored-file placement: done by SoundLibraryFilePlacement, which says what each does.

    bool CopyFile(EngineContext* context, const std::filesystem::path& destination,
                  const std::filesystem::path& source, ProgressItemSource::Item* parentProgress);
    bool MoveFile(const std::filesystem::path& destination, const std::filesystem::path& source);
    bool TransferFile(const ImportOptions& options, TransferMode mode,
                      const std::filesystem::path& destination, const std::filesystem::path& source);
    /** The same with the mode as its number: 1 copies, 2 moves, any other does nothing and succeeds. */
    bool TransferFile(const ImportOptions& options, int32_t mode, const std::filesystem::path& destination,
                      const std::filesystem::path& source);
    bool WriteBufferToFile(EngineContext* context, const std::filesystem::path& destination,
                           const std::string& bytes);

    //==============================================================================
    // Import: done by SoundLibraryImport (entry points, the walk and its steps), SoundLibraryImportRecords
    // (rows and identities) and SoundLibraryCollectionImport (collection files and sample banks).

    static constexpr const char* autoImportFolderName = SoundLibraryImport::autoImportFolderName;

    bool ImportFileAnywhere(const ImportOptions& options, ImportResult& result);
    bool ImportFolderInPlace(const std::filesystem::path& folder, ImportResult& result);
    bool AutoImport(EngineContext* context, bool includeExternal);
    std::filesystem::path GetAutoImportFolder();
    bool AutoImportFolderExists();

    bool ImportSoundListFile(const std::filesystem::path& file, ImportContext& context);

    bool AddImportedRecord(const std::string& typeName, const std::string& path, Record& record,
                           ImportContext& context, const Digest* digest);
    Poco::UUID AssignImportUuid(int32_t dataType, ObjectInfo& info, ImportContext& context, bool& changed);
    void MakeNameUnique(int32_t dataType, ObjectInfo& info);
    bool ImportObjectInfoFile(const std::filesystem::path& file, ImportContext& context);

    bool ImportCollectionFile(const std::filesystem::path& file, const Poco::UUID& key,
                              ImportContext& context);
    bool ImportPcmBankFile(const std::filesystem::path& file, ImportContext& context);
    void OpenPlacedBanks(ImportContext& context);
    void RegisterBankMultiSamples(SampleBankBase& bank, const std::string& path, ImportContext& context);
    bool RegisterBankMultiSamples(SampleBankBase& bank);

    /** Tells SoundsRemoved, SoundsAdded, then SoundsChanged, for the rows the import removed, added and
        changed; only for an import that is committed.
    */
    void NotifyImportResult(const ImportContext& context);

    //==============================================================================
    // Export: done by SoundLibraryExport.

    bool ExportAll(const ExportOptions& options, int32_t& numExported);
    bool ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options, int32_t& numExported,
                       bool finalise);
    static std::string GetExportedName(const ObjectInfo& info, int64_t number);

    //==============================================================================
    // Metadata and tags of stored sounds, and the name inside their stored objects.

    // A tag is never split: the Tag column can hold none that holds ";", so clients' such tags are
    // refused and a stored file's are left out of its row, with a line on the standard error stream.

    /** True when the Tag column gives every tag back whole: a client's list or a stored file's. */
    template <typename Tags> static bool AreStorableTags(const Tags& tags)
    {
        return std::all_of(tags.begin(), tags.end(),
                           [](const std::string& tag) { return IsTagListItem(tag); });
    }

    /** Removes the tags the Tag column cannot hold, reporting each as a tag of the file at path. */
    static void LeaveOutUnstorableTags(ObjectInfo& info, const std::string& path);

    /** Sets the destination's uuid, name, collection_name and index_in_collection to the source's. */
    static void CopyObjectIdentity(const ObjectInfo& source, ObjectInfo& destination);

    /** Sets the name inside the stored message of the data types that carry one and saves the file
        safely, keeping its ObjectInfo. A file that does not hold that message in its current version
        is left alone; false only when the rewrite itself failed.
    */
    bool RenameStoredObject(int32_t dataType, const std::filesystem::path& path, const std::string& name);

    /** The same, with the file's ObjectInfo replaced by info (when given) in that one save; rewritten
        tells whether the file was written, which it is not for a data type without a name inside or a
        file that does not hold its message.
    */
    bool RenameStoredObject(int32_t dataType, const std::filesystem::path& path, const std::string& name,
                            const ObjectInfo* info, bool& rewritten);

    //==============================================================================
    // Jobs on the loaded model. Each unloads the current performance first and selects it again
    // afterwards.

    /** Reloads every track's program of the listed performances from the library and stores each
        performance again, after a backup copy when asked; one result per performance stored. The
        caller holds the edit lock. Always true.
    */
    bool UpdateProgramInPerformance(EngineContext* context, const RowIdSet& performanceRowIds,
                                    bool makeBackup, std::vector<UpdateProgramInPerformanceResult>& results);

    /** Runs the product's conversion of a kind (general 0, create derived 1, update derived 2) and
        announces the rows it changed. Always true.
    */
    bool PerformSoundConversionTasks(EngineContext* context, RowIdSet& changedRowIds, int32_t conversionKind);

    /** The product's report of a type. Always true. */
    bool GenerateReport(EngineContext* context, std::string& report, int32_t reportType);

    static constexpr const char* backupNameSuffix = "_bak";
    static constexpr int32_t generalConversion = 0;
    static constexpr int32_t createDerivedObjects = 1;
    static constexpr int32_t updateDerivedObjects = 2;

    //==============================================================================
    // The convenience forms of the base stay visible beside the overrides.
    using SoundLibraryBase::DuplicateSounds;
    using SoundLibraryBase::ReadMultipleRecords;
    using SoundLibraryBase::UpdateMetadata;

    std::unique_ptr<SoundDatabaseViewBase> CreateView(const std::vector<int32_t>& columnsToRead,
                                                      const SortCondition& sortCondition,
                                                      const SearchCondition& searchCondition) override;
    std::unique_ptr<SoundDatabaseViewBase> CreateView() override;

    bool ImportFolder(const ImportOptions& options, ImportResult& result) override;
    bool ImportFile(const ImportOptions& options, ImportResult& result) override;
    bool ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                          ImportResult& result) override;
    bool UpdateObjectInfo(const ObjectInfo& info, int64_t& rowId) override;
    bool ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOptions& options,
                           ImportResult& result, int32_t batchSize) override;
    bool ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                         bool excludeRating, int32_t batchSize) override;
    bool UpdateObjectInfos(const std::vector<ObjectInfo>& infos, RowIdSet& rowIds,
                           int32_t batchSize) override;
    bool DuplicateSounds(const std::vector<int64_t>& rowIds, const DuplicateOptions& options,
                         DuplicateResult& result, int32_t batchSize) override;
    bool DeleteSounds(const std::vector<int64_t>& rowIds, int32_t batchSize) override;
    bool DeleteSound(const RowIdSet& rowIds) override;
    bool DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes) override;
    bool UpdateMetadata(const RowIdSet& rowIds, const std::set<int32_t>& columns,
                        const Record& example) override;
    bool AddTag(const RowIdSet& rowIds, const std::vector<std::string>& tags) override;
    bool RemoveTag(const RowIdSet& rowIds, const std::vector<std::string>& tags) override;
    bool RebuildDatabase(const ImportOptions& options, ImportResult& result) override;
    bool ReadRecordByUuid(const Poco::UUID& uuid, Record& record) override;
    bool ReadRecordByRowId(int64_t rowId, Record& record) override;
    bool ReadMultipleRecords(const RowIdSet& rowIds, RecordList& records) override;
    bool GetExampleRecord(const RowIdSet& rowIds, std::set<int32_t>& columns, Record& example) override;
    bool GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& rowIds) override;
    bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds) override;
    bool GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
                                      const std::set<std::string>& collectionNames) override;
    int32_t RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                       const std::set<std::string>& targetCollections,
                                       std::string& log) override;
    bool GetMultiSampleRemapTable(const std::map<Poco::UUID, std::string>& sources,
                                  const std::set<std::string>& targetCollections,
                                  std::map<Poco::UUID, Poco::UUID>& remapTable, std::string& log) override;
    bool GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names) override;
    bool GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType) override;
    uint64_t GetTotalVelomirDataSize() override { return 0; }
    bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating) override;
    bool GetStorageSize(const RowIdSet& rowIds, uint64_t& totalBytes) override;

private:
    // The jobs share the library's database, its progress items and its collection rows.
    friend class SoundLibraryCollectionImport;
    friend class SoundLibraryExport;
    friend class SoundLibraryFilePlacement;
    friend class SoundLibraryImport;
    friend class SoundLibraryImportRecords;

    SampleBankAccess& GetSampleBankAccess();
    /** Writes the preferences file; false (and the file as it was) when that failed. */
    bool WritePreferences();
    void FillPreferences(ZelmProtocolMessage::SoundLibraryPreferences& message);
    void RepairNegativeColors();
    /** The rows of a sample collection's items: of its open bank's own multisamples, else by UUID prefix. */
    void SelectSampleCollectionRows(EngineContext* context, const Poco::UUID& key, RowIdSet& rows);

    bool UpdateOneObjectInfo(const ObjectInfo& info, RowIdSet& rowIds);

    /** Reads size bytes in chunks (readChunk reads each) under a "Checking files" item when they are
        many; false when a chunk could not be read.
    */
    bool ReadInChunks(EngineContext* context, int64_t size, const std::function<bool(size_t)>& readChunk);

    /** The item for a job above the threshold, made under the edit lock; null otherwise. */
    std::unique_ptr<ProgressItemSource::Item> CreateProgressItem(EngineContext* context,
                                                                 const std::string& name, int64_t total);

    // Multisample remapping.
    using RemapTable = std::map<Poco::UUID, Poco::UUID>;
    struct RemapKind;
    /** Remaps and rewrites every stored sound of one kind; the number of references written. */
    int32_t RemapStoredObjects(const RemapKind& kind, const RemapTable& table, std::string& log);
    static bool ReadObjectForRemap(const RemapKind& kind, const std::filesystem::path& path,
                                   google::protobuf::Message& message, ObjectInfo& info, std::string& log);
    static bool RewriteRemappedObject(const RemapKind& kind, const std::filesystem::path& path,
                                      const google::protobuf::Message& message, const ObjectInfo& info,
                                      int32_t remappings, std::string& log);

    // Metadata and tags.
    template <typename Message>
    static bool RenameStoredMessage(const std::filesystem::path& path, const std::string& name,
                                    int32_t version, const ObjectInfo* newInfo, bool& rewritten);
    /** False when the UUID of the example would name several rows: the set holds more than one row,
        or another row holds it already.
    */
    bool CanTakeUuid(const RowIdSet& rows, const Record& example);
    /** The ids between the table's lowest and highest row id. */
    RowIdSet ClipToTable(const RowIdSet& rowIds);
    /** The existing records among the ids, ascending. */
    std::vector<Record> ReadExistingRecords(const RowIdSet& rowIds);
    using TagList = google::protobuf::RepeatedPtrField<std::string>;
    bool ChangeTags(const RowIdSet& rowIds, const std::function<void(TagList&)>& change);

    /** The item of a job counted in steps, made under the edit lock; null without a progress source. */
    std::unique_ptr<ProgressItemSource::Item> CreateStepProgressItem(EngineContext* context,
                                                                     const std::string& name, int64_t steps);

    //==============================================================================
    // Deleting and duplicating sounds; the rows of collection files and sample banks.

    enum class DuplicateOutcome
    {
        copied,
        notFound,  // no row, no stored file, or no row for the copy
        notWritten // the copy could not be written: nothing of it stays
    };

    /** Copies one sound under a new UUID; uuid and copy get the copy's UUID and row id. */
    DuplicateOutcome DuplicateOne(int64_t source, const DuplicateOptions& options, Poco::UUID& uuid,
                                  int64_t& copy);

    static std::atomic<SoundLibrary*> instance;
    static std::atomic<bool> constructing;

    std::atomic<std::thread::id> preferencesLoadingThread{}; // the thread applying a stored file
    std::filesystem::path databaseFolder;
    std::filesystem::path dataFolder;
    std::filesystem::path collectionsFolder;
    std::filesystem::path databaseFile;
    std::unique_ptr<SoundDatabase> database;
    std::mutex preferencesMutex;
    NoEngineSampleBankAccess defaultSampleBankAccess;
    std::atomic<SampleBankAccess*> sampleBankAccess{nullptr};
    std::atomic<ProgressItemSource*> progressItemSource{nullptr};
    bool rebuiltAtStart = false;
    bool rebuildSucceeded = false;
    SoundLibrarySampleBankServices sampleBankServices{*this};
    SoundLibraryObjectStore objectStore{*this};

    // The jobs, each built on the ones before it.
    SoundLibraryFilePlacement placement{*this};
    SoundLibraryImportRecords importRecords{*this};
    SoundLibraryCollectionImport collectionImport{*this, importRecords};
    SoundLibraryImport importer{*this, importRecords, collectionImport, placement};
    SoundLibraryExport exporter{*this, placement};
};

} // namespace Corvane
