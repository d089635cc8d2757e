#include "API/Client/RemoteSoundLibrary.h"

#include "API/Client/ClientLink.h"
#include "API/Client/RemoteSoundDatabaseView.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Object/Object.h"
#include "Object/Uuid.h"

#include <zmqrpc/application.h>
#include <zmqrpc/closure.h>
#include <zmqrpc/rpc.h>

#include <algorithm>
#include <exception>

namespace Corvane
{

namespace
{
using namespace ZelmProtocolMessage;

// The server publishes its sound-library notifications under its own id.
constexpr int64_t serverObjectId = 1;

// The remap table may take a while to work out even when ordinary calls are kept short.
constexpr int32_t remapTableDeadlineMs = 30000;

/** The UUID of the first 16 bytes; fewer bytes read as the nil UUID rather than past the field. */
Poco::UUID UuidOfFirst16(const std::string& bytes)
{
    constexpr size_t uuidSize = 16;
    Poco::UUID uuid;
    if (bytes.size() >= uuidSize)
        Uuid::FromBytes(bytes.substr(0, uuidSize), uuid);
    return uuid;
}

std::string OriginOf(const Poco::UUID& uuid)
{
    const std::string bytes = Uuid::BytesOf(uuid);
    return SoundLibraryBase::GetOriginName(static_cast<uint8_t>(bytes[Uuid::factoryOriginByte]));
}

/** Calls send(first, last) for each batch of at most batchSize of count elements, in order, and stops
    at the first that fails.
*/
template <typename Send> bool InBatches(size_t count, int32_t batchSize, Send&& send)
{
    // A size below one would never get through the list.
    const auto step = static_cast<size_t>(std::max(batchSize, 1));
    for (size_t first = 0; first < count; first += step)
    {
        if (!send(first, std::min(first + step, count)))
            return false;
    }
    return true;
}

void ResetResult(SoundLibraryBase::ImportResult& result)
{
    result = SoundLibraryBase::ImportResult();
}

SoundLibraryBase::ImportedRecord ImportedRecordOf(const ImportedRecord& record)
{
    SoundLibraryBase::ImportedRecord entry;
    Uuid::FromBytes(record.uuid(), entry.uuid);
    entry.rowId = record.row_id();
    entry.files.assign(record.file().begin(), record.file().end());
    entry.fileDifferences.assign(record.file_difference().begin(), record.file_difference().end());
    entry.hasVariation = record.has_variation();
    entry.isUpdated = record.is_updated();
    entry.alreadyExisted = record.already_existed();
    entry.name = record.name();
    return entry;
}

template <typename Response>
void ReadImportCounts(const Response& response, SoundLibraryBase::ImportResult& result)
{
    result.recordsImported = response.num_records_imported();
    result.recordsUpdated = response.num_records_updated();
    result.objectInfosUpdated = response.num_object_infos_updated();
    result.pcmBankFilesImported = response.num_pcm_bank_files_imported();
    for (const auto& record : response.imported_record())
        result.importedRecords.push_back(ImportedRecordOf(record));
}

template <typename Request>
void FillImportRequest(const SoundLibraryBase::ImportOptions& options, Request& request)
{
    request.set_path(options.path.generic_string());
    request.set_make_unique(options.makeUnique);
    request.set_sound_list_name_to_create(options.soundListNameToCreate);
    request.set_dry_run(options.dryRun);
    request.set_ignore_rating(options.ignoreRating);
}

template <typename Field>
void AddSourcesAndTargets(const std::map<Poco::UUID, std::string>& sources,
                          const std::set<std::string>& targets, Field& request)
{
    for (const auto& [uuid, name] : sources)
    {
        UuidName* entry = request.add_source_uuid_name();
        Uuid::ToBytes(uuid, *entry->mutable_uuid());
        entry->set_name(name);
    }
    for (const std::string& target : targets)
        request.add_target_bank_name(target);
}
/** One asynchronous call: its state, its response and what reads the response. */
template <typename Response> struct PendingCall
{
    zmqrpc::rpc call;
    Response response;
    std::function<void(bool ok, Response& response)> read;

    /** Runs once on a worker when the call has ended, however it ended. */
    static void Complete(PendingCall* pending)
    {
        const bool ok =
            pending->call.get_status() == zmqrpc::rpc::status::OK && pending->response.result() == RESULT_OK;
        pending->read(ok, pending->response);
        delete pending;
    }
};
} // namespace

//==============================================================================
template <typename Fn> bool RemoteSoundLibrary::CallService(Fn&& fn)
{
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        return connection && fn(*connection.stubs->soundLibraryService, connection);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <typename Request, typename Response>
void RemoteSoundLibrary::CallAsync(void (Service::*method)(const Request&, Response*, zmqrpc::rpc*,
                                                           zmqrpc::closure*),
                                   const Request& request,
                                   std::function<void(bool ok, Response& response)> read)
{
    auto* pending = new PendingCall<Response>();
    pending->read = std::move(read);
    pending->call.set_deadline_ms(-1); // the answer may take as long as the work does
    zmqrpc::closure* done = zmqrpc::new_callback(&PendingCall<Response>::Complete, pending);
    try
    {
        if (const ClientLink::Connection connection = link->GetConnection())
        {
            (connection.stubs->soundLibraryService.get()->*method)(request, &pending->response,
                                                                   &pending->call, done);
            return;
        }
    }
    catch (const std::exception&)
    {
        // Nothing went out: the request could not be sent.
    }
    // The caller still hears of it, as of any other call, on a worker.
    pending->call.set_status(zmqrpc::rpc::status::TERMINATED);
    link->EndUnsentCall(done);
}

RemoteSoundLibrary::RemoteSoundLibrary(Client* owner)
    : link(owner->GetLink())
{
    owner->AddServerMessageListener(serverObjectId, this);
    LoadSampleCollections();
}

RemoteSoundLibrary::~RemoteSoundLibrary()
{
    if (const ClientLink::Reached client = link->Reach())
        client->RemoveServerMessageListener(serverObjectId, this);
}

void RemoteSoundLibrary::LoadSampleCollections()
{
    GetAllSampleCollectionInfoResponse response;
    try
    {
        if (const ClientLink::Connection connection = link->GetConnection())
            connection.stubs->soundLibraryService->GetAllSampleCollectionInfo({}, &response,
                                                                              connection.callDeadlineMs);
    }
    catch (const std::exception&)
    {
        response.Clear();
    }
    WithCollections(
        [&](CollectionMap& map)
        {
            for (const auto& info : response.collection_info())
            {
                const Poco::UUID uuid = UuidOfFirst16(info.uuid());
                map.emplace(uuid, CollectionInfo{info.name(), OriginOf(uuid), info.storage_size_bytes(),
                                                 info.ram_size_bytes(), info.preload()});
            }
        });
}

//==============================================================================
std::unique_ptr<SoundDatabaseViewBase>
RemoteSoundLibrary::CreateView(const std::vector<int32_t>& columnsToRead, const SortCondition& sortCondition,
                               const SearchCondition& searchCondition)
{
    return std::make_unique<RemoteSoundDatabaseView>(link, nullptr, columnsToRead, sortCondition,
                                                     searchCondition);
}

std::unique_ptr<SoundDatabaseViewBase> RemoteSoundLibrary::CreateView()
{
    return std::make_unique<RemoteSoundDatabaseView>(link, nullptr);
}

//==============================================================================
bool RemoteSoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ImportFolderRequest request;
            FillImportRequest(options, request);
            ImportFolderResponse response;
            service.ImportFolder(request, &response, connection.longCallDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            ResetResult(result);
            ReadImportCounts(response, result);
            result.filesImported = response.num_files_imported();
            result.skippedFiles.assign(response.skipped_file().begin(), response.skipped_file().end());
            return true;
        });
}

