/*
 * Serves a client's sound library by forwarding each operation as a call of the server's
 * sound-library service over the client link. The constructor registers for notifications under
 * the server's own id and loads the sample collections into the base class's map; those
 * notifications then keep that map current and are rebroadcast as sounds or collections added,
 * removed or changed. Long lists are sent through InBatches, whose batch results are merged into
 * the caller's outputs and which stops at the first failing batch. The completion forms send
 * without waiting and report through their callback under the unawaited deadline.
 */
#include "API/Client/RemoteSoundLibrary.h"

#include "API/Client/ClientLink.h"
#include "API/Client/RemoteSoundDatabaseView.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Object/Object.h"
#include "Object/Storable/Uuid.h"

#include <algorithm>

namespace Corvane
{

namespace
{
using namespace ZelmProtocolMessage;

// The server publishes its sound-library notifications under its own id.
constexpr int64_t serverObjectId = 1;

// The remap table may take a while to work out even when ordinary calls are kept short.
constexpr int32_t remapTableDeadlineMs = 30000;

// The answer of an unawaited call may take as long as the work does.
const CallDeadline unawaitedDeadline = CallDeadline::Fixed(-1);

using Service = SoundLibraryService_Stub;

/** The UUID of the first 16 bytes; fewer bytes read as the nil UUID rather than past the field. */
Poco::UUID UuidOfFirst16(const std::string& bytes)
{
    // 16 bytes is the binary size of a UUID; longer fields are cut to their first 16.
    constexpr size_t uuidSize = 16;
    Poco::UUID uuid;
    if (bytes.size() >= uuidSize)
        Uuid::FromBytes(bytes.substr(0, uuidSize), uuid);
    return uuid;
}

std::string OriginOf(const Poco::UUID& uuid)
{
    // The origin is read from one byte of the UUID's binary form, at the position
    // Uuid::factoryOriginByte names, and turned into a name by the base class.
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
    // E.g. count 5 and batchSize 2 call send(0, 2), send(2, 4) and send(4, 5); count 0 sends
    // nothing and returns true.
    for (size_t first = 0; first < count; first += step)
    {
        // The last batch is cut at count, so last - first never exceeds step.
        if (!send(first, std::min(first + step, count)))
            return false;
    }
    return true;
}

void ResetResult(SoundLibraryBase::ImportResult& result)
{
    // Replaced by a default result, so nothing of an earlier import survives in it.
    result = SoundLibraryBase::ImportResult();
}

SoundLibraryBase::ImportedRecord ImportedRecordOf(const ImportedRecord& record)
{
    // Copies each field of the protocol record into the library's own record type; the UUID goes
    // to Uuid::FromBytes whole, without the 16-byte cut of UuidOfFirst16.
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

/** Reads the counts of an import from its answer: each that the answer carries. */
template <typename Response>
void ReadImportCounts(const Response& response, SoundLibraryBase::ImportResult& result)
{
    // Each count is read only when the answer type has the accessor, checked at compile time by a
    // requires expression, so one template serves the folder, file, buffer and rebuild answers;
    // num_records_imported is the one accessor every answer used with it must have.
    if constexpr (requires { response.num_files_imported(); })
        result.filesImported = response.num_files_imported();
    result.recordsImported = response.num_records_imported();
    if constexpr (requires { response.num_records_updated(); })
        result.recordsUpdated = response.num_records_updated();
    if constexpr (requires { response.num_object_infos_updated(); })
        result.objectInfosUpdated = response.num_object_infos_updated();
    if constexpr (requires { response.num_pcm_bank_files_imported(); })
        result.pcmBankFilesImported = response.num_pcm_bank_files_imported();
    if constexpr (requires { response.skipped_file(); })
        result.skippedFiles.assign(response.skipped_file().begin(), response.skipped_file().end());
    // Records are appended to what the result already holds; each caller here starts from a reset
    // or freshly made result.
    if constexpr (requires { response.imported_record(); })
    {
        for (const auto& record : response.imported_record())
            result.importedRecords.push_back(ImportedRecordOf(record));
    }
}

/** A request naming the data types. */
template <typename Request> Request ForDataTypes(const std::vector<int32_t>& dataTypes)
{
    // Each type is cast to the protocol's data-type enum, in the caller's order.
    Request request;
    for (int32_t type : dataTypes)
        request.add_data_type(static_cast<SoundDatabase::DataType>(type));
    return request;
}

template <typename Request>
void FillImportRequest(const SoundLibraryBase::ImportOptions& options, Request& request)
{
    // generic_string gives the path with forward slashes whatever the client's platform.
    request.set_path(options.path.generic_string());
    request.set_make_unique(options.makeUnique);
    request.set_sound_list_name_to_create(options.soundListNameToCreate);
    request.set_dry_run(options.dryRun);
    request.set_ignore_rating(options.ignoreRating);
}

// Fills the source UUID-name pairs and target bank names shared by the remap requests; each UUID
// is written in its binary form.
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
// Appends to the caller's list without clearing it first.
void ReadMultiSampleList(const GetCollectionMultiSampleListResponse& response,
                         std::vector<std::pair<Poco::UUID, std::string>>& multiSamples)
{
    for (const auto& entry : response.uuid_name())
        multiSamples.emplace_back(UuidOfFirst16(entry.uuid()), entry.name());
}

void ReadRemapTable(const GetMultiSampleRemapTableResponse& response,
                    std::map<Poco::UUID, Poco::UUID>& remapTable, std::string& log)
{
    // A from-UUID that repeats overwrites the earlier mapping; entries the caller's table already
    // holds stay unless overwritten.
    for (const auto& remap : response.remap_uuid())
        remapTable[UuidOfFirst16(remap.from_uuid())] = UuidOfFirst16(remap.to_uuid());
    log = response.result_log();
}
} // namespace

//==============================================================================
RemoteSoundLibrary::RemoteSoundLibrary(Client* owner)
    : link(owner->GetLink())
{
    // Registers for the server-id notifications, then fills the collection map with one call.
    owner->AddServerMessageListener(serverObjectId, this);
    LoadSampleCollections();
}

RemoteSoundLibrary::~RemoteSoundLibrary()
{
    // Unregisters only while the client can still be reached through the link.
    if (const ClientLink::Reached client = link->Reach())
        client->RemoveServerMessageListenerBeforeDeletion(serverObjectId, this);
}

void RemoteSoundLibrary::LoadSampleCollections()
{
    // Each entry's UUID is cut to 16 bytes and its origin taken from that UUID; emplace leaves an
    // entry already mapped for the same UUID as it is.
    const auto answer = link->Call(&Service::GetAllSampleCollectionInfo, {});
    WithCollections(
        [&](CollectionMap& map)
        {
            for (const auto& info : answer->collection_info())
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
    // Library views are made without a sound list object and belong to the caller through the
    // unique_ptr.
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
    ImportFolderRequest request;
    FillImportRequest(options, request);
    const auto answer = link->Call(&Service::ImportFolder, request, CallDeadline::Long());
    // A failed import leaves the caller's result untouched; only a success resets and fills it.
    if (!answer)
        return false;
    ResetResult(result);
    ReadImportCounts(answer.response, result);
    return true;
}

bool RemoteSoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    // Reset before the call, so a failed import leaves an empty result, unlike ImportFolder.
    ResetResult(result);
    ImportFileRequest request;
    FillImportRequest(options, request);
    const auto answer = link->Call(&Service::ImportFile, request, CallDeadline::Long());
    if (!answer)
        return false;
    ReadImportCounts(answer.response, result);
    // Set to 1 after the counts are read, overriding any file count the answer gave.
    result.filesImported = 1;
    return true;
}

bool RemoteSoundLibrary::ImportBatch(const std::vector<std::string>& buffers, size_t first, size_t count,
                                     const ImportOptions& options, ImportResult& result)
{
    ResetResult(result);
    ImportFromBufferRequest request;
    // Sends buffers[first] up to buffers[first + count - 1]; the caller keeps that range inside
    // the vector.
    for (size_t i = first; i < first + count; ++i)
        request.add_buffer(buffers[i]);
    request.set_make_unique(options.makeUnique);
    request.set_dry_run(options.dryRun);
    request.set_ignore_rating(options.ignoreRating);
    const auto answer = link->Call(&Service::ImportFromBuffer, request, CallDeadline::Long());
    // The server must answer one imported record per buffer sent; e.g. three buffers and two
    // records count as a failure, with the result already reset.
    if (!answer || static_cast<size_t>(answer->imported_record_size()) != count)
        return false;
    ReadImportCounts(answer.response, result);
    return true;
}

bool RemoteSoundLibrary::ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                          ImportResult& result)
{
    // A single buffer is a batch of one starting at index 0.
    return ImportBatch({buffer}, 0, 1, options, result);
}

bool RemoteSoundLibrary::ImportFromBuffers(const std::vector<std::string>& buffers,
                                           const ImportOptions& options, ImportResult& result,
                                           int32_t batchSize)
{
    // Only records imported, records updated and the imported records are summed across batches;
    // the result is not reset here, so they add to what the caller passed in, and a failing batch
    // stops the loop with the earlier batches' sums kept.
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
    // A batch size of 1 sends the one info in one call.
    if (!UpdateObjectInfos({info}, updated, 1))
        return false;
    // The first range start of the updated set is taken as the row id; 0 when the server reported
    // none updated.
    rowId = updated.IsEmpty() ? 0 : updated.GetRangeStart(0);
    return true;
}

bool RemoteSoundLibrary::UpdateObjectInfos(const std::vector<ObjectInfo>& infos, RowIdSet& rowIds,
                                           int32_t batchSize)
{
    // Cleared up front: a failure midway leaves the row ids of the batches that succeeded.
    rowIds.Clear();
    return InBatches(infos.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         UpdateObjectInfoRequest request;
                         for (size_t i = first; i < last; ++i)
                             *request.add_object_info() = infos[i];
                         const auto answer =
                             link->Call(&Service::UpdateObjectInfo, request, CallDeadline::Long());
                         if (!answer)
                             return false;
                         RowIdSet updated;
                         updated.ReadFromRepeatedField(answer->updated_row_id_sparse_set());
                         // Merged range by range, so the ids of earlier batches stay.
                         for (size_t r = 0; r < updated.GetNumRanges(); ++r)
                             rowIds.AddRange(updated.GetRangeStart(r), updated.GetRangeEnd(r));
                         return true;
                     });
}

bool RemoteSoundLibrary::ExportToBuffers(const std::vector<int64_t>& rowIds,
                                         std::vector<std::string>& buffers, bool excludeRating,
                                         int32_t batchSize)
{
    // Cleared first; each batch must return one buffer per row id, e.g. a batch of 50 rows
    // answered with 49 buffers stops the export, so the buffers stay lined up with rowIds by
    // position.
    buffers.clear();
    return InBatches(rowIds.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         ExportToBufferRequest request;
                         for (size_t i = first; i < last; ++i)
                             request.add_row_id(rowIds[i]);
                         request.set_exclude_rating(excludeRating);
                         const auto answer =
                             link->Call(&Service::ExportToBuffer, request, CallDeadline::Long());
                         if (!answer || static_cast<size_t>(answer->buffer_size()) != last - first)
                             return false;
                         buffers.insert(buffers.end(), answer->buffer().begin(), answer->buffer().end());
                         return true;
                     });
}

