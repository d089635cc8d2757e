// The first stage's file requests and how each is answered.

#include "UsbBootFixture.h"

#include <algorithm>
#include <functional>

using UsbSimulation::FileRequest;

namespace
{
/** One answer: the announced length (that of the named embedded file, or 0 for none) and whether that
    file's bytes followed. */
struct ExpectedAnswer
{
    // A null file means the expected announcement is 0, which is what a request that names no
    // servable file gets.
    const char* file = nullptr;
    bool withData = false;
};

struct FileServingCase
{
    const char* title;
    std::uint16_t product;
    std::vector<FileRequest> requests;
    std::vector<ExpectedAnswer> answers;
    int requestsRead; // the client stops at an empty name, Done, an unknown command or a gone device
    // An empty text always matches, because find of "" returns 0, so cases without printed text
    // pass that check.
    const char* printed = "";
};

// Lets gtest show the case by its title instead of dumping the struct.
void PrintTo(const FileServingCase& test, std::ostream* out)
{
    *out << test.title;
}

FileRequest GetFileSize(const std::string& name)
{
    return FileRequest::Make(Command::getFileSize, name);
}

FileRequest ReadFile(const std::string& name)
{
    return FileRequest::Make(Command::readFile, name);
}

FileRequest Done()
{
    return FileRequest::Make(Command::done, "-");
}

// With the 4-byte command, these 256 characters fill the whole 260-byte request read, so no zero
// byte ends the name.
const std::string unterminatedName(256, 'a');

/** A boot whose first stage asks the given requests. */
class FileServerTest : public UsbBootTest
{
protected:
    // Both stages report the same product, so the product alone decides which embedded set of
    // files may be served.
    void SetUpModule(std::uint16_t product, std::vector<FileRequest> requests)
    {
        module.bootRom = {product, 0, 1};
        module.firstStage = {product, 1, 1};
        module.fileRequests = std::move(requests);
    }

    // Counts every read of a request from the wire log, including the final read that ends
    // serving.
    int CountRequestReads() const
    {
        const auto transfers = module.DescribeTransfers();
        return static_cast<int>(std::count(transfers.begin(), transfers.end(), Wire::readFileRequest));
    }
};

class FileServingTest : public FileServerTest, public testing::WithParamInterface<FileServingCase>
{
};
} // namespace

TEST_P(FileServingTest, AnswersEachRequestAsExpected)
{
    const auto& test = GetParam();
    SetUpModule(test.product, test.requests);

    ASSERT_EQ(Boot(), 0) << output;

    ASSERT_EQ(module.answers.size(), test.answers.size()) << output;
    for (std::size_t i = 0; i < test.answers.size(); ++i)
    {
        const auto& expected = test.answers[i];
        // The expected announcement is the embedded file's size, or 0 when no file is named.
        // Answers without data must carry no bytes at all.
        const int announced = expected.file != nullptr ? Embedded(expected.file).size : 0;
        EXPECT_EQ(module.answers[i].announced, announced) << "answer " << i;
        if (expected.withData)
            EXPECT_TRUE(module.answers[i].data == BytesOf(expected.file)) << "answer " << i;
        else
            EXPECT_TRUE(module.answers[i].data.empty()) << "answer " << i;
    }
    EXPECT_EQ(CountRequestReads(), test.requestsRead);
    EXPECT_NE(output.find(test.printed), std::string::npos) << output;
    ExpectAllReleased();
}