bool RemoteSoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    ResetResult(result);
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ImportFileRequest request;
            FillImportRequest(options, request);
            ImportFileResponse response;
            service.ImportFile(request, &response, connection.longCallDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            ReadImportCounts(response, result);
            result.filesImported = 1;
            return true;
        });
}

bool RemoteSoundLibrary::ImportBatch(const std::vector<std::string>& buffers, size_t first, size_t count,
                                     const ImportOptions& options, ImportResult& result)
{
    ResetResult(result);
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ImportFromBufferRequest request;
            for (size_t i = first; i < first + count; ++i)
                request.add_buffer(buffers[i]);
            request.set_make_unique(options.makeUnique);
            request.set_dry_run(options.dryRun);
            request.set_ignore_rating(options.ignoreRating);
            ImportFromBufferResponse response;
            service.ImportFromBuffer(request, &response, connection.longCallDeadlineMs);
            if (response.result() != RESULT_OK ||
                static_cast<size_t>(response.imported_record_size()) != count)
                return false;
            result.recordsImported = response.num_records_imported();
            result.recordsUpdated = response.num_records_updated();
            for (const auto& record : response.imported_record())
                result.importedRecords.push_back(ImportedRecordOf(record));
            return true;
        });
}

bool RemoteSoundLibrary::ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                          ImportResult& result)
{
    return ImportBatch({buffer}, 0, 1, options, result);
}

