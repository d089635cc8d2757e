/*
 * Mirrors a sound-database view on the server through the client link. Construction asks the
 * server for a view and, when it answers with a nonzero id, registers this object for that id's
 * notifications. Each query and each settings change sends the stored view id with its request, so
 * a view whose creation failed sends id 0 every time. Update notifications for the id reach
 * NotifyViewUpdated. The destructor unregisters first and then asks the server, under a short
 * fixed deadline, to delete the view.
 */
#include "API/Client/RemoteSoundDatabaseView.h"

#include "API/Client/ClientLink.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "Object/Object.h"

#include <utility>

namespace Corvane
{

using namespace ZelmProtocolMessage;

RemoteSoundDatabaseView::RemoteSoundDatabaseView(std::shared_ptr<ClientLink> owner,
                                                 boost::intrusive_ptr<Object> soundList)
    : link(std::move(owner))
    , soundListObject(std::move(soundList))
{
    CreateServerView();
}

RemoteSoundDatabaseView::RemoteSoundDatabaseView(std::shared_ptr<ClientLink> owner,
                                                 boost::intrusive_ptr<Object> soundList,
                                                 const std::vector<int32_t>& columnsToRead,
                                                 const SortCondition& sort, const SearchCondition& search)
    : link(std::move(owner))
    , soundListObject(std::move(soundList))
{
    // The settings are stored before CreateServerView, which reads them to fill the creation
    // request.
    readColumns = columnsToRead;
    sortCondition = sort;
    searchCondition = search;
    CreateServerView();
}

RemoteSoundDatabaseView::~RemoteSoundDatabaseView()
{
    // Unregistered first: the server's last notifications for the id must not reach a view going away.
    if (viewId != 0)
        if (const ClientLink::Reached client = link->Reach())
            client->RemoveServerMessageListenerBeforeDeletion(viewId, this);
    // The deletion is sent whatever viewId holds; the fixed deadline bounds how long the
    // destructor waits for it.
    DeleteViewRequest request;
    request.set_view_id(viewId);
    link->Call(&SoundLibraryService_Stub::DeleteView, request, CallDeadline::Fixed(deleteViewDeadlineMs));
}

void RemoteSoundDatabaseView::CreateServerView()
{
    CreateViewRequest request;
    for (int32_t column : readColumns)
        request.add_read_column(static_cast<SoundDatabase::Column>(column));
    *request.mutable_sort_condition() = sortCondition;
    *request.mutable_search_condition() = searchCondition;
    // Without a sound list object the field stays unset; the library's CreateView always passes
    // none.
    if (soundListObject != nullptr)
        request.set_sound_list_object_id(soundListObject->GetID());
    const auto answer = link->Call(&SoundLibraryService_Stub::CreateView, request);
    // No answer leaves viewId at 0 and registers nothing, so later queries all name view 0.
    if (!answer.answered)
        return;
    viewId = answer->view_id();
    // An answered id of 0 is treated the same as no view: there is nothing to listen for.
    if (viewId != 0)
        if (const ClientLink::Reached client = link->Reach())
            client->AddServerMessageListener(viewId, this);
}

//==============================================================================
int32_t RemoteSoundDatabaseView::CountResults()
{
    CountResultsRequest request;
    request.set_view_id(viewId);
    // The server's count is narrowed to 32 bits.
    return static_cast<int32_t>(link->Call(&SoundLibraryService_Stub::CountResults, request)->count());
}

void RemoteSoundDatabaseView::ReadRecords(RecordList& records, int32_t limit, int32_t offset)
{
    // Cleared first, so records of an earlier page never mix with the answer's.
    records.Clear();
    ReadRecordsRequest request;
    request.set_view_id(viewId);
    request.set_limit(limit);
    request.set_offset(offset);
    auto answer = link->Call(&SoundLibraryService_Stub::ReadRecords, request);
    // Swapped rather than copied, which is why the answer is not const here.
    records.Swap(answer->mutable_record());
}

// Serves both index lookups: the row ids go out as a repeated field and the answer's indexes are
// read into the given set; false only when no answer came.
bool RemoteSoundDatabaseView::AskIndexes(const RowIdSet& rowIds, IndexSet& indexes)
{
    GetIndexOfRowIDRequest request;
    request.set_view_id(viewId);
    rowIds.WriteToRepeatedField(*request.mutable_row_id());
    const auto answer = link->Call(&SoundLibraryService_Stub::GetIndexOfRowID, request);
    if (!answer.answered)
        return false;
    indexes.ReadFromRepeatedField(answer->index());
    return true;
}

void RemoteSoundDatabaseView::GetIndexOfRowIDs(const RowIdSet& rowIds, IndexSet& indexes)
{
    // Asked into a fresh set and then merged range by range, so indexes the caller's set already
    // holds are kept.
    IndexSet found;
    if (!AskIndexes(rowIds, found))
        return;
    for (size_t r = 0; r < found.GetNumRanges(); ++r)
        indexes.AddRange(found.GetRangeStart(r), found.GetRangeEnd(r));
}

int32_t RemoteSoundDatabaseView::GetIndexOfRowID(int64_t rowId)
{
    IndexSet found;
    // The set from rowId to rowId + 1 names that single row, e.g. row 42 asks for 42 to 43; the
    // first range start of the answer is its position, and an empty answer or no answer gives -1.
    if (!AskIndexes(RowIdSet(rowId, rowId + 1), found) || found.IsEmpty())
        return -1;
    return found.GetRangeStart(0);
}

void RemoteSoundDatabaseView::GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& rowIds)
{
    GetRowIDVectorOfIndexRequest request;
    request.set_view_id(viewId);
    indexes.WriteToRepeatedField(*request.mutable_index());
    // The output is replaced only when an answer came; otherwise it keeps what it held.
    if (const auto answer = link->Call(&SoundLibraryService_Stub::GetRowIDVectorOfIndex, request);
        answer.answered)
        rowIds.assign(answer->row_id().begin(), answer->row_id().end());
}

