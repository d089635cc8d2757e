#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Object/ServerMessageListener.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

class Client;
class ClientLink;
class Object;

/** A client's proxy of its server's sound library.

    Every operation of the library interface becomes one call of the server's sound-library service
    (batched operations one call per batch), with the client's ordinary deadline for reads and its
    long one for what changes many rows or files. A failed call, an error result or an answer of the
    wrong size makes the operation report failure; outputs are then left as they were, unless the
    operation says otherwise.

    Beside the calls it keeps a copy of the server's sample-collection table, read once when it is made
    and kept current by the server's sound-library notifications, which it also passes on to its own
    listeners on the client's thread.

    The client makes one at each connect and lets go of it when the connection ends; a holder may
    keep it longer, also after the client has gone, when its calls fail.
*/
class RemoteSoundLibrary : public SoundLibraryBase, public ServerMessageListener
{
public:
    /** Follows the server's notifications, then reads the collection table (left empty when that
        fails).
    */
    explicit RemoteSoundLibrary(Client* client);
    ~RemoteSoundLibrary() override;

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

    /** Asks the server only when the copy of the table holds another flag; the copy changes when the
        server's notification arrives.
    */
    bool SetSampleCollectionPreload(const Poco::UUID& collection, bool preload) override;

    uint64_t GetTotalVelomirDataSize() override;
    bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating) override;
    bool GetStorageSize(const RowIdSet& rowIds, uint64_t& totalBytes) override;

    //==============================================================================
    // The asynchronous forms of the long operations. Each returns at once; its completion runs exactly
    // once on one of the client's RPC workers, with ok false when the call failed, when the connection
    // was not there or ended before the answer; once the client has gone, on the calling thread before
    // the call returns. Objects behind pointers stay alive until then.

    /** Where an export goes: a folder, or the file of a bundle. */
    struct ExportOptions
    {
        std::filesystem::path path;
        bool writeObjectInfoOnly = false;
    };

    using SoundListRef = boost::intrusive_ptr<Object>;
    using UpdateProgramResults = std::vector<UpdateProgramInPerformanceResult>;

    void
    ImportFolder(const ImportOptions& options,
                 std::function<void(bool ok, const std::filesystem::path& folder, const ImportResult& result)>
                     completion);
    void ExportAll(const ExportOptions& options,
                   std::function<void(bool ok, int32_t filesExported)> completion);
    void
    ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options,
                  std::function<void(bool ok, const RowIdSet& rowIds, int32_t filesExported)> completion);
    void ExportSoundList(
        const std::vector<SoundListRef>& soundLists, const ExportOptions& options,
        std::function<void(bool ok, const std::vector<SoundListRef>& soundLists, int32_t filesExported)>
            completion);
    void ExportSoundListBundle(
        const SoundListRef& soundList, const ExportOptions& options,
        std::function<void(bool ok, SoundListRef soundList, int32_t filesExported)> completion);
    void
    UpdateProgramInPerformance(const RowIdSet& rowIds, bool makeBackup,
                               std::function<void(bool ok, const UpdateProgramResults& results)> completion);
    void PerformSoundConversionTasks(RowIdSet* rowIds, int32_t type,
                                     std::function<void(bool ok, RowIdSet* rowIds)> completion);
    void GenerateReport(std::string* report, int32_t reportType,
                        std::function<void(bool ok, std::string* report)> completion);
    void GetMultiSampleRemapTable(
        const std::map<Poco::UUID, std::string>& sources, const std::set<std::string>& targetCollections,
        std::map<Poco::UUID, Poco::UUID>* remapTable, std::string* log,
        std::function<void(bool ok, std::map<Poco::UUID, Poco::UUID>* remapTable, std::string* log)>
            completion);
    void GetCollectionMultiSampleList(
        std::vector<std::pair<Poco::UUID, std::string>>* multiSamples,
        const std::set<std::string>& collectionNames,
        std::function<void(bool ok, std::vector<std::pair<Poco::UUID, std::string>>* multiSamples)>
            completion);

    /** Returns 0 at once; the completion receives the log, not the count. */
    virtual int32_t RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                               const std::set<std::string>& targetCollections,
                                               std::string* log,
                                               std::function<void(bool ok, std::string* log)> completion);

    /** Appends (main category, sub category) pairs and sets the preset count; nothing on failure. */
    void GetInstruments(int32_t dataType, std::vector<std::pair<std::string, std::string>>& categories,
                        int32_t& presetCount);

    /** The server's sound-library notifications (object id 1), on the client's thread. */
    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override;

private:
    void LoadSampleCollections();
    bool ImportBatch(const std::vector<std::string>& buffers, size_t first, size_t count,
                     const ImportOptions& options, ImportResult& result);
    bool UpdateTags(bool add, const RowIdSet& rowIds, const std::vector<std::string>& tags);

    const std::shared_ptr<ClientLink> link;
};

} // namespace Corvane
