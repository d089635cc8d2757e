#pragma once

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "Database/SoundLibrary/ProgressItemSource.h"
#include "Object/ListenerList.h"
#include "Object/SparseSet.h"

#include <Poco/UUID.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

class EngineContext;
class SoundDatabaseViewBase;

/** The sound library: the stored-object files of all sounds and the sound database that indexes them.

    This is the interface that the server-side library and the client's remote proxy both implement,
    so the operations, their arguments and results are the same on both sides. Beside the operations
    it owns what both sides share: the listeners of the library's change notifications and the map of
    known sample collections.

    Notifications may be sent from any thread; listeners are called without any lock of the library
    held, so they may add or remove listeners or cause further notifications.

    The static look-ups name the data types, content kinds and origins of stored objects; they are
    pure functions, usable from any thread.
*/
class SoundLibraryBase
{
public:
    using RowIdSet = SparseSet<int64_t>;
    using Record = ZelmProtocolMessage::SoundDatabase::Record;
    using RecordList = google::protobuf::RepeatedPtrField<Record>;
    using ObjectInfo = ZelmProtocolMessage::ObjectInfo;
    using SortCondition = ZelmProtocolMessage::SoundDatabase::SortCondition;
    using SearchCondition = ZelmProtocolMessage::SoundDatabase::SearchCondition;
    using CollectionNames = std::map<Poco::UUID, std::string>;

    /** The row id that stands for no row. */
    static constexpr int64_t noRowId = INT64_MAX;

