/*
 * Drives the legacy sample server over a socket through the LegacyServerTest fixture and checks
 * what each upload step leaves behind. It covers where PCM pieces land in the staged file and in
 * what form they are stored. It checks how a saved upload opens in the bank manager, with its
 * name, key zones and drum. It lists which malformed records end the session with "500 Error", and
 * how short data or a server without storage is answered. Upload tests open their session with
 * Connect and BeginUpload before sending any data command.
 */
#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "LegacyServerTesting.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Format/PcmScrambling.h"

using namespace Corvane;
using namespace LegacyTesting;
using ObjectTesting::ReadFileBytes;

namespace
{
// Takes the bytes by value and scrambles that copy in place with mode 2. The result is the form a
// WPCM piece sent with 2 in its fourth field must have in the file, and the caller's string is
// left as it was.
std::string Scrambled(std::string bytes)
{
    ScramblePcm(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()), 2);
    return bytes;
}

// Reads the 32-bit value stored at byte 60 of a staged PCM file, in host byte order. The file must
// hold at least 64 bytes, which the caller asserts before calling.
int32_t LengthAt60(const std::string& file)
{
    int32_t length = 0;
    std::memcpy(&length, file.data() + 60, 4);
    return length;
}

TEST_F(LegacyServerTest, PcmPiecesLandAt64PlusTheirOffset)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    // This is the staged file for bank 5 and PCM file index 0, the index that the third field of
    // the first two WPCM commands selects.
    const std::string path =
        (std::filesystem::path(StagingFolder(5)) / SampleObjectId::MakePcmFileId(0, 5, 0).ToString())
            .string();

    // This sends a 1000-byte piece at offset 0 of a 2000-byte image. The header must record 2000
    // at byte 60, and the piece must start at byte 64, scrambled because the fourth field is 2.
    ASSERT_EQ(SendWithData(client, "WPCM 1000 0 0 2 2000", Pattern(1000, 1)),
              "201 PCM image update complete");
    std::string file = ReadFileBytes(path);
    ASSERT_GE(file.size(), 1064u);
    EXPECT_EQ(LengthAt60(file), 2000);
    EXPECT_EQ(file.substr(64, 1000), Scrambled(Pattern(1000, 1)));

    // The second piece at offset 1000 lands at 64 + 1000 = 1064 and must leave the first piece
    // untouched.
    ASSERT_EQ(SendWithData(client, "WPCM 1000 1000 0 2 2000", Pattern(1000, 2)),
              "201 PCM image update complete");
    file = ReadFileBytes(path);
    ASSERT_GT(file.size(), 2064u); // the ObjectInfo follows the last piece
    EXPECT_EQ(file.substr(1064, 1000), Scrambled(Pattern(1000, 2)));
    EXPECT_EQ(file.substr(64, 1000), Scrambled(Pattern(1000, 1)));

    // With 1 in the fourth field the bytes are stored as sent. With 1 in the third field they go
    // to a separate file of index 1.
    ASSERT_EQ(SendWithData(client, "WPCM 3 0 1 1 3", "abc"), "201 PCM image update complete");
    const std::string plain = ReadFileBytes(
        (std::filesystem::path(StagingFolder(5)) / SampleObjectId::MakePcmFileId(0, 5, 1).ToString())
            .string());
    EXPECT_EQ(plain.substr(64, 3), "abc");
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}

TEST_F(LegacyServerTest, SavedUploadOpensWithItsZonesAndDrum)
{
    Client client = Connect();
    UploadTypicalBank(client, 5, "Grand Keys   "); // NAME takes the rest of the line, trimmed
    // The multisample selected here is the one host.selected must report once QUIT has opened the
    // saved bank.
    ASSERT_EQ(client.Command("SLMS 1"), "200 OK");
    ASSERT_EQ(client.Command("SAVE"), "221 All images saved");
    // QUIT after SAVE opens the saved bank in the manager, and the host's selection, collection
    // and refresh records are checked only after that.
    ASSERT_EQ(client.Command("QUIT"), "225 Quit complete");
    ASSERT_EQ(client.Command("DONE"), "220 Session complete");
    ASSERT_TRUE(client.IsClosedByServer());

    {
        // The host's records are read under its mutex, as in every other test here.
        std::lock_guard lock(host.mutex);
        EXPECT_EQ(host.selected, std::vector<SampleObjectId>{SampleObjectId::MakeMultiSampleId(0, 5, 1)});
        EXPECT_EQ(host.collectionsAdded, std::vector<SampleObjectId>{SampleObjectId::MakeBankId(0, 5)});
        EXPECT_EQ(host.refreshes, 1);
    }
    SampleBankBase* bank = manager.FindBank(SampleObjectId::MakeBankId(0, 5));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Grand Keys");
    ASSERT_EQ(bank->GetNumMultiSamples(), 3);
    MultiSampleBase* piano = bank->GetMultiSample(0);
    EXPECT_EQ(piano->GetName(), "Piano");
    ASSERT_EQ(piano->GetNumKeyZones(), 2);
    EXPECT_EQ(piano->GetKeyZone(0)->GetBottomKey(), 0);
    EXPECT_EQ(piano->GetKeyZone(0)->GetTopKey(), 59);
    EXPECT_EQ(piano->GetKeyZone(1)->GetBottomKey(), 60);
    EXPECT_EQ(piano->GetKeyZone(1)->GetTopKey(), 127);
    // The third multisample of the typical upload is the drum. Its attribute and root key come
    // from the drum record, not from a multisample record.
    MultiSampleBase* drum = bank->GetMultiSample(2);
    EXPECT_EQ(drum->GetName(), "Kick");
    EXPECT_EQ(drum->GetAttribute(), 3);
    ASSERT_EQ(drum->GetNumKeyZones(), 1);
    EXPECT_EQ(drum->GetKeyZone(0)->GetRootKey(), 60);
    // The drum's only zone must point at the bank's second sample object itself, since the
    // comparison is by pointer.
    EXPECT_EQ(drum->GetKeyZone(0)->sample, bank->GetSample(1));
}

