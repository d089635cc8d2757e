/*
 * Drives the legacy PCM sample server through real client sockets and checks each reply string,
 * each server-side close and what carries over to the next session. Scripted sessions send raw
 * lines and compare the replies one by one. Parameterised tables send out-of-range numbers and
 * non-UTF-8 names after BeginUpload, and each expects a refusal that ends the session. Separate
 * tests cover one session at a time, the time limits, and starting and stopping the server. Time
 * is the fixture's host clock, which moves only when a test calls host.Advance, so a time-out is
 * reached without waiting.
 */
#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "LegacyServerTesting.h"

using namespace Corvane;
using namespace LegacyTesting;

namespace
{
// One raw line and the single reply expected for it, compared for equality with what SendRaw
// returns.
struct Step
{
    std::string sent; // sent as it stands: the line ends are part of each case
    std::string reply;
};

// A named run of steps. The label becomes the test name through the generator at the end of the
// instantiation.
struct Script
{
    const char* label;
    std::vector<Step> steps;
    // When true, the test checks that the server closed the connection. When false, it checks that
    // the session can still be finished with DONE.
    bool closesAfterwards;
};

class ScriptedSessionTest : public LegacyServerTest, public testing::WithParamInterface<Script>
{
};

// ASSERT stops the case at the first wrong reply, and the streamed line shows which step it was. A
// session left open must still answer DONE with 220, which shows that the steps left it able to
// finish.
TEST_P(ScriptedSessionTest, RepliesLineByLine)
{
    Client client = Connect();
    for (const auto& step : GetParam().steps)
        ASSERT_EQ(client.SendRaw(step.sent), step.reply) << "after " << step.sent;
    if (GetParam().closesAfterwards)
        EXPECT_TRUE(client.IsClosedByServer());
    else
        EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}

// Every other command needs this handshake first: a BANK sent before it draws 509 and closes the
// connection.
const Step version{"VERS 102\r\n", "200 OK"};
// A second argument of 0 draws 511 RAM Bank not supported (the RamBank case), so every upload here
// uses 1.
const Step bank{"BANK 3 1\r\n", "200 OK"};

// The order these cases impose is VERS, then BANK, then ALOC before any WPCM, WREL or SLMS, and
// SAVE may not come straight after BANK. Each such refusal closes the connection. A line of 8 +
// 502 + 2 = 512 bytes, or one without CRLF, gets 500 Error. VERS 1,02 counts as 102. WSMP with one
// argument is an unknown command rather than a bad number. QUIT answers 225 and keeps the session.
// After ALOC of all zeros, SLMS 0 is refused. The 14-byte zero-byte case gets one reply and still
// ends with DONE.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ScriptedSessionTest,
    testing::Values(
        Script{"VersionAccepted", {version}, false},
        Script{"WrongVersionCloses", {{"VERS 101\r\n", "508 Incorrect protocol version"}}, true},
        Script{"VersionWithThousandsSeparator", {{"VERS 1,02\r\n", "200 OK"}}, false},
        Script{"BankBeforeVersion", {{"BANK 3 1\r\n", "509 Need version confirmation"}}, true},
        Script{"SaveDirectlyAfterBank", {version, bank, {"SAVE\r\n", "510 Commands Out Of Order"}}, true},
        Script{"NameBeforeBank", {version, {"NAME Piano\r\n", "510 Commands Out Of Order"}}, true},
        Script{"AllocateBeforeBank", {version, {"ALOC 0 86 22 28 0\r\n", "510 Commands Out Of Order"}}, true},
        Script{
            "PcmBeforeAllocate", {version, bank, {"WPCM 2 0 0 2 2\r\n", "510 Commands Out Of Order"}}, true},
        Script{
            "RecordsBeforeAllocate", {version, bank, {"WREL 22 0\r\n", "510 Commands Out Of Order"}}, true},
        Script{"SelectBeforeAllocate", {version, bank, {"SLMS 0\r\n", "510 Commands Out Of Order"}}, true},
        Script{"RamBank", {version, {"BANK 3 0\r\n", "511 RAM Bank not supported"}}, true},
        Script{"RecordCommandWithOneArgument",
               {version, bank, {"ALOC 0 86 22 28 0\r\n", "200 OK"}, {"WSMP 86\r\n", "506 Unknown command"}},
               true},
        Script{"EmptyLine", {{"\r\n", "506 Unknown command"}}, true},
        Script{"UnknownWord", {version, {"HELO 1\r\n", "506 Unknown command"}}, true},
        Script{"LowerCaseWord", {version, {"vers 102\r\n", "506 Unknown command"}}, true},
        Script{"WordWithoutLineEnd", {version, {"QUIT", "500 Error"}}, true},
        Script{"LineOf512Bytes", {{"VERS 102" + std::string(502, ' ') + "\r\n", "500 Error"}}, true},
        Script{"QuitKeepsTheSession",
               {version, {"QUIT\r\n", "225 Quit complete"}, version, bank, {"QUIT\r\n", "225 Quit complete"}},
               false},
        Script{"NameTakesTheRestOfTheLine", {version, bank, {"NAME Grand  Piano   \r\n", "200 OK"}}, false},
        Script{"RefusedCommandEndsTheSession",
               {version, bank, {"ALOC 0 0 0 0 0\r\n", "200 OK"}, {"SLMS 0\r\n", "500 Error"}},
               true},
        Script{"ZeroBytesEndTheLine", {{std::string("VERS 102\r\n\0BANK", 14), "200 OK"}}, false}),
    [](const testing::TestParamInfo<Script>& testInfo) { return testInfo.param.label; });

