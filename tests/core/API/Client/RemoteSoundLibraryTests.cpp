// The remote sound library: against the framework's own server of a real library in a temporary
// folder for the operations and their notifications, and against a scripted sound-library service
// for what a real server does not send (odd answers, hostile notifications, silence).
#include "API/Client/RemoteSoundLibrary.h"

#include "API/Message/SoundLibraryMessages.zmqrpc.h"
#include "RemoteSoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

using namespace Corvane;
using ClientTesting::hang_guard;
using ClientTesting::ServerPublishMessage;
using ClientTesting::WaitUntil;
using SoundLibraryTesting::UserUuid;
using RowIdSet = SoundLibraryBase::RowIdSet;

namespace RemoteSoundLibraryTesting
{

/** Records asynchronous completions: which, how they ended and whether they came on another thread. */
class Completions
{
public:
    // Builds one line per completion from the label, " ok" or " failed", and " on the caller" only
    // when the callback runs on the thread that made this object. Every expected list in these
    // tests lacks that suffix, so a completion run on the test thread fails the comparison.
    void Add(const std::string& what, bool ok)
    {
        std::lock_guard lock(mutex);
        lines.push_back(what + (ok ? " ok" : " failed") +
                        (std::this_thread::get_id() == caller ? " on the caller" : ""));
        // Notifies while still holding the lock. The waiter rechecks its predicate after waking,
        // so a wakeup that races with a second Add is not lost.
        arrived.notify_all();
    }

    /** Waits for count completions, at most for the hang guard, and returns what came. */
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // The predicate also covers completions that came before the wait began. When the hang
        // guard runs out with fewer lines, the function returns what came anyway, so the test
        // fails its comparison instead of hanging.
        arrived.wait_for(lock, hang_guard, [&] { return lines.size() >= count; });
        return lines;
    }

private:
    // Set when the object is constructed, so each Completions must be made on the test thread for
    // the " on the caller" check to mean anything.
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> lines;
};

/** The remote library of a served one. */
class RemoteSoundLibraryOfServerTest : public ServedLibraryTest
{
protected:
    void TearDown() override
    {
        // The base TearDown resets the client, so the library has to be let go first.
        library.reset(); // before the client, which it names
        ServedLibraryTest::TearDown();
    }

    // Hides the base function rather than overriding it. The tests call this one, which also
    // fetches the library the connect created and fails the test at once when there is none.
    void ConnectAndSubscribe()
    {
        ServedLibraryTest::ConnectAndSubscribe();
        library = client->GetRemoteSoundLibrary();
        ASSERT_NE(library, nullptr);
    }

    /** Waits until every notification sent so far has reached the listeners. */
    void Settle() { ASSERT_TRUE(client->Checkpoint(static_cast<uint32_t>(hang_guard.count()))); }

    std::shared_ptr<RemoteSoundLibrary> library;
    SoundLibraryTesting::RecordingListener listener;
};

TEST_F(RemoteSoundLibraryOfServerTest, LivesFromAConnectToItsDisconnect)
{
    // GetSoundLibrary gives a plain pointer to the same object that GetRemoteSoundLibrary shares,
    // as the comparison two lines below shows.
    EXPECT_EQ(client->GetSoundLibrary(), nullptr) << "nothing before the first connect";
    ConnectAndSubscribe();
    EXPECT_EQ(client->GetSoundLibrary(), library.get());
    library->AddListener(&listener);
    // Drops the test's shared reference, so the "deleted" event below can only come from what the
    // client does when the connection ends.
    library.reset();

    // Waking the client's thread ends the connection, as the failure tests further down also rely
    // on. The library goes with it, and its listener hears "deleted" exactly once.
    client->WakeThread();
    EXPECT_EQ(client->GetSoundLibrary(), nullptr);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"deleted"}));

    // A second connect makes a fresh library and stores it in the same member, so the emptiness
    // check reads the new one.
    ConnectAndSubscribe();
    EXPECT_NE(client->GetSoundLibrary(), nullptr);
    EXPECT_TRUE(library->GetSampleCollections().empty()) << "the test library holds no collections";
}

