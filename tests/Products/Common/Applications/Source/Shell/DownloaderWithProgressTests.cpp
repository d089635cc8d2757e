/*
 * Tests drive a DownloaderWithProgress subclass against a local HTTP fixture server, pumping the
 * message loop until the download ends and then checking the popup, the recorded alerts, the
 * finish callback and the kept bytes. Each test gets a fresh TestDownloader whose popup is shown
 * over an 800x644 parent component. Stalled responses hold a transfer mid-body until the server is
 * released, which lets tests inspect, cancel, replace or destroy a running download. Teardown
 * destroys the downloader before running queued messages.
 */
#include "AlertRecorder.h"
#include "HttpFixtureServer.h"
#include "ScopedTemporaryFolder.h"
#include "ShellTestSupport.h"

#include "Shell/DownloaderWithProgress.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Corvane::Testing::HttpFixtureServer;
using Testing::RunMessagesUntil;
using Testing::RunPendingMessages;

using Popup = DownloaderWithProgress::DownloadProgressPopup;

// Bytes that are not all alike, so that a misplaced block shows.
std::string Body(size_t size)
{
    // Byte i is (i * 7 + i / 251) & 0xff: i = 1 gives 7, i = 251 gives 1758 & 0xff = 222; the i /
    // 251 term breaks the 256-byte period that i * 7 alone would have.
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return body;
}