bool RemoteSoundLibrary::ImportFromBuffers(const std::vector<std::string>& buffers,
                                           const ImportOptions& options, ImportResult& result,
                                           int32_t batchSize)
{
    return InBatches(buffers.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         ImportResult batch;
                         if (!ImportBatch(buffers, first, last - first, options, batch))
                             return false;
                         result.recordsImported += batch.recordsImported;
                         result.recordsUpdated += batch.recordsUpdated;
                         std::move(batch.importedRecords.begin(), batch.importedRecords.end(),
                                   std::back_inserter(result.importedRecords));
                         return true;
                     });
}

bool RemoteSoundLibrary::UpdateObjectInfo(const ObjectInfo& info, int64_t& rowId)
{
    RowIdSet updated;
    if (!UpdateObjectInfos({info}, updated, 1))
        return false;
    rowId = updated.IsEmpty() ? 0 : updated.GetRangeStart(0);
    return true;
}

bool RemoteSoundLibrary::UpdateObjectInfos(const std::vector<ObjectInfo>& infos, RowIdSet& rowIds,
                                           int32_t batchSize)
{
    rowIds.Clear();
    return InBatches(infos.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         return CallService(
                             [&](Service& service, const ClientLink::Connection& connection)
                             {
                                 UpdateObjectInfoRequest request;
                                 for (size_t i = first; i < last; ++i)
                                     *request.add_object_info() = infos[i];
                                 UpdateObjectInfoResponse response;
                                 service.UpdateObjectInfo(request, &response, connection.longCallDeadlineMs);
                                 if (response.result() != RESULT_OK)
                                     return false;
                                 RowIdSet updated;
                                 updated.ReadFromRepeatedField(response.updated_row_id_sparse_set());
                                 for (size_t r = 0; r < updated.GetNumRanges(); ++r)
                                     rowIds.AddRange(updated.GetRangeStart(r), updated.GetRangeEnd(r));
                                 return true;
                             });
                     });
}

bool RemoteSoundLibrary::ExportToBuffers(const std::vector<int64_t>& rowIds,
                                         std::vector<std::string>& buffers, bool excludeRating,
                                         int32_t batchSize)
{
    buffers.clear();
    return InBatches(rowIds.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         return CallService(
                             [&](Service& service, const ClientLink::Connection& connection)
                             {
                                 ExportToBufferRequest request;
                                 for (size_t i = first; i < last; ++i)
                                     request.add_row_id(rowIds[i]);
                                 request.set_exclude_rating(excludeRating);
                                 ExportToBufferResponse response;
                                 service.ExportToBuffer(request, &response, connection.longCallDeadlineMs);
                                 if (response.result() != RESULT_OK ||
                                     static_cast<size_t>(response.buffer_size()) != last - first)
                                     return false;
                                 buffers.insert(buffers.end(), response.buffer().begin(),
                                                response.buffer().end());
                                 return true;
                             });
                     });
}

bool RemoteSoundLibrary::ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ExportToBufferRequest request;
            request.add_row_id(rowId);
            request.set_exclude_rating(excludeRating);
            ExportToBufferResponse response;
            service.ExportToBuffer(request, &response, connection.callDeadlineMs);
            // An OK without a file would hand the caller nothing it asked for.
            if (response.result() != RESULT_OK || response.buffer_size() < 1)
                return false;
            buffer = response.buffer(0);
            return true;
        });
}

bool RemoteSoundLibrary::DuplicateSounds(const std::vector<int64_t>& rowIds, const DuplicateOptions& options,
                                         DuplicateResult& result, int32_t batchSize)
{
    return InBatches(
        rowIds.size(), batchSize,
        [&](size_t first, size_t last)
        {
            return CallService(
                [&](Service& service, const ClientLink::Connection& connection)
                {
                    DuplicateSoundRequest request;
                    for (size_t i = first; i < last; ++i)
                        request.add_source_id(rowIds[i]);
                    request.set_should_rename(options.shouldRename);
                    request.set_should_clear_write_protect(options.shouldClearWriteProtection);
                    DuplicateSoundResponse response;
                    service.DuplicateSound(request, &response, connection.longCallDeadlineMs);
                    if (response.result() != RESULT_OK)
                        return false;
                    result.resultRowIds.insert(result.resultRowIds.end(), response.result_id().begin(),
                                               response.result_id().end());
                    result.failedRowIds.insert(result.failedRowIds.end(), response.failed_id().begin(),
                                               response.failed_id().end());
                    for (const std::string& uuid : response.result_uuid())
                        result.resultUuids.push_back(UuidOfFirst16(uuid));
                    return true;
                });
        });
}

