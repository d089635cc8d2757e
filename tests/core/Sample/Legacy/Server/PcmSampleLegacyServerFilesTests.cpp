/*
 * Covers what SAVE, QUIT, a dropped connection and a server stop do to the staged upload, the bank
 * files, the sound database rows and the manager's bank. LegacyServerSaveTest adds row lookup by
 * UUID and two session helpers to LegacyServerTest. Most tests upload the typical bank, take a
 * Snapshot of the collection folder and disturb the session. They then compare files, rows, host
 * notifications and the manager's bank with the earlier state. The in-engine fixture makes the
 * manager take the engine's edit lock, which the stop tests hold from the test thread, while
 * StopReturns aborts the process if a stop never returns.
 */
#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "../LegacyMetaDataBuilder.h"
#include "Bank/PCM/VantorSupport/VantorMultiSampleRemapping.pb.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "EditorDuringTransaction.h"
#include "LegacyServerTesting.h"
#include "ModelTesting.h"
#include "Sample/Format/SampleBankFile.h"
#include "Sample/Format/SampleBank_generated.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <thread>

using namespace Corvane;
using namespace LegacyTesting;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::WriteFileBytes;
namespace fs = std::filesystem;

namespace
{
using Record = ZelmProtocolMessage::SoundDatabase::Record;

// Maps each file name in the folder to its bytes, so two states of a collection can be compared in
// one go. The error_code overload makes a missing folder give an empty map instead of throwing, so
// callers that need files assert the map is not empty.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return files;
}

class LegacyServerSaveTest : public LegacyServerTest
{
protected:
    // managerInEngine is passed straight to LegacyServerTest, and only the in-engine fixture sets
    // it to true.
    explicit LegacyServerSaveTest(bool managerInEngine = false)
        : LegacyServerTest(managerInEngine)
    {
    }

    bool ReadRow(const SampleObjectId& id, Record& record)
    {
        // Rows are looked up by the object id in base64 in the UUID column. A false return means
        // there is no row for that id.
        return database.ReadRecordByColumnText(ZelmProtocolMessage::SoundDatabase::COLUMN_UUID, id.ToBase64(),
                                               record);
    }

    /** Uploads, saves and reopens the typical bank in one session. */
    void UploadAndSave(int32_t bankNumber, const std::string& name)
    {
        Client client = Connect();
        UploadTypicalBank(client, bankNumber, name);
        // The save writes the files and rows, and the QUIT that follows opens the saved bank in
        // the manager.
        ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
        ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");
        ASSERT_EQ(client.Command("DONE"), "220 Session complete");
    }

    /** A new session answers only once the one before has ended. */
    void WaitForTheSessionToEnd()
    {
        Client client = Connect();
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("DONE"), "220 Session complete");
    }
};

TEST_F(LegacyServerSaveTest, SaveWritesTheFilesAndRows)
{
    UploadAndSave(5, "Keys");
    // After the save the staging folder for bank 5 is gone.
    EXPECT_FALSE(fs::exists(StagingFolder(5)));

    // Reads the saved bank file back through SampleBankFile, which must carry the bank name and
    // both samples of the typical upload.
    const auto metadata = SampleBankFile::ReadBankMetadata(FileIn(5, SampleObjectId::MakeBankId(0, 5)), true);
    ASSERT_TRUE(metadata.has_value());
    const auto* root = SampleBankFile::GetRoot(*metadata);
    EXPECT_EQ(root->name()->str(), "Keys");
    ASSERT_EQ(root->samples()->size(), 2u);

    // Each sample's one start cache covers its 1000 bytes, and takes 33 more in the precache file.
    const std::string precache = ReadFileBytes(FileIn(5, SampleObjectId::MakePcmFileId(0, 5, 0xFFFFFFFE)));
    const std::string pcm = ReadFileBytes(FileIn(5, SampleObjectId::MakePcmFileId(0, 5, 0)));
    int32_t precacheLength = 0;
    // The precache file uses the same layout as a PCM file: the data length at byte 60 and the
    // data from byte 64.
    std::memcpy(&precacheLength, precache.data() + 60, 4);
    EXPECT_EQ(precacheLength, 2 * 1033);
    ASSERT_GE(precache.size(), 64u + 2066u);
    EXPECT_EQ(precache.substr(64, 1033), pcm.substr(64, 1033));
    // Sample 1 starts at offset 1000 of the PCM data, which is byte 64 + 1000 = 1064 of the PCM
    // file. Its copy sits right after sample 0's 1033 bytes in the precache.
    EXPECT_EQ(precache.substr(64 + 1033, 1033), pcm.substr(1064, 1033));
    for (uint32_t s = 0; s < 2; ++s)
    {
        const auto* ranges = root->samples()->Get(s)->data_as_SampleDataTable()->precache_ranges();
        ASSERT_EQ(ranges->size(), 1u);
        // For sample s the range is precache_offset 1033*s, start 1000*s and end 1000*s + 999, so
        // end is inclusive. Sample 1, for example, covers 1000 to 1999 and sits at 1033 in the
        // precache.
        EXPECT_EQ(ranges->Get(0)->precache_offset(), 1033 * s);
        EXPECT_EQ(ranges->Get(0)->start(), 1000 * s);
        EXPECT_EQ(ranges->Get(0)->end(), 1000 * s + 999);
    }

    const char* names[] = {"Piano", "Organ", "Kick"};
    std::vector<int64_t> rows;
    for (uint32_t i = 0; i < 3; ++i)
    {
        Record record;
        // Each of the three multisamples gets its own row, and index_in_collection follows the
        // upload order.
        ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, i), record)) << i;
        EXPECT_EQ(record.data_type(), ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
        EXPECT_EQ(record.info().name(), names[i]);
        EXPECT_EQ(record.info().author(), "Zelm");
        EXPECT_EQ(record.info().collection_name(), "Keys");
        EXPECT_EQ(record.info().index_in_collection(), i);
        rows.push_back(record.id());
    }
    std::lock_guard lock(host.mutex);
    // host.added must list the new row ids in that same order. A first save changes no existing
    // row.
    EXPECT_EQ(host.added, rows);
    EXPECT_TRUE(host.changed.empty());
}

