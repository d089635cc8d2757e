// The file-system service over TCP: every path a client names stays below the storage root, and
// writes and deletions inside the home folder; the disk is checked after each refusal.
#include "API/Client/Client.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Message/FileSystemMessages.zmqrpc.h"
#include "API/Server/Server.h"
#include "Bank/System/SystemPreferences.h"
#include "EngineStyleThread.h"
#include "HangGuard.h"
#include "ModelTesting.h"
#include "Object/Files/FileSystem.h"
#include "ServerTesting.h"
#include "TempFolder.h"

#include <zmqrpc/application.h>
#include <zmqrpc/rpc_channel.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>

using namespace Corvane;
using namespace ServerTesting;
namespace fs = std::filesystem;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::WriteFileBytes;
using ZelmProtocolMessage::RESULT_FILE_IO_ERROR;
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;
using ZelmProtocolMessage::RESULT_OK;

namespace FileSystemServiceTesting
{

// The deadline handed to every Call in this file.
constexpr int32_t deadline = 60000;

/** HOME pointed at a folder of the test's own for its lifetime. */
class ScopedHome
{
public:
    // Saves HOME, if it is set, then points it at the folder; the 1 passed to setenv replaces any
    // value.
    explicit ScopedHome(const fs::path& folder)
    {
        if (const char* current = std::getenv("HOME"))
            previous = current;
        setenv("HOME", folder.c_str(), 1);
    }