bool RemoteSoundLibrary::DeleteSounds(const std::vector<int64_t>& rowIds, int32_t batchSize)
{
    return InBatches(rowIds.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         RowIdSet batch;
                         for (size_t i = first; i < last; ++i)
                             batch.Add(rowIds[i]);
                         return DeleteSound(batch);
                     });
}

bool RemoteSoundLibrary::DeleteSound(const RowIdSet& rowIds)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            DeleteSoundRequest request;
            rowIds.WriteToRepeatedField(*request.mutable_id_range());
            DeleteSoundResponse response;
            service.DeleteSound(request, &response, connection.callDeadlineMs);
            return response.result() == RESULT_OK;
        });
}

bool RemoteSoundLibrary::DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            DeleteAllSoundsForTypeRequest request;
            for (int32_t type : dataTypes)
                request.add_data_type(static_cast<SoundDatabase::DataType>(type));
            DeleteAllSoundsForTypeResponse response;
            service.DeleteAllSoundsForType(request, &response, connection.longCallDeadlineMs);
            return response.result() == RESULT_OK;
        });
}

bool RemoteSoundLibrary::UpdateMetadata(const RowIdSet& rowIds, const std::set<int32_t>& columns,
                                        const Record& example)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            UpdateMetadataRequest request;
            rowIds.WriteToRepeatedField(*request.mutable_id_range());
            for (int32_t column : columns)
                request.add_column_to_update(static_cast<SoundDatabase::Column>(column));
            *request.mutable_example_record() = example;
            UpdateMetadataResponse response;
            service.UpdateMetadata(request, &response, connection.longCallDeadlineMs);
            return response.result() == RESULT_OK;
        });
}

bool RemoteSoundLibrary::UpdateTags(bool add, const RowIdSet& rowIds, const std::vector<std::string>& tags)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            if (add)
            {
                AddTagRequest request;
                rowIds.WriteToRepeatedField(*request.mutable_id_range());
                for (const std::string& tag : tags)
                    request.add_tag(tag);
                AddTagResponse response;
                service.AddTag(request, &response, connection.callDeadlineMs);
                return response.result() == RESULT_OK;
            }
            RemoveTagRequest request;
            rowIds.WriteToRepeatedField(*request.mutable_id_range());
            for (const std::string& tag : tags)
                request.add_tag(tag);
            RemoveTagResponse response;
            service.RemoveTag(request, &response, connection.callDeadlineMs);
            return response.result() == RESULT_OK;
        });
}

bool RemoteSoundLibrary::AddTag(const RowIdSet& rowIds, const std::vector<std::string>& tags)
{
    return UpdateTags(true, rowIds, tags);
}

bool RemoteSoundLibrary::RemoveTag(const RowIdSet& rowIds, const std::vector<std::string>& tags)
{
    return UpdateTags(false, rowIds, tags);
}

bool RemoteSoundLibrary::RebuildDatabase(const ImportOptions&, ImportResult& result)
{
    ResetResult(result);
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            RebuildDatabaseResponse response;
            // A rebuild reads every file of the library: the long deadline.
            service.RebuildDatabase({}, &response, connection.longCallDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            result.filesImported = response.num_files_imported();
            result.recordsImported = response.num_records_imported();
            return true;
        });
}

//==============================================================================
bool RemoteSoundLibrary::ReadRecordByUuid(const Poco::UUID& uuid, Record& record)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ReadRecordRequest request;
            Uuid::ToBytes(uuid, *request.mutable_uuid());
            ReadRecordResponse response;
            service.ReadRecord(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            record = response.record();
            return true;
        });
}

bool RemoteSoundLibrary::ReadRecordByRowId(int64_t rowId, Record& record)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ReadRecordRequest request;
            request.set_row_id(rowId);
            ReadRecordResponse response;
            service.ReadRecord(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            record = response.record();
            return true;
        });
}