TEST_F(LegacyServerSaveTest, AbortedUploadKeepsTheOldBank)
{
    UploadAndSave(5, "Old");
    // The files, the first row and the row count from the first save are kept to compare after the
    // aborted upload.
    const auto files = Snapshot(CollectionFolder(5));
    ASSERT_FALSE(files.empty());
    Record oldRecord;
    ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 0), oldRecord));
    const uint64_t rowCount = database.CountRows();

    {
        Client client = Connect();
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
        ASSERT_EQ(client.Command("NAME New"), "200 OK");
        ASSERT_EQ(client.Command("ALOC 0 86 22 28 0"), "200 OK");
        ASSERT_EQ(SendWithData(client, "WMLT 28 0", MultiSampleRecord(0, 1, "Flute").ToString()),
                  "204 CMultisample image update complete");
        // Only 10 of the 1000 announced bytes arrive before the client goes out of scope and the
        // connection drops.
        ASSERT_EQ(client.Command("WPCM 1000 0 0 2 1000"), "200 OK");
        const std::string part(10, 'x');
        client.socket.sendBytes(part.data(), static_cast<int>(part.size()));
    } // the connection drops in the middle of the PCM
    // The server may still be ending the dropped session, so the checks wait until a new session
    // is answered.
    WaitForTheSessionToEnd();

    EXPECT_EQ(Snapshot(CollectionFolder(5)), files);
    Record record;
    ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 0), record));
    // The whole row is compared as serialized bytes, so every field must be unchanged, not only
    // the name.
    EXPECT_EQ(record.SerializeAsString(), oldRecord.SerializeAsString());
    EXPECT_EQ(database.CountRows(), rowCount);
    SampleBankBase* bank = manager.FindBank(SampleObjectId::MakeBankId(0, 5));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Old");

    // The half upload went with its connection.
    EXPECT_FALSE(fs::exists(StagingFolder(5)));
}

TEST_F(LegacyServerSaveTest, UnsavedUploadGoesWithTheServer)
{
    UploadAndSave(5, "Old");
    const auto files = Snapshot(CollectionFolder(5));
    {
        Client client = Connect();
        ASSERT_NO_FATAL_FAILURE(BeginUpload(client, "ALOC 0 86 22 28 0"));
        ASSERT_EQ(SendWithData(client, "WPCM 1000 0 0 2 1000", Pattern(1000, 3)),
                  "201 PCM image update complete");
    } // the connection ends between commands: the upload carries over
    WaitForTheSessionToEnd();
    // The staged upload is still on disk after its connection has ended.
    EXPECT_TRUE(fs::exists(StagingFolder(5)));

    // Destroying the server removes the carried-over upload and leaves the saved collection byte
    // for byte as it was.
    server.reset();
    EXPECT_FALSE(fs::exists(StagingFolder(5)));
    EXPECT_EQ(Snapshot(CollectionFolder(5)), files);
}

TEST_F(LegacyServerSaveTest, QuitWithoutSaveKeepsTheOldBank)
{
    UploadAndSave(5, "Old");
    const auto files = Snapshot(CollectionFolder(5));
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client, "ALOC 0 86 22 28 0"));
    // QUIT without SAVE discards the staging folder at once, before DONE ends the session.
    ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");
    EXPECT_FALSE(fs::exists(StagingFolder(5)));
    EXPECT_EQ(Snapshot(CollectionFolder(5)), files);
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}