TEST_F(RemoteSoundLibraryOfServerTest, ImportsInBatchesReadsExportsAndDeletes)
{
    ConnectAndSubscribe();
    library->AddListener(&listener);

    std::vector<std::string> buffers;
    for (int n = 1; n <= 5; ++n)
        buffers.push_back(StoredObject(n, "sound " + std::to_string(n)));
    SoundLibraryBase::ImportOptions options;
    SoundLibraryBase::ImportResult result;
    // Preset so the test can show that batch imports count records but leave filesImported alone.
    result.filesImported = 9; // not the batches' to touch
    // With five buffers and a batch size of 2, the import goes out as batches of 2, 2 and 1. The
    // importedRecords come back in buffer order, which the loop below checks against UserUuid(i +
    // 1).
    ASSERT_TRUE(library->ImportFromBuffers(buffers, options, result, 2));
    EXPECT_EQ(result.recordsImported, 5);
    EXPECT_EQ(result.filesImported, 9);
    ASSERT_EQ(result.importedRecords.size(), 5u);
    std::vector<int64_t> rowIds;
    RowIdSet all;
    for (size_t i = 0; i < result.importedRecords.size(); ++i)
    {
        EXPECT_EQ(result.importedRecords[i].uuid, UserUuid(static_cast<int>(i) + 1));
        EXPECT_EQ(result.importedRecords[i].name, "sound " + std::to_string(i + 1));
        rowIds.push_back(result.importedRecords[i].rowId);
        all.Add(result.importedRecords[i].rowId);
    }
    // Checkpoint returns only after notifications sent so far have reached the listener, so the
    // event count below is stable and not a race.
    Settle();
    EXPECT_EQ(listener.Events().size(), 3u) << "one notification per batch of 2, 2 and 1";

    SoundLibraryBase::Record record;
    ASSERT_TRUE(library->ReadRecordByRowId(rowIds[2], record));
    EXPECT_EQ(record.info().name(), "sound 3");
    ASSERT_TRUE(library->ReadRecordByUuid(UserUuid(4), record));
    EXPECT_EQ(record.info().name(), "sound 4");
    SoundLibraryBase::RecordList records;
    ASSERT_TRUE(library->ReadMultipleRecords(all, records));
    EXPECT_EQ(records.size(), 5);
    std::vector<int64_t> found;
    ASSERT_TRUE(library->GetRowIdsForUuids({UserUuid(5), UserUuid(1)}, found));
    // The row ids come back in the order the UUIDs were asked, 5 before 1, not sorted by row id.
    EXPECT_EQ(found, (std::vector<int64_t>{rowIds[4], rowIds[0]}));
    uint64_t size = 0;
    ASSERT_TRUE(library->GetStorageSize(all, size));
    EXPECT_GT(size, 0u);

    // The "stale" entry shows that the export replaces the vector's contents: a sixth element
    // would mean it appended.
    std::vector<std::string> exported{"stale"};
    ASSERT_TRUE(library->ExportToBuffers(rowIds, exported, false, 2));
    EXPECT_EQ(exported.size(), 5u);
    std::string one;
    ASSERT_TRUE(library->ExportToBuffer(rowIds[0], one, false));
    EXPECT_EQ(one, exported[0]);

    listener.Clear();
    // With a batch size of 0, each id goes in its own request, so three deletions give three
    // separate "removed" events in the order asked.
    ASSERT_TRUE(library->DeleteSounds({rowIds[0], rowIds[1], rowIds[3]}, 0)) << "a batch size of 0 is 1";
    Settle();
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"removed " + std::to_string(rowIds[0]),
                                                           "removed " + std::to_string(rowIds[1]),
                                                           "removed " + std::to_string(rowIds[3])}));
    EXPECT_FALSE(library->ReadRecordByRowId(rowIds[0], record));
    record.Clear();
    // Two of the five rows still exist, but a read that misses any id fails as a whole. The list
    // keeps the five records from the earlier read instead of being emptied or partly filled.
    EXPECT_FALSE(library->ReadMultipleRecords(all, records)) << "three of the five are gone";
    EXPECT_EQ(records.size(), 5) << "left as it was";
}