bool RemoteSoundLibrary::ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating)
{
    ExportToBufferRequest request;
    request.add_row_id(rowId);
    request.set_exclude_rating(excludeRating);
    // A single export uses the ordinary deadline, unlike the batched export's long one.
    const auto answer = link->Call(&Service::ExportToBuffer, request);
    // An OK without a file would hand the caller nothing it asked for.
    if (!answer || answer->buffer_size() < 1)
        return false;
    // Only the first buffer is taken should more come back.
    buffer = answer->buffer(0);
    return true;
}

bool RemoteSoundLibrary::DuplicateSounds(const std::vector<int64_t>& rowIds, const DuplicateOptions& options,
                                         DuplicateResult& result, int32_t batchSize)
{
    // Results are appended to the caller's result, which is not cleared here; the result, failed
    // and UUID lists grow with each batch.
    return InBatches(rowIds.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         DuplicateSoundRequest request;
                         for (size_t i = first; i < last; ++i)
                             request.add_source_id(rowIds[i]);
                         request.set_should_rename(options.shouldRename);
                         request.set_should_clear_write_protect(options.shouldClearWriteProtection);
                         const auto answer =
                             link->Call(&Service::DuplicateSound, request, CallDeadline::Long());
                         if (!answer)
                             return false;
                         result.resultRowIds.insert(result.resultRowIds.end(), answer->result_id().begin(),
                                                    answer->result_id().end());
                         result.failedRowIds.insert(result.failedRowIds.end(), answer->failed_id().begin(),
                                                    answer->failed_id().end());
                         for (const std::string& uuid : answer->result_uuid())
                             result.resultUuids.push_back(UuidOfFirst16(uuid));
                         return true;
                     });
}

