/*
 * Serves the sound library requests of the server's clients and publishes library changes back to
 * them. Clients create views over the sound database; each view is stored in a map under an id
 * taken from its address, and later calls name it by that id. viewLock guards the map and is held
 * while a view answers, so a concurrent delete cannot free a view in use. Other requests go
 * straight to the library. As a listener of the library and of each view, the service turns sound,
 * collection and view-update events into published messages through the optional publish function.
 */
#include "API/Server/SoundLibraryServiceImpl.h"

#include "Database/SoundDatabaseView/SoundDatabaseView.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/CurrentObjectMap.h"
#include "Object/ServerObject.h"
#include "Object/Storable/Uuid.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace Corvane
{

using namespace ZelmProtocolMessage;

SoundLibraryServiceImpl::SoundLibraryServiceImpl(SoundLibrary& soundLibrary, ObjectTree& tree,
                                                 EngineContext* context, PublishFunction publish)
    : library(soundLibrary)
    , editLockTree(tree)
    , engineContext(context)
    , publishFunction(std::move(publish))
{
    // The library is held by reference and unregistered in the destructor, so it must outlive the
    // service; events can arrive from here on.
    library.AddListener(this);
}

SoundLibraryServiceImpl::~SoundLibraryServiceImpl()
{
    // Library events stop before any view goes away.
    library.RemoveListener(this);
    // Views that no client deleted; destroyed outside the lock, as each tells its listeners nothing more.
    std::map<int64_t, std::unique_ptr<SoundDatabaseViewBase>> remaining;
    {
        std::lock_guard<std::mutex> lock(viewLock);
        remaining.swap(views);
    }
    // Each leftover view stops reporting to this service before the local map destroys it at the
    // end of the destructor.
    for (auto& [id, view] : remaining)
        view->RemoveListener(this);
}

size_t SoundLibraryServiceImpl::GetNumViews()
{
    // CreateView and DeleteView change the map under the same lock.
    std::lock_guard<std::mutex> lock(viewLock);
    return views.size();
}

int64_t SoundLibraryServiceImpl::GetViewId(const SoundDatabaseViewBase* view)
{
    // The address: never 0 and unique among the living views.
    return static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(view));
}

bool SoundLibraryServiceImpl::ReadUuid(const std::string& bytes, Poco::UUID& uuid)
{
    // Only the first 16 bytes are used: a 20-byte string reads its first 16, a 15-byte one fails
    // without parsing.
    return bytes.size() >= 16 && Uuid::FromBytes(bytes.substr(0, 16), uuid);
}

// The caller must hold viewLock; its one caller, AnswerOnView, does. Unknown ids give null.
SoundDatabaseViewBase* SoundLibraryServiceImpl::FindViewLocked(int64_t viewId)
{
    const auto found = views.find(viewId);
    return found != views.end() ? found->second.get() : nullptr;
}

void SoundLibraryServiceImpl::Publish(const ServerPublishMessage& message)
{
    // Without a publish function, notifications are dropped.
    if (publishFunction)
        publishFunction(message);
}

//==============================================================================
void SoundLibraryServiceImpl::CreateView(const CreateViewRequest& request,
                                         zmqrpc::reply<CreateViewResponse> reply)
{
    CreateViewResponse response;
    response.set_result(RESULT_OK);
    const std::vector<int32_t> columns(request.read_column().begin(), request.read_column().end());
    std::unique_ptr<SoundDatabaseViewBase> view;
    try
    {
        CurrentObjectMap* objects = CurrentObjectMap::GetInstance();
        // The list object stays alive while the map is locked, until the view listens to it.
        const auto objectsLock = objects->Lock();
        // Id 0 passes no sound list.
        Object* soundList = request.sound_list_object_id() != 0
                                ? objects->FindObject(request.sound_list_object_id())
                                : nullptr;
        // Without a database no view is made, which the check below answers as a wrong parameter.
        if (library.GetDatabase() != nullptr)
            view = std::make_unique<SoundDatabaseView>(*library.GetDatabase(), soundList, columns,
                                                       request.sort_condition(), request.search_condition());
    }
    catch (const std::invalid_argument&)
    {
        // More columns or sort keys than a view takes, or a column outside the table.
    }
    if (view == nullptr)
    {
        response.set_result(RESULT_WRONG_PARAMETER);
        reply.send(response);
        return;
    }
    // The view is built and connected outside viewLock, which guards only the insertion, so it
    // reports to this service from before it enters the map.
    view->AddListener(this);
    // The id is taken before the move, since view is empty afterwards.
    const int64_t id = GetViewId(view.get());
    {
        std::lock_guard<std::mutex> lock(viewLock);
        views[id] = std::move(view);
    }
    // The client names the view by this id in later requests, and ViewUpdated notifications carry
    // it too.
    response.set_view_id(id);
    reply.send(response);
}

