/*
 * Tests for BinaryFileRead and BinaryFileWrite: exact-length reads, seeking from start, current
 * position and end, sizes and offsets beyond 4 GiB, and chunked reads with progress and
 * cancellation. They also cover a process-wide error handler that decides whether a failed Open
 * tries again, and write failures that are remembered until Close reports them. Read tests use a
 * fixture that resets the shared error handler after each test so that a handler installed by one
 * test cannot reach the next. All files live in a TempFolder and are written or checked directly
 * through WriteFileBytes and ReadFileBytes.
 */
#include "TempFolder.h"

#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/BinaryFileWrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace ObjectTesting;
namespace fs = std::filesystem;

namespace
{

// 4 << 30 is 4294967296, one more than the largest 32-bit unsigned value, so positions past it
// need 64-bit offsets all the way through.
constexpr int64_t fourGiB = int64_t{4} << 30;
constexpr int64_t fiveGiB = int64_t{5} << 30;

// Each byte depends on its position (i * 31 + 7, truncated to char; byte 1 is 38), so bytes read
// from a wrong offset do not match the expected substring.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
}

// Restores the default error handler whatever a test installed.
struct BinaryFileReadTest : ::testing::Test
{
    // Passing nullptr brings back the default handler, as the handler test checks at its end.
    void TearDown() override { Corvane::BinaryFileRead::SetErrorHandler(nullptr); }

    TempFolder folder;
};

} // namespace

TEST_F(BinaryFileReadTest, ReadsTheWholeFileOrExactlyWhatIsAsked)
{
    const std::string contents = Pattern(1000);
    WriteFileBytes(folder.File("data"), contents);

    Corvane::BinaryFileRead file;
    ASSERT_TRUE(file.Open(folder.File("data")));
    EXPECT_EQ(file.GetSize(), 1000);

    std::string all;
    ASSERT_TRUE(file.ReadAll(all));
    EXPECT_EQ(all, contents);

    char piece[10];
    // A negative offset from the end of the 1000-byte file lands on 990, leaving exactly the ten
    // bytes the next Read asks for.
    ASSERT_TRUE(file.Seek(-10, Corvane::seekFromEnd));
    EXPECT_EQ(file.Tell(), 990);
    ASSERT_TRUE(file.Read(piece, sizeof piece));
    EXPECT_EQ(std::string(piece, sizeof piece), contents.substr(990));
    // Read succeeds only when it can deliver every requested byte, so one byte past the end
    // already fails.
    EXPECT_FALSE(file.Read(piece, 1)) << "at the end nothing is left";

    ASSERT_TRUE(file.Seek(995, Corvane::seekFromStart));
    // No partial read is returned: 1000 - 995 leaves 5 bytes, fewer than the 10 asked for, so the
    // whole Read fails.
    EXPECT_FALSE(file.Read(piece, sizeof piece)) << "only 5 of 10 bytes remain";

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // A closed file reports size 0 rather than the size it had while open.
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_FALSE(file.Read(piece, 1));
}

TEST_F(BinaryFileReadTest, MissingFilesAndFoldersDoNotOpen)
{
    Corvane::BinaryFileRead file;
    EXPECT_FALSE(file.Open(folder.File("missing")));
    // A folder exists but is no file, so Open fails on it just as on a missing path or an empty
    // one.
    EXPECT_FALSE(file.Open(folder.path.string()));
    EXPECT_FALSE(file.Open(""));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(BinaryFileReadTest, TheErrorHandlerDecidesWhetherOpenTriesAgain)
{
    struct CreatingHandler : Corvane::BinaryFileRead::ErrorHandler
    {
        // Called after each failed attempt; returning true makes Open try the same path again,
        // returning false makes it give up.
        bool OpenFailed(Corvane::BinaryFileRead&, const std::string& path) override
        {
            paths.push_back(path);
            // The first call returns true with nothing created, so Open retries and fails once
            // more; this second call creates the file, so the third attempt succeeds and the
            // handler sees the path exactly twice.
            if (paths.size() == 2)
                WriteFileBytes(path, "late"); // the medium came back
            return paths.size() <= 2;
        }
        std::vector<std::string> paths;
    } handler;
    Corvane::BinaryFileRead::SetErrorHandler(&handler);

    Corvane::BinaryFileRead file;
    ASSERT_TRUE(file.Open(folder.File("late")));
    EXPECT_EQ(handler.paths, (std::vector<std::string>{folder.File("late"), folder.File("late")}));
    EXPECT_EQ(file.GetSize(), 4);

    Corvane::BinaryFileRead::SetErrorHandler(nullptr);
    // With the default handler back, the failure is not passed to the test handler, so its two
    // recorded paths stay two.
    EXPECT_FALSE(file.Open(folder.File("missing")));
    EXPECT_EQ(handler.paths.size(), 2u) << "the default handler is back";
}

TEST_F(BinaryFileReadTest, SizesAndPositionsBeyondFourGiB)
{
    // A sparse file: 5 GiB long, a few bytes written beyond 4 GiB.
    const std::string path = folder.File("large");
    {
        Corvane::BinaryFileWrite output;
        ASSERT_TRUE(output.Open(path, true));
        // Seeking past the end of the new, empty file is allowed; the write there leaves a hole
        // before the marker.
        ASSERT_TRUE(output.Seek(fourGiB + 100, Corvane::seekFromStart));
        EXPECT_EQ(output.Tell(), fourGiB + 100);
        ASSERT_TRUE(output.Write("marker", 6));
        EXPECT_EQ(output.Tell(), fourGiB + 106);
        ASSERT_TRUE(output.Close());
    }
    // Extending to 5 GiB adds no data, so the file stays sparse and the test needs little disk
    // space.
    fs::resize_file(path, static_cast<uintmax_t>(fiveGiB));

    Corvane::BinaryFileRead file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.GetSize(), fiveGiB);
    ASSERT_TRUE(file.Seek(fourGiB + 100, Corvane::seekFromStart));
    char marker[6];
    ASSERT_TRUE(file.Read(marker, sizeof marker));
    EXPECT_EQ(std::string(marker, sizeof marker), "marker");
    EXPECT_EQ(file.Tell(), fourGiB + 106);
    // A seek relative to the current position must also carry a 64-bit position: 4 GiB + 106 - 6
    // gives back 4 GiB + 100.
    ASSERT_TRUE(file.Seek(-6, Corvane::seekFromCurrent));
    EXPECT_EQ(file.Tell(), fourGiB + 100);
}