bool RemoteSoundLibrary::DeleteSounds(const std::vector<int64_t>& rowIds, int32_t batchSize)
{
    return InBatches(rowIds.size(), batchSize,
                     [&](size_t first, size_t last)
                     {
                         // Each batch becomes a RowIdSet and goes through DeleteSound, one call
                         // per batch.
                         RowIdSet batch;
                         for (size_t i = first; i < last; ++i)
                             batch.Add(rowIds[i]);
                         return DeleteSound(batch);
                     });
}

bool RemoteSoundLibrary::DeleteSound(const RowIdSet& rowIds)
{
    DeleteSoundRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_id_range());
    // IsOk: an answer that reports failure counts as a failure too.
    return link->Call(&Service::DeleteSound, request).IsOk();
}

bool RemoteSoundLibrary::DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes)
{
    const auto request = ForDataTypes<DeleteAllSoundsForTypeRequest>(dataTypes);
    return link->Call(&Service::DeleteAllSoundsForType, request, CallDeadline::Long()).IsOk();
}

bool RemoteSoundLibrary::UpdateMetadata(const RowIdSet& rowIds, const std::set<int32_t>& columns,
                                        const Record& example)
{
    UpdateMetadataRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_id_range());
    for (int32_t column : columns)
        request.add_column_to_update(static_cast<SoundDatabase::Column>(column));
    *request.mutable_example_record() = example;
    return link->Call(&Service::UpdateMetadata, request, CallDeadline::Long()).IsOk();
}

