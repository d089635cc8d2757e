#include "API/Client/RemoteSoundDatabaseView.h"

#include "API/Client/Client.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "Object/Object.h"

#include <exception>
#include <utility>

namespace Corvane
{

using namespace ZelmProtocolMessage;

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client* owner, boost::intrusive_ptr<Object> soundList)
    : client(owner)
    , soundListObject(std::move(soundList))
{
    CreateServerView();
}

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client* owner, boost::intrusive_ptr<Object> soundList,
                                                 const std::vector<int32_t>& columnsToRead,
                                                 const SortCondition& sort, const SearchCondition& search)
    : client(owner)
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
        client->RemoveServerMessageListener(viewId, this);
    try
    {
        if (auto stubs = client->GetStubs())
        {
            DeleteViewRequest request;
            request.set_view_id(viewId);
            DeleteViewResponse response;
            stubs->soundLibraryService->DeleteView(request, &response, deleteViewDeadlineMs);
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
        auto stubs = client->GetStubs();
        if (stubs == nullptr)
            return;
        CreateViewRequest request;
        for (int32_t column : readColumns)
            request.add_read_column(static_cast<SoundDatabase::Column>(column));
        *request.mutable_sort_condition() = sortCondition;
        *request.mutable_search_condition() = searchCondition;
        if (soundListObject != nullptr)
            request.set_sound_list_object_id(soundListObject->GetID());
        CreateViewResponse response;
        stubs->soundLibraryService->CreateView(request, &response, client->callDeadlineMs);
        viewId = response.view_id();
    }
    catch (const std::exception&)
    {
        return;
    }
    if (viewId != 0)
        client->AddServerMessageListener(viewId, this);
}

//==============================================================================
int32_t RemoteSoundDatabaseView::CountResults()
{
    try
    {
        auto stubs = client->GetStubs();
        if (stubs == nullptr)
            return 0;
        CountResultsRequest request;
        request.set_view_id(viewId);
        CountResultsResponse response;
        stubs->soundLibraryService->CountResults(request, &response, client->callDeadlineMs);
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
        auto stubs = client->GetStubs();
        if (stubs == nullptr)
            return;
        ReadRecordsRequest request;
        request.set_view_id(viewId);
        request.set_limit(limit);
        request.set_offset(offset);
        ReadRecordsResponse response;
        stubs->soundLibraryService->ReadRecords(request, &response, client->callDeadlineMs);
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
        auto stubs = client->GetStubs();
        if (stubs == nullptr)
            return false;
        GetIndexOfRowIDRequest request;
        request.set_view_id(viewId);
        rowIds.WriteToRepeatedField(*request.mutable_row_id());
        GetIndexOfRowIDResponse response;
        stubs->soundLibraryService->GetIndexOfRowID(request, &response, client->callDeadlineMs);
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
        auto stubs = client->GetStubs();
        if (stubs == nullptr)
            return;
        GetRowIDVectorOfIndexRequest request;
        request.set_view_id(viewId);
        indexes.WriteToRepeatedField(*request.mutable_index());
        GetRowIDVectorOfIndexResponse response;
        stubs->soundLibraryService->GetRowIDVectorOfIndex(request, &response, client->callDeadlineMs);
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
        auto stubs = client->GetStubs();
        if (stubs == nullptr)
            return;
        GetRowIDOfIndexRequest request;
        request.set_view_id(viewId);
        indexes.WriteToRepeatedField(*request.mutable_index());
        GetRowIDOfIndexResponse response;
        stubs->soundLibraryService->GetRowIDOfIndex(request, &response, client->callDeadlineMs);
        rowIds.ReadFromRepeatedField(response.row_id());
    }
    catch (const std::exception&)
    {
    }
}

SoundLibraryBase* RemoteSoundDatabaseView::GetSoundLibrary()
{
    return client->GetSoundLibrary();
}

//==============================================================================
void RemoteSoundDatabaseView::ReadColumnsChanged()
{
    try
    {
        if (auto stubs = client->GetStubs())
        {
            SetReadColumnsRequest request;
            request.set_view_id(viewId);
            for (int32_t column : readColumns)
                request.add_read_column(static_cast<SoundDatabase::Column>(column));
            SetReadColumnsResponse response;
            stubs->soundLibraryService->SetReadColumns(request, &response, client->callDeadlineMs);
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
        if (auto stubs = client->GetStubs())
        {
            SetSortConditionRequest request;
            request.set_view_id(viewId);
            *request.mutable_sort_condition() = sortCondition;
            SetSortConditionResponse response;
            stubs->soundLibraryService->SetSortCondition(request, &response, client->callDeadlineMs);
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
        if (auto stubs = client->GetStubs())
        {
            SetSearchConditionRequest request;
            request.set_view_id(viewId);
            *request.mutable_search_condition() = searchCondition;
            SetSearchConditionResponse response;
            stubs->soundLibraryService->SetSearchCondition(request, &response, client->callDeadlineMs);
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