TEST_F(RemoteSoundLibraryOfServerTest, AFailingBatchStopsTheImportAndKeepsWhatCameBefore)
{
    ConnectAndSubscribe();
    // In batches of 2 the groups are {a, b}, {bad, d} and {e}. The second batch fails, so d is not
    // stored and e is never sent.
    std::vector<std::string> buffers{StoredObject(1, "a"), StoredObject(2, "b"), "not a stored object",
                                     StoredObject(4, "d"), StoredObject(5, "e")};
    SoundLibraryBase::ImportResult result;
    EXPECT_FALSE(library->ImportFromBuffers(buffers, {}, result, 2));
    EXPECT_EQ(result.recordsImported, 2);
    ASSERT_EQ(result.importedRecords.size(), 2u);
    EXPECT_EQ(result.importedRecords[1].name, "b");
    std::vector<int64_t> rowIds;
    EXPECT_TRUE(library->GetRowIdsForUuids({UserUuid(4), UserUuid(5)}, rowIds));
    // Unknown UUIDs still make the call succeed, each giving row id 0. That is how the test tells
    // that d and e never reached the server.
    EXPECT_EQ(rowIds, (std::vector<int64_t>{0, 0})) << "the batches after the failure were not sent";
}

TEST_F(RemoteSoundLibraryOfServerTest, AsynchronousCallsCompleteOnceOnAWorker)
{
    ConnectAndSubscribe();
    SoundLibraryBase::ImportResult imported;
    ASSERT_TRUE(library->ImportFromBuffer(StoredObject(1, "a"), {}, imported));
    Completions completions;
    // The callback reports the list's size when it completes, so the expected "list of 1" is what
    // it held after the server answered.
    std::vector<std::pair<Poco::UUID, std::string>> multiSamples{{Poco::UUID::null(), "kept"}};
    library->GetCollectionMultiSampleList(
        &multiSamples, {},
        [&](bool ok, auto* list) { completions.Add("list of " + std::to_string(list->size()), ok); });
    // Starts at -1, so the 0 checked at the end proves that the failing callback still wrote its
    // file count.
    int32_t exported = -1;
    library->ExportSoundList({}, {"/External/x"},
                             [&](bool ok, const auto&, int32_t files)
                             {
                                 exported = files;
                                 completions.Add("sound lists", ok);
                             });
    library->UpdateProgramInPerformance(
        RowIdSet(), false,
        [&](bool ok, const auto& results)
        { completions.Add(std::to_string(results.size()) + " performances", ok); });
    std::string log = "kept";
    // The asynchronous form returns 0 at once; its outcome comes only through the callback.
    EXPECT_EQ(library->RemapMultiSampleReferences(
                  {}, {}, &log, [&](bool ok, std::string*) { completions.Add("remap", ok); }),
              0);

    auto lines = completions.WaitFor(4);
    // Sorted because the four callbacks may finish in any order on the worker.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"0 performances ok", "list of 1 ok", "remap ok",
                                               "sound lists failed"}))
        << "the server does not export sound lists";
    EXPECT_EQ(exported, 0);
}

TEST_F(RemoteSoundLibraryOfServerTest, AsynchronousCallsAfterTheConnectionEndedFail)
{
    ConnectAndSubscribe();
    client->WakeThread();
    Completions completions;
    std::string report = "kept";
    // Both calls start after the connection has ended. Each must still call back with a failure,
    // and must not write the report string.
    library->GenerateReport(&report, 1, [&](bool ok, std::string*) { completions.Add("report", ok); });
    library->ExportAll({"/External/x"}, [&](bool ok, int32_t) { completions.Add("export", ok); });
    auto lines = completions.WaitFor(2);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"export failed", "report failed"}));
    EXPECT_EQ(report, "kept");
}

//==============================================================================
/** A sound-library service that answers as the test sets it up and records what it is asked. */
class ScriptedSoundLibraryService : public ZelmProtocolMessage::SoundLibraryService
{
public:
    using Reply = zmqrpc::reply<ZelmProtocolMessage::GetAllSampleCollectionInfoResponse>;

    void GetAllSampleCollectionInfo(const ZelmProtocolMessage::GetAllSampleCollectionInfoRequest&,
                                    Reply reply) override
    {
        std::unique_lock lock(mutex);
        // While holding is on, the reply is parked unanswered, so a connect waiting on the
        // collection table sees silence until AnswerHeld.
        if (holdCollectionInfo)
        {
            held.push_back(reply);
            return;
        }
        // Copies the table under the lock, because the test thread may change it. The copy is then
        // sent after unlocking, so the mutex is not held across the send.
        const auto response = collections;
        lock.unlock();
        reply.send(response);
    }

    void DeleteSound(const ZelmProtocolMessage::DeleteSoundRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::DeleteSoundResponse> reply) override
    {
        std::string line = "DeleteSound";
        // Joins the request's id_range values as they arrive. The cases below read them as begin
        // and exclusive end pairs: ids 3, 4, 5 and 9 become "3 6 9 10".
        for (int64_t value : request.id_range())
        {
            line += ' ';
            line += std::to_string(value);
        }
        Record(line);
        reply.send({});
    }