std::string ToString(const juce::MemoryBlock& block)
{
    // Copies exactly getSize() bytes, so zero bytes inside the block are kept in the string.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Counts DownloadFinished calls and snapshots the data at that moment, so tests can tell the
// callback apart from what GetData holds later.
class TestDownloader : public DownloaderWithProgress
{
public:
    int finishedCount = 0;
    std::string finishedBytes;

private:
    void DownloadFinished() override
    {
        ++finishedCount;
        finishedBytes = ToString(GetData());
    }
};

class DownloaderTest : public testing::Test
{
protected:
    // The popup layout expected in PopupCoversTheParentWithItsPanelLaidOut is computed from this
    // 800x644 size.
    DownloaderTest() { parent.setSize(800, 644); }

    ~DownloaderTest() override
    {
        // The downloader goes first and queued messages run afterwards, while the server, alert
        // recorder and parent members are still alive, since members are destroyed only after this
        // body.
        downloader.reset();
        RunPendingMessages();
    }

    // "Alpha 1.0" is the text the popup's title label shows.
    void Start(const juce::String& url) { downloader->StartDownload(parent, "Alpha 1.0", url); }
    void StartPath(const std::string& path) { Start(server.GetUrl(path)); }

    bool WaitUntilDone()
    {
        // Tests assert on the result, so a download that does not end fails the test instead of
        // letting the checks run on a live transfer.
        return RunMessagesUntil([this] { return !downloader->IsDownloading(); });
    }

    Popup& GetPopup() { return *downloader->GetPopup(); }
    juce::String Status() { return GetPopup().GetStatusLabel().getText(); }

    bool PopupShown()
    {
        // Passing false to isCurrentlyModal counts the popup as modal even when it is not the
        // foremost modal component.
        return GetPopup().getParentComponent() == &parent && GetPopup().isCurrentlyModal(false);
    }

    // The server sends head bytes of a size-byte body and then holds the rest until Release is
    // called.
    HttpFixtureServer::Response Stalled(size_t size, size_t head)
    {
        HttpFixtureServer::Response response;
        response.body = Body(size);
        response.stallAfter = head;
        return response;
    }

    Testing::AlertRecorder alerts;
    HttpFixtureServer server;
    juce::Component parent;
    // Kept behind a pointer so tests can destroy the downloader while a transfer is still running.
    std::unique_ptr<TestDownloader> downloader = std::make_unique<TestDownloader>();
};

TEST_F(DownloaderTest, AnEmptyAddressStartsNothing)
{
    // Both the empty and the blank address must be refused before any popup is made.
    for (const char* url : {"", "  "})
    {
        Start(url);
        RunPendingMessages();
        EXPECT_FALSE(downloader->IsDownloading());
        EXPECT_EQ(downloader->GetPopup(), nullptr);
    }
    EXPECT_TRUE(alerts.GetAlerts().empty());
    EXPECT_EQ(downloader->finishedCount, 0);
}

TEST_F(DownloaderTest, OutcomeDependsOnTheAnswer)
{
    struct Case
    {
        const char* name;
        HttpFixtureServer::Response response;
        bool succeeds;
    };

    const auto body = Body(3000);
    std::vector<Case> cases;
    cases.push_back({"exact length", {200, body}, true});
    cases.push_back({"zero length", {200, ""}, true});
    cases.push_back({"not found", {404, "no such package"}, false});
    cases.push_back({"server error", {500, body}, false});
    // A chunked answer gives no length in advance, and the download is expected to fail.
    cases.push_back({"chunked, no length", {200, body, "application/zip", true}, false});
    // 3001 bytes are announced but only 3000 are sent, so the body ends short.
    cases.push_back({"shorter than announced", {200, body, "application/zip", false, 3001}, false});
    // The length cannot be reserved: the download fails instead of ending the process.
    cases.push_back(
        {"longer than memory", {200, body, "application/zip", false, std::int64_t{1} << 50}, false});

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The path comes from the case name: "chunked, no length" becomes "chunked,-no-length" and
        // then "/chunked-no-length.zip".
        const auto path =
            ("/" + juce::String(c.name).replace(" ", "-").replace(",", "") + ".zip").toStdString();
        server.Serve(path, c.response);
        // Open alerts are dismissed, but the recorded list keeps growing across cases, so counts
        // are compared with the values taken before this case.
        alerts.DismissAll();
        const auto alertsBefore = alerts.GetAlerts().size();
        const auto finishedBefore = downloader->finishedCount;

        StartPath(path);
        // The popup is up as soon as StartPath returns, before any message has run.
        EXPECT_TRUE(PopupShown());
        ASSERT_TRUE(WaitUntilDone());

        EXPECT_FALSE(PopupShown());
        if (c.succeeds)
        {
            EXPECT_EQ(downloader->finishedCount, finishedBefore + 1);
            EXPECT_EQ(downloader->finishedBytes, c.response.body);
            EXPECT_EQ(ToString(downloader->GetData()), c.response.body);
            EXPECT_EQ(alerts.GetAlerts().size(), alertsBefore);
        }
        else
        {
            EXPECT_EQ(downloader->finishedCount, finishedBefore);
            ASSERT_EQ(alerts.GetAlerts().size(), alertsBefore + 1);
            const auto& alert = alerts.GetAlerts().back();
            EXPECT_EQ(alert.title, "Download Failed");
            // The failure message carries the full address that was requested.
            EXPECT_EQ(alert.message, juce::String("Failed to download from: " + server.GetUrl(path)));
            EXPECT_EQ(alert.icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ(alert.buttons, juce::StringArray("OK"));
        }
    }
}

// A file address is refused with one failure alert and no finish callback.
TEST_F(DownloaderTest, OnlyWebAddressesDownload)
{
    const ScopedTemporaryFolder folder("zelm-download");
    const auto local = folder.GetFolder().getChildFile("local.zip");
    ASSERT_TRUE(local.replaceWithText("local bytes"));

    Start(juce::URL(local).toString(false));
    ASSERT_TRUE(WaitUntilDone());

    EXPECT_EQ(downloader->finishedCount, 0);
    ASSERT_EQ(alerts.GetAlerts().size(), 1u);
    EXPECT_EQ(alerts.GetAlerts()[0].title, "Download Failed");
}

TEST_F(DownloaderTest, ChunkedAnswerLeavesTheBarEmptyAndKeepsWhatArrived)
{
    // The last field true makes the server send the body chunked, without a length.
    HttpFixtureServer::Response chunked{200, Body(20000), "application/zip", true};
    server.Serve("/chunked.zip", chunked);

    StartPath("/chunked.zip");
    ASSERT_TRUE(WaitUntilDone());

    // With no length there is no fraction to show, so the bar stays at 0 while the bytes that
    // arrived are still kept, and one failure alert is raised.
    EXPECT_EQ(GetPopup().GetProgressBar().GetProgress(), 0.0);
    EXPECT_EQ(ToString(downloader->GetData()), chunked.body);
    EXPECT_EQ(alerts.GetAlerts().size(), 1u);
}

TEST_F(DownloaderTest, StatusShowsTheCountAsASize)
{
    struct Case
    {
        size_t size;
        const char* status;
    };
    // Counts of 1024 and above are shown in binary units: 1536 / 1024 = 1.5 KB and 1048576 /
    // 1048576 = 1.0 MB; 1000 stays in bytes, and a single byte is singular.
    const Case cases[] = {{1, "Downloading... 1 byte"},
                          {1000, "Downloading... 1000 bytes"},
                          {1536, "Downloading... 1.5 KB"},
                          {1048576, "Downloading... 1.0 MB"}};

    for (const auto& c : cases)
    {
        server.Serve("/sized.zip", {200, Body(c.size)});
        StartPath("/sized.zip");
        // Before any message runs the status has no count yet.
        EXPECT_EQ(Status(), "Downloading...");
        ASSERT_TRUE(WaitUntilDone());

        EXPECT_EQ(Status(), c.status) << c.size;
        EXPECT_EQ(GetPopup().GetProgressBar().GetProgress(), 1.0) << c.size;
        EXPECT_EQ(downloader->GetData().getSize(), c.size);
    }
    EXPECT_TRUE(alerts.GetAlerts().empty());
}

TEST_F(DownloaderTest, RequestAsksForBinaryData)
{
    server.Serve("/package.zip", {200, Body(10)});
    StartPath("/package.zip");
    ASSERT_TRUE(WaitUntilDone());

    const auto requests = server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].uri, "/package.zip");
    // The request must ask for binary data in its Accept header.
    EXPECT_EQ(requests[0].GetHeader("Accept"), "application/octet-stream");
}