TEST_F(LegacyServerSaveTest, ReplacingUploadRewritesRowsInPlaceAndDropsTheRest)
{
    UploadAndSave(5, "Old");
    Record first;
    ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 0), first));
    {
        std::lock_guard lock(host.mutex);
        // Clearing the first save's additions lets the check below show that the replacing save
        // adds no row.
        host.added.clear();
    }

    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
    ASSERT_EQ(client.Command("NAME New"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 86 22 28 0"), "200 OK");
    ASSERT_EQ(SendWithData(client, "WPCM 1000 0 0 2 1000", Pattern(1000, 3)),
              "201 PCM image update complete");
    // The new upload has one multisample where the old bank had three.
    ASSERT_EQ(SendWithData(client, "WMLT 28 0", MultiSampleRecord(0, 1, "Flute").ToString()),
              "204 CMultisample image update complete");
    ASSERT_EQ(SendWithData(client, "WREL 22 0", KeyZoneRecord(0, 127).ToString()),
              "203 CSample keyZone image update complete");
    ASSERT_EQ(SendWithData(client, "WSMP 86 0", SampleRecord(500).ToString()),
              "202 CSample image update complete");
    ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
    ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");

    Record record;
    ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 0), record));
    // Multisample 0 keeps its row id and is rewritten with the new name and collection. Rows for
    // multisamples 1 and 2 are deleted, leaving one row.
    EXPECT_EQ(record.id(), first.id());
    EXPECT_EQ(record.info().name(), "Flute");
    EXPECT_EQ(record.info().collection_name(), "New");
    EXPECT_FALSE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 1), record));
    EXPECT_FALSE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 2), record));
    EXPECT_EQ(database.CountRows(), 1u);
    {
        std::lock_guard lock(host.mutex);
        // The host hears of exactly one changed row and two removed rows, with nothing added.
        EXPECT_EQ(host.changed, std::vector<int64_t>{first.id()});
        EXPECT_EQ(host.removed.size(), 2u);
        EXPECT_TRUE(host.added.empty());
    }
    SampleBankBase* bank = manager.FindBank(SampleObjectId::MakeBankId(0, 5));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "New");
    EXPECT_EQ(bank->GetNumMultiSamples(), 1);
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}

TEST_F(LegacyServerSaveTest, SaveWithUnreadablePcmIsAnError)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client, "ALOC 0 86 22 28 0"));
    // A sample record is sent but no PCM was ever written, so SAVE has no PCM to read.
    ASSERT_EQ(SendWithData(client, "WSMP 86 0", SampleRecord(500).ToString()),
              "202 CSample image update complete");
    EXPECT_EQ(client.Command("SAVE"), "521 Error in image save");
    EXPECT_TRUE(client.IsClosedByServer());
    WaitForTheSessionToEnd();
    // The failed save leaves no collection folder and no row behind.
    EXPECT_FALSE(fs::exists(CollectionFolder(5)));
    EXPECT_EQ(database.CountRows(), 0u);
}

TEST_F(LegacyServerSaveTest, SaveThatCannotPlaceTheBankRollsTheRowsBack)
{
    Client client = Connect();
    UploadTypicalBank(client, 5, "Keys");
    // A plain file stands where the Collections/Sample folder would be, written after the upload
    // is complete. SAVE then cannot place the bank.
    WriteFileBytes(folder.File("Collections/Sample"), "not a folder");
    EXPECT_EQ(client.Command("SAVE"), "521 Error in image save");
    EXPECT_TRUE(client.IsClosedByServer());
    WaitForTheSessionToEnd();
    // Rows written before the failure are rolled back, no bank is registered and the host hears of
    // no additions.
    EXPECT_EQ(database.CountRows(), 0u);
    EXPECT_EQ(manager.FindBank(SampleObjectId::MakeBankId(0, 5)), nullptr);
    std::lock_guard lock(host.mutex);
    EXPECT_TRUE(host.added.empty());
}

/** Saves whose bank manager belongs to the engine, and so takes its edit lock. */
class LegacyServerInEngineTest : public LegacyServerSaveTest
{
protected:
    LegacyServerInEngineTest()
        : LegacyServerSaveTest(true)
    {
    }
};

TEST_F(LegacyServerInEngineTest, AnEditorReadsTheDatabaseWhileASaveHoldsItsTransaction)
{
    // A save that waited for the edit lock while it held the database would never end here, nor would
    // the editor, who holds the edit lock and waits for the database.
    for (const char* pass : {"new bank", "replaced bank"})
    {
        // The first pass saves a new bank and the second replaces it. Both must let the editor's
        // database read through.
        SCOPED_TRACE(pass);
        // The editor runs the row count as its read, and editLockTaken and readWhileEditing report
        // whether it held the edit lock and whether that read finished.
        ObjectTesting::EditorDuringTransaction editor(*engineRoot, [this] { database.CountRows(); });
        database.AddListener(&editor);
        UploadAndSave(5, "Keys");
        // The listener is removed before Join so the next pass starts with a fresh editor.
        database.RemoveListener(&editor);
        editor.Join();
        EXPECT_TRUE(editor.editLockTaken);
        EXPECT_TRUE(editor.readWhileEditing) << "the save waited for the edit lock inside its transaction";
        WaitForTheSessionToEnd();
        EXPECT_NE(manager.FindBank(SampleObjectId::MakeBankId(0, 5)), nullptr);
        // A replacing save of the same bank keeps the row count at three.
        EXPECT_EQ(database.CountRows(), 3u);
    }
}

