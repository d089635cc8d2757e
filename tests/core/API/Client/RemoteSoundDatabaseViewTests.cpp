// The remote sound-database view: against the framework's own server of a real library in a
// temporary folder for its queries, and against a scripted service for its notifications and its
// life on the server.
#include "API/Client/RemoteSoundDatabaseView.h"
#include "API/Client/RemoteSoundLibrary.h"

#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "RemoteSoundLibraryTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using ClientTesting::hang_guard;
using ClientTesting::ServerPublishMessage;
using ClientTesting::WaitUntil;

namespace RemoteSoundDatabaseViewTesting
{

using IndexSet = SoundDatabaseViewBase::IndexSet;
using RowIdSet = SoundDatabaseViewBase::RowIdSet;

// Atomic because the test thread reads the count while view updates are handled elsewhere.
class CountingViewListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { updates.fetch_add(1); }
    std::atomic<int32_t> updates{0};
};

/** A connected client of a served library. */
class RemoteViewOfServerTest : public RemoteSoundLibraryTesting::ServedLibraryTest
{
protected:
    void SetUp() override
    {
        ServedLibraryTest::SetUp();
        ConnectAndSubscribe();
    }

    // Returns the row id of the first imported record, or 0 when nothing was imported.
    int64_t Import(int n, const std::string& name)
    {
        SoundLibraryBase::ImportResult result;
        EXPECT_TRUE(client->GetSoundLibrary()->ImportFromBuffer(
            RemoteSoundLibraryTesting::StoredObject(n, name), {}, result));
        return result.importedRecords.empty() ? 0 : result.importedRecords[0].rowId;
    }
};

TEST_F(RemoteViewOfServerTest, QueriesGoToTheServersTwinView)
{
    const int64_t a = Import(1, "a");
    const int64_t b = Import(2, "b");
    const int64_t c = Import(3, "c");
    auto view = client->GetSoundLibrary()->CreateView();
    ASSERT_NE(view, nullptr);
    auto* remote = dynamic_cast<RemoteSoundDatabaseView*>(view.get());
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(remote->GetViewId(), 0);
    EXPECT_EQ(view->GetSoundLibrary(), client->GetSoundLibrary());
    EXPECT_EQ(view->GetSoundListObject(), nullptr);

    // The three imports are all in a view with no search yet.
    EXPECT_EQ(view->CountResults(), 3);
    SoundDatabaseViewBase::RecordList records;
    view->ReadRecords(records, 2, 1);
    EXPECT_EQ(records.size(), 2);

    RowIdSet all;
    all.Add(a);
    all.Add(b);
    all.Add(c);
    IndexSet positions;
    view->GetIndexOfRowIDs(all, positions);
    EXPECT_EQ(positions.Count(), 3);
    // An index found here must map back to the same row id.
    const int32_t ofB = view->GetIndexOfRowID(b);
    EXPECT_GE(ofB, 0);
    EXPECT_EQ(view->GetIndexOfRowID(c + 100), -1) << "not in the view";
    EXPECT_EQ(view->GetRowIDOfIndex(ofB), b);

    std::vector<int64_t> rowIds{42, 43, 44, 45};
    // Three ids come back for this index set; the four placeholders show that the vector is
    // overwritten.
    view->GetRowIDVectorOfIndexes(IndexSet(0, 3), rowIds);
    EXPECT_EQ(rowIds.size(), 3u) << "replaced, not appended to";
    RowIdSet ofAll;
    view->GetAllRowIDs(ofAll);
    EXPECT_EQ(ofAll.Count(), 3);

    // A new search reaches the server and narrows the result.
    SoundDatabaseViewBase::SearchCondition search;
    // Only the record named "b" matches this keyword, so the count drops from 3 to 1.
    search.set_keyword("b");
    CountingViewListener listener;
    view->AddListener(&listener);
    ASSERT_TRUE(view->SetSearchCondition(search));
    EXPECT_EQ(view->CountResults(), 1);
    view->RemoveListener(&listener);
}

TEST_F(RemoteViewOfServerTest, AViewUpdateResetsTheCacheAndTellsTheListeners)
{
    Import(1, "a");
    auto view = client->GetSoundLibrary()->CreateView();
    CountingViewListener listener;
    view->AddListener(&listener);
    // The new cache knows the count but loads no page until a record is read.
    SoundDatabaseViewBase::Cache* cache = view->CreateCache(10, 2);
    EXPECT_EQ(cache->GetCount(), 1);
    EXPECT_EQ(cache->GetNumLoadedPages(), 0);
    SoundDatabaseViewBase::Record record;
    ASSERT_TRUE(cache->GetRecord(0, record));
    EXPECT_GT(cache->GetNumLoadedPages(), 0);

    // The second import changes the server's view, which sends an update to the client.
    Import(2, "b");
    ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count())));
    EXPECT_GE(listener.updates.load(), 1);
    // The update dropped the loaded pages and read the count again: 1 becomes 2.
    EXPECT_EQ(view->GetCache()->GetNumLoadedPages(), 0);
    EXPECT_EQ(view->GetCache()->GetCount(), 2);
    view->RemoveListener(&listener);
}