void SoundLibraryServiceImpl::DeleteView(const DeleteViewRequest& request,
                                         zmqrpc::reply<DeleteViewResponse> reply)
{
    DeleteViewResponse response;
    response.set_result(RESULT_OK);
    std::unique_ptr<SoundDatabaseViewBase> removed;
    // The lock covers lookup, unregistering, destruction and the reply, so no AnswerOnView can run
    // on the view meanwhile.
    std::lock_guard<std::mutex> lock(viewLock);
    const auto found = views.find(request.view_id());
    if (found == views.end())
    {
        response.set_result(RESULT_NO_OBJECT);
    }
    else
    {
        removed = std::move(found->second);
        views.erase(found);
        // Detached before destruction, so the dying view reports nothing more to this service.
        removed->RemoveListener(this);
        removed.reset();
    }
    reply.send(response);
}

template <typename Response, typename Action>
void SoundLibraryServiceImpl::AnswerOnView(int64_t viewId, zmqrpc::reply<Response>& reply, Action&& action)
{
    Response response;
    // Starts at RESULT_OK; the action may lower it, and an unknown view id answers NO_OBJECT with
    // an empty body.
    response.set_result(RESULT_OK);
    // Held while the reply goes out, so that the view's id and the answer stay in step.
    std::lock_guard<std::mutex> lock(viewLock);
    if (SoundDatabaseViewBase* view = FindViewLocked(viewId))
        action(*view, response);
    else
        response.set_result(RESULT_NO_OBJECT);
    reply.send(response);
}

void SoundLibraryServiceImpl::SetReadColumns(const SetReadColumnsRequest& request,
                                             zmqrpc::reply<SetReadColumnsResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, SetReadColumnsResponse& response)
                 {
                     const std::vector<int32_t> columns(request.read_column().begin(),
                                                        request.read_column().end());
                     // A false return from the view answers WRONG_PARAMETER; the sort and search
                     // setters below do the same.
                     if (!view.SetReadColumns(columns))
                         response.set_result(RESULT_WRONG_PARAMETER);
                 });
}

void SoundLibraryServiceImpl::SetSortCondition(const SetSortConditionRequest& request,
                                               zmqrpc::reply<SetSortConditionResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, SetSortConditionResponse& response)
                 {
                     if (!view.SetSortCondition(request.sort_condition()))
                         response.set_result(RESULT_WRONG_PARAMETER);
                 });
}

void SoundLibraryServiceImpl::SetSearchCondition(const SetSearchConditionRequest& request,
                                                 zmqrpc::reply<SetSearchConditionResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, SetSearchConditionResponse& response)
                 {
                     if (!view.SetSearchCondition(request.search_condition()))
                         response.set_result(RESULT_WRONG_PARAMETER);
                 });
}

void SoundLibraryServiceImpl::CountResults(const CountResultsRequest& request,
                                           zmqrpc::reply<CountResultsResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [](SoundDatabaseViewBase& view, CountResultsResponse& response)
                 { response.set_count(view.CountResults()); });
}

void SoundLibraryServiceImpl::ReadRecords(const ReadRecordsRequest& request,
                                          zmqrpc::reply<ReadRecordsResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, ReadRecordsResponse& response)
                 {
                     // Positions are 32-bit: an offset beyond them names no record, a limit beyond them
                     // all that follow.
                     constexpr int64_t most = std::numeric_limits<int32_t>::max();
                     // For example, offset -1, limit 0 or offset 2^31 reads nothing and still
                     // answers OK with no records; a limit of 5,000,000,000 is clipped to
                     // 2,147,483,647.
                     if (request.offset() >= 0 && request.offset() <= most && request.limit() > 0)
                         view.ReadRecords(*response.mutable_record(),
                                          static_cast<int32_t>(std::min(request.limit(), most)),
                                          static_cast<int32_t>(request.offset()));
                 });
}

void SoundLibraryServiceImpl::GetIndexOfRowID(const GetIndexOfRowIDRequest& request,
                                              zmqrpc::reply<GetIndexOfRowIDResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, GetIndexOfRowIDResponse& response)
                 {
                     SoundDatabaseViewBase::IndexSet indexes;
                     // Row ids from the request map to the view's positions, written back as an
                     // index set.
                     view.GetIndexOfRowIDs(ReadRowIds(request.row_id()), indexes);
                     indexes.WriteToRepeatedField(*response.mutable_index());
                 });
}