//==============================================================================
/** Runs a stop on a thread of its own; a stop that does not return within a minute waits for good. */
void StopReturns(const std::function<void()>& stopping)
{
    // The promise lets the test thread wait with a timeout, which a plain join cannot do.
    std::promise<void> done;
    std::future<void> stopped = done.get_future();
    std::thread stopper(
        [&]
        {
            stopping();
            done.set_value();
        });
    // The stopper thread captures this frame by reference and may never finish. Leaving the scope
    // with it joinable would terminate anyway, so the process is aborted with a message instead of
    // hanging.
    if (stopped.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        std::cerr << "the server's stop and a session wait for each other for good" << std::endl;
        std::abort();
    }
    stopper.join();
}

void SendLine(Client& client, const std::string& line)
{
    // The line is sent without reading a reply, so the thread holding a lock can go on while the
    // session acts on the command.
    const std::string bytes = line + "\r\n";
    client.socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
}

TEST_F(LegacyServerInEngineTest, AStopUnderTheEditLockEndsASessionThatWaitsForIt)
{
    const SampleObjectId bankId = SampleObjectId::MakeBankId(0, 5);
    Client client = Connect();
    UploadTypicalBank(client, 5, "Keys");
    ASSERT_EQ(client.Command("SAVE"), "221 All images saved");

    // This is armed after the earlier SAVE and before QUIT is sent, so the wait below observes the
    // QUIT's progress and not the save's.
    services.ArmCollectionFolder();
    StopReturns(
        [&]
        {
            // The edit lock is held for the whole lambda, so the session's QUIT waits on it and
            // Stop has to end that wait.
            EngineContext::EditLock editing(*engineRoot);
            SendLine(client, "QUIT");
            ASSERT_TRUE(services.WaitForCollectionFolder()); // the session is on its way to the lock
            server->Stop();
        });
    // An empty reply means the connection closed with no answer to QUIT.
    EXPECT_EQ(client.ReadReply(), "") << "the session ended without its change";
    // The bank is still the SampleBankBrindle that SAVE registered, since QUIT never got to open
    // it.
    EXPECT_NE(dynamic_cast<SampleBankBrindle*>(manager.FindBank(bankId)), nullptr) << "not opened";
    std::lock_guard lock(host.mutex);
    EXPECT_TRUE(host.collectionsAdded.empty());
}

TEST_F(LegacyServerInEngineTest, AStopUnderTheSharedEditLockEndsASessionThatWaitsForIt)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    ObjectTree& tree = *engineRoot;
    StopReturns(
        [&]
        {
            // A shared read lock on the tree. SLMS needs to write, so it queues behind this
            // reader.
            ObjectTree::EditReadLock reading(tree);
            SendLine(client, "SLMS 0");
            // The session has announced itself as a writer: it waits for this reader to leave.
            ASSERT_TRUE(ModelTesting::WaitUntil([&] { return tree.IsEditWriterActive(); }));
            server->Stop();
        });
    EXPECT_EQ(client.ReadReply(), "") << "the session ended without its change";
    std::lock_guard lock(host.mutex);
    // host.selected stays empty because the selection never took place.
    EXPECT_TRUE(host.selected.empty());
}

TEST_F(LegacyServerInEngineTest, ASaveThatGaveUpForAStopHasItsBankRegisteredByTheServersEnd)
{
    const SampleObjectId bankId = SampleObjectId::MakeBankId(0, 5);
    Client client = Connect();
    UploadTypicalBank(client, 5, "Keys");

    services.ArmCollectionFolder();
    StopReturns(
        [&]
        {
            EngineContext::EditLock editing(*engineRoot);
            // SAVE is sent while the test holds the edit lock.
            SendLine(client, "SAVE");
            // The save places its bank within its transaction, then waits for the lock to register it.
            ASSERT_TRUE(services.WaitForCollectionFolder());
            server->Stop();
            EXPECT_EQ(manager.FindBank(bankId), nullptr) << "not registered while the lock is held";
            server.reset(); // its owner, still under the lock
        });
    EXPECT_EQ(client.ReadReply(), "");
    // Once the server is gone and the lock released, the bank is registered from its collection
    // folder, with its three rows and no staging folder left.
    auto* bank = dynamic_cast<SampleBankBrindle*>(manager.FindBank(bankId));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Keys");
    EXPECT_TRUE(fs::equivalent(bank->GetLocation(), CollectionFolder(5)));
    EXPECT_TRUE(fs::exists(CollectionFolder(5)));
    EXPECT_FALSE(fs::exists(StagingFolder(5)));
    EXPECT_EQ(database.CountRows(), 3u);
}