bool RemoteSoundLibrary::ReadMultipleRecords(const RowIdSet& rowIds, RecordList& records)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            ReadMultipleRecordsRequest request;
            rowIds.WriteToRepeatedField(*request.mutable_row_id());
            ReadMultipleRecordsResponse response;
            service.ReadMultipleRecords(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK || response.record_size() != rowIds.Count())
                return false;
            records.Swap(response.mutable_record());
            return true;
        });
}

bool RemoteSoundLibrary::GetExampleRecord(const RowIdSet& rowIds, std::set<int32_t>& columns, Record& example)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetExampleRecordRequest request;
            rowIds.WriteToRepeatedField(*request.mutable_id_range());
            for (int32_t column : columns)
                request.add_column(static_cast<SoundDatabase::Column>(column));
            GetExampleRecordResponse response;
            service.GetExampleRecord(request, &response, connection.callDeadlineMs);
            columns.clear();
            if (response.result() != RESULT_OK)
                return false;
            columns.insert(response.column().begin(), response.column().end());
            example = response.record();
            return true;
        });
}

bool RemoteSoundLibrary::GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& rowIds)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetIdsMatchingDataTypesRequest request;
            for (int32_t type : dataTypes)
                request.add_data_type(static_cast<SoundDatabase::DataType>(type));
            GetIdsMatchingDataTypesResponse response;
            service.GetIdsMatchingDataTypes(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            rowIds.ReadFromRepeatedField(response.row_id_sparse_set());
            return true;
        });
}

bool RemoteSoundLibrary::GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetRowIdsForUuidsRequest request;
            for (const Poco::UUID& uuid : uuids)
                Uuid::ToBytes(uuid, *request.add_uuid());
            GetRowIdsForUuidsResponse response;
            service.GetRowIdsForUuids(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK || static_cast<size_t>(response.row_id_size()) != uuids.size())
                return false;
            rowIds.assign(response.row_id().begin(), response.row_id().end());
            return true;
        });
}

bool RemoteSoundLibrary::GetStorageSize(const RowIdSet& rowIds, uint64_t& totalBytes)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetStorageSizeRequest request;
            rowIds.WriteToRepeatedField(*request.mutable_row_id());
            GetStorageSizeResponse response;
            service.GetStorageSize(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
            {
                totalBytes = 0;
                return false;
            }
            totalBytes = response.total_size_bytes();
            return true;
        });
}

bool RemoteSoundLibrary::GetUniqueStringValues(int32_t column, std::set<std::string>& values,
                                               int32_t dataType)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetUniqueStringValuesRequest request;
            request.set_column(static_cast<SoundDatabase::Column>(column));
            request.set_data_type(static_cast<SoundDatabase::DataType>(dataType));
            GetUniqueStringValuesResponse response;
            service.GetUniqueStringValues(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            values.clear();
            values.insert(response.value().begin(), response.value().end());
            return true;
        });
}

uint64_t RemoteSoundLibrary::GetTotalVelomirDataSize()
{
    uint64_t size = 0;
    CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetTotalVelomirDataSizeResponse response;
            service.GetTotalVelomirDataSize({}, &response, connection.callDeadlineMs);
            size = response.size_bytes(); // whatever the result says
            return true;
        });
    return size;
}

//==============================================================================
bool RemoteSoundLibrary::GetCollectionNames(const std::vector<int32_t>& dataTypes,
                                            std::vector<std::string>& names)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetCollectionNamesRequest request;
            for (int32_t type : dataTypes)
                request.add_data_type(static_cast<SoundDatabase::DataType>(type));
            GetCollectionNamesResponse response;
            service.GetCollectionNames(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            names.assign(response.collection_name().begin(), response.collection_name().end());
            return true;
        });
}

bool RemoteSoundLibrary::GetCollectionMultiSampleList(
    std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
    const std::set<std::string>& collectionNames)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetCollectionMultiSampleListRequest request;
            for (const std::string& name : collectionNames)
                request.add_from_bank_name(name);
            GetCollectionMultiSampleListResponse response;
            service.GetCollectionMultiSampleList(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            for (const auto& entry : response.uuid_name())
                multiSamples.emplace_back(UuidOfFirst16(entry.uuid()), entry.name());
            return true;
        });
}

int32_t RemoteSoundLibrary::RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                                       const std::set<std::string>& targetCollections,
                                                       std::string& log)
{
    int32_t changed = 0;
    CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            RemapMultiSampleReferencesRequest request;
            AddSourcesAndTargets(sources, targetCollections, request);
            RemapMultiSampleReferencesResponse response;
            service.RemapMultiSampleReferences(request, &response, connection.callDeadlineMs);
            // The log and the count say what happened, whatever the result.
            log = response.result_log();
            changed = response.num_multi_sample_references_changed();
            return true;
        });
    return changed;
}