//==============================================================================
// Every number is checked before use: a bad one is answered and ends the session, as every other
// refusal does; the upload so far carries over to the next session.
using HostileCommand = CommandCase;

// Each case is a line with a bad number and the refusal expected for it, sent once BeginUpload has
// brought the session into the upload stage.
class HostileNumberTest : public LegacyServerTest, public testing::WithParamInterface<HostileCommand>
{
};

// The empty reply to SLMS 2 shows the connection is gone. A new session that sends only VERS and
// then gets 200 for SLMS 2, with no BANK or ALOC, shows that the allocation made before the
// refusal carried over.
TEST_P(HostileNumberTest, IsRefusedAndEndsTheSession)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    EXPECT_EQ(client.Command(GetParam().line), GetParam().reply);
    EXPECT_EQ(client.Command("SLMS 2"), "") << "the session has ended";

    Client next = Connect();
    ASSERT_EQ(next.Command("VERS 102"), "200 OK");
    EXPECT_EQ(next.Command("SLMS 2"), "200 OK");
    EXPECT_EQ(next.Command("DONE"), "220 Session complete");
}

// Sample sizes are multiples of 86: a size of 85 draws 503 and an offset of 1 draws 504. In the
// section BeginUpload leaves, WSMP 86 172 starts past the end (502), while WSMP 172 86 starts
// inside and runs past it (513). WPCM 100 at offset 2147483600 would end at 2147483700, which is
// above 2147483647, and it is refused rather than wrapped. BANK 65541 is 65536 + 5, which cutting
// to 16 bits would turn into bank 5. A number above 32 bits draws 500, as text does.
INSTANTIATE_TEST_SUITE_P(
    Commands, HostileNumberTest,
    testing::Values(
        HostileCommand{"AllocateNegative", "ALOC 0 -86 22 28 0", "500 Error"},
        HostileCommand{"AllocateNotARecordMultiple", "ALOC 0 85 22 28 0",
                       "503 Size not integral multiple of data type"},
        HostileCommand{"AllocateTooManySamples", "ALOC 0 2147483554 0 0 0", "513 Data Size Too Large"},
        HostileCommand{"AllocateTooManyZones", "ALOC 0 0 1441814 0 0", "513 Data Size Too Large"},
        HostileCommand{"AllocateTooManyDrums", "ALOC 0 0 0 0 1835036", "513 Data Size Too Large"},
        HostileCommand{"PcmDataTypeSizeZero", "WPCM 100 0 0 0 100", "500 Error"},
        HostileCommand{"PcmNegativeDataTypeSize", "WPCM 100 0 0 -2 100", "500 Error"},
        HostileCommand{"PcmZeroLength", "WPCM 0 0 0 2 100", "500 Error"},
        HostileCommand{"PcmNegativeLength", "WPCM -2 0 0 2 100", "500 Error"},
        HostileCommand{"PcmNegativeOffset", "WPCM 2 -2 0 2 100", "500 Error"},
        HostileCommand{"PcmLengthNotAMultiple", "WPCM 3 0 0 2 100",
                       "503 Size not integral multiple of data type"},
        HostileCommand{"PcmEndOverflows", "WPCM 100 2147483600 0 2 2147483647", "501 Image too large"},
        HostileCommand{"PcmBeyondItsTotal", "WPCM 100 0 0 2 50", "501 Image too large"},
        HostileCommand{"PcmNegativeTotal", "WPCM 100 0 0 2 -1", "501 Image too large"},
        HostileCommand{"PcmFileIndexTooLarge", "WPCM 100 0 256 2 100", "500 Error"},
        HostileCommand{"PcmNegativeFileIndex", "WPCM 100 0 -1 2 100", "500 Error"},
        HostileCommand{"SamplesZeroSize", "WSMP 0 0", "500 Error"},
        HostileCommand{"SamplesNegativeSize", "WSMP -86 0", "500 Error"},
        HostileCommand{"SamplesNegativeOffset", "WSMP 86 -86", "500 Error"},
        HostileCommand{"SamplesSizeNotAMultiple", "WSMP 85 0", "503 Size not integral multiple of data type"},
        HostileCommand{"SamplesOffsetNotAMultiple", "WSMP 86 1",
                       "504 Offset not integral multiple of data type"},
        HostileCommand{"SamplesMoreThanTheSection", "WSMP 258 0", "513 Data Size Too Large"},
        HostileCommand{"SamplesOffsetPastTheSection", "WSMP 86 172", "502 Offset into section too large"},
        HostileCommand{"SamplesRunningPastTheEnd", "WSMP 172 86", "513 Data Size Too Large"},
        HostileCommand{"KeyZonesMoreThanTheSection", "WREL 88 0", "513 Data Size Too Large"},
        HostileCommand{"MultiSamplesOffsetPastTheSection", "WMLT 28 84", "502 Offset into section too large"},
        HostileCommand{"DrumsMoreThanTheSection", "WDRM 56 0", "513 Data Size Too Large"},
        HostileCommand{"SelectBeyondTheMultiSamples", "SLMS 3", "500 Error"},
        HostileCommand{"SelectNegative", "SLMS -1", "500 Error"},
        HostileCommand{"BankNegative", "BANK -1 1", "500 Error"},
        HostileCommand{"BankAboveSixteenBits", "BANK 65536 1", "500 Error"},
        HostileCommand{"BankThatWouldWrapOntoBankFive", "BANK 65541 1", "500 Error"},
        HostileCommand{"BankFarOut", "BANK 70000 1", "500 Error"},
        HostileCommand{"BankLargest", "BANK 2147483647 1", "500 Error"},
        HostileCommand{"NotANumber", "WSMP abc 0", "500 Error"},
        HostileCommand{"NumberTooLarge", "WSMP 99999999999 0", "500 Error"}),
    CaseName);

