/*
 * Tests SoundLibraryServiceImpl over real zmqrpc sockets against a temporary library, as a client
 * would use it. The fixture opens the library, builds the service with a publish callback that
 * files each notification into PublishedMessages, registers the service on a bound zmqrpc server
 * and connects a client stub to the same endpoint. Each test sends requests through
 * ServerTesting::Call with a long deadline, then checks result codes, returned data and published
 * messages. Some tests also work on the library directly, through broadcasts, listeners or
 * database inserts, and watch how the service answers. The last test starts a full Server on the
 * root's engine and reaches the library service through it.
 */
#include "API/Server/Server.h"
#include "API/Server/SoundLibraryServiceImpl.h"

#include "../../Database/SoundLibraryTesting.h"
#include "FreeTcpEndpoint.h"
#include "ServerTesting.h"

#include "Object/Files/StoredObjectFile.h"
#include "Object/ObjectTree.h"

#include "zmqrpc/application.h"
#include "zmqrpc/rpc_error.h"
#include "zmqrpc/server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace SoundLibraryTesting;
using namespace ZelmProtocolMessage;
using Corvane::SoundLibraryServiceImpl;
using ServerTesting::Call;

namespace
{

// Deadline in milliseconds for every Call. It is set far above any normal answer time, so a test
// only fails on it when an rpc is stuck.
constexpr int32_t deadlineMs = 60000; // only guards against a hang

/** Keeps every published notification. */
class PublishedMessages
{
public:
    // Called from the service's publish callback, which may run on the rpc's thread rather than
    // the test's, so the vector is only touched under the mutex.
    void Add(const ServerPublishMessage& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
    }

    // Swaps the list out under the lock, so it returns each message published since the previous
    // Take and leaves the list empty. Tests call it once just to drop notifications they do not
    // check, such as those from creating a view.
    std::vector<ServerPublishMessage> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<ServerPublishMessage> taken;
        taken.swap(messages);
        return taken;
    }

private:
    std::mutex mutex;
    std::vector<ServerPublishMessage> messages;
};

/** A temporary library served by the service over real ZeroMQ sockets on 127.0.0.1. */
class SoundLibraryServiceTest : public ::testing::Test
{
protected:
    // The library is opened first because the service holds a reference to it. The service is
    // registered before the server binds, and the client channel connects to the same reserved
    // endpoint. Both applications share the fixture's zmq context.
    SoundLibraryServiceTest()
    {
        library = &root.Initialized();
        service = std::make_unique<SoundLibraryServiceImpl>(
            *library, tree, nullptr, [this](const ServerPublishMessage& message) { published.Add(message); });
        zmqrpc::application_options options;
        options.context = &context;
        serverApp = std::make_unique<zmqrpc::application>(options);
        rpcServer = std::make_unique<zmqrpc::server>(*serverApp);
        rpcServer->register_service(service.get());
        rpcServer->bind(endpoint.get());
        clientApp = std::make_unique<zmqrpc::application>(options);
        stub = std::make_unique<SoundLibraryService_Stub>(
            clientApp->create_rpc_channel(endpoint.get()).release(), true);
    }

    // Tears down the client side first and the service last, so no rpc machinery outlives the
    // service it calls into.
    ~SoundLibraryServiceTest() override
    {
        stub.reset();
        clientApp.reset();
        serverApp.reset();
        rpcServer.reset();
        service.reset();
    }