void RemoteSoundDatabaseView::GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& rowIds)
{
    GetRowIDOfIndexRequest request;
    request.set_view_id(viewId);
    indexes.WriteToRepeatedField(*request.mutable_index());
    // Read only on an answer; on failure the caller's set is left as it was.
    if (const auto answer = link->Call(&SoundLibraryService_Stub::GetRowIDOfIndex, request); answer.answered)
        rowIds.ReadFromRepeatedField(answer->row_id());
}

SoundLibraryBase* RemoteSoundDatabaseView::GetSoundLibrary()
{
    // Null once the link can no longer reach its client.
    const ClientLink::Reached client = link->Reach();
    return client ? client->GetSoundLibrary() : nullptr;
}

//==============================================================================
void RemoteSoundDatabaseView::ReadColumnsChanged()
{
    // The whole current column list is sent, not only what changed.
    SetReadColumnsRequest request;
    request.set_view_id(viewId);
    for (int32_t column : readColumns)
        request.add_read_column(static_cast<SoundDatabase::Column>(column));
    link->Call(&SoundLibraryService_Stub::SetReadColumns, request);
}

void RemoteSoundDatabaseView::SortConditionChanged()
{
    // The stored condition goes out in full each time it changes; the search condition below is
    // sent the same way.
    SetSortConditionRequest request;
    request.set_view_id(viewId);
    *request.mutable_sort_condition() = sortCondition;
    link->Call(&SoundLibraryService_Stub::SetSortCondition, request);
}

void RemoteSoundDatabaseView::SearchConditionChanged()
{
    SetSearchConditionRequest request;
    request.set_view_id(viewId);
    *request.mutable_search_condition() = searchCondition;
    link->Call(&SoundLibraryService_Stub::SetSearchCondition, request);
}

void RemoteSoundDatabaseView::OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    // Only the view-updated payload matters; any other notification under the view's id is
    // ignored.
    if (message.has_sound_database_view_updated())
        NotifyViewUpdated();
}

} // namespace Corvane