TEST_F(DownloaderTest, PopupCoversTheParentWithItsPanelLaidOut)
{
    // The stall keeps the download running, so the popup stays up while its layout is read.
    server.Serve("/slow.zip", Stalled(20000, 100));
    StartPath("/slow.zip");

    auto& popup = GetPopup();
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(popup.getBounds(), parent.getLocalBounds());
    // The 410-wide panel is centred: (800 - 410) / 2 = 195.
    EXPECT_EQ(popup.GetPanelBounds(), juce::Rectangle<int>(195, 225, 410, 195));
    EXPECT_EQ(popup.GetTitleLabel().getText(), "Alpha 1.0");
    // Labels are inset 16 from the panel: 195 + 16 = 211 and 410 - 32 = 378 wide; the bar is inset
    // 20 more, 231 and 338 wide.
    EXPECT_EQ(popup.GetTitleLabel().getBounds(), juce::Rectangle<int>(211, 251, 378, 24));
    EXPECT_EQ(popup.GetStatusLabel().getBounds(), juce::Rectangle<int>(211, 295, 378, 20));
    EXPECT_EQ(popup.GetProgressBar().getBounds(), juce::Rectangle<int>(231, 335, 338, 8));
    // The button is centred on the parent: 360 + 80 / 2 = 400 = 800 / 2.
    EXPECT_EQ(popup.GetCancelButton().getBounds(), juce::Rectangle<int>(360, 373, 80, 22));
    EXPECT_EQ(popup.GetCancelButton().getButtonText(), "Cancel");
    EXPECT_FALSE(popup.GetCancelButton().getWantsKeyboardFocus());

    server.Release();
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(downloader->finishedCount, 1);
}