bool RemoteSoundLibrary::UpdateTags(bool add, const RowIdSet& rowIds, const std::vector<std::string>& tags)
{
    // A generic lambda fills whichever tag request it gets, as both request types have the
    // id-range and tag fields.
    const auto tagRequest = [&](auto request)
    {
        rowIds.WriteToRepeatedField(*request.mutable_id_range());
        for (const std::string& tag : tags)
            request.add_tag(tag);
        return request;
    };
    if (add)
        return link->Call(&Service::AddTag, tagRequest(AddTagRequest())).IsOk();
    return link->Call(&Service::RemoveTag, tagRequest(RemoveTagRequest())).IsOk();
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
    // Reset first; the import options go unused, as the rebuild request is sent empty.
    ResetResult(result);
    // A rebuild reads every file of the library: the long deadline.
    const auto answer = link->Call(&Service::RebuildDatabase, {}, CallDeadline::Long());
    if (!answer)
        return false;
    ReadImportCounts(answer.response, result);
    return true;
}

//==============================================================================
bool RemoteSoundLibrary::ReadRecordByUuid(const Poco::UUID& uuid, Record& record)
{
    // ReadRecord serves both lookups; this request carries only the UUID, and ReadRecordByRowId's
    // only the row id.
    ReadRecordRequest request;
    Uuid::ToBytes(uuid, *request.mutable_uuid());
    const auto answer = link->Call(&Service::ReadRecord, request);
    if (!answer)
        return false;
    record = answer->record();
    return true;
}

bool RemoteSoundLibrary::ReadRecordByRowId(int64_t rowId, Record& record)
{
    ReadRecordRequest request;
    request.set_row_id(rowId);
    const auto answer = link->Call(&Service::ReadRecord, request);
    if (!answer)
        return false;
    record = answer->record();
    return true;
}