    /** A row with a stored file, imported as a client would. */
    int64_t Import(int n, const std::string& name, const std::string& tag = "")
    {
        // The uuid comes from UserUuid(n), so tests can find the row by uuid again. A tag is only
        // attached when one is given.
        ObjectInfo info;
        Uuid::ToBytes(UserUuid(n), *info.mutable_uuid());
        info.set_name(name);
        if (!tag.empty())
            info.add_tag(tag);
        ImportFromBufferRequest request;
        // Writes a stored-object image into the request's buffer, the same form a client sends for
        // an import.
        EXPECT_TRUE(WriteBlobToMemory(*request.add_buffer(), "payload " + name, "Program", 0, &info));
        const auto response = Call(*stub, &SoundLibraryService_Stub::ImportFromBuffer, request, deadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        // Yields the row id of the one imported record, or 0 when the answer does not hold exactly
        // one. The EXPECTs mark a failure but let the test go on.
        return response.imported_record_size() == 1 ? response.imported_record(0).row_id() : 0;
    }

    // With the default empty sort condition the view keeps the database's own order. The id is
    // returned as the service answered it.
    int64_t MakeView(const SoundDatabase::SortCondition& sort = {})
    {
        CreateViewRequest request;
        *request.mutable_sort_condition() = sort;
        const auto response = Call(*stub, &SoundLibraryService_Stub::CreateView, request, deadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        return response.view_id();
    }

    // Copies a repeated field into a vector so that EXPECT_EQ can compare it and print it. Many
    // fields compared this way hold begin/end pairs of id ranges.
    static std::vector<int64_t> Pairs(const google::protobuf::RepeatedField<int64_t>& field)
    {
        return {field.begin(), field.end()};
    }

    // Owns the temporary library; library points into it once the constructor has run.
    LibraryRoot root;
    SoundLibrary* library = nullptr;
    // Passed to the service; one test checks through it whether edits hold the tree's edit lock.
    Corvane::ObjectTree tree;
    PublishedMessages published;
    std::unique_ptr<SoundLibraryServiceImpl> service;
    // A zmq context with one I/O thread, shared by the server and client applications.
    zmq::context_t context{1};
    // Supplies the TCP address that both the server's bind and the client's channel use.
    zmqrpc::test::reserved_tcp_endpoint endpoint;
    std::unique_ptr<zmqrpc::application> serverApp;
    std::unique_ptr<zmqrpc::server> rpcServer;
    std::unique_ptr<zmqrpc::application> clientApp;
    std::unique_ptr<SoundLibraryService_Stub> stub;
};

//==============================================================================
TEST_F(SoundLibraryServiceTest, AViewLivesFromItsCreationToItsDeletion)
{
    // Two rows, so a fresh unfiltered view counts 2.
    const int64_t a = Import(1, "a");
    const int64_t b = Import(2, "b");
    const int64_t viewId = MakeView();
    EXPECT_NE(viewId, 0);
    // Made while the first lives: a deleted view's id may come back for a later view.
    const int64_t other = MakeView();
    // GetNumViews counts the views the service holds right now: both made above.
    EXPECT_EQ(service->GetNumViews(), 2u);

    CountResultsRequest count;
    count.set_view_id(viewId);
    auto counted = Call(*stub, &SoundLibraryService_Stub::CountResults, count, deadlineMs);
    EXPECT_EQ(counted.result(), RESULT_OK);
    EXPECT_EQ(counted.count(), 2);

    DeleteViewRequest deletion;
    deletion.set_view_id(viewId);
    auto deleted = Call(*stub, &SoundLibraryService_Stub::DeleteView, deletion, deadlineMs);
    EXPECT_EQ(deleted.result(), RESULT_OK);
    // Deleting the same id a second time is answered RESULT_NO_OBJECT, and only one view is gone.
    deleted = Call(*stub, &SoundLibraryService_Stub::DeleteView, deletion, deadlineMs);
    EXPECT_EQ(deleted.result(), RESULT_NO_OBJECT);
    EXPECT_EQ(service->GetNumViews(), 1u);

    // Every view rpc on an id that names no view, the deleted one and one never made.
    for (const int64_t id : {viewId, int64_t{0}, int64_t{-1}, other + 8})
    {
        // Puts the id into any failure message, so a failing id can be told apart in the loop.
        SCOPED_TRACE(id);
        count.set_view_id(id);
        counted = Call(*stub, &SoundLibraryService_Stub::CountResults, count, deadlineMs);
        EXPECT_EQ(counted.result(), RESULT_NO_OBJECT);
        ReadRecordsRequest read;
        read.set_view_id(id);
        read.set_limit(5);
        const auto records = Call(*stub, &SoundLibraryService_Stub::ReadRecords, read, deadlineMs);
        EXPECT_EQ(records.result(), RESULT_NO_OBJECT);
        SetSortConditionRequest sort;
        sort.set_view_id(id);
        const auto sorted = Call(*stub, &SoundLibraryService_Stub::SetSortCondition, sort, deadlineMs);
        EXPECT_EQ(sorted.result(), RESULT_NO_OBJECT);
        SetReadColumnsRequest columns;
        columns.set_view_id(id);
        const auto columnsSet = Call(*stub, &SoundLibraryService_Stub::SetReadColumns, columns, deadlineMs);
        EXPECT_EQ(columnsSet.result(), RESULT_NO_OBJECT);
        SetSearchConditionRequest search;
        search.set_view_id(id);
        const auto searched = Call(*stub, &SoundLibraryService_Stub::SetSearchCondition, search, deadlineMs);
        EXPECT_EQ(searched.result(), RESULT_NO_OBJECT);
        GetIndexOfRowIDRequest indexOf;
        indexOf.set_view_id(id);
        const auto indexes = Call(*stub, &SoundLibraryService_Stub::GetIndexOfRowID, indexOf, deadlineMs);
        EXPECT_EQ(indexes.result(), RESULT_NO_OBJECT);
        GetRowIDOfIndexRequest rowOf;
        rowOf.set_view_id(id);
        const auto rows = Call(*stub, &SoundLibraryService_Stub::GetRowIDOfIndex, rowOf, deadlineMs);
        EXPECT_EQ(rows.result(), RESULT_NO_OBJECT);
        GetRowIDVectorOfIndexRequest vectorOf;
        vectorOf.set_view_id(id);
        const auto vector =
            Call(*stub, &SoundLibraryService_Stub::GetRowIDVectorOfIndex, vectorOf, deadlineMs);
        EXPECT_EQ(vector.result(), RESULT_NO_OBJECT);
    }
    // Deleting the first view leaves the second one counting both rows.
    count.set_view_id(other);
    counted = Call(*stub, &SoundLibraryService_Stub::CountResults, count, deadlineMs);
    EXPECT_EQ(counted.count(), 2) << "the other view is untouched";
    EXPECT_NE(a, b);

    // A view the library refuses is a failed creation.
    CreateViewRequest tooWide;
    // 1001 read columns make the library refuse the view: the answer is RESULT_WRONG_PARAMETER
    // with view id 0, and the count of views at the end stays 1.
    for (int i = 0; i < 1001; ++i)
        tooWide.add_read_column(SoundDatabase::COLUMN_NAME);
    auto refused = Call(*stub, &SoundLibraryService_Stub::CreateView, tooWide, deadlineMs);
    EXPECT_EQ(refused.result(), RESULT_WRONG_PARAMETER);
    EXPECT_EQ(refused.view_id(), 0);
    CreateViewRequest outside;
    // Column 999 is cast into the enum type; the library refuses it the same way.
    outside.add_read_column(static_cast<SoundDatabase::Column>(999));
    refused = Call(*stub, &SoundLibraryService_Stub::CreateView, outside, deadlineMs);
    EXPECT_EQ(refused.result(), RESULT_WRONG_PARAMETER);

    // Views no client deleted go with the service.
    EXPECT_EQ(service->GetNumViews(), 1u);
}

TEST_F(SoundLibraryServiceTest, ReadsRangesAndIndexesOfAView)
{
    // Row ids ascend with the import order; the view sorts by name, so index and row order differ.
    const int64_t c = Import(1, "c");
    const int64_t a = Import(2, "a");
    const int64_t b = Import(3, "b");
    SoundDatabase::SortCondition byName;
    byName.add_sort_key_order()->set_key(SoundDatabase::SortCondition::KEY_NAME);
    // Imported in the order c, a, b, the rows have ascending row ids in that order. Sorted by
    // name, the view holds a at index 0, b at 1 and c at 2.
    const int64_t viewId = MakeView(byName);

    // One read of the view: offset and limit as sent, and the names expected back in view order.
    struct ReadCase
    {
        int64_t offset;
        int64_t limit;
        std::vector<std::string> names;
    };
    // Out-of-range offsets or limits give an empty answer, not an error. An offset of 3 is past
    // the three rows, and 0, negative or huge values give nothing. A limit of 2^40 from offset 1
    // is cut to the two rows left, b and c. 2^32 must read as itself, since its low 32 bits alone
    // would be offset 0 and return a and b.
    const ReadCase reads[] = {
        {0, 10, {"a", "b", "c"}},
        {1, 1, {"b"}},
        {3, 5, {}},
        {0, 0, {}},
        {-1, 2, {}},
        {0, -5, {}},
        {int64_t{1} << 32, 2, {}}, // not its low 32 bits, 0
        {1, int64_t{1} << 40, {"b", "c"}},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), {}},
    };
    for (const ReadCase& r : reads)
    {
        SCOPED_TRACE(std::to_string(r.offset) + " + " + std::to_string(r.limit));
        ReadRecordsRequest request;
        request.set_view_id(viewId);
        request.set_offset(r.offset);
        request.set_limit(r.limit);
        const auto response = Call(*stub, &SoundLibraryService_Stub::ReadRecords, request, deadlineMs);
        // Each case is answered RESULT_OK, including those that return no rows.
        EXPECT_EQ(response.result(), RESULT_OK);
        std::vector<std::string> names;
        for (const auto& record : response.record())
            names.push_back(record.info().name());
        EXPECT_EQ(names, r.names);
    }