// Notable rules: readFile sends whatever the last successful size request chose, whatever name it
// gives. A failed size request forgets that choice. One read uses it up, so a second read gets
// only Announce(0). A readFile with an unterminated name is answered with 0 but leaves the choice
// in place. Any ".." in a name is refused. The 2835 and 2711 each see only their own set.
INSTANTIATE_TEST_SUITE_P(
    Requests, FileServingTest,
    testing::Values(
        FileServingCase{"KnownName",
                        0x2763,
                        {GetFileSize("start.elf"), ReadFile("start.elf"), Done()},
                        {{"start.elf"}, {"start.elf", true}},
                        3,
                        "Loading embedded: start.elf\n"},
        FileServingCase{"UnknownNameIsNotFoundAndServingGoesOn",
                        0x2763,
                        {GetFileSize("config.txt"), GetFileSize("start.elf"), Done()},
                        {{}, {"start.elf"}},
                        3},
        FileServingCase{"NameIsCaseSensitive", 0x2763, {GetFileSize("START.ELF"), Done()}, {{}}, 2},
        FileServingCase{"OtherSetOnBcm2835",
                        0x2763,
                        {GetFileSize("start4.elf"), GetFileSize("bootcode4.bin"), Done()},
                        {{}, {}},
                        3},
        FileServingCase{
            "OtherSetOnBcm2711",
            0x2711,
            {GetFileSize("start.elf"), GetFileSize("bootcode.bin"), GetFileSize("start4.elf"), Done()},
            {{}, {}, {"start4.elf"}},
            4},
        FileServingCase{"DotDotIsRefused",
                        0x2763,
                        {GetFileSize("../start.elf"), GetFileSize("start.elf/.."), Done()},
                        {{}, {}},
                        3,
                        "Denying request for filename containing .. to prevent path traversal\n"},
        FileServingCase{"ReadFileWithoutGetFileSize", 0x2763, {ReadFile("start.elf"), Done()}, {{}}, 2},
        FileServingCase{"ReadFileSendsWhatTheLastGetFileSizeChose",
                        0x2763,
                        {GetFileSize("start.elf"), ReadFile("config.txt"), Done()},
                        {{"start.elf"}, {"start.elf", true}},
                        3,
                        "File read: config.txt\n"},
        FileServingCase{"FailedGetFileSizeForgetsTheFileBefore",
                        0x2763,
                        {GetFileSize("start.elf"), GetFileSize("fixup.dat"), ReadFile("start.elf"), Done()},
                        {{"start.elf"}, {}, {}},
                        4},
        FileServingCase{"SecondReadFileHasNothingLeft",
                        0x2763,
                        {GetFileSize("start.elf"), ReadFile("start.elf"), ReadFile("start.elf"), Done()},
                        {{"start.elf"}, {"start.elf", true}, {}},
                        4},
        FileServingCase{"UnterminatedNameIsNotFound",
                        0x2763,
                        {GetFileSize("start.elf"), ReadFile(unterminatedName), ReadFile("start.elf"),
                         GetFileSize(unterminatedName), ReadFile("start.elf"), Done()},
                        {{"start.elf"}, {}, {"start.elf", true}, {}, {}},
                        6},
        FileServingCase{"EmptyNameEndsServing", 0x2763, {GetFileSize(""), GetFileSize("start.elf")}, {{}}, 1},
        FileServingCase{"DoneEndsServing", 0x2763, {Done(), GetFileSize("start.elf")}, {}, 1},
        FileServingCase{"UnknownCommandEndsServing",
                        0x2763,
                        {FileRequest::Make(7, "start.elf"), GetFileSize("start.elf")},
                        {},
                        1,
                        "Unknown message\n"},
        FileServingCase{"DeviceGoneEndsServing", 0x2763, {}, {}, 1, "Second stage boot server done\n"}),
    [](const testing::TestParamInfo<FileServingCase>& testInfo)
    { return std::string(testInfo.param.title); });

TEST_F(UsbBootTest, FailedSizeAnnouncementEndsServingButNotTheBoot)
{
    const int start = Embedded("start.elf").size;
    module.fileRequests = {FileRequest::Make(Command::getFileSize, "start.elf"),
                           FileRequest::Make(Command::readFile, "start.elf")};
    // Only the announcement for start.elf fails. The log must end there: no further request is
    // read, yet the boot returns 0 and reaches stage 4.
    module.failTransfer = [start](const UsbSimulation::Transfer& transfer)
    { return transfer.Describe() == Wire::Announce(start) ? LIBUSB_ERROR_PIPE : 0; };

    EXPECT_EQ(Boot(), 0);

    const auto transfers = module.DescribeTransfers();
    EXPECT_EQ(transfers.back(), Wire::Announce(start)) << "no request is read after the failure";
    EXPECT_EQ(screen.stages.back(), 4);
    ExpectAllReleased();
}

TEST_F(UsbBootTest, RequestReadThatTimesOutIsRetriedAfterASecond)
{
    module.fileRequests = {FileRequest::Make(Command::getFileSize, "start.elf"),
                           FileRequest::Make(Command::done, "-")};
    bool failed = false;
    // Only the first request read times out, and every later transfer succeeds.
    module.failTransfer = [&failed](const UsbSimulation::Transfer& transfer)
    {
        if (failed || transfer.Describe() != Wire::readFileRequest)
            return 0;
        failed = true;
        return static_cast<int>(LIBUSB_ERROR_TIMEOUT);
    };

    ASSERT_EQ(Boot(), 0);

    ASSERT_EQ(module.answers.size(), 1u);
    EXPECT_EQ(module.answers[0].announced, Embedded("start.elf").size);
    const auto sleeps = clock.GetSleeps();
    // find, send, close; then find, the retry, close
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000), 6);
}

//==============================================================================
namespace
{
/** A first stage whose request reads time out: each read fails until the given number have failed,
    then the device is gone (so that a server that never gives up still ends). onFailure runs after
    each failed read. */
class RequestReadsTimeOut : public UsbBootTest
{
protected:
    // The module holds a single size request. Once the set number of reads has failed, the next
    // read returns it, and the read after that finds the device gone.
    void TimeOutRequestReads(int failures, std::function<void()> onFailure = {})
    {
        module.fileRequests = {FileRequest::Make(Command::getFileSize, "start.elf")};
        module.failTransfer = [this, failures, onFailure](const UsbSimulation::Transfer& transfer)
        {
            // Transfers other than request reads always pass, and request reads pass once the
            // count of failures is reached.
            if (transfer.Describe() != Wire::readFileRequest || failedReads == failures)
                return 0;
            if (failedReads++ == 0)
                firstFailureAt = clock.GetMilliseconds();
            if (onFailure)
                onFailure();
            return static_cast<int>(LIBUSB_ERROR_TIMEOUT);
        };
    }