//==============================================================================
/** Answers CreateView with a fixed id (or not at all) and records the views deleted. */
class ScriptedViewService : public ZelmProtocolMessage::SoundLibraryService
{
public:
    // Always answers view 77, and records how many read columns were asked for.
    void CreateView(const ZelmProtocolMessage::CreateViewRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::CreateViewResponse> reply) override
    {
        ZelmProtocolMessage::CreateViewResponse response;
        response.set_view_id(77);
        {
            std::lock_guard lock(mutex);
            calls.push_back("CreateView " + std::to_string(request.read_column_size()));
        }
        reply.send(response);
    }

    void CountResults(const ZelmProtocolMessage::CountResultsRequest&,
                      zmqrpc::reply<ZelmProtocolMessage::CountResultsResponse> reply) override
    {
        ZelmProtocolMessage::CountResultsResponse response;
        response.set_count(rows);
        reply.send(response);
    }

    // Returns records with ids offset+1 up to min(rows, offset+limit); offset 10 with limit 10
    // gives ids 11..20, and offsets of 30 or more give none.
    void ReadRecords(const ZelmProtocolMessage::ReadRecordsRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::ReadRecordsResponse> reply) override
    {
        ZelmProtocolMessage::ReadRecordsResponse response;
        for (int64_t i = request.offset(); i < std::min<int64_t>(rows, request.offset() + request.limit());
             ++i)
            response.add_record()->set_id(i + 1);
        reply.send(response);
    }

    void DeleteView(const ZelmProtocolMessage::DeleteViewRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::DeleteViewResponse> reply) override
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back("DeleteView " + std::to_string(request.view_id()));
        }
        reply.send({});
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    // The fixed number of results every scripted view reports.
    static constexpr int64_t rows = 30;

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The update names the view by its id in the object id.
ServerPublishMessage ViewUpdated(int64_t viewId)
{
    ServerPublishMessage message;
    message.set_object_id(viewId);
    message.mutable_sound_database_view_updated();
    return message;
}

class RemoteViewScriptedTest : public ClientTesting::ScriptedClientTest
{
protected:
    void Connect()
    {
        ConnectAndSubscribe();
        // Listener 5 receives the markers that PublishAndWait waits for.
        client->AddServerMessageListener(5, &marker);
    }

    void PublishAndWait(const std::vector<ServerPublishMessage>& messages)
    {
        for (const auto& message : messages)
            server.Publish(message);
        server.Publish(ClientTesting::Marker(5, ++markers));
        ASSERT_TRUE(marker.WaitFor(markers));
    }

    ClientTesting::RecordingListener marker;
    uint32_t markers = 0;
};

TEST_F(RemoteViewScriptedTest, AViewThatCannotBeMadeIsEmptyForGood)
{
    Connect(); // no sound-library service: the creation fails
    // Built directly on the client's link with no library object.
    RemoteSoundDatabaseView view(client->GetLink(), nullptr);
    EXPECT_EQ(view.GetViewId(), 0);
    EXPECT_EQ(view.CountResults(), 0);
    SoundDatabaseViewBase::RecordList records;
    // One placeholder record, to show that the call empties the list.
    records.Add();
    view.ReadRecords(records, 10, 0);
    EXPECT_EQ(records.size(), 0);
    EXPECT_EQ(view.GetIndexOfRowID(1), -1);
    std::vector<int64_t> rowIds{9};
    view.GetRowIDVectorOfIndexes(IndexSet(0, 1), rowIds);
    EXPECT_EQ(rowIds, (std::vector<int64_t>{9})) << "left as it was";
    CountingViewListener listener;
    view.AddListener(&listener);
    // An update for id 0 must not reach a view whose id stayed 0.
    PublishAndWait({ViewUpdated(0)});
    EXPECT_EQ(listener.updates.load(), 0);
}

TEST_F(RemoteViewScriptedTest, OnlyItsOwnUpdatesReachItAndItsDeletionReachesTheServer)
{
    ScriptedViewService service;
    server.Register(service);
    Connect();
    {
        // Two read columns, which the service logs as "CreateView 2".
        RemoteSoundDatabaseView view(client->GetLink(), nullptr, {1, 2}, {}, {});
        EXPECT_EQ(view.GetViewId(), 77);
        CountingViewListener listener;
        view.AddListener(&listener);
        // 78 and 1 are other object ids, so neither update reaches the listener.
        PublishAndWait({ViewUpdated(78), ViewUpdated(1)});
        EXPECT_EQ(listener.updates.load(), 0);
        SoundDatabaseViewBase::Cache* cache = view.CreateCache(10, 3);
        SoundDatabaseViewBase::Record record;
        // Index 15 lies on a page that the scripted ReadRecords fills with ids offset+1, so its id
        // is 16.
        ASSERT_TRUE(cache->GetRecord(15, record));
        EXPECT_EQ(record.id(), 16);
        EXPECT_GT(cache->GetNumLoadedPages(), 0);
        PublishAndWait({ViewUpdated(77)});
        EXPECT_EQ(listener.updates.load(), 1);
        EXPECT_EQ(view.GetCache()->GetNumLoadedPages(), 0) << "the update emptied the cache";
        view.RemoveListener(&listener);
    }
    // Leaving the block destroyed the view, which sent the deletion for id 77.
    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"CreateView 2", "DeleteView 77"}));
    PublishAndWait({ViewUpdated(77)}); // the id no longer reaches anything
}

} // namespace RemoteSoundDatabaseViewTesting