//==============================================================================
// A name that is no text cannot reach the records: the bank's is refused as a multisample's is, and the
// session ends before anything of it is saved.
struct NameNotText
{
    const char* label;
    std::string line;
    std::string data; // sent once the line is accepted
};

// Each case is a name that is not valid UTF-8, sent either on the command line or as record data.
class NameNotTextTest : public LegacyServerTest, public testing::WithParamInterface<NameNotText>
{
};

// The 500 must come before any save. SAVE then gets no reply, and the collection folder for bank 5
// must never have been created.
TEST_P(NameNotTextTest, EndsTheSessionBeforeASave)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    EXPECT_EQ(SendWithData(client, GetParam().line, GetParam().data), "500 Error");
    EXPECT_EQ(client.Command("SAVE"), "") << "the session has ended";
    EXPECT_FALSE(std::filesystem::exists(CollectionFolder(5)));
}

// A lone 0xE9 byte is not valid UTF-8, and ED A0 80 is the UTF-8 form of a surrogate. The third
// case sends the same bad name inside a multisample record, as the data after WMLT 28 0.
INSTANTIATE_TEST_SUITE_P(Names, NameNotTextTest,
                         testing::Values(NameNotText{"BankNameNotUtf8", "NAME Caf\xE9", ""},
                                         NameNotText{"BankNameWithASurrogate", "NAME \xED\xA0\x80", ""},
                                         NameNotText{"MultiSampleNameNotUtf8", "WMLT 28 0",
                                                     MultiSampleRecord(0, 2, "Caf\xE9").ToString()}),
                         [](const testing::TestParamInfo<NameNotText>& testInfo)
                         { return testInfo.param.label; });

//==============================================================================
TEST_F(LegacyServerTest, SecondClientWaitsForTheFirstSession)
{
    // The second connection writes its VERS while the first session is open, and it gets no answer
    // even after the first QUIT, because QUIT keeps the session. Only the first session's DONE
    // lets the waiting line be answered.
    Client first = Connect();
    ASSERT_EQ(first.Command("VERS 102"), "200 OK");
    Client second = Connect();
    const std::string line = "VERS 102\r\n";
    second.socket.sendBytes(line.data(), static_cast<int>(line.size()));
    ASSERT_EQ(first.Command("QUIT"), "225 Quit complete");
    // A zero-time poll: nothing readable means the second connection has not yet been answered.
    EXPECT_FALSE(second.socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ));
    ASSERT_EQ(first.Command("DONE"), "220 Session complete");
    EXPECT_EQ(second.ReadReply(), "200 OK");
    EXPECT_EQ(second.Command("DONE"), "220 Session complete");
}