TEST_F(LegacyServerSaveTest, PcmThatCannotBeWrittenIsAnError)
{
    // The Collections folder must exist before the blocking file can be written into it.
    fs::create_directories(folder.File("Collections"));
    // A plain file named .LegacyUpload stands where the server would need a folder, so the PCM
    // write fails.
    WriteFileBytes(folder.File("Collections/.LegacyUpload"), "not a folder");
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client, "ALOC 0 86 22 28 0"));
    ASSERT_EQ(client.Command("WPCM 2 0 0 2 2"), "200 OK");
    // The command is accepted with 200, and the write failure comes as the next reply.
    EXPECT_EQ(client.ReadReply(), "512 File Write Error");
}

//==============================================================================
std::string MetaDataFile(const std::vector<std::pair<uint16_t, uint16_t>>& pairs,
                         const std::vector<std::string>& multiSamples, const std::vector<std::string>& drums)
{
    // Names are given in index order, the pairs refer to multisample name indices, and Build
    // returns the bytes of a metadata file.
    MetaDataBuilder file;
    file.multiSamplePairs = pairs;
    file.multiSampleNames = multiSamples;
    file.drumNames = drums;
    return file.Build();
}

TEST_F(LegacyServerSaveTest, RemapTableFollowsTheMetadataFile)
{
    // The Bank03 folder is the one the test places for bank 0x8003.
    const fs::path metadata = fs::path(folder.File("Internal")) / "VantorSampleBankMetaData" / "Bank03";
    fs::create_directories(metadata);
    // Names 0 and 1 form a pair, and name 3, "Missing", has no counterpart in the uploaded bank.
    WriteFileBytes((metadata / "BankMetaData.img").string(),
                   MetaDataFile({{0, 1}}, {"Piano-L", "Piano-R", "Organ", "Missing"}, {"Kick"}));
    UploadAndSave(0x8003, "Keys");

    const std::string file =
        ReadFileBytes(FileIn(0x8003, SampleObjectId::MakeBankId(0, 0x8003)) + ".MultiSampleRemapTable");
    ASSERT_GE(file.size(), 4u);
    ZelmProtocolMessage::VantorMultiSampleRemapping remapping;
    // The first 4 bytes come before the protobuf message, so parsing starts after them.
    ASSERT_TRUE(remapping.ParseFromString(file.substr(4)));

    // Legacy bank 4: kind 0 references end in 8, stereo pairs in 9.
    std::map<std::pair<int, int>, std::pair<SampleObjectId, int>> entries;
    for (const auto& remap : remapping.remap())
    {
        ASSERT_EQ(remap.old_multisample().uuid().size(), 16u);
        SampleObjectId id;
        ASSERT_TRUE(SampleObjectId::FromBytes(remap.new_multisample().uuid(), id));
        // Each entry is keyed by the last byte of the old 16-byte id and the old index. It maps to
        // the new multisample id and its channel selection.
        entries[{static_cast<uint8_t>(remap.old_multisample().uuid()[15]), remap.old_multisample().index()}] =
            {id, remap.new_multisample().channel_select()};
    }
    const auto piano = SampleObjectId::MakeMultiSampleId(0, 0x8003, 0);
    const auto organ = SampleObjectId::MakeMultiSampleId(0, 0x8003, 1);
    const auto kick = SampleObjectId::MakeMultiSampleId(0, 0x8003, 2);
    // The pair (9,0) maps to Piano on channel 0, and its halves Piano-L and Piano-R map to Piano
    // on channels 1 and 2. Missing maps to an empty id. Kick follows the four names at index 4 and
    // maps to the third multisample.
    const std::map<std::pair<int, int>, std::pair<SampleObjectId, int>> expected = {
        {{9, 0}, {piano, 0}},
        {{8, 0}, {piano, 1}},
        {{8, 1}, {piano, 2}},
        {{8, 2}, {organ, 0}},
        {{8, 3}, {SampleObjectId(), 0}},
        {{8, 4}, {kick, 0}}};
    EXPECT_EQ(entries, expected);
}