void SoundLibraryServiceImpl::GetRowIDOfIndex(const GetRowIDOfIndexRequest& request,
                                              zmqrpc::reply<GetRowIDOfIndexResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, GetRowIDOfIndexResponse& response)
                 {
                     SoundDatabaseViewBase::IndexSet indexes;
                     // Positions go in as a set and come back as a row-id set.
                     indexes.ReadFromRepeatedField(request.index());
                     RowIdSet rowIds;
                     view.GetRowIDsOfIndexes(indexes, rowIds);
                     rowIds.WriteToRepeatedField(*response.mutable_row_id());
                 });
}

void SoundLibraryServiceImpl::GetRowIDVectorOfIndex(const GetRowIDVectorOfIndexRequest& request,
                                                    zmqrpc::reply<GetRowIDVectorOfIndexResponse> reply)
{
    AnswerOnView(request.view_id(), reply,
                 [&](SoundDatabaseViewBase& view, GetRowIDVectorOfIndexResponse& response)
                 {
                     SoundDatabaseViewBase::IndexSet indexes;
                     indexes.ReadFromRepeatedField(request.index());
                     std::vector<int64_t> rowIds;
                     // Unlike GetRowIDOfIndex, the row ids return as a plain vector, copied in the
                     // order the view fills it.
                     view.GetRowIDVectorOfIndexes(indexes, rowIds);
                     response.mutable_row_id()->Add(rowIds.begin(), rowIds.end());
                 });
}

//==============================================================================
void SoundLibraryServiceImpl::ReadRecord(const ReadRecordRequest& request,
                                         zmqrpc::reply<ReadRecordResponse> reply)
{
    ReadRecordResponse response;
    response.set_result(RESULT_OK);
    // The request names the record by row id or by UUID; with neither set the answer is
    // NOT_IMPLEMENTED.
    switch (request.id_type_case())
    {
    case ReadRecordRequest::kRowId:
        if (!library.ReadRecordByRowId(request.row_id(), *response.mutable_record()))
            response.set_result(RESULT_NO_OBJECT);
        break;
    case ReadRecordRequest::kUuid:
    {
        Poco::UUID uuid;
        // Here the bytes go to Uuid::FromBytes whole, without ReadUuid's 16-byte cut.
        if (!Uuid::FromBytes(request.uuid(), uuid))
            response.set_result(RESULT_WRONG_PARAMETER);
        else if (!library.ReadRecordByUuid(uuid, *response.mutable_record()))
            response.set_result(RESULT_NO_OBJECT);
        break;
    }
    default:
        response.set_result(RESULT_NOT_IMPLEMENTED);
        break;
    }
    // Any failure drops a partly filled record, so only an OK response carries one.
    if (response.result() != RESULT_OK)
        response.clear_record();
    reply.send(response);
}

void SoundLibraryServiceImpl::ReadMultipleRecords(const ReadMultipleRecordsRequest& request,
                                                  zmqrpc::reply<ReadMultipleRecordsResponse> reply)
{
    ReadMultipleRecordsResponse response;
    response.set_result(RESULT_OK);
    // Always answers OK; which records come back is up to the library.
    library.ReadMultipleRecords(ReadRowIds(request.row_id()), *response.mutable_record());
    reply.send(response);
}

void SoundLibraryServiceImpl::GetExampleRecord(const GetExampleRecordRequest& request,
                                               zmqrpc::reply<GetExampleRecordResponse> reply)
{
    GetExampleRecordResponse response;
    response.set_result(RESULT_OK);
    // The set drops repeats and sorts: columns 5, 2, 5 are looked up and echoed as 2, 5.
    std::set<int32_t> columns(request.column().begin(), request.column().end());
    // A column outside the table has no example: the request fails rather than name it back.
    const SoundDatabase* database = library.GetDatabase();
    // Without a database the check is skipped and the library gets the columns as given.
    if (database != nullptr &&
        std::any_of(columns.begin(), columns.end(),
                    [database](int32_t column) { return database->GetColumn(column) == nullptr; }))
    {
        response.set_result(RESULT_WRONG_PARAMETER);
        reply.send(response);
        return;
    }
    library.GetExampleRecord(ReadRowIds(request.id_range()), columns, *response.mutable_record());
    // The response lists the columns in that ascending order.
    for (const int32_t column : columns)
        response.add_column(static_cast<ZelmProtocolMessage::SoundDatabase::Column>(column));
    reply.send(response);
}

void SoundLibraryServiceImpl::GetIdsMatchingDataTypes(const GetIdsMatchingDataTypesRequest& request,
                                                      zmqrpc::reply<GetIdsMatchingDataTypesResponse> reply)
{
    GetIdsMatchingDataTypesResponse response;
    response.set_result(RESULT_OK);
    RowIdSet rowIds;
    // Always answers OK; the matching ids go out as a sparse set.
    library.GetIdsMatchingDataTypes(
        std::vector<int32_t>(request.data_type().begin(), request.data_type().end()), rowIds);
    rowIds.WriteToRepeatedField(*response.mutable_row_id_sparse_set());
    reply.send(response);
}