//==============================================================================
// The time limits, on the host's clock: it stands still unless a test moves it, so nothing here waits.
constexpr int64_t receiveTimeout = 10000;
// Milliseconds with no data uploaded, after which the session ends. Commands alone do not restart
// this limit.
constexpr int64_t idleSessionLimit = 60000;
// Milliseconds a connection may wait for another connection's session before it is closed.
constexpr int64_t sessionWaitLimit = 30000;

/** A connection's own wait starts when its thread gets to it: the clock moves on by the step until the
    connection is closed (a minute of polls only guards against a hang).
*/
bool ClosesAsTheClockMovesOn(RecordingHost& host, Client& client, int64_t step)
{
    // At most 600 rounds, each polling for up to 100 ms. The clock moves before every poll, so the
    // wait expires whichever round it began in. The first readable event must be an end of stream
    // (an empty read and a server close) and not a reply.
    for (int poll = 0; poll < 600; ++poll)
    {
        host.Advance(step);
        if (client.socket.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ))
            return client.ReadReply().empty() && client.IsClosedByServer();
    }
    // No close was seen within the rounds.
    return false;
}

TEST_F(LegacyServerTest, SilentSessionEndsAfterTheReceiveTimeoutWithoutAReply)
{
    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    // One millisecond short of the limit, so the next command is still answered.
    host.Advance(receiveTimeout - 1);
    ASSERT_EQ(client.Command("VERS 102"), "200 OK"); // every command starts the time-out again
    // The whole limit has now passed since the last command, and the server closes without sending
    // anything.
    host.Advance(receiveTimeout);
    EXPECT_EQ(client.ReadReply(), "");
    EXPECT_TRUE(client.IsClosedByServer());
}

TEST_F(LegacyServerTest, SilentConnectionEndsWithoutTakingTheSession)
{
    // This connection comes first but never sends anything. The connection opened after it still
    // gets its session at once.
    Client silent = Connect();
    Client working = Connect();
    ASSERT_EQ(working.Command("VERS 102"), "200 OK");
    ASSERT_EQ(working.Command("DONE"), "220 Session complete");
    // The clock has not moved: the silent connection is still open, and yet it held nobody up.
    EXPECT_FALSE(silent.socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ));
    EXPECT_TRUE(ClosesAsTheClockMovesOn(host, silent, receiveTimeout));
}

TEST_F(LegacyServerTest, SessionThatUploadsNothingForAMinuteEnds)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    const char* chatter[] = {"VERS 102", "NAME Keys", "SLMS 0"};

    // Commands that upload nothing, each well inside the receive time-out, for 55 seconds.
    for (int i = 0; i < 11; ++i)
    {
        // Each 5 s step stays under the 10 s receive limit. i % 3 cycles through VERS, NAME and
        // SLMS, all of them valid at this stage.
        host.Advance(5000);
        ASSERT_EQ(client.Command(chatter[i % 3]), "200 OK") << "after " << (i + 1) * 5 << " s";
    }
    // Data sent starts the minute again.
    ASSERT_EQ(SendWithData(client, "WSMP 86 0", SampleRecord(500).ToString()),
              "202 CSample image update complete");
    // The WSMP data restarted the minute, so a further 55 s of commands stays inside it.
    for (int i = 0; i < 11; ++i)
    {
        host.Advance(5000);
        ASSERT_EQ(client.Command(chatter[i % 3]), "200 OK") << "after " << (i + 1) * 5 << " s";
    }
    // 60000 - 55000 = 5000 ms more brings the time since the data to exactly one minute, which
    // ends the session.
    host.Advance(idleSessionLimit - 55000);
    EXPECT_EQ(client.Command("VERS 102"), "") << "the minute is up: not even a VERS is answered";
    EXPECT_TRUE(client.IsClosedByServer());

    // The session is free again, and its bank carried over.
    Client next = Connect();
    ASSERT_EQ(next.Command("VERS 102"), "200 OK");
    // Accepted without any BANK or ALOC in this new session, because the earlier session's
    // allocation carried over.
    EXPECT_EQ(next.Command("SLMS 2"), "200 OK");
    EXPECT_EQ(next.Command("QUIT"), "225 Quit complete");
    EXPECT_EQ(next.Command("DONE"), "220 Session complete");
}