    void SetSampleCollectionPreload(
        const ZelmProtocolMessage::SetSampleCollectionPreloadRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::SetSampleCollectionPreloadResponse> reply) override
    {
        Record(std::string("SetSampleCollectionPreload ") + (request.preload() ? "on" : "off"));
        reply.send({});
    }

    void ReadMultipleRecords(const ZelmProtocolMessage::ReadMultipleRecordsRequest&,
                             zmqrpc::reply<ZelmProtocolMessage::ReadMultipleRecordsResponse> reply) override
    {
        ZelmProtocolMessage::ReadMultipleRecordsResponse response;
        // Always two records, whatever was asked, so the client's check of count against requested
        // ids can be exercised.
        response.add_record()->mutable_info()->set_name("one");
        response.add_record()->mutable_info()->set_name("two");
        reply.send(response);
    }

    void DuplicateSound(const ZelmProtocolMessage::DuplicateSoundRequest& request,
                        zmqrpc::reply<ZelmProtocolMessage::DuplicateSoundResponse> reply) override
    {
        ZelmProtocolMessage::DuplicateSoundResponse response;
        for (int64_t id : request.source_id())
        {
            // Result ids are the source ids plus 100, so ids 1 and 2 map to 101 and 102.
            response.add_result_id(id + 100);
            // A short UUID field must not be read past its end.
            response.add_result_uuid(id == 1 ? std::string(3, '\x7f') : Uuid::BytesOf(UserUuid(9)) + "tail");
        }
        reply.send(response);
    }

    void GenerateReport(const ZelmProtocolMessage::GenerateReportRequest&,
                        zmqrpc::reply<ZelmProtocolMessage::GenerateReportResponse> reply) override
    {
        std::lock_guard lock(mutex);
        // Never answered here. Every report call stays under way until AnswerHeld, so a test can
        // end the connection mid-call.
        heldReports.push_back(reply);
    }

    // Takes the held replies out under the lock and answers them outside it. It also turns holding
    // off, so collection-info requests arriving later are answered at once. TearDown calls this so
    // no reply is left parked.
    void AnswerHeld()
    {
        std::vector<zmqrpc::reply<ZelmProtocolMessage::GenerateReportResponse>> reports;
        {
            std::lock_guard lock(mutex);
            reports.swap(heldReports);
        }
        for (auto& reply : reports)
            reply.send({});
        std::vector<Reply> answering;
        {
            std::lock_guard lock(mutex);
            holdCollectionInfo = false;
            answering.swap(held);
        }
        for (Reply& reply : answering)
            reply.send({});
    }

    // Lets a test wait until a report call has actually reached the service before it ends the
    // connection.
    size_t HeldReports()
    {
        std::lock_guard lock(mutex);
        return heldReports.size();
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    // Public so a test can turn on holding under the same lock the handler reads it with.
    std::mutex mutex;
    ZelmProtocolMessage::GetAllSampleCollectionInfoResponse collections; // under mutex
    bool holdCollectionInfo = false;                                     // under mutex

private:
    void Record(const std::string& line)
    {
        std::lock_guard lock(mutex);
        calls.push_back(line);
    }

    std::vector<Reply> held;
    std::vector<zmqrpc::reply<ZelmProtocolMessage::GenerateReportResponse>> heldReports;
    std::vector<std::string> calls;
};

Poco::UUID CollectionUuid(int n)
{
    // Byte 4 is the origin: 2 is a user collection.
    std::string bytes(16, '\x22');
    // Every byte but the origin and the last is a fixed filler. The last byte makes collections 1
    // to 7 distinct, and the origin byte is what the connect test reads back as "User".
    bytes[4] = 2;
    bytes[15] = static_cast<char>(n);
    return Uuid::UuidOf(bytes);
}

// Builds an added-collections notification with names and UUIDs as parallel lists. UUIDs go in as
// text here, while the preload notification carries raw bytes.
ServerPublishMessage CollectionsAdded(const std::vector<std::string>& names,
                                      const std::vector<std::string>& uuids)
{
    ServerPublishMessage message;
    message.set_object_id(1);
    auto* added = message.mutable_sound_library_sample_collection_added();
    for (const auto& name : names)
        added->add_name(name);
    for (const auto& uuid : uuids)
        added->add_uuid(uuid);
    return message;
}

class RemoteSoundLibraryScriptedTest : public ClientTesting::ScriptedClientTest
{
protected:
    RemoteSoundLibraryScriptedTest()
    {
        // The table is filled and the service registered before any connect, so the read at
        // connect finds one preload-on collection named "Strings".
        auto* info = service.collections.add_collection_info();
        info->set_name("Strings");
        info->set_uuid(Uuid::BytesOf(CollectionUuid(1)));
        info->set_storage_size_bytes(1000);
        info->set_ram_size_bytes(500);
        info->set_preload(true);
        server.Register(service);
    }