    // Restores the saved HOME, or removes it when there was none, so later tests see the
    // environment as it was.
    ~ScopedHome()
    {
        if (previous)
            setenv("HOME", previous->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> previous;
};

/** Every entry at any depth below a folder. */
int CountEntriesBelow(const fs::path& folder)
{
    // With an error code the iterator does not throw: a missing folder makes it the end iterator,
    // so the count is 0. Files and folders are counted alike, and linked folders are not entered.
    std::error_code error;
    return static_cast<int>(
        std::distance(fs::recursive_directory_iterator(folder, error), fs::recursive_directory_iterator()));
}

/** A server of a real engine root whose storage root lies in a home folder of the test's own, with
    a folder outside the home beside it.
*/
class FileSystemServiceTest : public ::testing::Test
{
protected:
    // The shared FileSystem instance is pointed at the root before the server starts; every SetUp
    // does this again, so a test that moved the root elsewhere does not carry it into the next.
    void SetUp() override
    {
        fs::create_directories(root);
        ASSERT_TRUE(FileSystem::GetInstance()->Initialize(root, true));
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        // The server gets serverPhrase as its override phrase; only the derived fixture fills it
        // in, before this runs.
        server->SetPathSafetyOverride(serverPhrase);
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        service = std::make_unique<ZelmProtocolMessage::FileSystemService_Stub>(
            client.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(ports.Port())).release(), true);
    }

    void TearDown() override
    {
        // The stub goes before the server, and the server before the context it was built on.
        service.reset();
        server.reset();
        context.reset();
    }

    // The override text travels in the request's override field as given, whatever its content;
    // only the result code comes back.
    int32_t Write(const std::string& path, const std::string& bytes, uint64_t offset = 0,
                  const std::string& override = {})
    {
        ZelmProtocolMessage::WriteFileRequest request;
        request.set_file_path(path);
        request.set_file_offset_bytes(offset);
        request.set_buffer(bytes);
        request.set_override_path_safety_checks(override);
        return Call(*service, &ZelmProtocolMessage::FileSystemService_Stub::WriteFile, request, deadline)
            .result();
    }

    // Returns the whole response so tests can check both the result and the buffer.
    ZelmProtocolMessage::ReadFileResponse Read(const std::string& path, uint64_t offset, uint64_t length)
    {
        ZelmProtocolMessage::ReadFileRequest request;
        request.set_file_path(path);
        request.set_file_offset_bytes(offset);
        request.set_read_bytes(length);
        return Call(*service, &ZelmProtocolMessage::FileSystemService_Stub::ReadFile, request, deadline);
    }

    // recursive is needed to delete a folder that has contents, as the listing test below shows.
    int32_t Delete(const std::string& path, bool recursive = false, const std::string& override = {})
    {
        ZelmProtocolMessage::DeleteFileRequest request;
        request.set_file_path(path);
        request.set_recursive(recursive);
        request.set_override_path_safety_checks(override);
        return Call(*service, &ZelmProtocolMessage::FileSystemService_Stub::DeleteFile, request, deadline)
            .result();
    }

    ZelmProtocolMessage::GetFileSizeResponse FileSize(const std::string& path)
    {
        ZelmProtocolMessage::GetFileSizeRequest request;
        request.set_file_path(path);
        return Call(*service, &ZelmProtocolMessage::FileSystemService_Stub::GetFileSize, request, deadline);
    }

    ZelmProtocolMessage::GetFileListResponse List(const std::string& path, bool recurse)
    {
        ZelmProtocolMessage::GetFileListRequest request;
        request.set_folder_path(path);
        request.set_recurse_directories(recurse);
        return Call(*service, &ZelmProtocolMessage::FileSystemService_Stub::GetFileList, request, deadline);
    }

    ZelmProtocolMessage::GetFolderSizeResponse FolderSize(const std::string& path, bool recurse)
    {
        ZelmProtocolMessage::GetFolderSizeRequest request;
        request.set_folder_path(path);
        request.set_recurse(recurse);
        return Call(*service, &ZelmProtocolMessage::FileSystemService_Stub::GetFolderSize, request, deadline);
    }

    // Declared first so that a derived SetUp can fill it before the base SetUp hands it to the
    // server.
    std::string serverPhrase; // none unless a test gives one
    ObjectTesting::TempFolder homeFolder;
    ObjectTesting::TempFolder outside;
    // Members are built in declaration order, so homeFolder exists before HOME is pointed at it
    // and before root is derived from it; at destruction HOME is restored before the folders are
    // destroyed.
    ScopedHome home{homeFolder.path};
    // The root's parent is the home folder itself, where a path climbing out by one level would
    // land.
    fs::path root = homeFolder.path / "Storage";
    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    zmqrpc::application client;
    std::unique_ptr<ZelmProtocolMessage::FileSystemService_Stub> service;
};

TEST_F(FileSystemServiceTest, WritesAndDeletionsStayBelowTheRootAndInsideTheHome)
{
    // A link the owner placed below the root is followed; one leading out of the home is not
    // written through.
    fs::create_directories(homeFolder.path / "Elsewhere");
    // Elsewhere lies in the home but not below the root, Away leads out of the home, and the
    // root's name followed by X is a sibling folder that starts with the root's text.
    fs::create_directory_symlink(homeFolder.path / "Elsewhere", root / "Linked");
    fs::create_directory_symlink(outside.path, root / "Away");
    fs::create_directories(root.string() + "X");

    struct Case
    {
        std::string path; // as the client names it
        fs::path onDisk;  // where the bytes would land
        bool allowed;
        std::string override = {};
    };
    // onDisk is where each path would resolve, through Linked into Elsewhere for the link case.
    // Refused cases climb out with "..", name places outside or above the root, use the sibling
    // with the root's name as a prefix or the Away link, offer override text to a server given no
    // phrase, hide a climb after a NUL, or name the root itself with an empty path.
    const Case cases[] = {
        {"Internal/a.bin", root / "Internal/a.bin", true},
        {(root / "Internal/b.bin").string(), root / "Internal/b.bin", true},
        {"New/Folder/c.bin", root / "New/Folder/c.bin", true},
        {"Linked/d.bin", homeFolder.path / "Elsewhere/d.bin", true},
        {"External/e.bin", root / "External/e.bin", true},
        {"../escape.bin", homeFolder.path / "escape.bin", false},
        {"Internal/../../escape.bin", homeFolder.path / "escape.bin", false},
        {(root / "../escape.bin").string(), homeFolder.path / "escape.bin", false},
        {(outside.path / "f.bin").string(), outside.path / "f.bin", false},
        {(homeFolder.path / "g.bin").string(), homeFolder.path / "g.bin", false},
        {root.string() + "X/h.bin", root.string() + "X/h.bin", false},
        {"Away/i.bin", outside.path / "i.bin", false},
        {(outside.path / "j.bin").string(), outside.path / "j.bin", false, "override path safety ok"},
        {"../escape.bin", homeFolder.path / "escape.bin", false, "override path safety ok"},
        {std::string("Internal/k.bin\0/../../escape.bin", 32), root / "Internal/k.bin", false},
        {"", root, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.path);
        // Refusals are judged against what was on disk before: the empty path's onDisk is the
        // root, which exists and must still exist.
        const bool existed = fs::exists(test.onDisk);
        EXPECT_EQ(Write(test.path, "bytes", 0, test.override),
                  test.allowed ? RESULT_OK : RESULT_FILE_IO_ERROR);
        if (!test.allowed)
        {
            EXPECT_EQ(fs::exists(test.onDisk), existed);
            continue;
        }
        // An allowed path goes round in full: the disk holds the bytes, 3 bytes read at offset 1
        // give "yte", the size is 5, and the delete removes the file so no later case finds it.
        EXPECT_EQ(ReadFileBytes(test.onDisk.string()), "bytes");
        EXPECT_EQ(Read(test.path, 1, 3).buffer(), "yte");
        EXPECT_EQ(FileSize(test.path).used_bytes(), 5u);
        EXPECT_EQ(Delete(test.path), RESULT_OK);
        EXPECT_FALSE(fs::exists(test.onDisk));
    }
    // Internal/k.bin is the first 14 bytes of the 32-byte path, the part before its NUL; the path
    // as a whole was refused, so nothing may exist there.
    EXPECT_FALSE(fs::exists(root / "Internal/k.bin"));
}

TEST_F(FileSystemServiceTest, NothingOutsideTheRootIsReadSizedListedOrDeleted)
{
    // Three files the service must not touch: one outside the home, one in the home above the
    // root, and one in the sibling folder whose name extends the root's.
    WriteFileBytes((outside.path / "secret.bin").string(), "secret");
    WriteFileBytes((homeFolder.path / "private.bin").string(), "private");
    fs::create_directories(root.string() + "X");
    WriteFileBytes(root.string() + "X/sibling.bin", "sibling");

    const std::string refused[] = {
        (outside.path / "secret.bin").string(),
        "../../" + outside.path.filename().string() + "/secret.bin",
        "../private.bin",
        (homeFolder.path / "private.bin").string(),
        root.string() + "X/sibling.bin",
    };
    for (const std::string& path : refused)
    {
        SCOPED_TRACE(path);
        const auto read = Read(path, 0, 3);
        EXPECT_EQ(read.result(), RESULT_FILE_IO_ERROR);
        EXPECT_TRUE(read.buffer().empty());
        // Refused reads, deletes and listings answer RESULT_FILE_IO_ERROR, while the two size
        // calls answer RESULT_GENERIC_FAILURE.
        EXPECT_EQ(FileSize(path).result(), RESULT_GENERIC_FAILURE);
        // A recursive delete with override text still fails, since this server was given no
        // phrase.
        EXPECT_EQ(Delete(path, true, "override path safety ok"), RESULT_FILE_IO_ERROR);
        // The listing and the folder size are asked of each file's folder, which lies outside the
        // root just as the file does.
        const fs::path folder = fs::path(path).parent_path();
        EXPECT_EQ(List(folder.string(), true).result(), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(List(folder.string(), true).file_node_size(), 0);
        EXPECT_EQ(FolderSize(folder.string(), true).result(), RESULT_GENERIC_FAILURE);
    }
    // The bytes on disk show that no refused call changed the files.
    EXPECT_EQ(ReadFileBytes((outside.path / "secret.bin").string()), "secret");
    EXPECT_EQ(ReadFileBytes((homeFolder.path / "private.bin").string()), "private");
    EXPECT_EQ(ReadFileBytes(root.string() + "X/sibling.bin"), "sibling");
}

TEST_F(FileSystemServiceTest, OversizedOffsetsAndLengthsAreRefusedAndLeaveTheFile)
{
    // The file holds 10 bytes, at offsets 0 to 9.
    ASSERT_EQ(Write("Internal/a.bin", "0123456789"), RESULT_OK);
    constexpr uint64_t huge = std::numeric_limits<uint64_t>::max();
    struct Case
    {
        uint64_t offset;
        uint64_t length;
    };
    // Every pair reaches past the end: 0 + 11 and 11 + 0 exceed 10, and with huge = 2^64 - 1 the
    // refusal must hold even where the sum wraps, as huge + 1 is 0 in 64 bits; each read must fail
    // with an empty buffer.
    for (const Case& test : {Case{0, 11}, Case{11, 0}, Case{huge, 1}, Case{1, huge}, Case{huge, huge}})
    {
        SCOPED_TRACE(std::to_string(test.offset) + " " + std::to_string(test.length));
        const auto read = Read("Internal/a.bin", test.offset, test.length);
        EXPECT_EQ(read.result(), RESULT_FILE_IO_ERROR);
        EXPECT_TRUE(read.buffer().empty());
    }
    // A write may start at most at the end: 11 is one past it, huge is far past it, and huge - 2
    // plus three bytes wraps to 0.
    for (uint64_t offset : {uint64_t{11}, huge, huge - 2})
    {
        SCOPED_TRACE(offset);
        EXPECT_EQ(Write("Internal/a.bin", "xyz", offset), RESULT_FILE_IO_ERROR);
    }
    EXPECT_EQ(ReadFileBytes((root / "Internal/a.bin").string()), "0123456789");
    // An offset equal to the size, 10, appends, so 5 bytes from offset 8 read "89xyz".
    EXPECT_EQ(Write("Internal/a.bin", "xyz", 10), RESULT_OK);
    EXPECT_EQ(Read("Internal/a.bin", 8, 5).buffer(), "89xyz");
}

TEST_F(FileSystemServiceTest, AStorageRootOutsideTheHomeIsReadButNeverWrittenWhateverARequestOffers)
{
    // The shared instance now points at a folder outside the home; reads still work there.
    ASSERT_TRUE(FileSystem::GetInstance()->Initialize(outside.path, false));
    WriteFileBytes((outside.path / "kept.bin").string(), "kept");

    EXPECT_EQ(Read("kept.bin", 0, 4).buffer(), "kept");
    // A server without a phrase takes none, not even an empty one or one of its own length.
    for (const std::string& offered :
         {std::string(), std::string("override path safety ok"), std::string(1, '\0'), std::string(24, ' ')})
    {
        // PrintToString shows the NUL and the spaces in the trace.
        SCOPED_TRACE(testing::PrintToString(offered));
        EXPECT_EQ(Write("new.bin", "new", 0, offered), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(Write("kept.bin", "over", 0, offered), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(Delete("kept.bin", false, offered), RESULT_FILE_IO_ERROR);
    }
    // The refused write made no file, and the refused overwrite and delete left kept.bin as it
    // was.
    EXPECT_FALSE(fs::exists(outside.path / "new.bin"));
    EXPECT_EQ(ReadFileBytes((outside.path / "kept.bin").string()), "kept");
}

/** The same server given a path-safety override phrase, its storage root outside the home folder. */
class FileSystemServiceWithPhraseTest : public FileSystemServiceTest
{
protected:
    // serverPhrase must be set before the base SetUp hands it to the server; the root is then
    // moved outside the home, where writes need the phrase.
    void SetUp() override
    {
        serverPhrase = phrase;
        FileSystemServiceTest::SetUp();
        ASSERT_TRUE(FileSystem::GetInstance()->Initialize(outside.path, false));
    }

    // A 24-byte phrase from which the test below builds its near misses.
    const std::string phrase = "amber kettles hum softly";
};

TEST_F(FileSystemServiceWithPhraseTest, OnlyTheServersExactPhraseSkipsTheHomeTest)
{
    // The near misses change the last or first byte, put all of it in upper case, add one byte,
    // add a trailing NUL, drop one byte or repeat the phrase; only the exact bytes pass.
    ASSERT_EQ(phrase.size(), 24u);
    std::string lastByteWrong = phrase;
    lastByteWrong.back() = 'x';
    std::string firstByteWrong = phrase;
    firstByteWrong.front() = 'b';
    std::string upper = phrase;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case
    {
        std::string offered;
        bool passes;
    };
    const Case cases[] = {
        {phrase, true},
        {"", false},
        {lastByteWrong, false},
        {firstByteWrong, false},
        {upper, false},
        {phrase + "s", false},
        {phrase + std::string(1, '\0'), false},
        {phrase.substr(0, phrase.size() - 1), false},
        {phrase + phrase, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::PrintToString(test.offered));
        const int32_t expected = test.passes ? RESULT_OK : RESULT_FILE_IO_ERROR;
        EXPECT_EQ(Write("Updates/a.bin", "bytes", 0, test.offered), expected);
        EXPECT_EQ(fs::exists(outside.path / "Updates/a.bin"), test.passes);
        // kept.bin is written again each round so that a refused delete can be seen to leave it,
        // and the recursive delete of Updates removes what a passing write made; a refused case
        // never made Updates, so its delete fails too and the folder still does not exist.
        WriteFileBytes((outside.path / "kept.bin").string(), "kept");
        EXPECT_EQ(Delete("kept.bin", false, test.offered), expected);
        EXPECT_EQ(fs::exists(outside.path / "kept.bin"), !test.passes);
        EXPECT_EQ(Delete("Updates", true, test.offered), expected);
        EXPECT_FALSE(fs::exists(outside.path / "Updates"));
    }
}

TEST_F(FileSystemServiceWithPhraseTest, ThePhraseNeverReachesBeyondTheStorageRoot)
{
    // private.bin is in the home above a root that here lies outside it, and the outside folder's
    // name followed by X is a sibling of the root.
    WriteFileBytes((homeFolder.path / "private.bin").string(), "private");
    fs::create_directories(outside.path.string() + "X");
    // Each path climbs out of the root, names a file elsewhere, hides a climb after a NUL (23
    // bytes: "a.bin", the NUL and 17 more) or is empty and so names the root; even with the right
    // phrase, the write and the recursive delete must fail.
    const std::string refused[] = {
        "../escape.bin",
        "Inner/../../escape.bin",
        (outside.path / "../escape.bin").string(),
        (homeFolder.path / "private.bin").string(),
        outside.path.string() + "X/sibling.bin",
        std::string("a.bin\0/../../escape.bin", 23),
        "",
    };
    for (const std::string& path : refused)
    {
        SCOPED_TRACE(testing::PrintToString(path));
        EXPECT_EQ(Write(path, "bytes", 0, phrase), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(Delete(path, true, phrase), RESULT_FILE_IO_ERROR);
    }
    EXPECT_FALSE(fs::exists(outside.path.parent_path() / "escape.bin"));
    EXPECT_FALSE(fs::exists(outside.path.string() + "X/sibling.bin"));
    EXPECT_EQ(ReadFileBytes((homeFolder.path / "private.bin").string()), "private");
    EXPECT_TRUE(fs::exists(outside.path)) << "the root itself is never deleted";
}

TEST_F(FileSystemServiceWithPhraseTest, AClientSendsItsPhraseOnlyThroughTheOverrideForms)
{
    // Each round uses a new Client with its own phrase against the fixture's server phrase.
    struct Case
    {
        std::string clientPhrase;
        bool passes;
    };
    for (const Case& test : {Case{phrase, true}, Case{"", false}, Case{phrase + "s", false}})
    {
        SCOPED_TRACE(testing::PrintToString(test.clientPhrase));
        Client editor;
        // The poll, call and long-call waits are all set to the hang guard, so none of them ends a
        // call early during the test.
        editor.pollTimeoutMs = static_cast<int32_t>(hang_guard.count()); // the test drives no pings
        editor.callDeadlineMs = static_cast<int32_t>(hang_guard.count());
        editor.longCallDeadlineMs = static_cast<int32_t>(hang_guard.count());
        editor.pathSafetyOverride = test.clientPhrase;
        ASSERT_EQ(editor.Connect("Editor", "2.1", "127.0.0.1", ports.Port(), ""), Client::connected);
        RemoteFileSystem& files = editor.GetFileSystem();

        // Without the trailing argument the client sends no phrase, so a write into a root outside
        // the home fails whatever phrase the client holds.
        EXPECT_FALSE(files.WriteFile("plain.bin", 0, "plain")) << "the interface's form asks for nothing";
        // With the trailing true the client sends its phrase, and only the exact one passes.
        EXPECT_EQ(files.WriteFile("forced.bin", 0, "forced", true), test.passes);
        EXPECT_EQ(fs::exists(outside.path / "forced.bin"), test.passes);
        WriteFileBytes((outside.path / "kept.bin").string(), "kept");
        // Delete has the same two forms: with two arguments it sends nothing, and a third true
        // sends the phrase.
        EXPECT_FALSE(files.DeleteFile("kept.bin", false));
        EXPECT_EQ(files.DeleteFile("kept.bin", false, true), test.passes);
        EXPECT_EQ(fs::exists(outside.path / "kept.bin"), !test.passes);
        EXPECT_FALSE(fs::exists(outside.path / "plain.bin"));
        // Removing forced.bin lets the next round check for it from scratch.
        fs::remove(outside.path / "forced.bin");
    }
}

TEST_F(FileSystemServiceTest, TheUpdatersFolderIsNamedByItsAbsolutePathAndLiesBelowTheRoot)
{
    // The absolute path /Updater/CurrentUpdater is taken as a folder below the root;
    // machineHadUpdater records whether the machine has that folder of its own, so the end of the
    // test can check it was left as found.
    const fs::path updater = root / "Updater/CurrentUpdater";
    const bool machineHadUpdater = fs::exists("/Updater/CurrentUpdater");
    ASSERT_EQ(Write("/Updater/CurrentUpdater/a.bin", "bytes"), RESULT_OK);
    EXPECT_EQ(ReadFileBytes((updater / "a.bin").string()), "bytes");
    EXPECT_EQ(Write("/Updater/CurrentUpdater/Sub/b.bin", "more"), RESULT_OK);
    EXPECT_EQ(Read("/Updater/CurrentUpdater/a.bin", 1, 3).buffer(), "yte");
    EXPECT_EQ(FileSize("/Updater/CurrentUpdater/a.bin").used_bytes(), 5u);
    // The recursive size is a.bin's 5 bytes plus Sub/b.bin's 4; the flat listing holds a.bin and
    // Sub, each named by its full path below the root.
    EXPECT_EQ(FolderSize("/Updater/CurrentUpdater", true).used_bytes(), 9u);
    const auto listing = List("/Updater/CurrentUpdater", false);
    ASSERT_EQ(listing.result(), RESULT_OK);
    ASSERT_EQ(listing.file_node_size(), 2);
    for (const auto& node : listing.file_node())
        EXPECT_EQ(fs::path(node.name()).parent_path(), updater);

    ZelmProtocolMessage::StartSystemUpdateRequest start;
    start.set_updater_path("/Updater/CurrentUpdater");
    ZelmProtocolMessage::StartSystemUpdateResponse started;
    service->StartSystemUpdate(start, &started, deadline);
    EXPECT_EQ(started.result(), RESULT_GENERIC_FAILURE) << "the local file system starts no update";
    EXPECT_TRUE(started.result_string().empty());

    // Paths that climb out of the folder, only look like it or break the file system's limits
    // keep the root's rule.
    std::string deep = "/Updater/CurrentUpdater";
    // 2,100 "/d" parts make the path 4,223 characters long, or 4,229 with "/x.bin".
    for (int i = 0; i < 2100; ++i)
        deep += "/d";
    // Refused are paths that leave CurrentUpdater by "..", a folder whose name extends
    // CurrentUpdater, other places in Updater and Updater itself, a lower-case spelling, a climb
    // after a NUL in a 50-byte path, a single 300-byte name, and the 4,229-character path.
    const std::string refused[] = {
        "/Updater/CurrentUpdater/../../escape.bin",
        "/Updater/CurrentUpdater/../../../escape.bin",
        "/Updater/CurrentUpdater/../x.bin",
        "/Updater/CurrentUpdaterX/x.bin",
        "/Updater/x.bin",
        "/Updater",
        "/updater/currentupdater/x.bin",
        std::string("/Updater/CurrentUpdater/x.bin\0/../../../escape.bin", 50),
        "/Updater/CurrentUpdater/" + std::string(300, 'n'),
        deep + "/x.bin",
    };
    for (const std::string& path : refused)
    {
        // Only the first 80 characters go into the trace, keeping the long paths out of it.
        SCOPED_TRACE(testing::PrintToString(path.substr(0, 80)));
        EXPECT_EQ(Write(path, "bytes"), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(Delete(path, true), RESULT_FILE_IO_ERROR);
    }
    // None of the places a refused path could reach was made.
    EXPECT_FALSE(fs::exists(root / "escape.bin"));
    EXPECT_FALSE(fs::exists(homeFolder.path / "escape.bin"));
    EXPECT_FALSE(fs::exists(root / "Updater/x.bin"));
    EXPECT_FALSE(fs::exists(root / "Updater/CurrentUpdaterX"));
    EXPECT_FALSE(fs::exists(updater / "d"));
    // The count is recursive, so any stray file or folder a refused request made anywhere below
    // Updater would raise it above 4.
    EXPECT_EQ(CountEntriesBelow(root / "Updater"), 4) << "the folder, its subfolder and their two files";

    // Deleting by the absolute path removes the copy below the root.
    EXPECT_EQ(Delete("/Updater/CurrentUpdater", true), RESULT_OK);
    EXPECT_FALSE(fs::exists(updater));
    EXPECT_EQ(fs::exists("/Updater/CurrentUpdater"), machineHadUpdater) << "the machine's own is not touched";
}

TEST_F(FileSystemServiceTest, TheUpdatersFolderInAStorageRootOutsideTheHomeIsReadButNotWritten)
{
    // The same mapping holds in a root outside the home: reads follow it, and writes and deletes
    // are refused.
    ASSERT_TRUE(FileSystem::GetInstance()->Initialize(outside.path, false));
    fs::create_directories(outside.path / "Updater/CurrentUpdater");
    WriteFileBytes((outside.path / "Updater/CurrentUpdater/kept.bin").string(), "kept");
    EXPECT_EQ(Read("/Updater/CurrentUpdater/kept.bin", 0, 4).buffer(), "kept");
    EXPECT_EQ(Write("/Updater/CurrentUpdater/new.bin", "new"), RESULT_FILE_IO_ERROR);
    EXPECT_EQ(Delete("/Updater/CurrentUpdater", true), RESULT_FILE_IO_ERROR);
    EXPECT_FALSE(fs::exists(outside.path / "Updater/CurrentUpdater/new.bin"));
    EXPECT_EQ(ReadFileBytes((outside.path / "Updater/CurrentUpdater/kept.bin").string()), "kept");
}

TEST_F(FileSystemServiceTest, ListingsAndSizesDescribeTheFolders)
{
    // Empty holds nothing; Full holds a.bin of 3 bytes and Inner, which holds b.bin of 5 bytes.
    fs::create_directories(root / "Internal/Empty");
    fs::create_directories(root / "Internal/Full/Inner");
    WriteFileBytes((root / "Internal/Full/a.bin").string(), "abc");
    WriteFileBytes((root / "Internal/Full/Inner/b.bin").string(), "defgh");

    // A missing folder is an I/O error with no entries, while an existing empty one is OK with
    // none.
    EXPECT_EQ(List("Internal/Missing", false).result(), RESULT_FILE_IO_ERROR);
    EXPECT_EQ(List("Internal/Missing", false).file_node_size(), 0);
    EXPECT_EQ(List("Internal/Empty", false).result(), RESULT_OK);
    EXPECT_EQ(List("Internal/Empty", false).file_node_size(), 0);

    for (bool recurse : {false, true})
    {
        SCOPED_TRACE(recurse);
        const auto listing = List("Internal/Full", recurse);
        ASSERT_EQ(listing.result(), RESULT_OK);
        // Either way Full lists two entries, a.bin and Inner, by full path below the root;
        // recursion only fills Inner's child list.
        ASSERT_EQ(listing.file_node_size(), 2);
        for (const auto& node : listing.file_node())
        {
            if (node.is_folder())
            {
                EXPECT_EQ(node.name(), (root / "Internal/Full/Inner").string());
                ASSERT_EQ(node.child_node_size(), recurse ? 1 : 0);
                if (recurse)
                {
                    EXPECT_EQ(node.child_node(0).name(), (root / "Internal/Full/Inner/b.bin").string());
                    EXPECT_EQ(node.child_node(0).size_bytes(), 5);
                }
            }
            else
            {
                EXPECT_EQ(node.name(), (root / "Internal/Full/a.bin").string());
                EXPECT_EQ(node.size_bytes(), 3);
            }
        }
        // The recursive size counts 3 + 5 = 8 bytes, the flat size only a.bin's 3.
        EXPECT_EQ(FolderSize("Internal/Full", recurse).used_bytes(), recurse ? 8u : 3u);
    }
    // A missing folder or file gives RESULT_GENERIC_FAILURE from the size calls, unlike the
    // listing's RESULT_FILE_IO_ERROR.
    EXPECT_EQ(FolderSize("Internal/Missing", true).result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(FileSize("Internal/Missing.bin").result(), RESULT_GENERIC_FAILURE);

    // A folder with something in it goes only when asked to go with its contents.
    EXPECT_EQ(Delete("Internal/Full"), RESULT_FILE_IO_ERROR);
    EXPECT_TRUE(fs::exists(root / "Internal/Full/a.bin"));
    EXPECT_EQ(Delete("Internal/Full", true), RESULT_OK);
    EXPECT_FALSE(fs::exists(root / "Internal/Full"));
}

TEST_F(FileSystemServiceTest, RootsAndTheProductsOperationsWithoutAProduct)
{
    ZelmProtocolMessage::GetRootPathResponse rootPath, externalPath;
    service->GetRootPath({}, &rootPath, deadline);
    service->GetExternalRootPath({}, &externalPath, deadline);
    // Paths are compared in generic form, with '/' separators; the external root is the folder
    // "External" below the root.
    EXPECT_EQ(rootPath.root_path(), root.generic_string());
    EXPECT_EQ(externalPath.root_path(), (root / "External").generic_string());

    ZelmProtocolMessage::SynchronizeResponse synchronized;
    service->Synchronize({}, &synchronized, deadline);
    // Without a product, Synchronize and WriteGlobalSettings still answer OK, while the update,
    // calibration and free-space calls answer RESULT_GENERIC_FAILURE.
    EXPECT_EQ(synchronized.result(), RESULT_OK);

    ZelmProtocolMessage::WriteGlobalSettingsResponse settings;
    service->WriteGlobalSettings({}, &settings, deadline);
    EXPECT_EQ(settings.result(), RESULT_OK);

    ZelmProtocolMessage::StartSystemUpdateRequest update;
    update.set_updater_path("Internal/updater");
    ZelmProtocolMessage::StartSystemUpdateResponse updated;
    service->StartSystemUpdate(update, &updated, deadline);
    EXPECT_EQ(updated.result(), RESULT_GENERIC_FAILURE);
    EXPECT_TRUE(updated.result_string().empty());

    ZelmProtocolMessage::GetCalibrationDataResponse calibration;
    service->GetCalibrationData({}, &calibration, deadline);
    EXPECT_EQ(calibration.result(), RESULT_GENERIC_FAILURE);
    ZelmProtocolMessage::SetCalibrationDataRequest setCalibration;
    setCalibration.set_calibration_data("data");
    ZelmProtocolMessage::SetCalibrationDataResponse calibrated;
    service->SetCalibrationData(setCalibration, &calibrated, deadline);
    EXPECT_EQ(calibrated.result(), RESULT_GENERIC_FAILURE);

    ZelmProtocolMessage::GetAvailableUserStorageSpaceResponse space;
    service->GetAvailableUserStorageSpace({}, &space, deadline);
    EXPECT_EQ(space.result(), RESULT_GENERIC_FAILURE);
}

/** A product whose answer to whether it keeps a preferences file, the first thing a settings write
    asks, comes only once a writer of another thread has announced itself, when the asking thread
    holds the shared side of the edit lock: that thread then goes on with a writer waiting behind it.
*/
class ProductThatLetsAWriterArrive : public ModelTesting::TestProduct
{
public:
    // Keeps the edit tree whose lock the settings write runs under.
    explicit ProductThatLetsAWriterArrive(ObjectTree& editTree)
        : tree(editTree)
    {
    }

    // Joins the writer, which can only end once the shared hold it waited for has been let go.
    ~ProductThatLetsAWriterArrive() override
    {
        if (writer.joinable())
            writer.join();
    }

    // Starts the writer only the first time it is asked while this thread holds the edit read
    // lock; writer stays joinable until the destructor joins it, so later calls start nothing.
    // WaitUntil returns once the writer is active on the lock, so the caller resumes with a writer
    // waiting behind it.
    bool UsesPreferencesFile() const override
    {
        if (tree.IsEditReadLockedByCurrentThread() && !writer.joinable())
        {
            // The writer's EditLock lasts only for the lambda: it is taken once the shared hold
            // ends and let go at once.
            writer = std::thread([this] { const ObjectTree::EditLock editing(tree); });
            ModelTesting::WaitUntil([this] { return tree.IsEditWriterActive(); });
        }
        return true;
    }

    ObjectTree& tree;
    // Mutable because UsesPreferencesFile is const yet starts the thread.
    mutable std::thread writer;
};

TEST_F(FileSystemServiceTest, SettingsAreWrittenUnderTheCallsHoldWhileAWriterWaitsBehindIt)
{
    // The call holds the shared side and the write runs within it: a second hold would wait for the
    // writer, which waits for the first.
    ProductThatLetsAWriterArrive product(context->GetObjectTree());
    SystemPreferences preferences(context.get());
    ZelmProtocolMessage::WriteGlobalSettingsResponse settings;
    // RunOrAbortOnHang aborts the run if the call never returns, so a deadlock does not leave the
    // test hanging.
    ObjectTesting::RunOrAbortOnHang("the settings write",
                                    [&] { service->WriteGlobalSettings({}, &settings, deadline); });
    EXPECT_EQ(settings.result(), RESULT_OK);
    EXPECT_TRUE(product.writer.joinable()) << "the write held the shared side";
    // The preferences file exists afterwards, so the write itself went through and not only the
    // lock.
    EXPECT_TRUE(fs::exists(SystemPreferences::GetPreferencesFilePath()));
}

} // namespace FileSystemServiceTesting