/** A command without data that a client repeats to hold the session, and its reply. */
using RepeatedCommand = CommandCase;

class RepeatedCommandTest : public LegacyServerTest, public testing::WithParamInterface<RepeatedCommand>
{
};

// BANK, ALOC and SAVE are each answered as usual, yet none of them restarts the minute. After 55 +
// 5 s the same command therefore gets no reply.
TEST_P(RepeatedCommandTest, HoldsTheSessionNoLongerThanAMinute)
{
    Client client = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(client));
    for (int i = 0; i < 11; ++i)
    {
        host.Advance(5000);
        ASSERT_EQ(client.Command(GetParam().line), GetParam().reply) << "after " << (i + 1) * 5 << " s";
    }
    host.Advance(idleSessionLimit - 55000);
    EXPECT_EQ(client.Command(GetParam().line), "") << "only data sent counts as an upload";
    EXPECT_TRUE(client.IsClosedByServer());
}

INSTANTIATE_TEST_SUITE_P(Commands, RepeatedCommandTest,
                         testing::Values(RepeatedCommand{"Bank", "BANK 5 1", "200 OK"},
                                         RepeatedCommand{"Allocate", "ALOC 0 172 44 56 28", "200 OK"},
                                         RepeatedCommand{"Save", "SAVE", "221 All images saved"}),
                         CaseName);

TEST_F(LegacyServerTest, ConnectionWaitingTooLongForTheSessionIsClosed)
{
    Client first = Connect();
    ASSERT_NO_FATAL_FAILURE(BeginUpload(first));
    ASSERT_EQ(first.Command("WSMP 86 0"), "200 OK"); // the session now waits for the data

    Client second = Connect();
    const std::string line = "VERS 102\r\n";
    second.socket.sendBytes(line.data(), static_cast<int>(line.size()));
    // The second connection's VERS queues behind the busy session and is closed with no reply once
    // sessionWaitLimit has passed.
    EXPECT_TRUE(ClosesAsTheClockMovesOn(host, second, sessionWaitLimit));

    // The session it waited for carries on.
    EXPECT_EQ(first.SendRaw(SampleRecord(500).ToString()), "202 CSample image update complete");
    EXPECT_EQ(first.Command("DONE"), "220 Session complete");
}

TEST_F(LegacyServerTest, ManyIdleConnectionsLeaveRoomForAWorkingClient)
{
    std::vector<std::unique_ptr<Poco::Net::StreamSocket>> idle;
    // 200 connections are opened and never written to. The client after them must still get a full
    // session without the clock moving.
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<Poco::Net::StreamSocket>(
            Poco::Net::SocketAddress("127.0.0.1", server->GetPort())));

    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    ASSERT_EQ(client.Command("BANK 3 1"), "200 OK");
    ASSERT_EQ(client.Command("ALOC 0 86 22 28 0"), "200 OK");
    EXPECT_EQ(client.Command("DONE"), "220 Session complete");
}

TEST_F(LegacyServerTest, StartFailsOnAPortInUse)
{
    // A second server on the same manager, database and host asks for the port the fixture's
    // server is already listening on, and Start reports this by returning false.
    PcmSampleLegacyServer other(manager, &database, &host);
    EXPECT_FALSE(other.Start(Poco::Net::SocketAddress("127.0.0.1", server->GetPort())));
}

TEST_F(LegacyServerTest, StopEndsAWaitingSession)
{
    Client client = Connect();
    ASSERT_EQ(client.Command("VERS 102"), "200 OK");
    // Stop is called while the session waits for its next command, and the client must see the
    // server close the connection.
    server->Stop();
    EXPECT_TRUE(client.IsClosedByServer());
}

TEST(ScramblePcm, OnlyTwoByteDataIsScrambled)
{
    // With a data type size of 2, bytes are XORed in pairs with 0xC3 and 0x5A. The two zeros
    // become C3 5A, and 12 34 become 12^C3 and 34^5A. The fifth byte has no partner and stays
    // 0x77. With a size of 1 nothing changes, so data[0] keeps its C3.
    std::vector<uint8_t> data = {0x00, 0x00, 0x12, 0x34, 0x77};
    ScramblePcm(data.data(), 5, 2);
    EXPECT_EQ(data, (std::vector<uint8_t>{0xC3, 0x5A, 0x12 ^ 0xC3, 0x34 ^ 0x5A, 0x77}));
    ScramblePcm(data.data(), 5, 1);
    EXPECT_EQ(data[0], 0xC3);
}
} // namespace
