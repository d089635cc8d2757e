// Whole boots: what goes over the wire, what the screen is told, what is left behind.

#include "UsbBootFixture.h"

using UsbSimulation::FileRequest;

namespace
{
// Builds the expected wire log of the boot ROM stage. The 24-byte boot message is announced and
// sent on the given endpoint, then the first stage is announced and sent in blocks, and last comes
// a 4-byte read of the boot result. For example, a 20000-byte first stage on endpoint 1 gives
// Announce(24), bulk 24, Announce(20000), bulk 16384, bulk 3616 and the result read.
std::vector<std::string> BootRomStage(int firstStageLength, int endpoint)
{
    std::vector<std::string> transfers;
    Wire::Append(transfers, Wire::EndpointWrite(24, endpoint));
    Wire::Append(transfers, Wire::EndpointWrite(firstStageLength, endpoint));
    transfers.push_back(Wire::readBootResult);
    return transfers;
}

// The boot message is 24 bytes. Only the first four carry data: the length, least significant byte
// first, and the rest stay zero. For example, length 0x12345 gives 45 23 01 00 followed by twenty
// zeros.
std::vector<unsigned char> BootMessageFor(int length)
{
    std::vector<unsigned char> message(24, 0);
    for (int i = 0; i < 4; ++i)
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
    return message;
}
} // namespace

TEST_F(UsbBootTest, Bcm2835BootSendsTheFirstStageThenServesItsRequestsOnEndpoint1)
{
    // Two further devices are listed, but the call log below expects a single open per stage, so
    // neither of them is opened.
    module.otherDevices = {{0x0a5c, 0x1234}, {0x1d6b, 0x2763}};
    module.bootRom = {0x2763, 0, 1};
    module.firstStage = {0x2764, 1, 1};
    module.fileRequests = {FileRequest::Make(Command::getFileSize, "config.txt"),
                           FileRequest::Make(Command::getFileSize, "start.elf"),
                           FileRequest::Make(Command::readFile, "start.elf"),
                           FileRequest::Make(Command::done, "start.elf")};

    ASSERT_EQ(Boot(), 0);

    const int bootcode = Embedded("bootcode.bin").size;
    const int start = Embedded("start.elf").size;
    // A length above 0xFFFF makes Announce carry its upper half in the index field. For example,
    // 0x12345 is sent as value 2345 index 0001, so this case checks that split.
    ASSERT_GT(start, 0xFFFF) << "the length must need the announcement's index";

    // Every request begins with a read of the 260-byte request. config.txt is not embedded, so it
    // gets Announce(0). The size request for start.elf gets Announce(start). readFile is answered
    // with a fresh announcement and the bulk blocks. Done gets only its read and no answer.
    auto expected = BootRomStage(bootcode, 1);
    Wire::Append(expected, {Wire::readFileRequest, Wire::Announce(0)});
    Wire::Append(expected, {Wire::readFileRequest, Wire::Announce(start)});
    expected.push_back(Wire::readFileRequest);
    Wire::Append(expected, Wire::EndpointWrite(start, 1));
    expected.push_back(Wire::readFileRequest);
    EXPECT_EQ(module.DescribeTransfers(), expected);

    // Each stage opens, claims and closes its own device. Library init and exit bracket the whole
    // boot once.
    EXPECT_EQ(module.calls,
              (std::vector<std::string>{"init", "log level 0", "open 2763", "claim 0", "close 2763",
                                        "open 2764", "claim 0", "close 2764", "exit"}));
    EXPECT_EQ(module.bootMessage, BootMessageFor(bootcode));
    EXPECT_EQ(module.receivedFirstStage, BytesOf("bootcode.bin"));

    // Four requests give three answers because Done is not answered. The size answer carries no
    // bytes, and only the readFile answer carries start.elf.
    ASSERT_EQ(module.answers.size(), 3u);
    EXPECT_EQ(module.answers[0].announced, 0);
    EXPECT_EQ(module.answers[1].announced, start);
    EXPECT_TRUE(module.answers[1].data.empty());
    EXPECT_EQ(module.answers[2].announced, start);
    EXPECT_TRUE(module.answers[2].data == BytesOf("start.elf"));

    EXPECT_NE(output.find("Successful read 4 bytes \n"), std::string::npos) << output;
    EXPECT_NE(output.find("Loading embedded: start.elf\nFile read: start.elf\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Second stage boot server done\n"), std::string::npos) << output;
    ExpectAllReleased();
}

TEST_F(UsbBootTest, Bcm2711BootUsesInterface1Endpoint3AndItsOwnFiles)
{
    // The 2711 keeps the same product in both stages. The log shows interface 1 claimed and
    // endpoint 3 used, with bootcode4.bin and start4.elf served in place of the BCM2835 files.
    module.bootRom = {0x2711, 3, 2};
    module.firstStage = {0x2711, 4, 2};
    module.fileRequests = {FileRequest::Make(Command::getFileSize, "start4.elf"),
                           FileRequest::Make(Command::readFile, "start4.elf"),
                           FileRequest::Make(Command::done, "start4.elf")};

    ASSERT_EQ(Boot(), 0);

    const int bootcode = Embedded("bootcode4.bin").size;
    const int start = Embedded("start4.elf").size;
    auto expected = BootRomStage(bootcode, 3);
    Wire::Append(expected, {Wire::readFileRequest, Wire::Announce(start), Wire::readFileRequest});
    Wire::Append(expected, Wire::EndpointWrite(start, 3));
    expected.push_back(Wire::readFileRequest);
    EXPECT_EQ(module.DescribeTransfers(), expected);

    EXPECT_EQ(module.calls,
              (std::vector<std::string>{"init", "log level 0", "open 2711", "claim 1", "close 2711",
                                        "open 2711", "claim 1", "close 2711", "exit"}));
    EXPECT_EQ(module.bootMessage, BootMessageFor(bootcode));
    EXPECT_TRUE(module.receivedFirstStage == BytesOf("bootcode4.bin"));
    ASSERT_EQ(module.answers.size(), 2u);
    EXPECT_TRUE(module.answers[1].data == BytesOf("start4.elf"));
    ExpectAllReleased();
}

TEST_F(UsbBootTest, ScreenSeesTheStagesAndTextsOfBothAppearances)
{
    module.fileRequests = {FileRequest::Make(Command::done, "x")};

    ASSERT_EQ(Boot(), 0);

    // Stage 1 is reported at each appearance of the device, so it comes twice. Each stage is
    // paired in order with the status text at the same position.
    EXPECT_EQ(screen.stages, (std::vector<int>{0, 1, 2, 1, 3, 4}));
    EXPECT_EQ(screen.texts, juce::StringArray({"Waiting for USB Boot Device...", "Found serial number 0",
                                               "Sending bootcode.bin...", "Found serial number 1",
                                               "Waiting for boot...", "USB Boot Complete."}));
    // rfind from position 0 matches only at the start, so this checks that the output begins with
    // the waiting line.
    EXPECT_EQ(output.rfind("Waiting for BCM2835/6/7/2711...\n", 0), 0u) << output;
}
