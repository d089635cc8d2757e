/*
 * Tests ComputeFileMd5WithProgress, which digests a file in pieces of 131072 bytes, as the
 * expected fractions show. Results are checked against known digests and against Md5Of, which
 * digests the same bytes in memory with the Md5 functions. An unreadable path makes it return
 * false and leaves the output untouched. A ProgressUpdater receives the fraction done after each
 * piece and can stop the digest by setting cancelRequested, either before the first piece or from
 * inside UpdateProgress.
 */
#include "TempFolder.h"

#include "Object/Files/FileMd5.h"
#include "Object/Files/Md5.h"
#include "Object/Progress/ProgressUpdater.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ObjectTesting;

namespace
{

std::string Md5Of(const std::string& bytes)
{
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    // Update takes a 32-bit length, which is enough for the sizes these tests use.
    Corvane::Md5::Update(context, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);
    return Corvane::Md5DigestToHex(digest);
}

std::string FileMd5(const std::string& path, Corvane::ProgressUpdater* progress = nullptr)
{
    unsigned char digest[16] = {};
    // "failed" can never equal a 32-character hex digest, so a failure shows up as a mismatch.
    if (!Corvane::ComputeFileMd5WithProgress(path, digest, progress, 0))
        return "failed";
    return Corvane::Md5DigestToHex(digest);
}

// Records every fraction; optionally asks to cancel when told of the given piece.
struct Md5ProgressRecorder : Corvane::ProgressUpdater
{
    void UpdateProgress(float fraction) override
    {
        fractions.push_back(fraction);
        // fractions has at least one entry after the push, so the default cancelAfter of 0 never
        // cancels.
        if (fractions.size() == cancelAfter)
            cancelRequested = true;
    }

    std::vector<float> fractions;
    size_t cancelAfter = 0;
};

std::string Md5Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

} // namespace

TEST(FileMd5, GivesTheDigestsOfKnownFiles)
{
    TempFolder folder;
    const struct
    {
        std::string contents;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"}, // several pieces, the last short
        {std::string(131072 * 2, 'a'), nullptr},                         // whole pieces only
    };
    // With 131072-byte pieces the million-byte case is seven whole pieces plus 82496 bytes, and
    // 262144 bytes is exactly two pieces; a case without a listed digest is compared with Md5Of.
    for (const auto& c : cases)
    {
        WriteFileBytes(folder.File("file"), c.contents);
        const std::string expected = c.digest != nullptr ? c.digest : Md5Of(c.contents);
        EXPECT_EQ(FileMd5(folder.File("file")), expected) << c.contents.size() << " bytes";
    }
}

TEST(FileMd5, AFileThatCannotBeReadGivesFalseAndLeavesTheDigest)
{
    TempFolder folder;
    // Filled before the call so the test can see that a failed call writes nothing into it.
    unsigned char digest[16] = {1, 2, 3};
    EXPECT_FALSE(Corvane::ComputeFileMd5WithProgress(folder.File("missing"), digest, nullptr, 0));
    // A folder exists but cannot be read as a file, so it fails just like a missing path.
    EXPECT_FALSE(Corvane::ComputeFileMd5WithProgress(folder.path.string(), digest, nullptr, 0));
    EXPECT_EQ(digest[0], 1);
    EXPECT_EQ(digest[2], 3);
}

// A file of three pieces, the last one short, and an updater expecting its size.
struct FileMd5ProgressTest : ::testing::Test
{
    void SetUp() override
    {
        WriteFileBytes(folder.File("file"), contents);
        // total is the byte count the updater expects; current should reach it after a full pass.
        progress.total = contents.size();
    }

    TempFolder folder;
    const std::string contents = Md5Pattern(300000);
    Md5ProgressRecorder progress;
};

TEST_F(FileMd5ProgressTest, ReportsTheShareDoneAfterEachPiece)
{
    EXPECT_EQ(FileMd5(folder.File("file"), &progress), Md5Of(contents));
    EXPECT_EQ(progress.current, contents.size());
    // 300000 bytes are 131072 + 131072 + 37856, so the fractions are 131072/300000, 262144/300000
    // and 1 for the short last piece.
    EXPECT_EQ(progress.fractions, (std::vector<float>{131072.0f / 300000, 262144.0f / 300000, 1.0f}));
}

TEST_F(FileMd5ProgressTest, StopsWhenCancelledAndDigestsWhatWasRead)
{
    progress.cancelAfter = 1;
    // Cancelling after the first report still succeeds, with the digest covering only the first
    // 131072 bytes read.
    EXPECT_EQ(FileMd5(folder.File("file"), &progress), Md5Of(contents.substr(0, 131072)));
    EXPECT_TRUE(progress.cancelRequested);
    EXPECT_EQ(progress.current, 131072u);
    EXPECT_EQ(progress.fractions.size(), 1u);

    Md5ProgressRecorder cancelledBefore;
    cancelledBefore.cancelRequested = true;
    // With cancellation requested before the start, nothing is read and no fraction is reported,
    // yet the call succeeds with the digest of empty input.
    EXPECT_EQ(FileMd5(folder.File("file"), &cancelledBefore), Md5Of(""));
    EXPECT_TRUE(cancelledBefore.fractions.empty());
}