void SoundLibraryServiceImpl::GetRowIdsForUuids(const GetRowIdsForUuidsRequest& request,
                                                zmqrpc::reply<GetRowIdsForUuidsResponse> reply)
{
    GetRowIdsForUuidsResponse response;
    response.set_result(RESULT_OK);
    std::vector<Poco::UUID> uuids;
    uuids.reserve(static_cast<size_t>(request.uuid_size()));
    for (const std::string& bytes : request.uuid())
    {
        // Each UUID is parsed straight into a new slot; the first bad one fails the whole request,
        // returning no row ids.
        if (!ReadUuid(bytes, uuids.emplace_back()))
        {
            response.set_result(RESULT_WRONG_PARAMETER);
            reply.send(response);
            return;
        }
    }
    std::vector<int64_t> rowIds;
    // Row ids come back as a vector, in the order the library writes them.
    library.GetRowIdsForUuids(uuids, rowIds);
    response.mutable_row_id()->Add(rowIds.begin(), rowIds.end());
    reply.send(response);
}

void SoundLibraryServiceImpl::GetUniqueStringValues(const GetUniqueStringValuesRequest& request,
                                                    zmqrpc::reply<GetUniqueStringValuesResponse> reply)
{
    GetUniqueStringValuesResponse response;
    response.set_result(RESULT_OK);
    // The set gives each value once, in ascending string order.
    std::set<std::string> values;
    library.GetUniqueStringValues(request.column(), values, request.data_type());
    for (const std::string& value : values)
        response.add_value(value);
    reply.send(response);
}

//==============================================================================
namespace
{

template <typename Notification>
void WriteCollectionNames(const SoundLibraryBase::CollectionNames& collections, Notification& notification)
{
    // The map runs in UUID order; names and UUID texts travel as two parallel lists.
    for (const auto& [uuid, name] : collections)
    {
        notification.add_name(name);
        // Collection UUIDs travel as text here, while the preload notification below sends raw
        // bytes.
        notification.add_uuid(uuid.toString());
    }
}

} // namespace

// SoundsAdded, SoundsRemoved and SoundsChanged differ only in the payload case that carries the
// row-id ranges.
void SoundLibraryServiceImpl::SoundsAdded(SoundLibraryBase*, const RowIdSet& rowIds)
{
    ServerPublishMessage message;
    // Library events are addressed to serverObjectId, not to any view or object.
    message.set_object_id(serverObjectId);
    rowIds.WriteToRepeatedField(*message.mutable_sound_library_sound_added()->mutable_id_range());
    Publish(message);
}

void SoundLibraryServiceImpl::SoundsRemoved(SoundLibraryBase*, const RowIdSet& rowIds)
{
    ServerPublishMessage message;
    message.set_object_id(serverObjectId);
    rowIds.WriteToRepeatedField(*message.mutable_sound_library_sound_removed()->mutable_id_range());
    Publish(message);
}

void SoundLibraryServiceImpl::SoundsChanged(SoundLibraryBase*, const RowIdSet& rowIds)
{
    ServerPublishMessage message;
    message.set_object_id(serverObjectId);
    rowIds.WriteToRepeatedField(*message.mutable_sound_library_sound_changed()->mutable_id_range());
    Publish(message);
}

void SoundLibraryServiceImpl::SampleCollectionAdded(SoundLibraryBase*, const CollectionNames& collections)
{
    ServerPublishMessage message;
    message.set_object_id(serverObjectId);
    WriteCollectionNames(collections, *message.mutable_sound_library_sample_collection_added());
    Publish(message);
}

void SoundLibraryServiceImpl::SampleCollectionRemoved(SoundLibraryBase*, const CollectionNames& collections)
{
    ServerPublishMessage message;
    message.set_object_id(serverObjectId);
    WriteCollectionNames(collections, *message.mutable_sound_library_sample_collection_removed());
    Publish(message);
}

void SoundLibraryServiceImpl::SampleCollectionPreloadChanged(SoundLibraryBase*, const Poco::UUID& collection,
                                                             bool preload)
{
    ServerPublishMessage message;
    message.set_object_id(serverObjectId);
    auto* changed = message.mutable_sound_library_sample_collection_preload_changed();
    Uuid::ToBytes(collection, *changed->mutable_uuid());
    changed->set_preload(preload);
    Publish(message);
}

void SoundLibraryServiceImpl::ViewUpdated(SoundDatabaseViewBase* view)
{
    ServerPublishMessage message;
    // Addressed by the same id CreateView returned, so a client can match the update to its view.
    message.set_object_id(GetViewId(view));
    message.mutable_sound_database_view_updated();
    Publish(message);
}

} // namespace Corvane
