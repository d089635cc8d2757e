#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "../LegacyMetaDataBuilder.h"
#include "Bank/PCM/VantorSupport/VantorMultiSampleRemapping.pb.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "LegacyServerTesting.h"
#include "Sample/Format/SampleBankFile.h"
#include "Sample/Format/SampleBank_generated.h"

#include <map>

using namespace Corvane;
using namespace LegacyTesting;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::WriteFileBytes;
namespace fs = std::filesystem;

namespace
{
using Record = ZelmProtocolMessage::SoundDatabase::Record;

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
    bool ReadRow(const SampleObjectId& id, Record& record)
    {
        return database.ReadRecordByColumnText(ZelmProtocolMessage::SoundDatabase::COLUMN_UUID, id.ToBase64(),
                                               record);
    }

    /** Uploads, saves and reopens the typical bank in one session. */
    void UploadAndSave(int32_t bankNumber, const std::string& name)
    {
        Client client = Connect();
        UploadTypicalBank(client, bankNumber, name);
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
    EXPECT_FALSE(fs::exists(StagingFolder(5)));

    const auto metadata = SampleBankFile::ReadBankMetadata(FileIn(5, SampleObjectId::MakeBankId(0, 5)), true);
    ASSERT_TRUE(metadata.has_value());
    const auto* root = SampleBankFile::GetRoot(*metadata);
    EXPECT_EQ(root->name()->str(), "Keys");
    ASSERT_EQ(root->samples()->size(), 2u);

    // Each sample's one start cache covers its 1000 bytes, and takes 33 more in the precache file.
    const std::string precache = ReadFileBytes(FileIn(5, SampleObjectId::MakePcmFileId(0, 5, 0xFFFFFFFE)));
    const std::string pcm = ReadFileBytes(FileIn(5, SampleObjectId::MakePcmFileId(0, 5, 0)));
    int32_t precacheLength = 0;
    std::memcpy(&precacheLength, precache.data() + 60, 4);
    EXPECT_EQ(precacheLength, 2 * 1033);
    ASSERT_GE(precache.size(), 64u + 2066u);
    EXPECT_EQ(precache.substr(64, 1033), pcm.substr(64, 1033));
    EXPECT_EQ(precache.substr(64 + 1033, 1033), pcm.substr(1064, 1033));
    for (uint32_t s = 0; s < 2; ++s)
    {
        const auto* ranges = root->samples()->Get(s)->data_as_SampleDataTable()->precache_ranges();
        ASSERT_EQ(ranges->size(), 1u);
        EXPECT_EQ(ranges->Get(0)->precache_offset(), 1033 * s);
        EXPECT_EQ(ranges->Get(0)->start(), 1000 * s);
        EXPECT_EQ(ranges->Get(0)->end(), 1000 * s + 999);
    }

    const char* names[] = {"Piano", "Organ", "Kick"};
    std::vector<int64_t> rows;
    for (uint32_t i = 0; i < 3; ++i)
    {
        Record record;
        ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, i), record)) << i;
        EXPECT_EQ(record.data_type(), ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
        EXPECT_EQ(record.info().name(), names[i]);
        EXPECT_EQ(record.info().author(), "Zelm");
        EXPECT_EQ(record.info().collection_name(), "Keys");
        EXPECT_EQ(record.info().index_in_collection(), i);
        rows.push_back(record.id());
    }
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.added, rows);
    EXPECT_TRUE(host.changed.empty());
}

TEST_F(LegacyServerSaveTest, AbortedUploadKeepsTheOldBank)
{
    UploadAndSave(5, "Old");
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
        ASSERT_EQ(client.Command("WPCM 1000 0 0 2 1000"), "200 OK");
        const std::string part(10, 'x');
        client.socket.sendBytes(part.data(), static_cast<int>(part.size()));
    } // the connection drops in the middle of the PCM
    WaitForTheSessionToEnd();

    EXPECT_EQ(Snapshot(CollectionFolder(5)), files);
    Record record;
    ASSERT_TRUE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 0), record));
    EXPECT_EQ(record.SerializeAsString(), oldRecord.SerializeAsString());
    EXPECT_EQ(database.CountRows(), rowCount);
    SampleBankBase* bank = manager.FindBank(SampleObjectId::MakeBankId(0, 5));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Old");

    // The unsaved upload goes with the server.
    EXPECT_TRUE(fs::exists(StagingFolder(5)));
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
        host.added.clear();
    }

    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
    ASSERT_EQ(client.Command("NAME New"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 86 22 28 0"), "200 OK");
    ASSERT_EQ(SendWithData(client, "WPCM 1000 0 0 2 1000", Pattern(1000, 3)),
              "201 PCM image update complete");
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
    EXPECT_EQ(record.id(), first.id());
    EXPECT_EQ(record.info().name(), "Flute");
    EXPECT_EQ(record.info().collection_name(), "New");
    EXPECT_FALSE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 1), record));
    EXPECT_FALSE(ReadRow(SampleObjectId::MakeMultiSampleId(0, 5, 2), record));
    EXPECT_EQ(database.CountRows(), 1u);
    {
        std::lock_guard lock(host.mutex);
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
    ASSERT_EQ(SendWithData(client, "WSMP 86 0", SampleRecord(500).ToString()),
              "202 CSample image update complete");
    EXPECT_EQ(client.Command("SAVE"), "521 Error in image save");
    EXPECT_TRUE(client.IsClosedByServer());
    WaitForTheSessionToEnd();
    EXPECT_FALSE(fs::exists(CollectionFolder(5)));
    EXPECT_EQ(database.CountRows(), 0u);
}