// One failure case holds a test label, the record sections sent in order after BeginUpload, and
// the reply expected to the last section.
struct FailedRecord
{
    const char* label;
    std::vector<std::pair<std::string, std::string>> sections; // command, data
    std::string lastReply;
};

class FailedRecordTest : public LegacyServerTest, public testing::WithParamInterface<FailedRecord>
{
};

TEST_P(FailedRecordTest, EndsTheSessionWithAnError)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    std::string reply;
    // Each reply overwrites the one before it, so only the reply to the final section is compared.
    for (const auto& [line, data] : GetParam().sections)
        reply = SendWithData(client, line, data);
    EXPECT_EQ(reply, GetParam().lastReply);
    EXPECT_TRUE(client.IsClosedByServer());
}

// Each data command names its byte count, which is one record's size (28 for WMLT and WDRM, 22 for
// WREL, 86 for WSMP) or a multiple of it. For example, 172 = 2 × 86 carries two sample records.
// SampleRecord(10).U16(84, n) puts n as a 16-bit value at byte 84, which the self-link and cycle
// cases set to point at a sample.
INSTANTIATE_TEST_SUITE_P(
    Records, FailedRecordTest,
    testing::Values(
        FailedRecord{
            "KeyZoneBeforeItsMultiSample", {{"WREL 22 0", KeyZoneRecord(0, 60).ToString()}}, "500 Error"},
        FailedRecord{"KeyZoneOfAMissingSample",
                     {{"WMLT 28 0", MultiSampleRecord(0, 2, "A").ToString()},
                      {"WREL 22 0", KeyZoneRecord(2, 60).ToString()}},
                     "500 Error"},
        FailedRecord{"MultiSampleZonesBeyondTheBank",
                     {{"WMLT 28 0", MultiSampleRecord(2, 2, "A").ToString()}},
                     "500 Error"},
        FailedRecord{
            "DrumOfAMissingSample", {{"WDRM 28 0", DrumRecord(7, 0, "Kick").ToString()}}, "500 Error"},
        FailedRecord{
            "SampleLinkedToItself", {{"WSMP 86 0", SampleRecord(10).U16(84, 0).ToString()}}, "500 Error"},
        // Names reach the database and every client as text.
        FailedRecord{"MultiSampleNameNotUtf8",
                     {{"WMLT 28 0", MultiSampleRecord(0, 2, "Caf\xE9").ToString()}},
                     "500 Error"},
        FailedRecord{"MultiSampleNameOverlong",
                     {{"WMLT 28 0", MultiSampleRecord(0, 2, "\xC0\xAF").ToString()}},
                     "500 Error"},
        FailedRecord{"MultiSampleNameCutInACharacter",
                     {{"WMLT 28 0", MultiSampleRecord(0, 2, std::string(23, 'a') + "\xE2").ToString()}},
                     "500 Error"},
        FailedRecord{"MultiSampleNameBeyondUnicode",
                     {{"WMLT 28 0", MultiSampleRecord(0, 2, "\xF4\x90\x80\x80").ToString()}},
                     "500 Error"},
        FailedRecord{
            "DrumNameNotUtf8", {{"WDRM 28 0", DrumRecord(1, 0, "Kick\xFF").ToString()}}, "500 Error"},
        FailedRecord{
            "SamplesLinkedInACycle",
            {{"WSMP 172 0", SampleRecord(10).U16(84, 1).ToString() + SampleRecord(10).U16(84, 0).ToString()}},
            "500 Error"}),
    [](const testing::TestParamInfo<FailedRecord>& testInfo) { return testInfo.param.label; });

TEST_F(LegacyServerTest, ShortDataIsATimeoutReply)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    ASSERT_EQ(client.Command("WSMP 86 0"), "200 OK");
    // Only 40 of the announced 86 bytes are sent. The send side is then shut so the server sees
    // the data end early instead of waiting for the rest.
    const std::string part(40, '\0');
    client.socket.sendBytes(part.data(), static_cast<int>(part.size()));
    client.socket.shutdownSend();
    EXPECT_EQ(client.ReadReply(), "540 Timeout - expected input not received - closing");
}
} // namespace

namespace
{
// The server runs with a temporary folder as its working directory, so a file written relative to
// it would show up in the final emptiness check.
TEST(LegacyServerWithoutStorage, PcmIsRefusedAndNothingLandsInTheWorkingFolder)
{
    ObjectTesting::TempFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    {
        SampleTesting::BankEnvironment environment;
        RootedServices services("");
        SampleBankManager manager(nullptr, &environment.pool, &services);
        PcmSampleLegacyServer server(manager, nullptr);
        ASSERT_TRUE(server.Start(Poco::Net::SocketAddress("127.0.0.1", 0)));
        Client client(server.GetPort());
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
        ASSERT_EQ(client.Command("ALOC 0 86 22 28 0"), "200 OK");
        // The WPCM command itself is accepted with 200, and the write failure arrives as a second
        // reply.
        ASSERT_EQ(client.Command("WPCM 2 0 0 2 2"), "200 OK");
        EXPECT_EQ(client.ReadReply(), "512 File Write Error");
    }
    // The working directory is restored only after the server and client have gone out of scope,
    // then the folder is checked.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}
} // namespace
