/*
 * The editing and collection half of the sound-library service: each handler turns the request's
 * repeated fields into library arguments, calls the library, copies what it returns into a
 * response and sends it once. Sound edits that only report success go through AnswerEdit, which
 * holds the object tree's exclusive edit lock around the library call. Remapping and program
 * updates take that lock themselves because they return more than a flag, and the storage-size
 * read takes the shared lock. A collection UUID shorter than 16 bytes is answered
 * RESULT_WRONG_PARAMETER before the library is called. The other look-ups call the library without
 * a tree lock.
 */
#include "API/Server/SoundLibraryServiceImpl.h"

#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/ObjectTree.h"
#include "Object/Storable/Uuid.h"

namespace Corvane
{

using namespace ZelmProtocolMessage;

//==============================================================================
template <typename Response, typename Edit>
void SoundLibraryServiceImpl::AnswerEdit(zmqrpc::reply<Response>& reply, Edit&& edit)
{
    // The response starts at RESULT_OK, and only a false return from the edit changes it.
    Response response;
    response.set_result(RESULT_OK);
    bool done = false;
    {
        // done is declared outside this block so that it outlives the lock, which is released at
        // the closing brace before the result is set and sent.
        const ObjectTree::EditLock lock(editLockTree);
        done = edit();
    }
    // Answered once the lock is let go.
    if (!done)
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

// The map is not cleared first, so entries are added to whatever the caller passed in. Both
// callers pass an empty map and discard it when this returns false.
bool SoundLibraryServiceImpl::ReadRemapSources(const google::protobuf::RepeatedPtrField<UuidName>& entries,
                                               std::map<Poco::UUID, std::string>& sources)
{
    // A UUID named twice keeps its later name.
    for (const UuidName& entry : entries)
    {
        Poco::UUID uuid;
        // Returning on the first short UUID leaves the earlier entries already in sources. For
        // entries (A, B, short), A and B are inserted before false is returned.
        if (!ReadUuid(entry.uuid(), uuid))
            return false;
        sources[uuid] = entry.name();
    }
    return true;
}

void SoundLibraryServiceImpl::UpdateMetadata(const UpdateMetadataRequest& request,
                                             zmqrpc::reply<UpdateMetadataResponse> reply)
{
    // A set collapses duplicates and sorts the column ids, so [3, 1, 3] reaches the library as {1,
    // 3}.
    const std::set<int32_t> columns(request.column_to_update().begin(), request.column_to_update().end());
    AnswerEdit(reply,
               [&] {
                   // The row ids are decoded inside the lambda, so this work also happens while
                   // the edit lock is held.
                   return library.UpdateMetadata(ReadRowIds(request.id_range()), columns,
                                                 request.example_record());
               });
}

void SoundLibraryServiceImpl::AddTag(const AddTagRequest& request, zmqrpc::reply<AddTagResponse> reply)
{
    // Unlike the column set above, the tag vector keeps the request's order and any repeated tag.
    const std::vector<std::string> tags(request.tag().begin(), request.tag().end());
    AnswerEdit(reply, [&] { return library.AddTag(ReadRowIds(request.id_range()), tags); });
}

void SoundLibraryServiceImpl::RemoveTag(const RemoveTagRequest& request,
                                        zmqrpc::reply<RemoveTagResponse> reply)
{
    const std::vector<std::string> tags(request.tag().begin(), request.tag().end());
    AnswerEdit(reply, [&] { return library.RemoveTag(ReadRowIds(request.id_range()), tags); });
}

void SoundLibraryServiceImpl::DeleteSound(const DeleteSoundRequest& request,
                                          zmqrpc::reply<DeleteSoundResponse> reply)
{
    // The id ranges are expanded into a RowIdSet by ReadRowIds. AnswerEdit turns a false result
    // from the library into RESULT_FILE_IO_ERROR.
    AnswerEdit(reply, [&] { return library.DeleteSound(ReadRowIds(request.id_range())); });
}

void SoundLibraryServiceImpl::DeleteAllSoundsForType(const DeleteAllSoundsForTypeRequest& request,
                                                     zmqrpc::reply<DeleteAllSoundsForTypeResponse> reply)
{
    // The data-type ids are passed in request order, with duplicates kept.
    const std::vector<int32_t> types(request.data_type().begin(), request.data_type().end());
    AnswerEdit(reply, [&] { return library.DeleteAllSoundsForType(types); });
}

// This handler does not use AnswerEdit and takes no tree lock. It passes the engine context
// through the options so the library's long duplicate operation receives it.
void SoundLibraryServiceImpl::DuplicateSound(const DuplicateSoundRequest& request,
                                             zmqrpc::reply<DuplicateSoundResponse> reply)
{
    DuplicateSoundResponse response;
    response.set_result(RESULT_OK);
    SoundLibraryBase::DuplicateOptions options;
    options.engineContext = engineContext;
    options.shouldRename = request.should_rename();
    options.shouldClearWriteProtection = request.should_clear_write_protect();
    SoundLibraryBase::DuplicateResult result;
    // What could not be copied is listed in failed_id either way.
    if (!library.DuplicateSounds(std::vector<int64_t>(request.source_id().begin(), request.source_id().end()),
                                 options, result, 0))
        response.set_result(RESULT_FILE_IO_ERROR);
    // The result and failed ids are copied even when the call returned false.
    response.mutable_result_id()->Add(result.resultRowIds.begin(), result.resultRowIds.end());
    response.mutable_failed_id()->Add(result.failedRowIds.begin(), result.failedRowIds.end());
    for (const Poco::UUID& uuid : result.resultUuids)
        Uuid::ToBytes(uuid, *response.add_result_uuid());
    reply.send(response);
}

//==============================================================================
void SoundLibraryServiceImpl::GetCollectionMultiSampleList(
    const GetCollectionMultiSampleListRequest& request,
    zmqrpc::reply<GetCollectionMultiSampleListResponse> reply)
{
    GetCollectionMultiSampleListResponse response;
    response.set_result(RESULT_OK);
    std::vector<std::pair<Poco::UUID, std::string>> multiSamples;
    // The bank names are passed as a set, so repeated names count once. The library call runs
    // without the tree lock.
    library.GetCollectionMultiSampleList(multiSamples, std::set<std::string>(request.from_bank_name().begin(),
                                                                             request.from_bank_name().end()));
    // Each returned pair becomes one UuidName entry, in the order the library filled the vector.
    for (const auto& [uuid, name] : multiSamples)
    {
        UuidName& entry = *response.add_uuid_name();
        Uuid::ToBytes(uuid, *entry.mutable_uuid());
        entry.set_name(name);
    }
    reply.send(response);
}

void SoundLibraryServiceImpl::GetMultiSampleRemapTable(const GetMultiSampleRemapTableRequest& request,
                                                       zmqrpc::reply<GetMultiSampleRemapTableResponse> reply)
{
    GetMultiSampleRemapTableResponse response;
    response.set_result(RESULT_OK);
    std::map<Poco::UUID, std::string> sources;
    // A short source UUID refuses the whole request, so no partial table is ever computed.
    if (!ReadRemapSources(request.source_uuid_name(), sources))
    {
        response.set_result(RESULT_WRONG_PARAMETER);
        reply.send(response);
        return;
    }
    std::map<Poco::UUID, Poco::UUID> table;
    std::string log;
    // The library fills both the table and the log, and the log is returned even when the table is
    // empty.
    library.GetMultiSampleRemapTable(
        sources, std::set<std::string>(request.target_bank_name().begin(), request.target_bank_name().end()),
        table, log);
    // The table is a std::map, so the entries go out sorted by source UUID.
    for (const auto& [from, to] : table)
    {
        RemapUuid& entry = *response.add_remap_uuid();
        Uuid::ToBytes(from, *entry.mutable_from_uuid());
        Uuid::ToBytes(to, *entry.mutable_to_uuid());
    }
    response.set_result_log(log);
    reply.send(response);
}

void SoundLibraryServiceImpl::RemapMultiSampleReferences(
    const RemapMultiSampleReferencesRequest& request, zmqrpc::reply<RemapMultiSampleReferencesResponse> reply)
{
    RemapMultiSampleReferencesResponse response;
    response.set_result(RESULT_OK);
    std::map<Poco::UUID, std::string> sources;
    if (!ReadRemapSources(request.source_uuid_name(), sources))
    {
        response.set_result(RESULT_WRONG_PARAMETER);
        reply.send(response);
        return;
    }
    const std::set<std::string> targets(request.target_bank_name().begin(), request.target_bank_name().end());
    std::string log;
    // This count is the number reported back to the client. It stays 0 unless the library returns
    // otherwise.
    int32_t changed = 0;
    {
        // The exclusive edit lock is held only for the library call. The response is built and
        // sent after it is released.
        const ObjectTree::EditLock lock(editLockTree);
        changed = library.RemapMultiSampleReferences(sources, targets, log);
    }
    response.set_num_multi_sample_references_changed(changed);
    response.set_result_log(log);
    reply.send(response);
}

void SoundLibraryServiceImpl::GetSampleCollectionUuid(const GetSampleCollectionUuidRequest& request,
                                                      zmqrpc::reply<GetSampleCollectionUuidResponse> reply)
{
    GetSampleCollectionUuidResponse response;
    response.set_result(RESULT_OK);
    // The first in UUID order of that name; nil (16 zero bytes) when there is none.
    Uuid::ToBytes(library.FindCollectionByName(request.name()), *response.mutable_uuid());
    reply.send(response);
}

void SoundLibraryServiceImpl::GetAllSampleCollectionInfo(
    const GetAllSampleCollectionInfoRequest&, zmqrpc::reply<GetAllSampleCollectionInfoResponse> reply)
{
    GetAllSampleCollectionInfoResponse response;
    response.set_result(RESULT_OK);
    // A copy taken under the library's lock, as imports change the table meanwhile.
    for (const auto& [uuid, info] : library.GetSampleCollections())
    {
        auto& entry = *response.add_collection_info();
        entry.set_name(info.name);
        Uuid::ToBytes(uuid, *entry.mutable_uuid());
        entry.set_preload(info.preload);
        entry.set_storage_size_bytes(info.storageSize);
        entry.set_ram_size_bytes(info.ramSize);
    }
    reply.send(response);
}

void SoundLibraryServiceImpl::GetCollectionNames(const GetCollectionNamesRequest& request,
                                                 zmqrpc::reply<GetCollectionNamesResponse> reply)
{
    GetCollectionNamesResponse response;
    response.set_result(RESULT_OK);
    std::vector<std::string> names;
    library.GetCollectionNames(std::vector<int32_t>(request.data_type().begin(), request.data_type().end()),
                               names);
    for (const std::string& name : names)
        response.add_collection_name(name);
    reply.send(response);
}

void SoundLibraryServiceImpl::GetInstruments(const GetInstrumentsRequest& request,
                                             zmqrpc::reply<GetInstrumentsResponse> reply)
{
    GetInstrumentsResponse response;
    response.set_result(RESULT_OK);
    // The fixed categories first, then those the stored sounds use besides.
    std::vector<std::pair<std::string, std::string>> categories;
    int32_t fixed = 0;
    // When the library has no database, the lists stay empty and num_presets is 0, yet the result
    // is still RESULT_OK.
    if (library.GetDatabase() != nullptr)
        library.GetDatabase()->GetInstrumentCategoryPairs(request.data_type(), categories, fixed);
    // main_category and sub_category are parallel lists, so index i of one pairs with index i of
    // the other.
    for (const auto& [main, sub] : categories)
    {
        response.add_main_category(main);
        response.add_sub_category(sub);
    }
    // num_presets is the count of leading fixed categories. A client can split both lists at this
    // index.
    response.set_num_presets(fixed);
    reply.send(response);
}

void SoundLibraryServiceImpl::SetSampleCollectionPreload(
    const SetSampleCollectionPreloadRequest& request, zmqrpc::reply<SetSampleCollectionPreloadResponse> reply)
{
    SetSampleCollectionPreloadResponse response;
    response.set_result(RESULT_OK);
    Poco::UUID collection;
    // The preload flag is applied without a tree lock. A short UUID skips the library call and
    // leaves the response at RESULT_WRONG_PARAMETER.
    if (ReadUuid(request.collection_uuid(), collection))
        library.SetSampleCollectionPreload(collection, request.preload());
    else
        response.set_result(RESULT_WRONG_PARAMETER);
    reply.send(response);
}

void SoundLibraryServiceImpl::GetTotalVelomirDataSize(const GetTotalVelomirDataSizeRequest&,
                                                      zmqrpc::reply<GetTotalVelomirDataSizeResponse> reply)
{
    GetTotalVelomirDataSizeResponse response;
    response.set_result(RESULT_OK);
    // No lock is taken, and the result is always RESULT_OK.
    response.set_size_bytes(library.GetTotalVelomirDataSize());
    reply.send(response);
}

void SoundLibraryServiceImpl::GetStorageSize(const GetStorageSizeRequest& request,
                                             zmqrpc::reply<GetStorageSizeResponse> reply)
{
    GetStorageSizeResponse response;
    response.set_result(RESULT_OK);
    // total_size_bytes is set only on success. On failure the field keeps its default and the
    // result carries the error.
    uint64_t total = 0;
    bool read = false;
    {
        // The shared read lock keeps edits out while the sizes are summed, while still letting
        // other readers proceed.
        const ObjectTree::EditReadLock lock(editLockTree);
        read = library.GetStorageSize(ReadRowIds(request.row_id()), total);
    }
    if (read)
        response.set_total_size_bytes(total);
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::UpdateProgramInPerformance(
    const UpdateProgramInPerformanceRequest& request, zmqrpc::reply<UpdateProgramInPerformanceResponse> reply)
{
    UpdateProgramInPerformanceResponse response;
    response.set_result(RESULT_OK);
    std::vector<SoundLibraryBase::UpdateProgramInPerformanceResult> results;
    {
        // The exclusive lock covers the whole update, including the decoding of the row ids in the
        // argument list.
        const ObjectTree::EditLock lock(editLockTree);
        library.UpdateProgramInPerformance(engineContext, ReadRowIds(request.id_range()),
                                           request.make_backup(), results);
    }
    // Each library result becomes one record, with its old and new program names copied in order.
    for (const auto& result : results)
    {
        auto& record = *response.add_record();
        record.set_performance_row_id(result.performanceRowId);
        record.set_backup_row_id(result.backupRowId);
        for (const std::string& name : result.oldProgramNames)
            record.add_old_program_name(name);
        for (const std::string& name : result.newProgramNames)
            record.add_new_program_name(name);
    }
    reply.send(response);
}

void SoundLibraryServiceImpl::PerformSoundConversionTasks(
    const PerformSoundConversionTasksRequest& request,
    zmqrpc::reply<PerformSoundConversionTasksResponse> reply)
{
    PerformSoundConversionTasksResponse response;
    response.set_result(RESULT_OK);
    RowIdSet changed;
    // No tree lock is taken. The library fills changed with the rows it converted, and the result
    // is always RESULT_OK.
    library.PerformSoundConversionTasks(engineContext, changed, request.type());
    // The rows are written back in RowIdSet's range form, the same form requests use for id_range.
    changed.WriteToRepeatedField(*response.mutable_id_range());
    reply.send(response);
}

void SoundLibraryServiceImpl::GenerateReport(const GenerateReportRequest& request,
                                             zmqrpc::reply<GenerateReportResponse> reply)
{
    GenerateReportResponse response;
    response.set_result(RESULT_OK);
    std::string report;
    // The report text is returned as produced, and the result is always RESULT_OK whatever the
    // report type.
    library.GenerateReport(engineContext, report, request.report_type());
    response.set_generated_report(report);
    reply.send(response);
}

} // namespace Corvane