bool RemoteSoundLibrary::ReadMultipleRecords(const RowIdSet& rowIds, RecordList& records)
{
    ReadMultipleRecordsRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_row_id());
    auto answer = link->Call(&Service::ReadMultipleRecords, request);
    // The answer must hold one record per row id of the set, e.g. asking for ten rows and getting
    // nine fails; records are only swapped in after this check, so a failure leaves them as they
    // were.
    if (!answer || answer->record_size() != rowIds.Count())
        return false;
    records.Swap(answer->mutable_record());
    return true;
}

bool RemoteSoundLibrary::GetExampleRecord(const RowIdSet& rowIds, std::set<int32_t>& columns, Record& example)
{
    GetExampleRecordRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_id_range());
    for (int32_t column : columns)
        request.add_column(static_cast<SoundDatabase::Column>(column));
    const auto answer = link->Call(&Service::GetExampleRecord, request);
    // No answer at all leaves the requested columns in place.
    if (!answer.answered)
        return false;
    // Cleared once an answer came, so a refusal returns false with the columns emptied.
    columns.clear();
    if (!answer)
        return false;
    // The columns the server answered replace the requested ones.
    columns.insert(answer->column().begin(), answer->column().end());
    example = answer->record();
    return true;
}

bool RemoteSoundLibrary::GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& rowIds)
{
    const auto request = ForDataTypes<GetIdsMatchingDataTypesRequest>(dataTypes);
    const auto answer = link->Call(&Service::GetIdsMatchingDataTypes, request);
    if (!answer)
        return false;
    rowIds.ReadFromRepeatedField(answer->row_id_sparse_set());
    return true;
}

bool RemoteSoundLibrary::GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds)
{
    GetRowIdsForUuidsRequest request;
    for (const Poco::UUID& uuid : uuids)
        Uuid::ToBytes(uuid, *request.add_uuid());
    const auto answer = link->Call(&Service::GetRowIdsForUuids, request);
    // One row id per UUID is required, so rowIds lines up with uuids by position.
    if (!answer || static_cast<size_t>(answer->row_id_size()) != uuids.size())
        return false;
    rowIds.assign(answer->row_id().begin(), answer->row_id().end());
    return true;
}

bool RemoteSoundLibrary::GetStorageSize(const RowIdSet& rowIds, uint64_t& totalBytes)
{
    GetStorageSizeRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_row_id());
    const auto answer = link->Call(&Service::GetStorageSize, request);
    if (!answer.answered)
        return false;
    // A refusal says there is nothing to count.
    totalBytes = answer ? answer->total_size_bytes() : 0;
    // True only on success, though a refusal has still set the total to 0.
    return answer.IsOk();
}

bool RemoteSoundLibrary::GetUniqueStringValues(int32_t column, std::set<std::string>& values,
                                               int32_t dataType)
{
    GetUniqueStringValuesRequest request;
    request.set_column(static_cast<SoundDatabase::Column>(column));
    request.set_data_type(static_cast<SoundDatabase::DataType>(dataType));
    const auto answer = link->Call(&Service::GetUniqueStringValues, request);
    if (!answer)
        return false;
    // Cleared only after a successful answer, so a failure keeps the values the caller held.
    values.clear();
    values.insert(answer->value().begin(), answer->value().end());
    return true;
}

uint64_t RemoteSoundLibrary::GetTotalVelomirDataSize()
{
    // Whatever the result says; nothing when there is no answer.
    return link->Call(&Service::GetTotalVelomirDataSize, {})->size_bytes();
}

//==============================================================================
bool RemoteSoundLibrary::GetCollectionNames(const std::vector<int32_t>& dataTypes,
                                            std::vector<std::string>& names)
{
    const auto request = ForDataTypes<GetCollectionNamesRequest>(dataTypes);
    const auto answer = link->Call(&Service::GetCollectionNames, request);
    if (!answer)
        return false;
    // The names replace the caller's list.
    names.assign(answer->collection_name().begin(), answer->collection_name().end());
    return true;
}