    void TearDown() override
    {
        // Answers parked calls first, so nothing is left waiting on the service when the fixture
        // goes.
        service.AnswerHeld();
        if (library != nullptr)
            library->RemoveListener(&listener); // the client deletes the library after the fixture
        library.reset();
    }

    void Connect()
    {
        ConnectAndSubscribe();
        library = client->GetRemoteSoundLibrary();
        ASSERT_NE(library, nullptr);
        library->AddListener(&listener);
        // The marker listener on id 5 is what PublishAndWait waits on.
        client->AddServerMessageListener(5, &marker);
    }

    /** Publishes, then waits until a marker behind the messages has been delivered. */
    void PublishAndWait(const std::vector<ServerPublishMessage>& messages)
    {
        for (const auto& message : messages)
            server.Publish(message);
        // The marker goes out after the messages with a fresh number, so seeing it delivered means
        // the messages before it were handled.
        server.Publish(ClientTesting::Marker(5, ++markers));
        ASSERT_TRUE(marker.WaitFor(markers));
    }

    std::map<Poco::UUID, std::string> CollectionNames()
    {
        std::map<Poco::UUID, std::string> names;
        for (const auto& [uuid, info] : library->GetSampleCollections())
            names[uuid] = info.name + (info.preload ? " preload" : "");
        return names;
    }

    ScriptedSoundLibraryService service;
    std::shared_ptr<RemoteSoundLibrary> library;
    SoundLibraryTesting::RecordingListener listener;
    ClientTesting::RecordingListener marker;
    uint32_t markers = 0;
};

TEST_F(RemoteSoundLibraryScriptedTest, TheCollectionTableIsReadAtConnect)
{
    Connect();
    const auto collections = library->GetSampleCollections();
    ASSERT_EQ(collections.size(), 1u);
    const auto& info = collections.at(CollectionUuid(1));
    EXPECT_EQ(info.name, "Strings");
    EXPECT_EQ(info.origin, "User");
    EXPECT_EQ(info.storageSize, 1000u);
    EXPECT_EQ(info.ramSize, 500u);
    EXPECT_TRUE(info.preload);
}

TEST_F(RemoteSoundLibraryScriptedTest, DeletionsTravelAsIdRangesInBatches)
{
    Connect();
    const struct
    {
        std::vector<int64_t> ids;
        int32_t batchSize;
        std::vector<std::string> calls;
    } cases[] = {
        {{3, 4, 5, 9}, 10, {"DeleteSound 3 6 9 10"}},
        {{INT64_MAX}, 4, {"DeleteSound"}},
        {{1, 2, 3}, 2, {"DeleteSound 1 3", "DeleteSound 3 4"}},
        {{7, 8}, 0, {"DeleteSound 7 8", "DeleteSound 8 9"}},
        {{8, 7}, -5, {"DeleteSound 8 9", "DeleteSound 7 8"}},
        {{}, 2, {}},
    };
    size_t seen = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.ids) + " in batches of " + std::to_string(c.batchSize));
        EXPECT_TRUE(library->DeleteSounds(c.ids, c.batchSize));
        const auto calls = service.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(seen), calls.end()), c.calls);
        seen = calls.size();
    }
}