TEST_F(DownloaderTest, CancelMidBodyEndsWithoutMessageOrCallback)
{
    // Three steps of body, of which only the first is sent before the stall.
    server.Serve("/slow.zip",
                 Stalled(3 * DownloaderWithProgress::bytesPerStep, DownloaderWithProgress::bytesPerStep));
    StartPath("/slow.zip");

    // The first step is through; the second waits for the rest of the body.
    ASSERT_TRUE(RunMessagesUntil([this] { return Status() == "Downloading... 8.0 KB"; }));
    GetPopup().GetCancelButton().triggerClick();
    // The click is handled before the server lets the rest of the body go, so the cancel reaches
    // the transfer while it is still waiting.
    RunPendingMessages();
    server.Release();
    ASSERT_TRUE(WaitUntilDone());

    EXPECT_FALSE(PopupShown());
    EXPECT_EQ(downloader->finishedCount, 0);
    EXPECT_TRUE(alerts.GetAlerts().empty());
    // Fewer than all three steps are kept, so the transfer stopped before the full body arrived.
    EXPECT_LT(downloader->GetData().getSize(), 3u * DownloaderWithProgress::bytesPerStep);
}

TEST_F(DownloaderTest, NewDownloadStopsTheRunningOneWhoseEndDoesNotEndTheNewOne)
{
    server.Serve("/first.zip", Stalled(20000, 100));
    server.Serve("/second.zip", {200, Body(5000)});

    StartPath("/first.zip");
    ASSERT_TRUE(server.WaitForStall());
    server.Release();
    // The first transfer ends as cancelled; its completion is still queued when the second starts.
    StartPath("/second.zip");
    ASSERT_TRUE(WaitUntilDone());
    // Lets the first transfer's queued completion be dispatched before the checks, so it would
    // show if it ended the second download.
    RunPendingMessages();

    EXPECT_EQ(downloader->finishedCount, 1);
    // Only the second download finishes, with its own 5000 bytes.
    EXPECT_EQ(downloader->finishedBytes, Body(5000));
    EXPECT_TRUE(alerts.GetAlerts().empty());
    EXPECT_FALSE(PopupShown());
}

TEST_F(DownloaderTest, StopDownloadEndsSilently)
{
    server.Serve("/slow.zip", Stalled(20000, 100));
    StartPath("/slow.zip");
    ASSERT_TRUE(server.WaitForStall());
    server.Release();

    // StopDownload acts at once: the state and the popup are checked before any message runs.
    downloader->StopDownload();
    EXPECT_FALSE(downloader->IsDownloading());
    EXPECT_FALSE(PopupShown());
    RunPendingMessages();

    EXPECT_EQ(downloader->finishedCount, 0);
    EXPECT_TRUE(alerts.GetAlerts().empty());
}

TEST_F(DownloaderTest, DestroyingTheOwnerStopsTheTransferFirst)
{
    server.Serve("/slow.zip", Stalled(200000, 100));
    StartPath("/slow.zip");
    ASSERT_TRUE(server.WaitForStall());
    server.Release();

    // Destroying the owner mid-transfer must take the popup off the parent and raise no alert.
    downloader.reset();
    RunPendingMessages();

    EXPECT_EQ(parent.getNumChildComponents(), 0);
    EXPECT_TRUE(alerts.GetAlerts().empty());
}

TEST_F(DownloaderTest, ReplaceDataGivesAnEmptyBlock)
{
    server.Serve("/package.zip", {200, Body(100)});
    StartPath("/package.zip");
    ASSERT_TRUE(WaitUntilDone());
    ASSERT_EQ(downloader->GetData().getSize(), 100u);

    // ReplaceData leaves an empty block after a completed download.
    downloader->ReplaceData();
    EXPECT_EQ(downloader->GetData().getSize(), 0u);
}

} // namespace
} // namespace Corvane::Common
