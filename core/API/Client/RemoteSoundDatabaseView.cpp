#include "API/Client/RemoteSoundDatabaseView.h"

#include "API/Client/ClientLink.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "Object/Object.h"

#include <exception>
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
            client->RemoveServerMessageListener(viewId, this);
    try
    {
        if (const ClientLink::Connection connection = link->GetConnection())
        {
            DeleteViewRequest request;
            request.set_view_id(viewId);
            DeleteViewResponse response;
            connection.stubs->soundLibraryService->DeleteView(request, &response, deleteViewDeadlineMs);
        }
    }
    catch (const std::exception&)
    {
    }
}

void RemoteSoundDatabaseView::CreateServerView()
{
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        if (!connection)
            return;
        CreateViewRequest request;
        for (int32_t column : readColumns)
            request.add_read_column(static_cast<SoundDatabase::Column>(column));
        *request.mutable_sort_condition() = sortCondition;
        *request.mutable_search_condition() = searchCondition;
        if (soundListObject != nullptr)
            request.set_sound_list_object_id(soundListObject->GetID());
        CreateViewResponse response;
        connection.stubs->soundLibraryService->CreateView(request, &response, connection.callDeadlineMs);
        viewId = response.view_id();
    }
    catch (const std::exception&)
    {
        return;
    }
    if (viewId != 0)
        if (const ClientLink::Reached client = link->Reach())
            client->AddServerMessageListener(viewId, this);
}

//==============================================================================
int32_t RemoteSoundDatabaseView::CountResults()
{
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        if (!connection)
            return 0;
        CountResultsRequest request;
        request.set_view_id(viewId);
        CountResultsResponse response;
        connection.stubs->soundLibraryService->CountResults(request, &response, connection.callDeadlineMs);
        return static_cast<int32_t>(response.count());
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

void RemoteSoundDatabaseView::ReadRecords(RecordList& records, int32_t limit, int32_t offset)
{
    records.Clear();
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        if (!connection)
            return;
        ReadRecordsRequest request;
        request.set_view_id(viewId);
        request.set_limit(limit);
        request.set_offset(offset);
        ReadRecordsResponse response;
        connection.stubs->soundLibraryService->ReadRecords(request, &response, connection.callDeadlineMs);
        records.Swap(response.mutable_record());
    }
    catch (const std::exception&)
    {
        records.Clear();
    }
}

bool RemoteSoundDatabaseView::AskIndexes(const RowIdSet& rowIds, IndexSet& indexes)
{
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        if (!connection)
            return false;
        GetIndexOfRowIDRequest request;
        request.set_view_id(viewId);
        rowIds.WriteToRepeatedField(*request.mutable_row_id());
        GetIndexOfRowIDResponse response;
        connection.stubs->soundLibraryService->GetIndexOfRowID(request, &response, connection.callDeadlineMs);
        indexes.ReadFromRepeatedField(response.index());
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void RemoteSoundDatabaseView::GetIndexOfRowIDs(const RowIdSet& rowIds, IndexSet& indexes)
{
    IndexSet found;
    if (!AskIndexes(rowIds, found))
        return;
    for (size_t r = 0; r < found.GetNumRanges(); ++r)
        indexes.AddRange(found.GetRangeStart(r), found.GetRangeEnd(r));
}

int32_t RemoteSoundDatabaseView::GetIndexOfRowID(int64_t rowId)
{
    IndexSet found;
    if (!AskIndexes(RowIdSet(rowId, rowId + 1), found) || found.IsEmpty())
        return -1;
    return found.GetRangeStart(0);
}

void RemoteSoundDatabaseView::GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& rowIds)
{
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        if (!connection)
            return;
        GetRowIDVectorOfIndexRequest request;
        request.set_view_id(viewId);
        indexes.WriteToRepeatedField(*request.mutable_index());
        GetRowIDVectorOfIndexResponse response;
        connection.stubs->soundLibraryService->GetRowIDVectorOfIndex(request, &response,
                                                                     connection.callDeadlineMs);
        rowIds.assign(response.row_id().begin(), response.row_id().end());
    }
    catch (const std::exception&)
    {
    }
}

void RemoteSoundDatabaseView::GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& rowIds)
{
    try
    {
        const ClientLink::Connection connection = link->GetConnection();
        if (!connection)
            return;
        GetRowIDOfIndexRequest request;
        request.set_view_id(viewId);
        indexes.WriteToRepeatedField(*request.mutable_index());
        GetRowIDOfIndexResponse response;
        connection.stubs->soundLibraryService->GetRowIDOfIndex(request, &response, connection.callDeadlineMs);
        rowIds.ReadFromRepeatedField(response.row_id());
    }
    catch (const std::exception&)
    {
    }
}

SoundLibraryBase* RemoteSoundDatabaseView::GetSoundLibrary()
{
    const ClientLink::Reached client = link->Reach();
    return client ? client->GetSoundLibrary() : nullptr;
}

//==============================================================================
void RemoteSoundDatabaseView::ReadColumnsChanged()
{
    try
    {
        if (const ClientLink::Connection connection = link->GetConnection())
        {
            SetReadColumnsRequest request;
            request.set_view_id(viewId);
            for (int32_t column : readColumns)
                request.add_read_column(static_cast<SoundDatabase::Column>(column));
            SetReadColumnsResponse response;
            connection.stubs->soundLibraryService->SetReadColumns(request, &response,
                                                                  connection.callDeadlineMs);
        }
    }
    catch (const std::exception&)
    {
    }
}

void RemoteSoundDatabaseView::SortConditionChanged()
{
    try
    {
        if (const ClientLink::Connection connection = link->GetConnection())
        {
            SetSortConditionRequest request;
            request.set_view_id(viewId);
            *request.mutable_sort_condition() = sortCondition;
            SetSortConditionResponse response;
            connection.stubs->soundLibraryService->SetSortCondition(request, &response,
                                                                    connection.callDeadlineMs);
        }
    }
    catch (const std::exception&)
    {
    }
}

void RemoteSoundDatabaseView::SearchConditionChanged()
{
    try
    {
        if (const ClientLink::Connection connection = link->GetConnection())
        {
            SetSearchConditionRequest request;
            request.set_view_id(viewId);
            *request.mutable_search_condition() = searchCondition;
            SetSearchConditionResponse response;
            connection.stubs->soundLibraryService->SetSearchCondition(request, &response,
                                                                      connection.callDeadlineMs);
        }
    }
    catch (const std::exception&)
    {
    }
}

void RemoteSoundDatabaseView::OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    if (message.has_sound_database_view_updated())
        NotifyViewUpdated();
}

} // namespace Corvane