bool RemoteSoundLibrary::GetMultiSampleRemapTable(const std::map<Poco::UUID, std::string>& sources,
                                                  const std::set<std::string>& targetCollections,
                                                  std::map<Poco::UUID, Poco::UUID>& remapTable,
                                                  std::string& log)
{
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetMultiSampleRemapTableRequest request;
            AddSourcesAndTargets(sources, targetCollections, request);
            GetMultiSampleRemapTableResponse response;
            service.GetMultiSampleRemapTable(request, &response,
                                             std::max(connection.callDeadlineMs, remapTableDeadlineMs));
            if (response.result() != RESULT_OK)
                return false;
            for (const auto& remap : response.remap_uuid())
                remapTable[UuidOfFirst16(remap.from_uuid())] = UuidOfFirst16(remap.to_uuid());
            log = response.result_log();
            return true;
        });
}

bool RemoteSoundLibrary::SetSampleCollectionPreload(const Poco::UUID& collection, bool preload)
{
    const bool current = WithCollections(
        [&](const CollectionMap& map)
        {
            const auto it = map.find(collection);
            return it != map.end() && it->second.preload;
        });
    if (current == preload)
        return true;
    return CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            SetSampleCollectionPreloadRequest request;
            Uuid::ToBytes(collection, *request.mutable_collection_uuid());
            request.set_preload(preload);
            SetSampleCollectionPreloadResponse response;
            service.SetSampleCollectionPreload(request, &response, connection.callDeadlineMs);
            return response.result() == RESULT_OK;
        });
}

void RemoteSoundLibrary::GetInstruments(int32_t dataType,
                                        std::vector<std::pair<std::string, std::string>>& categories,
                                        int32_t& presetCount)
{
    CallService(
        [&](Service& service, const ClientLink::Connection& connection)
        {
            GetInstrumentsRequest request;
            request.set_data_type(static_cast<SoundDatabase::DataType>(dataType));
            GetInstrumentsResponse response;
            service.GetInstruments(request, &response, connection.callDeadlineMs);
            if (response.result() != RESULT_OK)
                return false;
            for (int i = 0; i < response.main_category_size(); ++i)
                categories.emplace_back(response.main_category(i), i < response.sub_category_size()
                                                                       ? response.sub_category(i)
                                                                       : std::string());
            presetCount = response.num_presets();
            return true;
        });
}

//==============================================================================
void RemoteSoundLibrary::ImportFolder(
    const ImportOptions& options,
    std::function<void(bool ok, const std::filesystem::path& folder, const ImportResult& result)> completion)
{
    ImportFolderRequest request;
    FillImportRequest(options, request);
    CallAsync<ImportFolderRequest, ImportFolderResponse>(
        &Service::ImportFolder, request,
        [folder = options.path, completion = std::move(completion)](bool ok, ImportFolderResponse& response)
        {
            ImportResult result;
            if (ok)
            {
                ReadImportCounts(response, result);
                result.filesImported = response.num_files_imported();
                result.skippedFiles.assign(response.skipped_file().begin(), response.skipped_file().end());
            }
            completion(ok, folder, result);
        });
}

void RemoteSoundLibrary::ExportAll(const ExportOptions& options,
                                   std::function<void(bool ok, int32_t)> completion)
{
    ExportAllRequest request;
    request.set_folder_path(options.path.generic_string());
    CallAsync<ExportAllRequest, ExportAllResponse>(
        &Service::ExportAll, request,
        [completion = std::move(completion)](bool ok, ExportAllResponse& response)
        { completion(ok, response.num_files_exported()); });
}

void RemoteSoundLibrary::ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options,
                                       std::function<void(bool ok, const RowIdSet&, int32_t)> completion)
{
    ExportLibraryRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_row_id_sparse_set());
    request.set_folder_path(options.path.generic_string());
    request.set_write_object_info_only(options.writeObjectInfoOnly);
    CallAsync<ExportLibraryRequest, ExportLibraryResponse>(
        &Service::ExportLibrary, request,
        [rowIds, completion = std::move(completion)](bool ok, ExportLibraryResponse& response)
        { completion(ok, rowIds, response.num_files_exported()); });
}