    // rowIdPairs holds row ids as begin/end pairs, and indexPairs holds the expected view indexes
    // the same way.
    struct IndexCase
    {
        const char* name;
        std::vector<int64_t> rowIdPairs;
        std::vector<int32_t> indexPairs;
    };
    // [5,5) is empty, [9,7) reversed and a lone 3 has no end, so none yields an index. [a,a+1)
    // gives index 0, while [1000,1002) holds no row. [a,b+1) covers rows a and b at indexes 0 and
    // 1, which merge into the pair {0,2}. The full int64 range covers all three rows, giving
    // {0,3}.
    const IndexCase indexCases[] = {
        {"empty, reversed and an odd tail", {5, 5, 9, 7, 3}, {}},
        {"some in the view", {a, a + 1, 1000, 1002}, {0, 1}},
        {"adjacent indexes merge", {a, b + 1}, {0, 2}},
        {"every id there is",
         {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
         {0, 3}},
    };
    for (const IndexCase& ic : indexCases)
    {
        SCOPED_TRACE(ic.name);
        GetIndexOfRowIDRequest request;
        request.set_view_id(viewId);
        request.mutable_row_id()->Add(ic.rowIdPairs.begin(), ic.rowIdPairs.end());
        const auto response = Call(*stub, &SoundLibraryService_Stub::GetIndexOfRowID, request, deadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_EQ(std::vector<int32_t>(response.index().begin(), response.index().end()), ic.indexPairs);
    }

    // Indexes 0 and 2 name a and c: in index order as a list, as sorted ranges as a set.
    GetRowIDVectorOfIndexRequest vectorRequest;
    vectorRequest.set_view_id(viewId);
    // Read as begin/end pairs, the list gives [2,3) and [0,1), which name c and a. The reversed
    // [7,3) and the negative pair add nothing, which is why indexes 1 and 3 appear in the list but
    // name no row.
    for (const int32_t v : {2, 3, 0, 1, 7, 3, std::numeric_limits<int32_t>::min(), -5})
        vectorRequest.add_index(v);
    const auto vector =
        Call(*stub, &SoundLibraryService_Stub::GetRowIDVectorOfIndex, vectorRequest, deadlineMs);
    // The vector form answers the rows themselves, expected as a then c.
    EXPECT_EQ(Pairs(vector.row_id()), (std::vector<int64_t>{a, c}));
    GetRowIDOfIndexRequest setRequest;
    setRequest.set_view_id(viewId);
    // The same index list is sent to the set form, which answers the rows as id ranges.
    setRequest.mutable_index()->CopyFrom(vectorRequest.index());
    const auto set = Call(*stub, &SoundLibraryService_Stub::GetRowIDOfIndex, setRequest, deadlineMs);
    // The expected ranges are built by RowIdSet itself, so the check does not hand-code how a and
    // c merge into ranges.
    RowIdSet expected;
    expected.Add(a);
    expected.Add(c);
    google::protobuf::RepeatedField<int64_t> expectedPairs;
    expected.WriteToRepeatedField(expectedPairs);
    EXPECT_EQ(Pairs(set.row_id()), Pairs(expectedPairs));
}

TEST_F(SoundLibraryServiceTest, RecordReadsAnswerTheirCodes)
{
    const int64_t a = Import(1, "a");
    // The raw 16 bytes of UserUuid(1), the uuid that row a was imported with.
    std::string uuid;
    Uuid::ToBytes(UserUuid(1), uuid);
    // set fills one request field, or none. result and recordName are the expected answer; the
    // name is empty whenever no record comes back.
    struct Case
    {
        const char* name;
        std::function<void(ReadRecordRequest&)> set;
        QueryResult result;
        std::string recordName;
    };
    // Known row ids and uuids find a. Unknown or negative row ids and an unknown uuid are
    // RESULT_NO_OBJECT. A uuid of any length but 16 bytes is RESULT_WRONG_PARAMETER. A request
    // that sets neither field is RESULT_NOT_IMPLEMENTED.
    const Case cases[] = {
        {"row id", [&](ReadRecordRequest& r) { r.set_row_id(a); }, RESULT_OK, "a"},
        {"unknown row id", [&](ReadRecordRequest& r) { r.set_row_id(a + 100); }, RESULT_NO_OBJECT, ""},
        {"negative row id", [&](ReadRecordRequest& r) { r.set_row_id(-1); }, RESULT_NO_OBJECT, ""},
        {"uuid", [&](ReadRecordRequest& r) { r.set_uuid(uuid); }, RESULT_OK, "a"},
        {"unknown uuid", [&](ReadRecordRequest& r) { r.set_uuid(std::string(16, '\x7f')); }, RESULT_NO_OBJECT,
         ""},
        {"15-byte uuid", [&](ReadRecordRequest& r) { r.set_uuid(uuid.substr(0, 15)); },
         RESULT_WRONG_PARAMETER, ""},
        {"17-byte uuid", [&](ReadRecordRequest& r) { r.set_uuid(uuid + "x"); }, RESULT_WRONG_PARAMETER, ""},
        {"empty uuid", [&](ReadRecordRequest& r) { r.set_uuid(""); }, RESULT_WRONG_PARAMETER, ""},
        {"neither", [](ReadRecordRequest&) {}, RESULT_NOT_IMPLEMENTED, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadRecordRequest request;
        c.set(request);
        const auto response = Call(*stub, &SoundLibraryService_Stub::ReadRecord, request, deadlineMs);
        EXPECT_EQ(response.result(), c.result);
        EXPECT_EQ(response.record().info().name(), c.recordName);
    }

    ReadMultipleRecordsRequest multiple;
    // Of these five ids only a exists. The others, negatives and the int64 maximum among them, are
    // skipped rather than failing the call.
    for (const int64_t v : {a, a + 1, int64_t{-5}, int64_t{-9}, std::numeric_limits<int64_t>::max()})
        multiple.add_row_id(v);
    const auto records = Call(*stub, &SoundLibraryService_Stub::ReadMultipleRecords, multiple, deadlineMs);
    EXPECT_EQ(records.result(), RESULT_OK);
    ASSERT_EQ(records.record_size(), 1);
    EXPECT_EQ(records.record(0).info().name(), "a");
}

TEST_F(SoundLibraryServiceTest, LibraryAndViewChangesArePublished)
{
    const int64_t viewId = MakeView();
    // Drops whatever making the view published, so only the broadcasts below are counted.
    published.Take();

    RowIdSet ids;
    // AddRange(3, 6) adds the half-open range 3..5, and 9 is added on its own. This is why the
    // removal message below carries the pairs {3,6,9,10}.
    ids.AddRange(3, 6);
    ids.Add(9);
    // One broadcast yields two messages: one for the library, and one for the view that now shows
    // the rows.
    library->BroadcastSoundsAdded(ids);
    auto messages = published.Take();
    // The added sounds, and the view that now shows them.
    ASSERT_EQ(messages.size(), 2u);
    // The library's message is pinned to its exact serialized bytes.
    EXPECT_EQ(messages[0].SerializeAsString(),
              std::string("\x08\x01\xE2\x12\x06\x0A\x04\x03\x06\x09\x0A", 11));
    EXPECT_EQ(messages[1].object_id(), viewId);
    EXPECT_TRUE(messages[1].has_sound_database_view_updated());

    // Removal and change each yield two messages. Those at 0 and 2 belong to the library (object
    // id 1); those at 1 and 3 are not checked here.
    library->BroadcastSoundsRemoved(ids);
    library->BroadcastSoundsChanged(RowIdSet(7, 8));
    messages = published.Take();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].object_id(), 1);
    EXPECT_EQ(Pairs(messages[0].sound_library_sound_removed().id_range()),
              (std::vector<int64_t>{3, 6, 9, 10}));
    EXPECT_EQ(messages[2].object_id(), 1);
    // RowIdSet(7, 8) travels as the single pair {7,8}.
    EXPECT_EQ(Pairs(messages[2].sound_library_sound_changed().id_range()), (std::vector<int64_t>{7, 8}));

    // Collections: names and 36-character texts in parallel, in UUID order.
    SoundLibraryBase::CollectionNames collections;
    // "second" is inserted first, yet both messages below list "first" before "second", following
    // the collections' UUID order.
    collections[FactoryUuid(2, 1, 7, -1)] = "second";
    collections[FactoryUuid(1, 1, 7, -1)] = "first";
    library->BroadcastSampleCollectionAdded(collections);
    library->BroadcastSampleCollectionRemoved(collections);
    // Equal to the "first" collection's uuid, so it is compared against uuids[0] as well.
    const Poco::UUID preloaded = FactoryUuid(1, 1, 7, -1);
    library->BroadcastSampleCollectionPreloadChanged(preloaded, true);
    messages = published.Take();
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& names : {messages[0].sound_library_sample_collection_added().name(),
                              messages[1].sound_library_sample_collection_removed().name()})
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
                  (std::vector<std::string>{"first", "second"}));
    const auto& uuids = messages[0].sound_library_sample_collection_added().uuid();
    ASSERT_EQ(uuids.size(), 2);
    // The added message carries each uuid as 36-character text from toString. The preload message
    // further down carries the 16 raw bytes from Uuid::BytesOf instead.
    EXPECT_EQ(uuids[0], preloaded.toString());
    EXPECT_EQ(uuids[0].size(), 36u);
    EXPECT_EQ(messages[2].object_id(), 1);
    EXPECT_EQ(messages[2].sound_library_sample_collection_preload_changed().uuid(), Uuid::BytesOf(preloaded));
    EXPECT_TRUE(messages[2].sound_library_sample_collection_preload_changed().preload());

    // A new condition set through the service tells clients of that view while the rpc runs.
    SetSearchConditionRequest search;
    search.set_view_id(viewId);
    search.mutable_search_condition()->set_keyword("x");
    // The call itself publishes exactly one message, addressed to the view, before its answer
    // arrives.
    auto searched = Call(*stub, &SoundLibraryService_Stub::SetSearchCondition, search, deadlineMs);
    EXPECT_EQ(searched.result(), RESULT_OK);
    messages = published.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].object_id(), viewId);
    // Only the last three bytes of the serialization are checked.
    EXPECT_EQ(messages[0].SerializeAsString().substr(messages[0].SerializeAsString().size() - 3),
              std::string("\x8A\x13\x00", 3))
        << "an empty case 305";

    // A condition the view refuses leaves it as it was.
    search.mutable_search_condition()->set_keyword(std::string("a\0b", 3));
    // A keyword with an embedded NUL byte is refused with RESULT_WRONG_PARAMETER.
    searched = Call(*stub, &SoundLibraryService_Stub::SetSearchCondition, search, deadlineMs);
    EXPECT_EQ(searched.result(), RESULT_WRONG_PARAMETER);
}