TEST_F(LegacyServerSaveTest, MalformedMetadataLeavesTheRemapTableUnwritten)
{
    // Bank00 is the folder the test places for bank 0x8000.
    const fs::path metadata = fs::path(folder.File("Internal")) / "VantorSampleBankMetaData" / "Bank00";
    fs::create_directories(metadata);
    // The pair refers to name 9 while only one name exists, which makes the metadata malformed.
    std::string bytes = MetaDataFile({{0, 9}}, {"Piano"}, {});
    WriteFileBytes((metadata / "BankMetaData.img").string(), bytes);
    UploadAndSave(0x8000, "Keys");
    EXPECT_FALSE(
        fs::exists(FileIn(0x8000, SampleObjectId::MakeBankId(0, 0x8000)) + ".MultiSampleRemapTable"));
    // The bank file itself is still written; only the remap table is left out.
    EXPECT_TRUE(fs::exists(FileIn(0x8000, SampleObjectId::MakeBankId(0, 0x8000))));
}
} // namespace

//==============================================================================
namespace
{
/** How the first connection ends after its multisample record, and what a second client's SAVE gets. */
struct ConnectionEnd
{
    const char* label;
    // Called with the still-open client right after its WMLT succeeds. It decides whether the
    // connection ends inside a data section or between commands.
    std::function<void(Client&)> end;
    std::string saveReply;
};

class ConnectionEndTest : public LegacyServerSaveTest, public testing::WithParamInterface<ConnectionEnd>
{
};

TEST_P(ConnectionEndTest, DropsAHalfUploadedBankAndKeepsAWholeOne)
{
    {
        Client client = Connect();
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
        ASSERT_EQ(client.Command("NAME Half"), "200 OK");
        ASSERT_EQ(client.Command("ALOC 0 86 22 28 0"), "200 OK");
        ASSERT_EQ(SendWithData(client, "WMLT 28 0", MultiSampleRecord(0, 1, "Flute").ToString()),
                  "204 CMultisample image update complete");
        // The client leaves scope right after, which closes the connection if end has not already
        // reset it.
        GetParam().end(client);
    }

    // This session sends SAVE without a BANK of its own, so the only upload it can save is one
    // carried over from the first.
    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    EXPECT_EQ(client.Command("SAVE"), GetParam().saveReply);
    if (GetParam().saveReply == "221 All images saved")
    {
        // A carried-over upload is saved with its single Flute multisample, which gives one row.
        EXPECT_EQ(database.CountRows(), 1u);
        EXPECT_TRUE(fs::exists(CollectionFolder(5)));
        EXPECT_EQ(client.Command("DONE"), "220 Session complete");
        return;
    }
    // A half upload is dropped, so the save is refused, the session closed, and no files, rows,
    // bank or additions remain.
    EXPECT_TRUE(client.IsClosedByServer());
    WaitForTheSessionToEnd();
    EXPECT_FALSE(fs::exists(CollectionFolder(5)));
    EXPECT_FALSE(fs::exists(StagingFolder(5)));
    EXPECT_EQ(database.CountRows(), 0u);
    EXPECT_EQ(manager.FindBank(SampleObjectId::MakeBankId(0, 5)), nullptr);
    std::lock_guard lock(host.mutex);
    EXPECT_TRUE(host.added.empty());
}

void SendPart(Client& client, size_t size)
{
    const std::string part(size, 'x');
    client.socket.sendBytes(part.data(), static_cast<int>(part.size()));
}

/** A record section announced and cut short: the server answers "540". */
void CutRecordsShort(Client& client)
{
    // 22 bytes are announced but only 5 are sent before the send side shuts.
    ASSERT_EQ(client.Command("WREL 22 0"), "200 OK");
    SendPart(client, 5);
    client.socket.shutdownSend();
    EXPECT_EQ(client.ReadReply(), "540 Timeout - expected input not received - closing");
}

/** A record section announced and the connection reset in its data. */
void ResetInTheRecords(Client& client)
{
    // 86 bytes are announced and 40 sent, then the connection is reset rather than closed.
    ASSERT_EQ(client.Command("WSMP 86 0"), "200 OK");
    SendPart(client, 40);
    client.Reset();
}

// An ending inside a data section makes the later SAVE get 510. An ending between commands keeps
// the upload, and that SAVE gets 221.
INSTANTIATE_TEST_SUITE_P(
    Connections, ConnectionEndTest,
    testing::Values(ConnectionEnd{"ResetInThePcm",
                                  [](Client& client)
                                  {
                                      ASSERT_EQ(client.Command("WPCM 1000 0 0 2 1000"), "200 OK");
                                      SendPart(client, 10);
                                      client.Reset();
                                  },
                                  "510 Commands Out Of Order"},
                    ConnectionEnd{"ResetInTheRecords", ResetInTheRecords, "510 Commands Out Of Order"},
                    ConnectionEnd{"DataCutShort", CutRecordsShort, "510 Commands Out Of Order"},
                    ConnectionEnd{"ResetBetweenCommands", [](Client& client) { client.Reset(); },
                                  "221 All images saved"},
                    ConnectionEnd{"ClosedBetweenCommands", [](Client&) {}, "221 All images saved"}),
    [](const testing::TestParamInfo<ConnectionEnd>& testInfo) { return testInfo.param.label; });

//==============================================================================
/** A command that would change the bank, sent after its save, and its reply. */
using AfterSave = CommandCase;
const std::string outOfOrder = "510 Commands Out Of Order";

class AfterSaveTest : public LegacyServerSaveTest, public testing::WithParamInterface<AfterSave>
{
};

TEST_P(AfterSaveTest, LeavesTheSavedBankAsItIsToTheNextSession)
{
    const SampleObjectId bankId = SampleObjectId::MakeBankId(0, 5);
    std::map<std::string, std::string> saved;
    {
        Client client = Connect();
        UploadTypicalBank(client, 5, "Keys");
        ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
        // The saved files are captured while this session is still open, before the refused
        // command is sent.
        saved = Snapshot(CollectionFolder(5));
        ASSERT_FALSE(saved.empty());

        // The saved bank is the live one: the session that saved it changes it no more than another.
        EXPECT_EQ(client.Command(GetParam().line), GetParam().reply);
        EXPECT_TRUE(client.IsClosedByServer());
    }
    // After the refusal the saved files are unchanged, and the live bank is still the Brindle with
    // 2 samples and 3 multisamples.
    EXPECT_EQ(Snapshot(CollectionFolder(5)), saved);
    auto* live = dynamic_cast<SampleBankBrindle*>(manager.FindBank(bankId));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->GetName(), "Keys");
    EXPECT_EQ(live->GetNumSamples(), 2);
    EXPECT_EQ(live->GetNumMultiSamples(), 3);