void RemoteSoundLibrary::ExportSoundList(
    const std::vector<SoundListRef>& soundLists, const ExportOptions& options,
    std::function<void(bool ok, const std::vector<SoundListRef>&, int32_t)> completion)
{
    ExportSoundListRequest request;
    for (const SoundListRef& soundList : soundLists)
    {
        if (soundList != nullptr)
            request.add_sound_list_object_id(soundList->GetID());
    }
    request.set_folder_path(options.path.generic_string());
    CallAsync<ExportSoundListRequest, ExportSoundListResponse>(
        &Service::ExportSoundList, request,
        [soundLists, completion = std::move(completion)](bool ok, ExportSoundListResponse& response)
        { completion(ok, soundLists, response.num_files_exported()); });
}

void RemoteSoundLibrary::ExportSoundListBundle(const SoundListRef& soundList, const ExportOptions& options,
                                               std::function<void(bool ok, SoundListRef, int32_t)> completion)
{
    ExportSoundListBundleRequest request;
    // Without a sound list the request names none, and the server refuses it.
    if (soundList != nullptr)
        request.set_sound_list_object_id(soundList->GetID());
    request.set_file_path(options.path.generic_string());
    CallAsync<ExportSoundListBundleRequest, ExportSoundListBundleResponse>(
        &Service::ExportSoundListBundle, request,
        [soundList, completion = std::move(completion)](bool ok, ExportSoundListBundleResponse& response)
        { completion(ok, soundList, response.num_files_exported()); });
}

void RemoteSoundLibrary::UpdateProgramInPerformance(
    const RowIdSet& rowIds, bool makeBackup,
    std::function<void(bool ok, const UpdateProgramResults&)> completion)
{
    UpdateProgramInPerformanceRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_id_range());
    request.set_make_backup(makeBackup);
    CallAsync<UpdateProgramInPerformanceRequest, UpdateProgramInPerformanceResponse>(
        &Service::UpdateProgramInPerformance, request,
        [completion = std::move(completion)](bool ok, UpdateProgramInPerformanceResponse& response)
        {
            UpdateProgramResults results;
            for (const auto& record : response.record())
            {
                UpdateProgramInPerformanceResult& result = results.emplace_back();
                result.performanceRowId = record.performance_row_id();
                result.backupRowId = record.backup_row_id();
                result.oldProgramNames.assign(record.old_program_name().begin(),
                                              record.old_program_name().end());
                result.newProgramNames.assign(record.new_program_name().begin(),
                                              record.new_program_name().end());
            }
            completion(ok, results);
        });
}

void RemoteSoundLibrary::PerformSoundConversionTasks(RowIdSet* rowIds, int32_t type,
                                                     std::function<void(bool ok, RowIdSet*)> completion)
{
    PerformSoundConversionTasksRequest request;
    request.set_type(static_cast<PerformSoundConversionTasksRequest::Type>(type));
    CallAsync<PerformSoundConversionTasksRequest, PerformSoundConversionTasksResponse>(
        &Service::PerformSoundConversionTasks, request,
        [rowIds, completion = std::move(completion)](bool ok, PerformSoundConversionTasksResponse& response)
        {
            if (ok && rowIds != nullptr)
                rowIds->ReadFromRepeatedField(response.id_range());
            completion(ok, rowIds);
        });
}

void RemoteSoundLibrary::GenerateReport(std::string* report, int32_t reportType,
                                        std::function<void(bool ok, std::string*)> completion)
{
    GenerateReportRequest request;
    request.set_report_type(reportType);
    CallAsync<GenerateReportRequest, GenerateReportResponse>(
        &Service::GenerateReport, request,
        [report, completion = std::move(completion)](bool ok, GenerateReportResponse& response)
        {
            if (ok && report != nullptr)
                *report = response.generated_report();
            completion(ok, report);
        });
}

void RemoteSoundLibrary::GetMultiSampleRemapTable(
    const std::map<Poco::UUID, std::string>& sources, const std::set<std::string>& targetCollections,
    std::map<Poco::UUID, Poco::UUID>* remapTable, std::string* log,
    std::function<void(bool ok, std::map<Poco::UUID, Poco::UUID>*, std::string*)> completion)
{
    GetMultiSampleRemapTableRequest request;
    AddSourcesAndTargets(sources, targetCollections, request);
    CallAsync<GetMultiSampleRemapTableRequest, GetMultiSampleRemapTableResponse>(
        &Service::GetMultiSampleRemapTable, request,
        [remapTable, log, completion = std::move(completion)](bool ok,
                                                              GetMultiSampleRemapTableResponse& response)
        {
            if (ok && remapTable != nullptr && log != nullptr)
            {
                for (const auto& remap : response.remap_uuid())
                    (*remapTable)[UuidOfFirst16(remap.from_uuid())] = UuidOfFirst16(remap.to_uuid());
                *log = response.result_log();
            }
            completion(ok, remapTable, log);
        });
}