TEST_F(BinaryFileReadTest, ReadWithProgressReportsEachPieceAndTheRestWhenCancelled)
{
    const std::string contents = Pattern(20000);
    WriteFileBytes(folder.File("data"), contents);

    Corvane::BinaryFileRead file;
    ASSERT_TRUE(file.Open(folder.File("data")));
    std::string buffer(contents.size(), '\0');
    std::vector<int64_t> pieces;
    // The callback gets the size of each piece read: 20000 bytes come as two 8192-byte pieces and
    // the remaining 3616.
    ASSERT_TRUE(file.ReadWithProgress(buffer.data(), buffer.size(), [&](int64_t n) { pieces.push_back(n); }));
    EXPECT_EQ(buffer, contents);
    EXPECT_EQ(pieces, (std::vector<int64_t>{8192, 8192, 3616}));

    // Cancelled after the first piece: the unread rest is reported once, so the total still adds up.
    ASSERT_TRUE(file.Seek(0, Corvane::seekFromStart));
    std::atomic<bool> cancel{false};
    pieces.clear();
    // The flag is raised inside the callback after the first piece, so the next check stops the
    // read and ReadWithProgress returns false.
    EXPECT_FALSE(file.ReadWithProgress(
        buffer.data(), buffer.size(),
        [&](int64_t n)
        {
            pieces.push_back(n);
            cancel = true;
        },
        &cancel));
    // 20000 - 8192 = 11808 is the unread rest, passed to the callback in one call.
    EXPECT_EQ(pieces, (std::vector<int64_t>{8192, 11808}));

    // Asking for more than the file holds fails after the pieces that could be read.
    ASSERT_TRUE(file.Seek(0, Corvane::seekFromStart));
    pieces.clear();
    std::string tooLong(30000, '\0');
    EXPECT_FALSE(
        file.ReadWithProgress(tooLong.data(), tooLong.size(), [&](int64_t n) { pieces.push_back(n); }));
    // Two pieces fill 16384 of the 30000 bytes; the third piece needs 8192 bytes but only 3616
    // remain, so that read fails, is not reported, and no rest is reported either.
    EXPECT_EQ(pieces, (std::vector<int64_t>{8192, 8192}));
}

//==============================================================================
TEST(BinaryFileWrite, WritesAtAnOffsetWithoutTruncatingUnlessAsked)
{
    TempFolder folder;
    const std::string path = folder.File("data");
    WriteFileBytes(path, std::string(100, 'a'));

    Corvane::BinaryFileWrite file;
    // With false, Open keeps the existing 100 bytes; with true, as further down, it truncates the
    // file.
    ASSERT_TRUE(file.Open(path, false));
    ASSERT_TRUE(file.Seek(10, Corvane::seekFromStart));
    ASSERT_TRUE(file.Write("XYZ", 3));
    EXPECT_EQ(file.Tell(), 13);
    EXPECT_TRUE(file.Sync());
    ASSERT_TRUE(file.Close());
    // Writing 3 bytes at offset 10 replaces bytes 10 to 12 and keeps the length at 100: 10 + 3 +
    // 87.
    EXPECT_EQ(ReadFileBytes(path), std::string(10, 'a') + "XYZ" + std::string(87, 'a'));

    ASSERT_TRUE(file.Open(path, true));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFileBytes(path), "new");
    // Close on a file that is already closed succeeds and reports no failure.
    EXPECT_TRUE(file.Close()) << "closing twice is harmless";
}

TEST(BinaryFileWrite, EveryFailureReachesClose)
{
    // A full device: the write fails and Close says so too, so a careless caller still finds out.
    Corvane::BinaryFileWrite full;
    // On Linux /dev/full opens for writing but every write to it fails for lack of space.
    ASSERT_TRUE(full.Open("/dev/full", false));
    EXPECT_FALSE(full.Write("x", 1));
    // The write failure is remembered, so Close returns false as well.
    EXPECT_FALSE(full.Close());

    TempFolder folder;
    Corvane::BinaryFileWrite file;
    ASSERT_TRUE(file.Open(folder.File("data"), true));
    // A negative position from the start cannot be reached, so Seek fails and that failure is
    // remembered in the same way.
    EXPECT_FALSE(file.Seek(-1, Corvane::seekFromStart));
    EXPECT_FALSE(file.Close()) << "a failed seek leaves later writes in the wrong place";

    ASSERT_TRUE(file.Open(folder.File("data"), true));
    EXPECT_TRUE(file.Write("ok", 2));
    // The remembered failure belonged to the previous Open, so it does not make this Close fail.
    EXPECT_TRUE(file.Close()) << "a new Open starts without the old failure";

    // After Close, writing and syncing fail, and Open does not create missing folders on the way
    // to a file.
    EXPECT_FALSE(file.Write("x", 1)) << "closed";
    EXPECT_FALSE(file.Sync());
    EXPECT_FALSE(file.Open(folder.File("no/such/folder/file"), true));
}