TEST_F(SoundLibraryServiceTest, EditsHoldTheEditLockExclusively)
{
    const int64_t a = Import(1, "a");
    // Told on the rpc's thread while the library changes the row.
    struct LockProbe : SoundLibraryBase::Listener
    {
        explicit LockProbe(Corvane::ObjectTree& t)
            : tree(t)
        {
        }
        // Records whether the thread reporting the change holds the tree's edit lock at that
        // moment.
        void SoundsChanged(SoundLibraryBase*, const RowIdSet&) override
        {
            locked.push_back(tree.IsEditLockedByCurrentThread());
        }
        Corvane::ObjectTree& tree;
        std::vector<bool> locked;
    } probe(tree);
    // Registered after the import, so only the two tag edits report through the probe.
    library->AddListener(&probe);

    AddTagRequest add;
    // The pair [a, a+1) selects row a alone.
    add.add_id_range(a);
    add.add_id_range(a + 1);
    add.add_tag("warm");
    const auto added = Call(*stub, &SoundLibraryService_Stub::AddTag, add, deadlineMs);
    EXPECT_EQ(added.result(), RESULT_OK);
    RemoveTagRequest remove;
    remove.mutable_id_range()->CopyFrom(add.id_range());
    remove.add_tag("warm");
    const auto removed = Call(*stub, &SoundLibraryService_Stub::RemoveTag, remove, deadlineMs);
    EXPECT_EQ(removed.result(), RESULT_OK);
    // Removed before the probe goes out of scope at the end of the test.
    library->RemoveListener(&probe);
    // One report for each edit, each made with the lock held on the reporting thread.
    EXPECT_EQ(probe.locked, (std::vector<bool>{true, true}));
    // The test's own thread does not hold the lock after the rpcs return.
    EXPECT_FALSE(tree.IsEditLockedByCurrentThread());
}