    // The next session's QUIT opens the saved bank, as the first session's would have.
    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("SLMS 1"), "200 OK") << "the session still holds the saved bank";
    // This QUIT reopens the saved bank as a SampleBankFlat, and the host is told of the collection
    // once.
    EXPECT_EQ(client.Command("QUIT"), "225 Quit complete");
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
    SampleBankBase* bank = manager.FindBank(bankId);
    ASSERT_NE(dynamic_cast<SampleBankFlat*>(bank), nullptr);
    EXPECT_EQ(bank->GetName(), "Keys");
    EXPECT_EQ(Snapshot(CollectionFolder(5)), saved);
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.collectionsAdded, std::vector<SampleObjectId>{bankId});
}

INSTANTIATE_TEST_SUITE_P(Commands, AfterSaveTest,
                         testing::Values(AfterSave{"Name", "NAME Again", outOfOrder},
                                         AfterSave{"Allocate", "ALOC 0 86 22 28 0", outOfOrder},
                                         AfterSave{"PcmHeader", "WPCM 2 0 0 2 2000", outOfOrder},
                                         AfterSave{"Pcm", "WPCM 2 1000 0 2 2000", outOfOrder},
                                         AfterSave{"Samples", "WSMP 86 0", outOfOrder},
                                         AfterSave{"KeyZones", "WREL 22 0", outOfOrder},
                                         AfterSave{"MultiSamples", "WMLT 28 0", outOfOrder},
                                         AfterSave{"Drums", "WDRM 28 0", outOfOrder}),
                         CaseName);

//==============================================================================
/** A bank saved and left to the manager by DONE, which the manager may remove at any time, as removing
    its collection does.
*/
class SavedBankTest : public LegacyServerSaveTest
{
protected:
    void SaveAndLeaveToTheManager()
    {
        Client client = Connect();
        UploadTypicalBank(client, 5, "Keys");
        ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
        ASSERT_EQ(client.Command("DONE"), "220 Session complete");

        // The next session still finds it.
        Client next = Connect();
        ASSERT_EQ(next.Command("VERS 102"), "200 OK");
        ASSERT_EQ(next.Command("SLMS 1"), "200 OK");
        ASSERT_EQ(next.Command("DONE"), "220 Session complete");
    }

    // The key used to remove the bank from the manager, taken from bank 5's id.
    const int32_t key = SampleObjectId::MakeBankId(0, 5).GetBankKey();
};

/** A command of the next session after the removal, and its reply. */
using AfterRemoval = CommandCase;

class RemovedBankTest : public SavedBankTest, public testing::WithParamInterface<AfterRemoval>
{
};

TEST_P(RemovedBankTest, IsGoneForTheSession)
{
    ASSERT_NO_FATAL_FAILURE(SaveAndLeaveToTheManager());
    // The removal happens between sessions, so the next session's first command finds the bank
    // already gone.
    manager.RemoveBank(key);

    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    EXPECT_EQ(client.Command(GetParam().line), GetParam().reply);
    EXPECT_EQ(manager.FindBank(SampleObjectId::MakeBankId(0, 5)), nullptr);
    std::lock_guard lock(host.mutex);
    EXPECT_TRUE(host.collectionsAdded.empty());
}