TEST_F(RemoteSoundLibraryScriptedTest, AnswersOfTheWrongSizeOrShapeAreRead)
{
    Connect();
    SoundLibraryBase::RecordList records;
    records.Add()->mutable_info()->set_name("kept");
    // RowIdSet(10, 13) asks for three ids, while the service always sends two, so the call fails.
    // Below, RowIdSet(10, 12) asks for exactly two and succeeds.
    EXPECT_FALSE(library->ReadMultipleRecords(RowIdSet(10, 13), records)) << "two records for three ids";
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.Get(0).info().name(), "kept");
    EXPECT_TRUE(library->ReadMultipleRecords(RowIdSet(10, 12), records));
    EXPECT_EQ(records.size(), 2);

    SoundLibraryBase::DuplicateResult result;
    EXPECT_TRUE(library->DuplicateSounds({1, 2}, {}, result, 1));
    EXPECT_EQ(result.resultRowIds, (std::vector<int64_t>{101, 102}));
    EXPECT_EQ(result.resultUuids, (std::vector<Poco::UUID>{Poco::UUID::null(), UserUuid(9)}))
        << "a short UUID is nil, a long one its first 16 bytes";

    std::string log = "kept";
    EXPECT_EQ(library->RemapMultiSampleReferences({}, {}, log), 0) << "not served: the call fails";
    EXPECT_EQ(log, "kept");
}

TEST_F(RemoteSoundLibraryScriptedTest, PreloadIsAskedForOnlyWhenTheTableHoldsAnotherFlag)
{
    Connect();
    EXPECT_TRUE(library->SetSampleCollectionPreload(CollectionUuid(1), true));
    // Preload is asked for only when the requested flag differs from the table. An unknown UUID
    // counts as off, so setting it off sends nothing.
    EXPECT_TRUE(library->SetSampleCollectionPreload(CollectionUuid(7), false)) << "unknown counts as off";
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_TRUE(library->SetSampleCollectionPreload(CollectionUuid(1), false));
    EXPECT_TRUE(library->SetSampleCollectionPreload(CollectionUuid(7), true));
    EXPECT_EQ(service.Calls(),
              (std::vector<std::string>{"SetSampleCollectionPreload off", "SetSampleCollectionPreload on"}));
    // The local table is not changed by the request; it changes only when a preload notification
    // arrives.
    EXPECT_TRUE(library->GetSampleCollections().at(CollectionUuid(1)).preload) << "until the server says so";
}