bool RemoteSoundLibrary::GetCollectionMultiSampleList(
    std::vector<std::pair<Poco::UUID, std::string>>& multiSamples,
    const std::set<std::string>& collectionNames)
{
    GetCollectionMultiSampleListRequest request;
    for (const std::string& name : collectionNames)
        request.add_from_bank_name(name);
    const auto answer = link->Call(&Service::GetCollectionMultiSampleList, request);
    if (!answer)
        return false;
    ReadMultiSampleList(answer.response, multiSamples);
    return true;
}

int32_t RemoteSoundLibrary::RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                                       const std::set<std::string>& targetCollections,
                                                       std::string& log)
{
    RemapMultiSampleReferencesRequest request;
    AddSourcesAndTargets(sources, targetCollections, request);
    const auto answer = link->Call(&Service::RemapMultiSampleReferences, request);
    // No answer at all leaves log untouched and reports no changed references.
    if (!answer.answered)
        return 0;
    // The log and the count say what happened, whatever the result.
    log = answer->result_log();
    return answer->num_multi_sample_references_changed();
}

bool RemoteSoundLibrary::GetMultiSampleRemapTable(const std::map<Poco::UUID, std::string>& sources,
                                                  const std::set<std::string>& targetCollections,
                                                  std::map<Poco::UUID, Poco::UUID>& remapTable,
                                                  std::string& log)
{
    GetMultiSampleRemapTableRequest request;
    AddSourcesAndTargets(sources, targetCollections, request);
    const auto answer = link->Call(&Service::GetMultiSampleRemapTable, request,
                                   CallDeadline::OrdinaryAtLeast(remapTableDeadlineMs));
    if (!answer)
        return false;
    ReadRemapTable(answer.response, remapTable, log);
    return true;
}

bool RemoteSoundLibrary::SetSampleCollectionPreload(const Poco::UUID& collection, bool preload)
{
    // The cached map decides: an unknown collection counts as not preloaded, so asking to turn
    // preload off for it returns true without a call.
    const bool current = WithCollections(
        [&](const CollectionMap& map)
        {
            const auto it = map.find(collection);
            return it != map.end() && it->second.preload;
        });
    if (current == preload)
        return true;
    SetSampleCollectionPreloadRequest request;
    Uuid::ToBytes(collection, *request.mutable_collection_uuid());
    request.set_preload(preload);
    // The cache is not changed here; the server's preload notification updates it through the base
    // class's setter.
    return link->Call(&Service::SetSampleCollectionPreload, request).IsOk();
}

void RemoteSoundLibrary::GetInstruments(int32_t dataType,
                                        std::vector<std::pair<std::string, std::string>>& categories,
                                        int32_t& presetCount)
{
    GetInstrumentsRequest request;
    request.set_data_type(static_cast<SoundDatabase::DataType>(dataType));
    const auto answer = link->Call(&Service::GetInstruments, request);
    // On failure neither categories nor presetCount changes.
    if (!answer)
        return;
    // Categories are appended; a main category without a sub category at its position gets an
    // empty one, e.g. three main and two sub give an empty sub to the third.
    for (int i = 0; i < answer->main_category_size(); ++i)
        categories.emplace_back(answer->main_category(i),
                                i < answer->sub_category_size() ? answer->sub_category(i) : std::string());
    presetCount = answer->num_presets();
}

//==============================================================================
void RemoteSoundLibrary::ImportFolder(
    const ImportOptions& options,
    std::function<void(bool ok, const std::filesystem::path& folder, const ImportResult& result)> completion)
{
    ImportFolderRequest request;
    FillImportRequest(options, request);
    // The folder is copied into the callback so the completion gets it after options may have
    // gone; the result starts fresh and holds counts only on success.
    link->CallUnawaited(&Service::ImportFolder, request, unawaitedDeadline,
                        [folder = options.path, completion = std::move(completion)](auto& answer)
                        {
                            ImportResult result;
                            if (answer)
                                ReadImportCounts(answer.response, result);
                            completion(answer.IsOk(), folder, result);
                        });
}