// Every command that would use or change the removed bank gets 510. Only QUIT still ends normally.
INSTANTIATE_TEST_SUITE_P(Commands, RemovedBankTest,
                         testing::Values(AfterRemoval{"Select", "SLMS 0", "510 Commands Out Of Order"},
                                         AfterRemoval{"Save", "SAVE", "510 Commands Out Of Order"},
                                         AfterRemoval{"Records", "WSMP 86 0", "510 Commands Out Of Order"},
                                         AfterRemoval{"Pcm", "WPCM 2 0 0 2 2", "510 Commands Out Of Order"},
                                         AfterRemoval{"Allocate", "ALOC 0 86 22 28 0",
                                                      "510 Commands Out Of Order"},
                                         AfterRemoval{"Name", "NAME Again", "510 Commands Out Of Order"},
                                         AfterRemoval{"Quit", "QUIT", "225 Quit complete"}),
                         CaseName);

TEST_F(SavedBankTest, RemovalWhileASessionUsesTheBank)
{
    ASSERT_NO_FATAL_FAILURE(SaveAndLeaveToTheManager());
    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    // The removal runs on another thread while this session sends SLMS, so the replies can fall
    // before or after it.
    std::thread remover([&] { manager.RemoveBank(key); });
    std::string reply;
    // The loop makes at most 200 tries. It stops at the first 510, or at any other unexpected
    // reply, which the check below reports as a failure.
    for (int i = 0; i < 200 && reply != "510 Commands Out Of Order"; ++i)
    {
        reply = client.Command("SLMS 1");
        const bool expected = reply == "200 OK" || reply == "510 Commands Out Of Order";
        EXPECT_TRUE(expected) << reply; // the remover is joined below either way
        if (!expected)
            break;
    }
    remover.join();
    // If every SLMS up to the join got 200, the removal has now finished, so one more SLMS must be
    // refused.
    if (reply == "200 OK")
        reply = client.Command("SLMS 1");
    EXPECT_EQ(reply, "510 Commands Out Of Order");
}

//==============================================================================
TEST_F(LegacyServerSaveTest, ResavingWritesNoBackupIntoTheCollectionFolder)
{
    Client client = Connect();
    UploadTypicalBank(client, 5, "Keys");
    ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
    ASSERT_EQ(client.Command("SAVE"), "221 All images saved"); // the bank file is there now
    ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");
    EXPECT_NE(manager.FindBank(SampleObjectId::MakeBankId(0, 5)), nullptr);
    // Saving again over an existing bank file must leave no .bak or .tmp file in the collection
    // folder.
    for (const auto& [name, bytes] : Snapshot(CollectionFolder(5)))
    {
        EXPECT_FALSE(name.ends_with(".bak")) << name;
        EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}

TEST_F(LegacyServerSaveTest, BankNumberThatWouldWrapLeavesTheBankOfItsLowBitsAlone)
{
    UploadAndSave(5, "Old");
    const auto files = Snapshot(CollectionFolder(5));
    const uint64_t rowCount = database.CountRows();

    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    // 65541 is 65536 + 5, so its low 16 bits equal 5. The server refuses it instead of touching
    // bank 5.
    EXPECT_EQ(client.Command("BANK 65541 1"), "500 Error");
    EXPECT_EQ(client.Command("DONE"), "") << "the refusal ended the session";
    EXPECT_EQ(Snapshot(CollectionFolder(5)), files);
    EXPECT_EQ(database.CountRows(), rowCount);
    SampleBankBase* bank = manager.FindBank(SampleObjectId::MakeBankId(0, 5));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Old");
}

TEST_F(LegacyServerSaveTest, NamesKeepTheirZeroBytesAndReachTheDatabaseWhole)
{
    // A 5-byte name with a zero byte in the middle.
    const std::string zeroName("Pi\0no", 5);
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    // 56 bytes carry two 28-byte multisample records.
    ASSERT_EQ(SendWithData(client, "WMLT 56 0",
                           MultiSampleRecord(0, 0, zeroName).ToString() +
                               MultiSampleRecord(0, 0, "Fl\xC3\xBCgel").ToString()),
              "204 CMultisample image update complete");
    ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
    ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");

    const auto storedName = [&](uint32_t index)
    {
        // Casting the name to a blob before taking its length counts every stored byte, including
        // the zero byte.
        std::string text = "SELECT length(CAST(Name AS BLOB)) FROM " + database.GetName() + " WHERE UUID='" +
                           SampleObjectId::MakeMultiSampleId(0, 5, index).ToBase64() + "'";
        int64_t length = -1;
        EXPECT_TRUE(database.GetSession()->QueryInt64(text, length));
        return length;
    };
    // The first name is 5 bytes. The second is 7: F, l, 0xC3, 0xBC, g, e, l.
    EXPECT_EQ(storedName(0), 5);
    EXPECT_EQ(storedName(1), 7);
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}
} // namespace