TEST_F(RemoteSoundLibraryScriptedTest, NotificationsKeepTheTableAndReachTheListeners)
{
    Connect();
    const std::string two = CollectionUuid(2).toString();
    const std::string three = CollectionUuid(3).toString();

    ServerPublishMessage removed;
    removed.set_object_id(1);
    removed.mutable_sound_library_sample_collection_removed()->add_name("Strings");
    removed.mutable_sound_library_sample_collection_removed()->add_uuid(CollectionUuid(1).toString());
    auto preload = [](const std::string& bytes, bool on)
    {
        ServerPublishMessage message;
        message.set_object_id(1);
        message.mutable_sound_library_sample_collection_preload_changed()->set_uuid(bytes);
        message.mutable_sound_library_sample_collection_preload_changed()->set_preload(on);
        return message;
    };
    ServerPublishMessage added;
    added.set_object_id(1);
    added.mutable_sound_library_sound_added()->add_id_range(4);
    added.mutable_sound_library_sound_added()->add_id_range(6);
    added.mutable_sound_library_sound_added()->add_id_range(9); // a pair cut short
    ServerPublishMessage viewUpdated;
    viewUpdated.set_object_id(1);
    viewUpdated.mutable_sound_database_view_updated();

    const struct
    {
        const char* what;
        std::vector<ServerPublishMessage> messages;
        std::vector<std::string> events;
        std::map<Poco::UUID, std::string> table;
    } cases[] = {
        {"two names for one UUID",
         {CollectionsAdded({"A", "B"}, {two})},
         {},
         {{CollectionUuid(1), "Strings preload"}}},
        {"a UUID that does not parse",
         {CollectionsAdded({"A"}, {"not-a-uuid"})},
         {},
         {{CollectionUuid(1), "Strings preload"}}},
        {"one UUID twice",
         {CollectionsAdded({"A", "B"}, {two, two})},
         {"collection added A"},
         {{CollectionUuid(1), "Strings preload"}, {CollectionUuid(2), "A"}}},
        {"a known UUID",
         {CollectionsAdded({"C", "D"}, {two, three})},
         {"collection added C", "collection added D"},
         {{CollectionUuid(1), "Strings preload"}, {CollectionUuid(2), "A"}, {CollectionUuid(3), "D"}}},
        {"preload of a short UUID",
         {preload("\x22\x22", true)},
         {},
         {{CollectionUuid(1), "Strings preload"}, {CollectionUuid(2), "A"}, {CollectionUuid(3), "D"}}},
        {"unchanged preload",
         {preload(Uuid::BytesOf(CollectionUuid(1)), true)},
         {},
         {{CollectionUuid(1), "Strings preload"}, {CollectionUuid(2), "A"}, {CollectionUuid(3), "D"}}},
        {"changed preload",
         {preload(Uuid::BytesOf(CollectionUuid(2)) + "tail", true)},
         {"preload on"},
         {{CollectionUuid(1), "Strings preload"},
          {CollectionUuid(2), "A preload"},
          {CollectionUuid(3), "D"}}},
        {"removal",
         {removed, removed},
         {"collection removed Strings", "collection removed Strings"},
         {{CollectionUuid(2), "A preload"}, {CollectionUuid(3), "D"}}},
        {"sounds and a view update",
         {added, viewUpdated},
         {"added 4,5"},
         {{CollectionUuid(2), "A preload"}, {CollectionUuid(3), "D"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        listener.Clear();
        PublishAndWait(c.messages);
        EXPECT_EQ(listener.Events(), c.events);
        EXPECT_EQ(CollectionNames(), c.table);
    }

    // Frames that are no notification at all pass without harm.
    server.PublishBytes(std::string("\x0a\xff\xff", 3));
    // An empty frame and a truncated one are both published, then a marker, and the table must
    // come through both unchanged.
    server.PublishBytes("");
    PublishAndWait({});
    EXPECT_EQ(CollectionNames().size(), 2u);
}

TEST_F(RemoteSoundLibraryScriptedTest, ReadersOfTheTableRunBesideTheNotifications)
{
    Connect();
    std::atomic<bool> done{false};
    std::atomic<int32_t> reads{0};
    // Reads the table in a loop on another thread while twenty rounds add and remove collection B.
    // Each round ends with B removed, so only "Strings" remains at the end.
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                SoundLibraryBase::CollectionInfo info;
                library->GetSampleCollection(CollectionUuid(2), info);
                library->FindCollectionByName("B");
                reads.fetch_add(static_cast<int32_t>(library->GetSampleCollections().size()));
            }
        });
    ServerPublishMessage removed;
    removed.set_object_id(1);
    removed.mutable_sound_library_sample_collection_removed()->add_name("B");
    removed.mutable_sound_library_sample_collection_removed()->add_uuid(CollectionUuid(2).toString());
    for (int round = 0; round < 20; ++round)
        PublishAndWait({CollectionsAdded({"B"}, {CollectionUuid(2).toString()}), removed});
    done = true;
    reader.join();
    EXPECT_EQ(CollectionNames(), (std::map<Poco::UUID, std::string>{{CollectionUuid(1), "Strings preload"}}));
}

TEST_F(RemoteSoundLibraryScriptedTest, AServerThatDoesNotAnswerGivesAWorkingLibraryWithAnEmptyTable)
{
    {
        std::lock_guard lock(service.mutex);
        service.holdCollectionInfo = true;
    }
    // Shortens the call deadline, so the unanswered collection read gives up quickly instead of
    // waiting out the hang guard.
    client->callDeadlineMs = 200;
    Connect();
    EXPECT_TRUE(library->GetSampleCollections().empty());
    // With no table from the connect, a later notification still fills it.
    PublishAndWait({CollectionsAdded({"Late"}, {CollectionUuid(4).toString()})});
    EXPECT_EQ(CollectionNames(), (std::map<Poco::UUID, std::string>{{CollectionUuid(4), "Late"}}));
    EXPECT_TRUE(library->DeleteSounds({1}, 1)) << "calls still go through";
}

} // namespace RemoteSoundLibraryTesting

namespace RemoteSoundLibraryTesting
{

TEST_F(RemoteSoundLibraryScriptedTest, ACallUnderWayWhenTheConnectionEndsCompletesWithAFailure)
{
    Connect();
    Completions completions;
    std::string report = "kept";
    library->GenerateReport(&report, 1, [&](bool ok, std::string*) { completions.Add("report", ok); });
    // Waits until the service holds the report call, so the connection ends while the call is
    // truly under way. Ending it must fail the callback and leave the report string as it was.
    ASSERT_TRUE(WaitUntil([&] { return service.HeldReports() == 1; }));
    client->WakeThread();
    EXPECT_EQ(completions.WaitFor(1), (std::vector<std::string>{"report failed"}));
    EXPECT_EQ(report, "kept");
}

} // namespace RemoteSoundLibraryTesting