TEST_F(SoundLibraryServiceTest, ExportToBufferStopsAtTheFirstFailure)
{
    const int64_t a = Import(1, "a");
    const int64_t b = Import(2, "b");
    ExportToBufferRequest request;
    // Sends a, then the absent id b+50, then b. Export fails on the absent id with
    // RESULT_FILE_IO_ERROR, and two buffers come back rather than three, so b is not reached. The
    // first buffer holds a's export.
    for (const int64_t id : {a, b + 50, b})
        request.add_row_id(id);
    auto response = Call(*stub, &SoundLibraryService_Stub::ExportToBuffer, request, deadlineMs);
    EXPECT_EQ(response.result(), RESULT_FILE_IO_ERROR);
    ASSERT_EQ(response.buffer_size(), 2);
    EXPECT_FALSE(response.buffer(0).empty());

    // Exported alone, b succeeds, so the failure above came from the absent id and not from b.
    request.clear_row_id();
    request.add_row_id(b);
    response = Call(*stub, &SoundLibraryService_Stub::ExportToBuffer, request, deadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    ASSERT_EQ(response.buffer_size(), 1);
}

TEST_F(SoundLibraryServiceTest, CollectionQueriesAndTheRpcsLeftOut)
{
    GetSampleCollectionUuidRequest byName;
    byName.set_name("nothing of that name");
    const auto found = Call(*stub, &SoundLibraryService_Stub::GetSampleCollectionUuid, byName, deadlineMs);
    EXPECT_EQ(found.result(), RESULT_OK);
    // A name that matches nothing is answered RESULT_OK rather than as a failure.
    EXPECT_EQ(found.uuid(), std::string(16, '\0'));

    const auto size = Call(*stub, &SoundLibraryService_Stub::GetTotalVelomirDataSize, {}, deadlineMs);
    EXPECT_EQ(size.result(), RESULT_OK);
    EXPECT_EQ(size.size_bytes(), 0u);

    DeleteSoundRequest deletion;
    // The pair [5000,5002) names no row, and deleting it is answered RESULT_OK.
    deletion.add_id_range(5000);
    deletion.add_id_range(5002);
    const auto deleted = Call(*stub, &SoundLibraryService_Stub::DeleteSound, deletion, deadlineMs);
    EXPECT_EQ(deleted.result(), RESULT_OK) << "rows that are not there are deleted already";

    // ExportSoundList is not implemented. The client gets a zmqrpc::rpc_error with code -5, and
    // ADD_FAILURE flags it if an answer comes back instead.
    try
    {
        Call(*stub, &SoundLibraryService_Stub::ExportSoundList, {}, deadlineMs);
        ADD_FAILURE() << "ExportSoundList answered";
    }
    catch (const zmqrpc::rpc_error& error)
    {
        EXPECT_EQ(error.application_error_code, -5);
        EXPECT_EQ(error.error_message, "Method ExportSoundList() not implemented.");
    }
}

} // namespace

