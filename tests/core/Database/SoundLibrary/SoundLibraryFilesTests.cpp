/*
 * Checks SoundLibrary's file helpers against real files in a temporary library root: chunked
 * copying and buffer writes with their progress events, copy and move by transfer mode, MD5
 * digests of files, and the path checks for the internal folder and for transfer targets.
 * SoundLibraryFilesTest builds the library, an engine context and a RecordingProgress set as the
 * library's progress source, so tests compare the recorded event strings. A second recorder holds
 * a parent item that is advanced once per chunk. Files are written under "source" and copied into
 * a "deep/er" folder that does not exist yet, so each copy must also create its destination's
 * folders.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Engine/EngineContext.h"
#include "Object/Files/Md5.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace SoundLibraryTesting;
namespace fs = std::filesystem;

namespace
{

// Renders a 16-byte digest as hex text so digests compare as strings in the expectations.
std::string Hex(const unsigned char digest[16])
{
    return Md5DigestToHex(digest);
}

// Digest of an in-memory buffer, used as the reference for file digests too large to write out by
// hand.
std::string DigestOf(const std::string& bytes)
{
    unsigned char digest[16];
    SoundLibrary::ComputeBufferMd5(bytes, digest);
    return Hex(digest);
}

class SoundLibraryFilesTest : public ::testing::Test
{
protected:
    // The progress source is set here and cleared again in TearDown, because the recorder belongs
    // to the fixture and is destroyed with it.
    void SetUp() override
    {
        library = &root.Initialized();
        context = std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
        progress = std::make_unique<RecordingProgress>(context.get());
        library->SetProgressItemSource(progress.get());
    }

    void TearDown() override { library->SetProgressItemSource(nullptr); }

    // Writes the bytes to root/source/name, creating the folder first, and returns the path.
    std::filesystem::path Source(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = root.folder.path / "source" / name;
        std::filesystem::create_directories(path.parent_path());
        ObjectTesting::WriteFileBytes(path.string(), bytes);
        return path;
    }

    // Only builds the path; the two nested folders are left uncreated, so CopyFile and
    // WriteBufferToFile have to make them.
    std::filesystem::path Destination(const std::string& name)
    {
        return root.folder.path / "deep" / "er" / name;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<RecordingProgress> progress;
    // Recorder with no context that only collects the parent item's events; parentItem is passed
    // to CopyFile as the item to advance per chunk.
    RecordingProgress parent{nullptr};
    RecordingProgress::RecordingItem parentItem{parent, "parent"};
};

// One row of the copy table: the file size and the exact events expected on the library's recorder
// and on the parent recorder.
struct CopyCase
{
    const char* name;
    size_t size;
    std::vector<std::string> events;
    std::vector<std::string> parentEvents;
};

class SoundLibraryCopyTest : public SoundLibraryFilesTest, public ::testing::WithParamInterface<CopyCase>
{
};

TEST_P(SoundLibraryCopyTest, CopiesInChunksWithProgress)
{
    const CopyCase& c = GetParam();
    std::string bytes(c.size, '\0');
    // Each byte depends on its offset, and the i / 251 term shifts the pattern so it does not
    // repeat every 256 bytes; a chunk written at the wrong offset, twice or not at all then fails
    // the content comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    const auto source = Source("file", bytes);
    const auto destination = Destination("copy");
    ASSERT_TRUE(library->CopyFile(context.get(), destination, source, &parentItem));
    EXPECT_EQ(ObjectTesting::ReadFileBytes(destination.string()), bytes);
    EXPECT_EQ(progress->events, c.events);
    EXPECT_EQ(parent.events, c.parentEvents);
    EXPECT_TRUE(progress->unlocked.empty());
}

// The rows pin down the chunking: 131072-byte chunks, no progress item of its own for files of at
// most 100000 bytes, and the parent advanced per chunk in rounded KiB. For 300000 bytes that is
// 131072 + 131072 + 37856, giving the parent 128, 128 and 37 (37856 / 1024 is about 36.97). An
// empty file reports nothing to either recorder.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SoundLibraryCopyTest,
    ::testing::Values(CopyCase{"Empty", 0, {}, {}}, CopyCase{"AtTheThreshold", 100000, {}, {"parent +98"}},
                      CopyCase{"AboveTheThreshold",
                               100001,
                               {"Copying file of 100001", "Copying file +100001", "Copying file deleted"},
                               {"parent +98"}},
                      CopyCase{"ThreeChunks",
                               300000,
                               {"Copying file of 300000", "Copying file +131072", "Copying file +131072",
                                "Copying file +37856", "Copying file deleted"},
                               {"parent +128", "parent +128", "parent +37"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SoundLibraryFilesTest, ReadOnlySourceGivesAReadOnlyCopy)
{
    const auto source = Source("locked", "abc");
    // Only the owner's write bit is removed, and the copy is expected to lack that bit as well.
    std::filesystem::permissions(source, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const auto destination = Destination("copy");
    ASSERT_TRUE(library->CopyFile(nullptr, destination, source, nullptr));
    EXPECT_EQ(std::filesystem::status(destination).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(ObjectTesting::ReadFileBytes(destination.string()), "abc");
}

TEST_F(SoundLibraryFilesTest, FailedCopiesAreNeverSuccesses)
{
    // The source is larger than the 100000-byte threshold, so the copy to the device does create a
    // progress item.
    const auto source = Source("file", std::string(200000, 'x'));
    // A source that does not exist fails.
    EXPECT_FALSE(
        library->CopyFile(context.get(), Destination("none"), root.folder.path / "missing", nullptr));
    // A folder given as the source fails.
    EXPECT_FALSE(library->CopyFile(context.get(), Destination("folder"), root.folder.path, nullptr));
    // A device that refuses every write.
    EXPECT_FALSE(library->CopyFile(context.get(), "/dev/full", source, nullptr));
    // The destination's folder cannot be made: a file stands in its place.
    Source("blocker", "x");
    // Since the last event must still be the device copy's deletion, this case has to fail before
    // any progress item is created.
    EXPECT_FALSE(
        library->CopyFile(context.get(), root.folder.path / "source" / "blocker" / "copy", source, nullptr));
    EXPECT_TRUE(progress->unlocked.empty());
    // The item of the failed copy to the device is gone again.
    EXPECT_EQ(progress->events.back(), "Copying file deleted");
}

TEST_F(SoundLibraryFilesTest, TransferByMode)
{
    const auto source = Source("file", "payload");
    SoundLibraryBase::ImportOptions options;
    options.engineContext = context.get();
    // Modes 0 and 3 count as success but create nothing at the destination; only transferCopy and
    // transferMove act.
    EXPECT_TRUE(library->TransferFile(options, 0, Destination("nothing"), source));
    EXPECT_TRUE(library->TransferFile(options, 3, Destination("nothing"), source));
    EXPECT_FALSE(std::filesystem::exists(Destination("nothing")));
    ASSERT_TRUE(library->TransferFile(options, SoundLibrary::transferCopy, Destination("copied"), source));
    // Copying leaves the source in place, so the move below still has a file to take.
    EXPECT_TRUE(std::filesystem::exists(source));
    ASSERT_TRUE(library->TransferFile(options, SoundLibrary::transferMove, Destination("moved"), source));
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(ObjectTesting::ReadFileBytes(Destination("moved").string()), "payload");
}

TEST_F(SoundLibraryFilesTest, MoveNeverReplacesAnExistingDestination)
{
    const auto source = Source("new", "new");
    const auto destination = Destination("old");
    std::filesystem::create_directories(destination.parent_path());
    ObjectTesting::WriteFileBytes(destination.string(), "old");
    // After the refused move, the destination keeps its old content and the source still exists,
    // so neither file is lost.
    EXPECT_FALSE(library->MoveFile(destination, source));
    EXPECT_EQ(ObjectTesting::ReadFileBytes(destination.string()), "old");
    EXPECT_EQ(ObjectTesting::ReadFileBytes(source.string()), "new");
    EXPECT_FALSE(library->MoveFile(Destination("other"), root.folder.path / "missing"));
}

TEST_F(SoundLibraryFilesTest, BufferWritesInChunks)
{
    // 262145 is two full 131072-byte chunks plus one byte, which yields the final "+1" step.
    const std::string bytes(262145, 'b');
    ASSERT_TRUE(library->WriteBufferToFile(context.get(), Destination("buffer"), bytes));
    EXPECT_EQ(ObjectTesting::ReadFileBytes(Destination("buffer").string()), bytes);
    EXPECT_EQ(progress->events,
              (std::vector<std::string>{"Copying file of 262145", "Copying file +131072",
                                        "Copying file +131072", "Copying file +1", "Copying file deleted"}));
    EXPECT_FALSE(library->WriteBufferToFile(context.get(), "/dev/full", bytes));
    // With no context the write still has to succeed.
    ASSERT_TRUE(library->WriteBufferToFile(nullptr, Destination("small"), "s"));
    EXPECT_TRUE(progress->unlocked.empty());
}

TEST_F(SoundLibraryFilesTest, FinalizingReportsOneStep)
{
    // Synchronising reports a single step, set with "=" instead of added as the copy steps are.
    library->SynchronizeStorage(context.get());
    EXPECT_EQ(progress->events,
              (std::vector<std::string>{"Finalizing of 1", "Finalizing =1", "Finalizing deleted"}));
    // Without a context nothing is recorded, so the count stays at the three events above.
    library->SynchronizeStorage(nullptr);
    EXPECT_EQ(progress->events.size(), 3u);
    EXPECT_TRUE(progress->unlocked.empty());
}

TEST_F(SoundLibraryFilesTest, FileDigests)
{
    unsigned char digest[16];
    ASSERT_TRUE(library->ComputeFileMd5(context.get(), Source("empty", ""), digest));
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
    ASSERT_TRUE(library->ComputeFileMd5(context.get(), Source("abc", "abc"), digest));
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    const std::string large(300000, 'q');
    ASSERT_TRUE(library->ComputeFileMd5(context.get(), Source("large", large), digest));
    EXPECT_EQ(Hex(digest), DigestOf(large));
    // At 300000 bytes the digest gets a "Checking files" item whose total is the file size, and
    // the item is deleted when the digest is done.
    EXPECT_EQ(progress->events.front(), "Checking files of 300000");
    EXPECT_EQ(progress->events.back(), "Checking files deleted");

    // Only the first three bytes are set; a failed digest must leave the buffer as it was, which
    // the checks of bytes 0 and 2 confirm.
    unsigned char untouched[16] = {1, 2, 3};
    EXPECT_FALSE(library->ComputeFileMd5(context.get(), root.folder.path / "missing", untouched));
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[2], 3);
    EXPECT_TRUE(progress->unlocked.empty());
}

TEST_F(SoundLibraryFilesTest, InsideTheInternalFolderIsDecidedOnTheNormalisedPath)
{
    // The root is canonicalised first, so the expected paths still match when the temporary folder
    // itself lies behind a symlink.
    const fs::path rootPath = fs::canonical(root.folder.path);
    const fs::path internal = rootPath / "Internal";
    fs::create_directories(rootPath / "External");
    fs::create_directory_symlink(internal, rootPath / "External" / "door");
    // The cases require that ".." is resolved, that the "door" symlink is followed into Internal,
    // and that the root itself, a name that only starts with "Internal" and a name differing only
    // in case all count as outside.
    const std::pair<fs::path, bool> cases[] = {
        {internal, true},
        {internal / "Database" / "x", true},
        {rootPath / "External" / ".." / "Internal" / "x", true},
        {rootPath / "External" / "door" / "x", true},
        {rootPath / "InternalSibling", false},
        {internal / ".." / "External", false},
        {rootPath / "internal", false},
        {rootPath, false},
        {"/elsewhere", false},
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(SoundLibrary::IsInsideInternalFolder(path), inside) << path;
}

TEST_F(SoundLibraryFilesTest, TransferPathsStayInTheExternalFolderAndOnRemovableMedia)
{
    const fs::path rootPath = fs::canonical(root.folder.path);
    const fs::path external = rootPath / "External";
    const fs::path media = rootPath / "media" / "stick";
    fs::create_directories(external / "sounds");
    fs::create_directories(media);
    fs::create_directory_symlink(rootPath / "Internal", external / "door");
    fs::create_directory_symlink("/", external / "everything");
    // Registers the media folder as removable media; it is reset at the end so that later tests
    // see none.
    FileSystem::GetInstance()->SetRemovableMediaFolders({media});

    struct Case
    {
        fs::path path;
        bool allowInternal;
        fs::path expected; // empty: refused
    };
    // Relative paths are taken against the root and ".." is normalised. A path into Internal,
    // direct or through "door", passes only with allowInternal, while the symlink to "/" is
    // refused even then. A folder that only shares the External prefix, the media parent, system
    // paths and the empty path are all refused.
    const Case cases[] = {
        {external / "sounds", false, external / "sounds"},
        {external / "sounds" / "new.program", false, external / "sounds" / "new.program"},
        {"External/sounds", false, external / "sounds"},
        {media / "a" / ".." / "b", false, media / "b"},
        {external / ".." / "Internal", false, {}},
        {external / "door" / "Database", false, {}},
        {external / "door" / "Database", true, rootPath / "Internal" / "Database"},
        {rootPath / "Internal" / "AutoImport", true, rootPath / "Internal" / "AutoImport"},
        {external / "everything" / "etc", true, {}},
        {rootPath / "ExternalTwin", false, {}},
        {rootPath / "media", false, {}},
        {"/etc/passwd", false, {}},
        {"", false, {}},
    };
    for (const auto& [path, allowInternal, expected] : cases)
    {
        // Preset so that a refusal can be seen to leave the output untouched.
        fs::path resolved = "untouched";
        EXPECT_EQ(SoundLibrary::ResolveTransferPath(path, allowInternal, resolved), !expected.empty())
            << path;
        EXPECT_EQ(resolved, expected.empty() ? fs::path("untouched") : expected) << path;
    }
    FileSystem::GetInstance()->SetRemovableMediaFolders({});
}

TEST_F(SoundLibraryFilesTest, FilesBeyondFourGibibytesCopyAndMoveWhole)
{
#if defined(__SANITIZE_THREAD__)
    // One thread moving 4 GiB gives the race detector nothing to find; the other builds cover it.
    GTEST_SKIP() << "single-threaded 4 GiB copy, run without ThreadSanitizer";
#endif
    // Sparse: only the marks take space in the source; the copy is written whole.
    const uint64_t size = (uint64_t{1} << 32) + 4099;
    std::error_code spaceError;
    const auto space = std::filesystem::space(root.folder.path, spaceError);
    // Room for the copy and for what other tests running beside this one write.
    const uint64_t needed = size + (uint64_t{1} << 30);
    // Skips when free space cannot be read or is below the file size plus 1 GiB; the message shows
    // both amounts in MiB.
    if (spaceError || space.available < needed)
        GTEST_SKIP() << "needs " << (needed >> 20) << " MiB free beside " << root.folder.path << ", has "
                     << (spaceError ? 0 : space.available >> 20) << " MiB";
    const auto source = Source("huge", "");
    {
        const int fd = ::open(source.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // ftruncate extends the file without writing data, so the unwritten range reads back as
        // zeros.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        // Marks sit at the first and last byte and on either side of offsets 2^31 and 2^32, where
        // an offset or size held in 32 bits would wrap and land a mark in the wrong place.
        const std::pair<uint64_t, char> marks[] = {{0, 'a'},
                                                   {(uint64_t{1} << 31) - 1, 'b'},
                                                   {(uint64_t{1} << 32) - 1, 'c'},
                                                   {uint64_t{1} << 32, 'd'},
                                                   {size - 1, 'e'}};
        for (const auto& [offset, mark] : marks)
            ASSERT_EQ(::pwrite(fd, &mark, 1, static_cast<off_t>(offset)), 1);
        ::close(fd);
    }

    const auto copy = Destination("huge-copy");
    ASSERT_TRUE(library->CopyFile(nullptr, copy, source, &parentItem));
    EXPECT_EQ(std::filesystem::file_size(copy), size);
    // The parent is advanced once per chunk, so its event count is the size divided by chunkSize,
    // rounded up.
    EXPECT_EQ(parent.events.size(), (size + SoundLibrary::chunkSize - 1) / SoundLibrary::chunkSize);

    const auto moved = Destination("huge-moved");
    // The moved file is checked by digest, which covers its whole content, marks included.
    ASSERT_TRUE(library->MoveFile(moved, copy));
    EXPECT_FALSE(std::filesystem::exists(copy));
    unsigned char movedDigest[16];
    ASSERT_TRUE(library->ComputeFileMd5(nullptr, moved, movedDigest));
    // The digest of those zeros and marks, worked out once elsewhere.
    EXPECT_EQ(Hex(movedDigest), "1bc61872f8f28dad4fc9f77bc5c34d28");
}

} // namespace