    //==============================================================================
    /** Receives the library's change notifications; every one does nothing by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void SampleCollectionAdded(SoundLibraryBase* library, const CollectionNames& collections);
        virtual void SampleCollectionRemoved(SoundLibraryBase* library, const CollectionNames& collections);
        virtual void SampleCollectionPreloadChanged(SoundLibraryBase* library, const Poco::UUID& collection,
                                                    bool preload);
        virtual void SoundsAdded(SoundLibraryBase* library, const RowIdSet& rowIds);
        virtual void SoundsRemoved(SoundLibraryBase* library, const RowIdSet& rowIds);
        virtual void SoundsChanged(SoundLibraryBase* library, const RowIdSet& rowIds);
        virtual void SoundLibraryDeleted(SoundLibraryBase* library);
        /** The stored file of a row was replaced (objectInfoOnly false), or only its object info. */
        virtual void SoundFileChanged(SoundLibraryBase* library, int64_t rowId, bool objectInfoOnly);
    };

    /** One known sample collection. */
    struct CollectionInfo
    {
        std::string name;
        std::string origin;
        uint64_t storageSize = 0; // bytes of all files in the collection's folder
        uint64_t ramSize = 0;     // sample memory its PCM data needs; 0 without PCM data
        bool preload = false;
    };

    using CollectionMap = std::map<Poco::UUID, CollectionInfo>;

    /** What to import and how. */
    struct ImportOptions
    {
        std::filesystem::path path;
        std::string soundListNameToCreate;
        EngineContext* engineContext = nullptr;
        ProgressItemSource::Item* progress = nullptr;
        bool makeUnique = false;
        bool ignoreRating = false;
        bool preloadNewCollections = false;
        bool dryRun = false;
        bool allowInternalFolder = false;
        bool moveFiles = false;
    };

    struct ImportedRecord
    {
        Poco::UUID uuid;
        int64_t rowId = 0;
        std::vector<std::string> files;
        std::vector<bool> fileDifferences;
        std::string name;
        bool hasVariation = false;
        bool isUpdated = false;
        bool alreadyExisted = false;
    };

    struct ImportResult
    {
        int32_t filesImported = 0;
        int32_t recordsImported = 0;
        int32_t recordsUpdated = 0;
        int32_t objectInfosUpdated = 0;
        int32_t pcmBankFilesImported = 0;
        std::vector<std::string> skippedFiles;
        std::vector<ImportedRecord> importedRecords;
    };

    struct DuplicateOptions
    {
        EngineContext* engineContext = nullptr;
        bool shouldRename = false;
        bool shouldClearWriteProtection = false;
    };

    struct DuplicateResult
    {
        std::vector<int64_t> resultRowIds;
        std::vector<int64_t> failedRowIds;
        std::vector<Poco::UUID> resultUuids;
    };

    /** One performance whose programs were reloaded from the library. */
    struct UpdateProgramInPerformanceResult
    {
        int64_t performanceRowId = 0;
        int64_t backupRowId = 0; // 0 when no backup was made
        std::vector<std::string> oldProgramNames;
        std::vector<std::string> newProgramNames;
    };

    //==============================================================================
    SoundLibraryBase() = default;

    /** Tells the listeners SoundLibraryDeleted. */
    virtual ~SoundLibraryBase();

    SoundLibraryBase(const SoundLibraryBase&) = delete;
    SoundLibraryBase& operator=(const SoundLibraryBase&) = delete;

    // The operations, in the order both implementations keep. A trailing batch size is the most items
    // the remote proxy sends in one request; the server-side library ignores it.

    /** A new view of the database, owned by the caller. */
    virtual std::unique_ptr<SoundDatabaseViewBase> CreateView(const std::vector<int32_t>& columnsToRead,
                                                              const SortCondition& sortCondition,
                                                              const SearchCondition& searchCondition) = 0;
    virtual std::unique_ptr<SoundDatabaseViewBase> CreateView() = 0;

    virtual bool ImportFolder(const ImportOptions& options, ImportResult& result) = 0;
    virtual bool ImportFile(const ImportOptions& options, ImportResult& result) = 0;
    virtual bool ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                  ImportResult& result) = 0;
    virtual bool UpdateObjectInfo(const ObjectInfo& info, int64_t& rowId) = 0;
    virtual bool ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOptions& options,
                                   ImportResult& result, int32_t batchSize) = 0;
    virtual bool ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                                 bool excludeRating, int32_t batchSize) = 0;
    virtual bool UpdateObjectInfos(const std::vector<ObjectInfo>& infos, RowIdSet& rowIds,
                                   int32_t batchSize) = 0;
    virtual bool DuplicateSounds(const std::vector<int64_t>& rowIds, const DuplicateOptions& options,
                                 DuplicateResult& result, int32_t batchSize) = 0;
    virtual bool DeleteSounds(const std::vector<int64_t>& rowIds, int32_t batchSize) = 0;
    virtual bool DeleteSound(const RowIdSet& rowIds) = 0;
    virtual bool DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes) = 0;
    virtual bool UpdateMetadata(const RowIdSet& rowIds, const std::set<int32_t>& columns,
                                const Record& example) = 0;
    virtual bool AddTag(const RowIdSet& rowIds, const std::vector<std::string>& tags) = 0;
    virtual bool RemoveTag(const RowIdSet& rowIds, const std::vector<std::string>& tags) = 0;
    virtual bool RebuildDatabase(const ImportOptions& options, ImportResult& result) = 0;
    virtual bool ReadRecordByUuid(const Poco::UUID& uuid, Record& record) = 0;
    virtual bool ReadRecordByRowId(int64_t rowId, Record& record) = 0;
    virtual bool ReadMultipleRecords(const RowIdSet& rowIds, RecordList& records) = 0;
    virtual bool GetExampleRecord(const RowIdSet& rowIds, std::set<int32_t>& columns, Record& example) = 0;
    virtual bool GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& rowIds) = 0;
    virtual bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds) = 0;
    virtual bool GetCollectionMultiSampleList(std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
                                              const std::set<std::string>& collectionNames) = 0;
    virtual int32_t RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                               const std::set<std::string>& targetCollections,
                                               std::string& log) = 0;
    virtual bool GetMultiSampleRemapTable(const std::map<Poco::UUID, std::string>& sources,
                                          const std::set<std::string>& targetCollections,
                                          std::map<Poco::UUID, Poco::UUID>& remapTable, std::string& log) = 0;
    virtual bool GetCollectionNames(const std::vector<int32_t>& dataTypes,
                                    std::vector<std::string>& names) = 0;
    virtual bool GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType) = 0;

    /** Sets a known collection's preload flag, telling the listeners when it changed; always true. */
    virtual bool SetSampleCollectionPreload(const Poco::UUID& collection, bool preload);

    virtual uint64_t GetTotalVelomirDataSize() = 0;
    virtual bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating) = 0;
    virtual bool GetStorageSize(const RowIdSet& rowIds, uint64_t& totalBytes) = 0;

    //==============================================================================
    void AddListener(Listener* listener) { listeners.Add(listener); }
    void RemoveListener(Listener* listener) { listeners.Remove(listener); }

    /** Tells the listeners SoundsChanged, unless the set is empty. */
    void NotifySoundsChanged(const RowIdSet& rowIds);

    // The broadcasts of the eight notifications.
    void BroadcastSampleCollectionAdded(const CollectionNames& collections);
    void BroadcastSampleCollectionRemoved(const CollectionNames& collections);
    void BroadcastSampleCollectionPreloadChanged(const Poco::UUID& collection, bool preload);
    void BroadcastSoundsAdded(const RowIdSet& rowIds);
    void BroadcastSoundsRemoved(const RowIdSet& rowIds);
    void BroadcastSoundsChanged(const RowIdSet& rowIds);
    void BroadcastSoundFileChanged(int64_t rowId, bool objectInfoOnly);

    //==============================================================================
    // Convenience forms over the operations above.

    /** Duplicates the ids of the set, ascending, in batches of one. */
    bool DuplicateSounds(const RowIdSet& rowIds, const DuplicateOptions& options, DuplicateResult& result);

    /** Updates one row; the no-row id updates nothing. */
    bool UpdateMetadata(int64_t rowId, const std::set<int32_t>& columns, const Record& example);

    /** Reads the records of the listed ids, leaving out the no-row id. */
    bool ReadMultipleRecords(const std::vector<int64_t>& rowIds, RecordList& records);

    /** True, with the row id stored, only when exactly one id comes back for the UUID. */
    bool GetRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId);

    /** The UUID of a row (nil when its bytes are not 16 long); false when there is no such row. */
    bool GetUuidForRowId(int64_t rowId, Poco::UUID& uuid);

    //==============================================================================
    // Sample collections. The map is read and changed only under the library's collection lock.

    /** A copy of the map, in UUID order. */
    CollectionMap GetSampleCollections() const;

    /** The UUID of the first collection of that name, in map order; nil when there is none. */
    Poco::UUID FindCollectionByName(const std::string& name) const;

    /** The collection's entry, when known. */
    bool GetSampleCollection(const Poco::UUID& collection, CollectionInfo& info) const;

    //==============================================================================
    /** The file extension of a ZelmProtocolMessage::SoundDatabase::DataType number; ".corvane" for 0 and
        for every number outside 1-19.
    */
    static std::string GetFileExtension(int32_t dataType);

    /** The data type whose stored objects carry this type name (exact, case-sensitive); 0 for others. */
    static int32_t GetDataTypeFromTypeName(const std::string& typeName);

    /** Names of the content kind of a factory UUID (byte 9); "Unknown" outside 1-8. */
    static std::string GetContentKindName(int32_t contentKind);

    /** The folder name of a collection's kind: "Sample" for kinds 1-4. */
    static std::string GetContentKindGroupName(int32_t contentKind);

    /** "Zelm", "Quem", "User" for 0, 1, 2; "Unknown" otherwise. */
    static std::string GetOriginName(int32_t origin);

    /** 0, 1 or 2 for an exact match of an origin name; 255 otherwise. */
    static int32_t GetOriginFromName(const std::string& name);

protected:
    /** Runs fn on the collection map under the collection lock; fn must not call back into the
        library's collection operations.
    */
    template <typename Fn> auto WithCollections(Fn&& fn) const
    {
        std::lock_guard<std::mutex> lock(collectionMutex);
        return fn(sampleCollections);
    }

    template <typename Fn> auto WithCollections(Fn&& fn)
    {
        std::lock_guard<std::mutex> lock(collectionMutex);
        return fn(sampleCollections);
    }

private:
    ListenerList<Listener> listeners;
    mutable std::mutex collectionMutex;
    CollectionMap sampleCollections;
};

} // namespace Corvane