void RemoteSoundLibrary::ExportAll(const ExportOptions& options,
                                   std::function<void(bool ok, int32_t)> completion)
{
    ExportAllRequest request;
    request.set_folder_path(options.path.generic_string());
    link->CallUnawaited(&Service::ExportAll, request, unawaitedDeadline,
                        [completion = std::move(completion)](auto& answer)
                        { completion(answer.IsOk(), answer->num_files_exported()); });
}

void RemoteSoundLibrary::ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options,
                                       std::function<void(bool ok, const RowIdSet&, int32_t)> completion)
{
    ExportLibraryRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_row_id_sparse_set());
    request.set_folder_path(options.path.generic_string());
    request.set_write_object_info_only(options.writeObjectInfoOnly);
    // rowIds is copied into the callback, so the completion receives the set that was exported
    // whatever becomes of the caller's.
    link->CallUnawaited(&Service::ExportLibrary, request, unawaitedDeadline,
                        [rowIds, completion = std::move(completion)](auto& answer)
                        { completion(answer.IsOk(), rowIds, answer->num_files_exported()); });
}

void RemoteSoundLibrary::ExportSoundList(
    const std::vector<SoundListRef>& soundLists, const ExportOptions& options,
    std::function<void(bool ok, const std::vector<SoundListRef>&, int32_t)> completion)
{
    ExportSoundListRequest request;
    for (const SoundListRef& soundList : soundLists)
    {
        // Null entries are left out of the request but still passed back to the completion in
        // soundLists.
        if (soundList != nullptr)
            request.add_sound_list_object_id(soundList->GetID());
    }
    request.set_folder_path(options.path.generic_string());
    link->CallUnawaited(&Service::ExportSoundList, request, unawaitedDeadline,
                        [soundLists, completion = std::move(completion)](auto& answer)
                        { completion(answer.IsOk(), soundLists, answer->num_files_exported()); });
}

void RemoteSoundLibrary::ExportSoundListBundle(const SoundListRef& soundList, const ExportOptions& options,
                                               std::function<void(bool ok, SoundListRef, int32_t)> completion)
{
    ExportSoundListBundleRequest request;
    // Without a sound list the request names none, and the server refuses it.
    if (soundList != nullptr)
        request.set_sound_list_object_id(soundList->GetID());
    request.set_file_path(options.path.generic_string());
    link->CallUnawaited(&Service::ExportSoundListBundle, request, unawaitedDeadline,
                        [soundList, completion = std::move(completion)](auto& answer)
                        { completion(answer.IsOk(), soundList, answer->num_files_exported()); });
}

void RemoteSoundLibrary::UpdateProgramInPerformance(
    const RowIdSet& rowIds, bool makeBackup,
    std::function<void(bool ok, const UpdateProgramResults&)> completion)
{
    UpdateProgramInPerformanceRequest request;
    rowIds.WriteToRepeatedField(*request.mutable_id_range());
    request.set_make_backup(makeBackup);
    link->CallUnawaited(&Service::UpdateProgramInPerformance, request, unawaitedDeadline,
                        [completion = std::move(completion)](auto& answer)
                        {
                            UpdateProgramResults results;
                            // Each record of the answer becomes one result, in order, and the list
                            // goes to the completion with the ok flag.
                            for (const auto& record : answer->record())
                            {
                                UpdateProgramInPerformanceResult& result = results.emplace_back();
                                result.performanceRowId = record.performance_row_id();
                                result.backupRowId = record.backup_row_id();
                                result.oldProgramNames.assign(record.old_program_name().begin(),
                                                              record.old_program_name().end());
                                result.newProgramNames.assign(record.new_program_name().begin(),
                                                              record.new_program_name().end());
                            }
                            completion(answer.IsOk(), results);
                        });
}

void RemoteSoundLibrary::PerformSoundConversionTasks(RowIdSet* rowIds, int32_t type,
                                                     std::function<void(bool ok, RowIdSet*)> completion)
{
    PerformSoundConversionTasksRequest request;
    // rowIds is not sent: it only receives the answer's ids, so it must still be alive when the
    // answer comes; the same holds for report, remapTable, log and multiSamples below.
    request.set_type(static_cast<PerformSoundConversionTasksRequest::Type>(type));
    link->CallUnawaited(&Service::PerformSoundConversionTasks, request, unawaitedDeadline,
                        [rowIds, completion = std::move(completion)](auto& answer)
                        {
                            if (answer && rowIds != nullptr)
                                rowIds->ReadFromRepeatedField(answer->id_range());
                            // On failure rowIds keeps what it held and the completion sees ok
                            // false.
                            completion(answer.IsOk(), rowIds);
                        });
}