    int failedReads = 0;
    std::int64_t firstFailureAt = 0;
};
} // namespace

TEST_F(RequestReadsTimeOut, RequestsUnreadableForAMinuteEndTheBootAsAFailure)
{
    TimeOutRequestReads(1000);

    EXPECT_EQ(Boot(), -1);

    // Each read waits its 3 s time-out, then the server pauses a second before the next.
    EXPECT_EQ(failedReads, 15);
    EXPECT_GE(clock.GetMilliseconds() - firstFailureAt, 60000);
    EXPECT_NE(output.find("The device stopped asking for files\n"), std::string::npos) << output;
    EXPECT_EQ(screen.stages.back(), 3) << "the boot is not declared complete";
    ExpectAllReleased();
}

TEST_F(RequestReadsTimeOut, FailuresShorterThanAMinuteAreRetried)
{
    // 14 failures take 14 × 4000 = 56000 ms, which is short of the minute, so the fifteenth read
    // succeeds.
    TimeOutRequestReads(14);

    EXPECT_EQ(Boot(), 0);

    EXPECT_EQ(module.answers.size(), 1u) << "the request after the time-outs is served";
    EXPECT_EQ(screen.stages.back(), 4);
    ExpectAllReleased();
}

TEST_F(RequestReadsTimeOut, AbortFlagStopsTheFileServer)
{
    // The flag goes up inside the first failed read. The server checks it before reading again, so
    // it returns -2 after that single failure.
    TimeOutRequestReads(1000, [] { usb_boot_abort = 1; });

    EXPECT_EQ(Boot(), -2);

    EXPECT_EQ(failedReads, 1) << "no request is read after the flag is raised";
    EXPECT_NE(output.find("aborting USB boot file server...\n"), std::string::npos) << output;
    EXPECT_EQ(screen.stages.back(), 3);
    ExpectAllReleased();
}

TEST_F(UsbBootTest, ServeFilesAnswersTheAbortResult)
{
    usb_boot_abort = 1;
    // With the flag raised, the call returns -2 before touching the null handle, and no transfer
    // is made.
    EXPECT_EQ(usb_boot_serve_files(nullptr), -2);
    EXPECT_TRUE(module.transfers.empty());
}

//==============================================================================
namespace
{
/** A first stage that asks the same requests over and over, each answered, and never boots. */
class EndlessRequests : public FileServerTest
{
protected:
    void AskWithoutEnd(std::vector<FileRequest> requests)
    {
        // Each case in one test runs a full boot, so the module and the abort flag must be reset
        // between boots.
        module.Reset(clock);
        usb_boot_abort = 0;
        SetUpModule(0x2763, std::move(requests));
        // The module keeps asking the same requests, so only the client's request limit can end
        // the boot.
        module.repeatFileRequests = true;
    }
};
} // namespace

TEST_F(EndlessRequests, AThousandRequestsEndTheBootAsAFailure)
{
    const struct
    {
        const char* title;
        FileRequest request;
    } cases[] = {
        {"the size of a missing file", GetFileSize("config.txt")},
        {"a name without its end", GetFileSize(unterminatedName)},
        {"a read without a size", ReadFile("start.elf")},
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.title);
        AskWithoutEnd({test.request});

        EXPECT_EQ(Boot(), -1);

        // Each of the three kinds is answered with Announce(0). Reads 1 to 1000 are served, and
        // read 1001 reaches the limit, giving -1 with no completed boot.
        EXPECT_EQ(module.answers.size(), 1000u) << "each of the first thousand is answered";
        EXPECT_EQ(CountRequestReads(), 1001);
        EXPECT_NE(output.find("The device kept asking for files without booting\n"), std::string::npos)
            << output;
        EXPECT_EQ(screen.stages.back(), 3) << "the boot is not declared complete";
        ExpectAllReleased();
    }
}

TEST_F(EndlessRequests, ABootOfAThousandRequestsCompletes)
{
    // 999 requests plus Done make exactly 1000 reads. That stays within the limit, so Done ends
    // serving normally and the boot returns 0.
    std::vector<FileRequest> requests(999, GetFileSize("config.txt"));
    requests.push_back(Done());
    SetUpModule(0x2763, requests);

    EXPECT_EQ(Boot(), 0);

    EXPECT_EQ(module.answers.size(), 999u);
    EXPECT_EQ(screen.stages.back(), 4);
    ExpectAllReleased();
}