void RemoteSoundLibrary::GetCollectionMultiSampleList(
    std::vector<std::pair<Poco::UUID, std::string>>* multiSamples,
    const std::set<std::string>& collectionNames,
    std::function<void(bool ok, std::vector<std::pair<Poco::UUID, std::string>>*)> completion)
{
    GetCollectionMultiSampleListRequest request;
    for (const std::string& name : collectionNames)
        request.add_from_bank_name(name);
    CallAsync<GetCollectionMultiSampleListRequest, GetCollectionMultiSampleListResponse>(
        &Service::GetCollectionMultiSampleList, request,
        [multiSamples, completion = std::move(completion)](bool ok,
                                                           GetCollectionMultiSampleListResponse& response)
        {
            if (ok && multiSamples != nullptr)
            {
                for (const auto& entry : response.uuid_name())
                    multiSamples->emplace_back(UuidOfFirst16(entry.uuid()), entry.name());
            }
            completion(ok, multiSamples);
        });
}

int32_t RemoteSoundLibrary::RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                                       const std::set<std::string>& targetCollections,
                                                       std::string* log,
                                                       std::function<void(bool ok, std::string*)> completion)
{
    RemapMultiSampleReferencesRequest request;
    AddSourcesAndTargets(sources, targetCollections, request);
    CallAsync<RemapMultiSampleReferencesRequest, RemapMultiSampleReferencesResponse>(
        &Service::RemapMultiSampleReferences, request,
        [log, completion = std::move(completion)](bool ok, RemapMultiSampleReferencesResponse& response)
        {
            if (ok && log != nullptr)
                *log = response.result_log();
            completion(ok, log);
        });
    return 0;
}

//==============================================================================
void RemoteSoundLibrary::OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    // Collection names and UUID texts as parallel lists; a message whose lists disagree, or with a
    // UUID that does not parse, is dropped as a whole.
    const auto readNames = [](const auto& payload, CollectionNames& names)
    {
        if (payload.name_size() != payload.uuid_size())
            return false;
        for (int i = 0; i < payload.uuid_size(); ++i)
        {
            Poco::UUID uuid;
            if (!uuid.tryParse(payload.uuid(i)))
                return false;
            names.emplace(uuid, payload.name(i));
        }
        return true;
    };

    switch (message.server_message_type_case())
    {
    case ServerPublishMessage::kSoundLibrarySoundAdded:
    {
        RowIdSet rowIds;
        rowIds.ReadFromRepeatedField(message.sound_library_sound_added().id_range());
        BroadcastSoundsAdded(rowIds);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySoundRemoved:
    {
        RowIdSet rowIds;
        rowIds.ReadFromRepeatedField(message.sound_library_sound_removed().id_range());
        BroadcastSoundsRemoved(rowIds);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySoundChanged:
    {
        RowIdSet rowIds;
        rowIds.ReadFromRepeatedField(message.sound_library_sound_changed().id_range());
        BroadcastSoundsChanged(rowIds);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySampleCollectionAdded:
    {
        CollectionNames added;
        if (!readNames(message.sound_library_sample_collection_added(), added))
            break;
        WithCollections(
            [&](CollectionMap& map)
            {
                for (const auto& [uuid, name] : added)
                    map.emplace(uuid, CollectionInfo{name, OriginOf(uuid), 0, 0, false});
            });
        BroadcastSampleCollectionAdded(added);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySampleCollectionRemoved:
    {
        CollectionNames removed;
        if (!readNames(message.sound_library_sample_collection_removed(), removed))
            break;
        WithCollections(
            [&](CollectionMap& map)
            {
                for (const auto& entry : removed)
                    map.erase(entry.first);
            });
        BroadcastSampleCollectionRemoved(removed);
        break;
    }
    case ServerPublishMessage::kSoundLibrarySampleCollectionPreloadChanged:
    {
        const auto& changed = message.sound_library_sample_collection_preload_changed();
        SoundLibraryBase::SetSampleCollectionPreload(UuidOfFirst16(changed.uuid()), changed.preload());
        break;
    }
    default:
        // The database views follow their own updates; everything else is not the library's.
        break;
    }
}

} // namespace Corvane