TEST_F(LegacyServerSaveTest, SaveThatCannotPlaceTheBankRollsTheRowsBack)
{
    Client client = Connect();
    UploadTypicalBank(client, 5, "Keys");
    WriteFileBytes(folder.File("Collections/Sample"), "not a folder");
    EXPECT_EQ(client.Command("SAVE"), "521 Error in image save");
    EXPECT_TRUE(client.IsClosedByServer());
    WaitForTheSessionToEnd();
    EXPECT_EQ(database.CountRows(), 0u);
    EXPECT_EQ(manager.FindBank(SampleObjectId::MakeBankId(0, 5)), nullptr);
    std::lock_guard lock(host.mutex);
    EXPECT_TRUE(host.added.empty());
}

TEST_F(LegacyServerSaveTest, PcmThatCannotBeWrittenIsAnError)
{
    fs::create_directories(folder.File("Collections"));
    WriteFileBytes(folder.File("Collections/.LegacyUpload"), "not a folder");
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client, "ALOC 0 86 22 28 0"));
    ASSERT_EQ(client.Command("WPCM 2 0 0 2 2"), "200 OK");
    EXPECT_EQ(client.ReadReply(), "512 File Write Error");
}

//==============================================================================
std::string MetaDataFile(const std::vector<std::pair<uint16_t, uint16_t>>& pairs,
                         const std::vector<std::string>& multiSamples, const std::vector<std::string>& drums)
{
    MetaDataBuilder file;
    file.multiSamplePairs = pairs;
    file.multiSampleNames = multiSamples;
    file.drumNames = drums;
    return file.Build();
}

TEST_F(LegacyServerSaveTest, RemapTableFollowsTheMetadataFile)
{
    const fs::path metadata = fs::path(folder.File("Internal")) / "VantorSampleBankMetaData" / "Bank03";
    fs::create_directories(metadata);
    WriteFileBytes((metadata / "BankMetaData.img").string(),
                   MetaDataFile({{0, 1}}, {"Piano-L", "Piano-R", "Organ", "Missing"}, {"Kick"}));
    UploadAndSave(0x8003, "Keys");

    const std::string file =
        ReadFileBytes(FileIn(0x8003, SampleObjectId::MakeBankId(0, 0x8003)) + ".MultiSampleRemapTable");
    ASSERT_GE(file.size(), 4u);
    ZelmProtocolMessage::VantorMultiSampleRemapping remapping;
    ASSERT_TRUE(remapping.ParseFromString(file.substr(4)));

    // Legacy bank 4: kind 0 references end in 8, stereo pairs in 9.
    std::map<std::pair<int, int>, std::pair<SampleObjectId, int>> entries;
    for (const auto& remap : remapping.remap())
    {
        ASSERT_EQ(remap.old_multisample().uuid().size(), 16u);
        SampleObjectId id;
        ASSERT_TRUE(SampleObjectId::FromBytes(remap.new_multisample().uuid(), id));
        entries[{static_cast<uint8_t>(remap.old_multisample().uuid()[15]), remap.old_multisample().index()}] =
            {id, remap.new_multisample().channel_select()};
    }
    const auto piano = SampleObjectId::MakeMultiSampleId(0, 0x8003, 0);
    const auto organ = SampleObjectId::MakeMultiSampleId(0, 0x8003, 1);
    const auto kick = SampleObjectId::MakeMultiSampleId(0, 0x8003, 2);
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
    const fs::path metadata = fs::path(folder.File("Internal")) / "VantorSampleBankMetaData" / "Bank00";
    fs::create_directories(metadata);
    std::string bytes = MetaDataFile({{0, 9}}, {"Piano"}, {});
    WriteFileBytes((metadata / "BankMetaData.img").string(), bytes);
    UploadAndSave(0x8000, "Keys");
    EXPECT_FALSE(
        fs::exists(FileIn(0x8000, SampleObjectId::MakeBankId(0, 0x8000)) + ".MultiSampleRemapTable"));
    EXPECT_TRUE(fs::exists(FileIn(0x8000, SampleObjectId::MakeBankId(0, 0x8000))));
}
} // namespace