namespace
{

TEST_F(SoundLibraryServiceTest, TransfersOutsideTheAllowedFoldersAreRefusedUntouched)
{
    Import(1, "a");
    const std::filesystem::path rootFolder = root.folder.path;
    std::filesystem::create_directories(rootFolder / "External");
    // A folder beside the library root, outside it, holding one file. A symlink inside External
    // points to it, so the link lies inside the allowed folder but leads out of it.
    const std::filesystem::path outside =
        rootFolder.parent_path() / (rootFolder.filename().string() + "-outside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "sound.corvane") << "not read";
    std::filesystem::create_symlink(outside, rootFolder / "External" / "link");

    // The paths, in order: absolute paths outside the root, relative escapes with "..", one of
    // them through External, the Internal folder named absolutely and relatively, the symlink, and
    // the filesystem root. Each of the four rpcs must refuse each path with
    // RESULT_WRONG_PARAMETER.
    const std::string paths[] = {
        outside.string(),
        (outside / "sound.corvane").string(),
        "../" + outside.filename().string(),
        "External/../../" + outside.filename().string(),
        (rootFolder / "Internal").string(),
        "Internal/Database",
        "External/link",
        "/",
    };
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        ImportFileRequest importFile;
        importFile.set_path(path);
        const auto importedFile = Call(*stub, &SoundLibraryService_Stub::ImportFile, importFile, deadlineMs);
        EXPECT_EQ(importedFile.result(), RESULT_WRONG_PARAMETER);
        ImportFolderRequest importFolder;
        importFolder.set_path(path);
        const auto importedFolder =
            Call(*stub, &SoundLibraryService_Stub::ImportFolder, importFolder, deadlineMs);
        EXPECT_EQ(importedFolder.result(), RESULT_WRONG_PARAMETER);
        ExportAllRequest exportAll;
        exportAll.set_folder_path(path + "/exported");
        const auto exportedAll = Call(*stub, &SoundLibraryService_Stub::ExportAll, exportAll, deadlineMs);
        EXPECT_EQ(exportedAll.result(), RESULT_WRONG_PARAMETER);
        ExportLibraryRequest exportLibrary;
        // The sparse-set pair [1,100) covers the imported row, so a refusal cannot come from
        // having nothing to export.
        exportLibrary.add_row_id_sparse_set(1);
        exportLibrary.add_row_id_sparse_set(100);
        exportLibrary.set_folder_path(path + "/exported");
        const auto exportedLibrary =
            Call(*stub, &SoundLibraryService_Stub::ExportLibrary, exportLibrary, deadlineMs);
        EXPECT_EQ(exportedLibrary.result(), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(exportedLibrary.num_files_exported(), 0);
    }
    // The outside folder still holds only its one file, so no refused call wrote there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1)
        << "nothing written outside";
    EXPECT_FALSE(std::filesystem::exists(rootFolder / "Internal" / "exported"));

    // Inside the external folder, with the trailing white space of the text removed.
    ExportAllRequest exportAll;
    // The trailing space and newline are dropped, so the folder made is External/out. The one
    // imported row gives one exported file.
    exportAll.set_folder_path("External/out \n");
    const auto exported = Call(*stub, &SoundLibraryService_Stub::ExportAll, exportAll, deadlineMs);
    EXPECT_EQ(exported.result(), RESULT_OK);
    EXPECT_EQ(exported.num_files_exported(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(rootFolder / "External" / "out"));
    std::filesystem::remove_all(outside);
}

} // namespace

namespace
{

TEST_F(SoundLibraryServiceTest, EditsTheLibraryRefusesAreAnsweredAsFailures)
{
    // Row a starts with the tag "warm".
    const int64_t a = Import(1, "a", "warm");
    const int64_t b = Import(2, "b");

    UpdateMetadataRequest metadata;
    metadata.add_id_range(a);
    metadata.add_id_range(a + 1);
    // Column 999 lies outside the table, so the update is answered RESULT_FILE_IO_ERROR.
    metadata.add_column_to_update(static_cast<SoundDatabase::Column>(999));
    auto updated = Call(*stub, &SoundLibraryService_Stub::UpdateMetadata, metadata, deadlineMs);
    EXPECT_EQ(updated.result(), RESULT_FILE_IO_ERROR) << "a column outside the table";
    metadata.clear_column_to_update();
    // A valid column with no example record in the request is answered RESULT_OK.
    metadata.add_column_to_update(SoundDatabase::COLUMN_NAME);
    updated = Call(*stub, &SoundLibraryService_Stub::UpdateMetadata, metadata, deadlineMs);
    EXPECT_EQ(updated.result(), RESULT_OK) << "no example record: an empty one";

    AddTagRequest add;
    add.add_id_range(a);
    add.add_id_range(a + 1);
    // A tag holding ';' is refused with RESULT_FILE_IO_ERROR.
    add.add_tag("two;tags");
    const auto added = Call(*stub, &SoundLibraryService_Stub::AddTag, add, deadlineMs);
    EXPECT_EQ(added.result(), RESULT_FILE_IO_ERROR) << "a tag the tag list cannot hold";

    // A folder where the sound's file should be cannot be deleted as its file.
    Record record;
    // Confirms row b exists before its file is swapped for a folder.
    ASSERT_TRUE(library->ReadRecordByRowId(b, record));
    const std::filesystem::path file = library->GetObjectFilePath(UserUuid(2));
    ASSERT_TRUE(std::filesystem::remove(file));
    // The folder holds a subfolder, so it cannot be deleted the way a file is; deleting b is then
    // answered RESULT_FILE_IO_ERROR.
    std::filesystem::create_directories(file / "inside");
    DeleteSoundRequest deletion;
    deletion.add_id_range(b);
    deletion.add_id_range(b + 1);
    const auto deleted = Call(*stub, &SoundLibraryService_Stub::DeleteSound, deletion, deadlineMs);
    EXPECT_EQ(deleted.result(), RESULT_FILE_IO_ERROR);
    // Removes the folder again, so the duplicate check below only deals with a.
    std::filesystem::remove_all(file);

    // A source that is not there is listed, and the others are copied.
    DuplicateSoundRequest duplicate;
    // a exists and a+500 does not. The call still answers RESULT_OK and lists a+500 alone in
    // failed_id.
    duplicate.add_source_id(a);
    duplicate.add_source_id(a + 500);
    const auto duplicated = Call(*stub, &SoundLibraryService_Stub::DuplicateSound, duplicate, deadlineMs);
    EXPECT_EQ(duplicated.result(), RESULT_OK);
    EXPECT_EQ(Pairs(duplicated.failed_id()), std::vector<int64_t>{a + 500});
    ASSERT_EQ(duplicated.result_uuid_size(), 2);
    EXPECT_EQ(duplicated.result_uuid(0).size(), 16u);
}

} // namespace

namespace
{

TEST_F(SoundLibraryServiceTest, UuidsShorterThanSixteenBytesAreRefused)
{
    const int64_t a = Import(1, "a");
    const std::string whole = Uuid::BytesOf(UserUuid(1));
    // Empty, 1-byte and 15-byte values, each too short to be a uuid.
    for (const std::string& shortUuid : {std::string(), std::string("\x11"), whole.substr(0, 15)})
    {
        SCOPED_TRACE(shortUuid.size());
        GetRowIdsForUuidsRequest rows;
        rows.add_uuid(whole);
        // One short uuid next to a whole one refuses the whole request, and no row ids are
        // returned for the whole one either.
        rows.add_uuid(shortUuid);
        const auto found = Call(*stub, &SoundLibraryService_Stub::GetRowIdsForUuids, rows, deadlineMs);
        EXPECT_EQ(found.result(), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(found.row_id_size(), 0);

        GetMultiSampleRemapTableRequest table;
        // The remap-table, remap and preload rpcs refuse the same short values.
        table.add_source_uuid_name()->set_uuid(shortUuid);
        const auto tabled =
            Call(*stub, &SoundLibraryService_Stub::GetMultiSampleRemapTable, table, deadlineMs);
        EXPECT_EQ(tabled.result(), RESULT_WRONG_PARAMETER);

        RemapMultiSampleReferencesRequest remap;
        remap.add_source_uuid_name()->set_uuid(shortUuid);
        const auto remapped =
            Call(*stub, &SoundLibraryService_Stub::RemapMultiSampleReferences, remap, deadlineMs);
        EXPECT_EQ(remapped.result(), RESULT_WRONG_PARAMETER);

        SetSampleCollectionPreloadRequest preload;
        preload.set_collection_uuid(shortUuid);
        preload.set_preload(true);
        const auto preloaded =
            Call(*stub, &SoundLibraryService_Stub::SetSampleCollectionPreload, preload, deadlineMs);
        EXPECT_EQ(preloaded.result(), RESULT_WRONG_PARAMETER);
    }

    // Whole ones are looked up; a longer value is read as its first 16 bytes.
    GetRowIdsForUuidsRequest rows;
    rows.add_uuid(whole);
    // "tail" makes the value 20 bytes long. Only its first 16 bytes are used, so both entries
    // resolve to a.
    rows.add_uuid(whole + "tail");
    const auto found = Call(*stub, &SoundLibraryService_Stub::GetRowIdsForUuids, rows, deadlineMs);
    EXPECT_EQ(found.result(), RESULT_OK);
    EXPECT_EQ(Pairs(found.row_id()), (std::vector<int64_t>{a, a}));
}

} // namespace

namespace
{

TEST_F(SoundLibraryServiceTest, CollectionsAreListedWhileAnotherThreadAddsThem)
{
    // The table changes under imports on other threads; the service reads it under the library's lock.
    constexpr int collections = 40;
    // Registers groups 40 down to 1, the reverse of UUID order. Ascending answers therefore come
    // from the service sorting them, not from the order they were added.
    std::thread adder(
        [&]
        {
            for (int group = collections; group > 0; --group)
                library->RegisterCollection(FactoryUuid(1, 1, static_cast<uint16_t>(group), -1), false);
        });
    size_t listed = 0;
    // Polls until all 40 are listed. Each listing, taken partway through or not, must be strictly
    // ascending.
    while (listed < collections)
    {
        const auto all = Call(*stub, &SoundLibraryService_Stub::GetAllSampleCollectionInfo, {}, deadlineMs);
        ASSERT_EQ(all.result(), RESULT_OK);
        for (int i = 1; i < all.collection_info_size(); ++i)
            ASSERT_LT(all.collection_info(i - 1).uuid(), all.collection_info(i).uuid()) << "ascending UUIDs";
        listed = static_cast<size_t>(all.collection_info_size());
        // An empty name; the answer must be 16 bytes long even while registration is still going
        // on.
        GetSampleCollectionUuidRequest byName;
        const auto found =
            Call(*stub, &SoundLibraryService_Stub::GetSampleCollectionUuid, byName, deadlineMs);
        ASSERT_EQ(found.uuid().size(), 16u);
    }
    // Joined only after all 40 have been seen, so the thread has finished.
    adder.join();

    // Every one is nameless here: the name matches them all, and the first in UUID order answers.
    GetSampleCollectionUuidRequest byName;
    const auto found = Call(*stub, &SoundLibraryService_Stub::GetSampleCollectionUuid, byName, deadlineMs);
    // Group 1 is lowest in UUID order, so it answers for the empty name.
    EXPECT_EQ(found.uuid(), Uuid::BytesOf(FactoryUuid(1, 1, 1, -1)));
}

} // namespace

namespace
{

TEST_F(SoundLibraryServiceTest, HostileValuesAreAnsweredNotObeyed)
{
    const int64_t a = Import(1, "a");
    // Counts the rows in the database, so each step can check that nothing was added or removed.
    const auto rows = [this] { return library->GetDatabase()->CountRows(); };
    const size_t before = rows();
    // Values cast into the enum types, including -1, 999 and the int32 limits.
    const std::vector<int32_t> types = {-1, 999, std::numeric_limits<int32_t>::max(),
                                        std::numeric_limits<int32_t>::min()};
    const std::vector<int64_t> everyId = {std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max()};

    GetIdsMatchingDataTypesRequest matching;
    GetCollectionNamesRequest names;
    DeleteAllSoundsForTypeRequest deleteTypes;
    for (const int32_t type : types)
    {
        matching.add_data_type(static_cast<SoundDatabase::DataType>(type));
        names.add_data_type(static_cast<SoundDatabase::DataType>(type));
        deleteTypes.add_data_type(static_cast<SoundDatabase::DataType>(type));
    }
    const auto matched =
        Call(*stub, &SoundLibraryService_Stub::GetIdsMatchingDataTypes, matching, deadlineMs);
    // No ids and no collection names come back for these types, and deleting by them removes no
    // row.
    EXPECT_EQ(matched.row_id_sparse_set_size(), 0);
    const auto named = Call(*stub, &SoundLibraryService_Stub::GetCollectionNames, names, deadlineMs);
    EXPECT_EQ(named.collection_name_size(), 0);
    const auto deletedTypes =
        Call(*stub, &SoundLibraryService_Stub::DeleteAllSoundsForType, deleteTypes, deadlineMs);
    EXPECT_EQ(rows(), before);

    for (const int32_t column : {-1, 999})
    {
        SCOPED_TRACE(column);
        GetUniqueStringValuesRequest unique;
        unique.set_column(static_cast<SoundDatabase::Column>(column));
        // The column and the data type are both values cast into the enums.
        unique.set_data_type(static_cast<SoundDatabase::DataType>(-3));
        const auto values = Call(*stub, &SoundLibraryService_Stub::GetUniqueStringValues, unique, deadlineMs);
        EXPECT_EQ(values.value_size(), 0);
        GetExampleRecordRequest example;
        // The pair [min,max) covers every possible row id.
        example.mutable_id_range()->Add(everyId.begin(), everyId.end());
        example.add_column(SoundDatabase::COLUMN_NAME);
        example.add_column(static_cast<SoundDatabase::Column>(column));
        const auto exampled = Call(*stub, &SoundLibraryService_Stub::GetExampleRecord, example, deadlineMs);
        // The request is refused: no column is reported, and the record stays empty.
        EXPECT_EQ(exampled.result(), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(exampled.column_size(), 0) << "no column stands for a value the rows share";
        EXPECT_EQ(exampled.record().info().name(), "") << "nothing is read for a column outside the table";
    }

    // Sets as wide as the ids go cost what the table holds.
    GetStorageSizeRequest storage;
    // The full id range is bounded by the table: the size counts the one stored row, and only that
    // row is read back.
    storage.mutable_row_id()->Add(everyId.begin(), everyId.end());
    const auto stored = Call(*stub, &SoundLibraryService_Stub::GetStorageSize, storage, deadlineMs);
    EXPECT_EQ(stored.result(), RESULT_OK);
    EXPECT_GT(stored.total_size_bytes(), 0u);
    ReadMultipleRecordsRequest readAll;
    readAll.mutable_row_id()->Add(everyId.begin(), everyId.end());
    const auto readAllResponse =
        Call(*stub, &SoundLibraryService_Stub::ReadMultipleRecords, readAll, deadlineMs);
    EXPECT_EQ(readAllResponse.record_size(), 1);

    // Images that are no stored object.
    ImportFromBufferRequest garbage;
    std::string image;
    ObjectInfo info;
    Uuid::ToBytes(UserUuid(7), *info.mutable_uuid());
    // A valid image is made only so that its first half can serve as a cut-off buffer.
    ASSERT_TRUE(WriteBlobToMemory(image, "payload", "Program", 0, &info));
    // An empty buffer, half an image and 100000 0xff bytes; each is answered RESULT_FILE_IO_ERROR,
    // imports nothing and leaves the row count as it was.
    for (const std::string& buffer :
         {std::string(), image.substr(0, image.size() / 2), std::string(100000, '\xff')})
    {
        garbage.clear_buffer();
        garbage.add_buffer(buffer);
        const auto imported = Call(*stub, &SoundLibraryService_Stub::ImportFromBuffer, garbage, deadlineMs);
        EXPECT_EQ(imported.result(), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(imported.imported_record_size(), 0);
    }
    EXPECT_EQ(rows(), before);

    UpdateObjectInfoRequest infos;
    // A 3-byte uuid is answered RESULT_FILE_IO_ERROR.
    infos.add_object_info()->set_uuid("abc");
    const auto infosUpdated = Call(*stub, &SoundLibraryService_Stub::UpdateObjectInfo, infos, deadlineMs);
    EXPECT_EQ(infosUpdated.result(), RESULT_FILE_IO_ERROR);

    DuplicateSoundRequest duplicate;
    for (const int64_t id :
         {std::numeric_limits<int64_t>::max(), int64_t{-1}, std::numeric_limits<int64_t>::min()})
        duplicate.add_source_id(id);
    const auto duplicated = Call(*stub, &SoundLibraryService_Stub::DuplicateSound, duplicate, deadlineMs);
    EXPECT_EQ(duplicated.result_id_size() + duplicated.failed_id_size() >= 2, true);
    // None of the three ids names a row, and the row count is unchanged afterwards.
    EXPECT_EQ(rows(), before);

    // Type values -1, 3 and 1000 for conversions and reports are each answered RESULT_OK.
    for (const int32_t kind : {-1, 3, 1000})
    {
        PerformSoundConversionTasksRequest conversion;
        conversion.set_type(static_cast<PerformSoundConversionTasksRequest::Type>(kind));
        const auto converted =
            Call(*stub, &SoundLibraryService_Stub::PerformSoundConversionTasks, conversion, deadlineMs);
        EXPECT_EQ(converted.result(), RESULT_OK);
        GenerateReportRequest report;
        report.set_report_type(kind);
        const auto reported = Call(*stub, &SoundLibraryService_Stub::GenerateReport, report, deadlineMs);
        EXPECT_EQ(reported.result(), RESULT_OK);
    }
    UpdateProgramInPerformanceRequest programs;
    // The full id range holds only a, imported as a "Program", so no record comes back.
    programs.mutable_id_range()->Add(everyId.begin(), everyId.end());
    const auto updatedPrograms =
        Call(*stub, &SoundLibraryService_Stub::UpdateProgramInPerformance, programs, deadlineMs);
    EXPECT_EQ(updatedPrograms.record_size(), 0) << "no performance among the rows";

    // The row is still there and whole.
    ReadRecordRequest read;
    // Row a still reads back with its name after all the calls above.
    read.set_row_id(a);
    const auto record = Call(*stub, &SoundLibraryService_Stub::ReadRecord, read, deadlineMs);
    EXPECT_EQ(record.record().info().name(), "a");
}

} // namespace

namespace
{

TEST_F(SoundLibraryServiceTest, InstrumentsAreTheFixedCategoriesThenThoseTheSoundsUse)
{
    // Inserted directly into the database with its own main and sub category, without going
    // through an rpc.
    Record record = MakeRecord(UserUuid(1), "a", programType);
    record.mutable_info()->add_instrument_main_category("Mine");
    record.mutable_info()->add_instrument_sub_category("Own");
    library->GetDatabase()->InsertOrReplaceRecord(record);

    for (const int32_t type : {0, programType, -4})
    {
        SCOPED_TRACE(type);
        GetInstrumentsRequest request;
        request.set_data_type(static_cast<SoundDatabase::DataType>(type));
        const auto response = Call(*stub, &SoundLibraryService_Stub::GetInstruments, request, deadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        ASSERT_GT(response.num_presets(), 0);
        ASSERT_EQ(response.main_category_size(), response.sub_category_size());
        // For types 0 and programType the answer holds one more entry after the fixed presets; for
        // -4 it does not.
        const bool used = type != -4;
        // Main and sub lists stay parallel. The entry at index num_presets is the record's
        // "Mine"/"Own" pair.
        ASSERT_EQ(response.main_category_size(), response.num_presets() + (used ? 1 : 0));
        if (used)
        {
            EXPECT_EQ(response.main_category(response.num_presets()), "Mine");
            EXPECT_EQ(response.sub_category(response.num_presets()), "Own");
        }
    }
}

} // namespace

//==============================================================================
TEST(SoundLibraryServiceOnTheServer, TheRootsServerServesTheRunningLibrary)
{
    // A root of its own, not the fixture's, whose engine the full Server is given.
    LibraryRoot root;
    root.Initialized();
    Corvane::EngineContext& engine = root.Engine();
    {
        ServerTesting::PortPair ports;
        // A full Server on the root's engine. The client reaches its library service through the
        // started port, and a view created this way is answered RESULT_OK with a nonzero id.
        Corvane::Server server(&engine, "_zelm-synth._tcp");
        ASSERT_TRUE(server.Start(ports.Port(), "Test", false));
        zmqrpc::application client;
        SoundLibraryService_Stub stub(
            client.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(ports.Port())).release(), true);
        CreateViewRequest request;
        const auto response = Call(stub, &SoundLibraryService_Stub::CreateView, request, deadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_NE(response.view_id(), 0);
        // Stopped inside the block, so the server and its client go before the root does.
        server.Stop();
    }
}