void RemoteSoundLibrary::GenerateReport(std::string* report, int32_t reportType,
                                        std::function<void(bool ok, std::string*)> completion)
{
    GenerateReportRequest request;
    request.set_report_type(reportType);
    link->CallUnawaited(&Service::GenerateReport, request, unawaitedDeadline,
                        [report, completion = std::move(completion)](auto& answer)
                        {
                            if (answer && report != nullptr)
                                *report = answer->generated_report();
                            // The report is written only on success and when a target was given.
                            completion(answer.IsOk(), report);
                        });
}

void RemoteSoundLibrary::GetMultiSampleRemapTable(
    const std::map<Poco::UUID, std::string>& sources, const std::set<std::string>& targetCollections,
    std::map<Poco::UUID, Poco::UUID>* remapTable, std::string* log,
    std::function<void(bool ok, std::map<Poco::UUID, Poco::UUID>*, std::string*)> completion)
{
    GetMultiSampleRemapTableRequest request;
    AddSourcesAndTargets(sources, targetCollections, request);
    link->CallUnawaited(&Service::GetMultiSampleRemapTable, request, unawaitedDeadline,
                        [remapTable, log, completion = std::move(completion)](auto& answer)
                        {
                            // Both outputs must be given; with either null nothing is read, and
                            // the completion still gets the ok flag.
                            if (answer && remapTable != nullptr && log != nullptr)
                                ReadRemapTable(answer.response, *remapTable, *log);
                            completion(answer.IsOk(), remapTable, log);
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
    link->CallUnawaited(&Service::GetCollectionMultiSampleList, request, unawaitedDeadline,
                        [multiSamples, completion = std::move(completion)](auto& answer)
                        {
                            // Appended to the caller's list, as in the awaited form.
                            if (answer && multiSamples != nullptr)
                                ReadMultiSampleList(answer.response, *multiSamples);
                            completion(answer.IsOk(), multiSamples);
                        });
}

int32_t RemoteSoundLibrary::RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                                       const std::set<std::string>& targetCollections,
                                                       std::string* log,
                                                       std::function<void(bool ok, std::string*)> completion)
{
    RemapMultiSampleReferencesRequest request;
    AddSourcesAndTargets(sources, targetCollections, request);
    link->CallUnawaited(&Service::RemapMultiSampleReferences, request, unawaitedDeadline,
                        [log, completion = std::move(completion)](auto& answer)
                        {
                            if (answer && log != nullptr)
                                *log = answer->result_log();
                            completion(answer.IsOk(), log);
                        });
    // Returns 0 at once; the completion receives only the log, not the count of changed
    // references.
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
            // These UUIDs arrive as text and are parsed, unlike the 16-byte binary fields
            // elsewhere in this file.
            if (!uuid.tryParse(payload.uuid(i)))
                return false;
            // emplace keeps the first name when a UUID repeats within one message.
            names.emplace(uuid, payload.name(i));
        }
        return true;
    };

    // Only sound-library payloads are handled here; they arrive under the server's own id
    // registered in the constructor.
    switch (message.server_message_type_case())
    {
    case ServerPublishMessage::kSoundLibrarySoundAdded:
    {
        RowIdSet rowIds;
        rowIds.ReadFromRepeatedField(message.sound_library_sound_added().id_range());
        // Row-id changes are passed straight to the listeners; no copy of the sounds is kept here.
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
        // The map is updated before the broadcast, so listeners reading it see the change.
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
        // This UUID is 16 binary bytes; the setter is qualified with the base class so that this
        // class's own setter, which sends a call to the server, is not used.
        SoundLibraryBase::SetSampleCollectionPreload(UuidOfFirst16(changed.uuid()), changed.preload());
        break;
    }
    default:
        // The database views follow their own updates; everything else is not the library's.
        break;
    }
}

} // namespace Corvane
