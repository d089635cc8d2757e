// The remote file system against a recording file-system service: the calls and their fields,
// transfers in chunks with progress and cancellation, and 64-bit sizes and offsets.
#include "API/Client/RemoteFileSystem.h"
#include "ClientTesting.h"
#include "Object/Progress/ProgressUpdater.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace Corvane;
using namespace ClientTesting;
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;
using ZelmProtocolMessage::RESULT_OK;

namespace RemoteFileSystemTesting
{

// Tests the client's remote file system by running it against an in-process service that keeps
// files in memory and logs each request as a text line, so every test can compare the exact
// requests that crossed the wire. The fixture registers that service with the scripted server
// before connecting, and the tests then drive the client and inspect both the log and the stored
// bytes. RecordingProgress watches transfers and can cancel them after a set number of progress
// reports. A second fixture builds a local update folder for the package check and the updater
// upload. fourGiB is 2^32; values at or above it catch offsets and sizes cut down to 32 bits.
constexpr uint64_t fourGiB = uint64_t{1} << 32;

/** Keeps files in memory and records each call as "method path offset size [override]". Sizes set
    in claimedSizes stand for files it does not hold; their reads answer zeros.
*/
class RecordingFileSystemService : public ZelmProtocolMessage::FileSystemService
{
public:
    // Answers with a fixed root path and logs nothing, so tests can call it without changing the
    // call log.
    void GetRootPath(const ZelmProtocolMessage::GetRootPathRequest&,
                     zmqrpc::reply<ZelmProtocolMessage::GetRootPathResponse> reply) override
    {
        ZelmProtocolMessage::GetRootPathResponse response;
        response.set_root_path("/srv/root");
        reply.send(response);
    }

    // Returns the same tree for any folder: a folder "<folder>/Sub" whose one child is 5 * fourGiB
    // bytes, then a file "odd" with size -7. This tests both 64-bit sizes and how the client
    // handles a negative size.
    void GetFileList(const ZelmProtocolMessage::GetFileListRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::GetFileListResponse> reply) override
    {
        Record("GetFileList " + request.folder_path() + (request.recurse_directories() ? " recursive" : ""));
        ZelmProtocolMessage::GetFileListResponse response;
        auto* folder = response.add_file_node();
        folder->set_name(request.folder_path() + "/Sub");
        folder->set_is_folder(true);
        auto* child = folder->add_child_node();
        child->set_name(request.folder_path() + "/Sub/a.bin");
        child->set_size_bytes(5 * static_cast<int64_t>(fourGiB));
        auto* odd = response.add_file_node();
        odd->set_name(request.folder_path() + "/odd");
        odd->set_size_bytes(-7);
        reply.send(response);
    }

    // Writes at offsets below fourGiB grow the stored string as needed and overwrite in place.
    // Writes at higher offsets are logged but store nothing, so a 64-bit offset can be checked
    // without allocating gigabytes. The reply always carries writeResult.
    void WriteFile(const ZelmProtocolMessage::WriteFileRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::WriteFileResponse> reply) override
    {
        Record("WriteFile " + request.file_path() + " " + std::to_string(request.file_offset_bytes()) + " " +
               std::to_string(request.buffer().size()) + " [" + request.override_path_safety_checks() + "]");
        ZelmProtocolMessage::WriteFileResponse response;
        {
            std::lock_guard lock(mutex);
            // Offsets of fourGiB or more skip this block entirely, so no map entry is created for
            // such a path.
            if (request.file_offset_bytes() < fourGiB)
            {
                std::string& file = files[request.file_path()];
                const size_t offset = static_cast<size_t>(request.file_offset_bytes());
                // Grows the file first so that replace never runs past its end. For example, a
                // 1-byte write at offset 131072 into a 131072-byte file grows it to 131073 bytes.
                if (file.size() < offset + request.buffer().size())
                    file.resize(offset + request.buffer().size());
                file.replace(offset, request.buffer().size(), request.buffer());
            }
            response.set_result(writeResult);
        }
        reply.send(response);
    }

    // A read succeeds from a held file only when offset + length fits inside it. Otherwise, a path
    // listed in claimedSizes gets that many zero bytes, up to 131072 per read. Anything else fails
    // with a generic failure.
    void ReadFile(const ZelmProtocolMessage::ReadFileRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::ReadFileResponse> reply) override
    {
        Record("ReadFile " + request.file_path() + " " + std::to_string(request.file_offset_bytes()) + " " +
               std::to_string(request.read_bytes()));
        ZelmProtocolMessage::ReadFileResponse response;
        {
            std::lock_guard lock(mutex);
            const auto held = files.find(request.file_path());
            if (held != files.end() &&
                request.file_offset_bytes() + request.read_bytes() <= held->second.size())
                response.set_buffer(held->second.substr(static_cast<size_t>(request.file_offset_bytes()),
                                                        static_cast<size_t>(request.read_bytes())));
            else if (claimedSizes.count(request.file_path()) != 0 && request.read_bytes() <= 131072)
                response.set_buffer(std::string(static_cast<size_t>(request.read_bytes()), '\0'));
            else
                response.set_result(RESULT_GENERIC_FAILURE);
        }
        reply.send(response);
    }

    // Only logs the request, including the recursive flag and the override phrase; no stored file
    // is removed.
    void DeleteFile(const ZelmProtocolMessage::DeleteFileRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::DeleteFileResponse> reply) override
    {
        Record("DeleteFile " + request.file_path() + (request.recursive() ? " recursive" : "") + " [" +
               request.override_path_safety_checks() + "]");
        reply.send({});
    }

    // Held files report their real length and claimed files their claimed size. An unknown path
    // replies RESULT_NO_OBJECT together with a nonzero size (99), so a test can check that the
    // client clears its output on failure instead of copying the 99.
    void GetFileSize(const ZelmProtocolMessage::GetFileSizeRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::GetFileSizeResponse> reply) override
    {
        ZelmProtocolMessage::GetFileSizeResponse response;
        {
            std::lock_guard lock(mutex);
            const auto held = files.find(request.file_path());
            const auto claimed = claimedSizes.find(request.file_path());
            if (held != files.end())
                response.set_used_bytes(held->second.size());
            else if (claimed != claimedSizes.end())
                response.set_used_bytes(claimed->second);
            else
            {
                // Nonzero on purpose, so a client that reads the size despite the error code would
                // be caught.
                response.set_used_bytes(99);
                response.set_result(ZelmProtocolMessage::RESULT_NO_OBJECT);
            }
        }
        reply.send(response);
    }

    // Always fills in 6 * fourGiB and then sets spaceResult. A failing reply therefore still
    // carries a size, and the client must ignore it.
    void GetAvailableUserStorageSpace(
        const ZelmProtocolMessage::GetAvailableUserStorageSpaceRequest&,
        zmqrpc::reply<ZelmProtocolMessage::GetAvailableUserStorageSpaceResponse> reply) override
    {
        ZelmProtocolMessage::GetAvailableUserStorageSpaceResponse response;
        response.set_available_space_bytes(6 * fourGiB);
        std::lock_guard lock(mutex);
        response.set_result(spaceResult);
        reply.send(response);
    }

    void GetCalibrationData(const ZelmProtocolMessage::GetCalibrationDataRequest&,
                            zmqrpc::reply<ZelmProtocolMessage::GetCalibrationDataResponse> reply) override
    {
        ZelmProtocolMessage::GetCalibrationDataResponse response;
        std::lock_guard lock(mutex);
        response.set_calibration_data(calibration);
        reply.send(response);
    }

    // Stores the data so that a later GetCalibrationData returns it.
    void SetCalibrationData(const ZelmProtocolMessage::SetCalibrationDataRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::SetCalibrationDataResponse> reply) override
    {
        {
            std::lock_guard lock(mutex);
            calibration = request.calibration_data();
        }
        reply.send({});
    }

    // Logs the updater path and replies with the fixed result string "Updating".
    void StartSystemUpdate(const ZelmProtocolMessage::StartSystemUpdateRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::StartSystemUpdateResponse> reply) override
    {
        Record("StartSystemUpdate " + request.updater_path());
        ZelmProtocolMessage::StartSystemUpdateResponse response;
        response.set_result_string("Updating");
        reply.send(response);
    }

    // Returns a copy taken under the lock, so tests can read it while service threads keep
    // appending.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    // Guards files, claimedSizes, the results, calibration and calls. Tests that change the public
    // fields from their own thread take it as well.
    std::mutex mutex;
    std::map<std::string, std::string> files;     // under mutex
    std::map<std::string, uint64_t> claimedSizes; // under mutex
    // The result sent on every WriteFile reply; a test sets it to a failure to make uploads fail.
    ZelmProtocolMessage::QueryResult writeResult = RESULT_OK;
    ZelmProtocolMessage::QueryResult spaceResult = RESULT_OK;
    std::string calibration;

private:
    // Takes the mutex itself, so handlers call it before taking the lock for their own work and
    // never while holding it.
    void Record(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }

    std::vector<std::string> calls;
};

/** Records the fractions it is told; cancels once the given number of chunks has been reported. */
class RecordingProgress : public ProgressUpdater
{
public:
    // With cancelAfter n >= 0, the n-th report sets cancelRequested. A value of -1 never cancels.
    // Zero would cancel on the first report, so tests that want no chunk at all also preset
    // cancelRequested.
    void UpdateProgress(float fraction) override
    {
        fractions.push_back(fraction);
        if (cancelAfter >= 0 && static_cast<int32_t>(fractions.size()) >= cancelAfter)
            cancelRequested = true;
    }

    std::vector<float> fractions;
    int32_t cancelAfter = -1;
};

// The byte at i is (i*31 + i/251) mod 256. The i/251 term shifts the sequence every 251 bytes, so
// chunks taken from different offsets differ, and a misplaced or repeated chunk shows up in a
// comparison.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    return bytes;
}

// Gives the lower-case hex MD5 digest, the form the manifest cases use for valid digests.
std::string Md5Of(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Registers the recording service before connecting, so the client's first file-system calls
// already reach it.
class RemoteFileSystemTest : public ScriptedClientTest
{
protected:
    void SetUp() override
    {
        server.Register(service);
        ConnectAndSubscribe();
    }

    RemoteFileSystem& FileSystem() { return client->GetFileSystem(); }

    RecordingFileSystemService service;
};

// An empty stream succeeds with no request at all. 131073 bytes go as one full 131072-byte chunk
// and then a 1-byte chunk at offset 131072, with progress reported as bytes sent over the total
// after each chunk.
TEST_F(RemoteFileSystemTest, UploadsGoInChunksWithTheirOffsetsAndProgress)
{
    std::istringstream empty;
    EXPECT_TRUE(FileSystem().UploadFromStream(empty, "/User/empty", 0, nullptr));
    EXPECT_TRUE(service.Calls().empty()) << "nothing to send";

    const std::string bytes = Pattern(131073);
    std::istringstream input(bytes);
    RecordingProgress progress;
    progress.total = bytes.size();
    ASSERT_TRUE(FileSystem().UploadFromStream(input, "/User/a.bin", bytes.size(), &progress));
    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"WriteFile /User/a.bin 0 131072 []",
                                                         "WriteFile /User/a.bin 131072 1 []"}));
    EXPECT_EQ(service.files["/User/a.bin"], bytes);
    EXPECT_EQ(progress.fractions, (std::vector<float>{131072.0f / 131073.0f, 1.0f}));
}

// For n = 0, 1 and 2, a cancel after n reports stops a three-chunk upload after n chunks are sent
// and a download after n chunks are written, and both return false. For n = 0 the cancel is
// preset, so nothing moves.
TEST_F(RemoteFileSystemTest, ACancelStopsATransferAtEachStepAndAnswersFalse)
{
    const std::string bytes = Pattern(3 * 131072);
    {
        std::lock_guard lock(service.mutex);
        service.files["/User/source.bin"] = bytes;
    }
    for (int32_t cancelAfter : {0, 1, 2})
    {
        SCOPED_TRACE(cancelAfter);
        RecordingProgress upload;
        upload.cancelAfter = cancelAfter;
        upload.cancelRequested = cancelAfter == 0;
        std::istringstream input(bytes);
        const size_t before = service.Calls().size();
        EXPECT_FALSE(FileSystem().UploadFromStream(input, "/User/copy.bin", bytes.size(), &upload));
        EXPECT_EQ(service.Calls().size() - before, static_cast<size_t>(cancelAfter)) << "chunks sent";

        RecordingProgress download;
        download.cancelAfter = cancelAfter;
        download.cancelRequested = cancelAfter == 0;
        std::ostringstream output;
        EXPECT_FALSE(FileSystem().DownloadToStream(output, "/User/source.bin", &download));
        // Each completed chunk writes 131072 bytes before the next cancel check, so for example n
        // = 2 leaves 262144 bytes in the output.
        EXPECT_EQ(output.str().size(), static_cast<size_t>(cancelAfter) * 131072);
    }
}

// 300000 bytes takes three chunks, the last of them partial, through the local-file forms in both
// directions. A missing local source fails, and so does a missing remote source, because its size
// query returns RESULT_NO_OBJECT.
TEST_F(RemoteFileSystemTest, FilesMakeTheRoundTrip)
{
    ObjectTesting::TempFolder folder;
    const std::string bytes = Pattern(300000);
    ObjectTesting::WriteFileBytes(folder.File("local.bin"), bytes);
    ASSERT_TRUE(FileSystem().UploadFile(folder.path / "local.bin", "/User/up.bin", nullptr));
    ASSERT_TRUE(FileSystem().DownloadFile("/User/up.bin", folder.path / "back.bin", nullptr));
    EXPECT_EQ(ObjectTesting::ReadFileBytes(folder.File("back.bin")), bytes);

    EXPECT_FALSE(FileSystem().UploadFile(folder.path / "missing.bin", "/User/x.bin", nullptr));
    EXPECT_FALSE(FileSystem().DownloadFile("/User/missing.bin", folder.path / "x.bin", nullptr))
        << "the size cannot be had";
}

// A zero-length file needs no read: the size query is not logged, and the call log stays empty.
TEST_F(RemoteFileSystemTest, AnEmptyServerFileDownloadsAsNothing)
{
    {
        std::lock_guard lock(service.mutex);
        service.files["/User/empty"] = "";
    }
    std::ostringstream output;
    EXPECT_TRUE(FileSystem().DownloadToStream(output, "/User/empty", nullptr));
    EXPECT_TRUE(output.str().empty());
    EXPECT_TRUE(service.Calls().empty()) << "no read";
}

// The write offset 5 * 2^32 + 17 appears in the log as 21474836497. The read at offset 2^32 is
// served as zeros from the claimed size. The download sizes the file at 2^32 + 3, then cancels
// after its first 131072-byte chunk at offset 0.
TEST_F(RemoteFileSystemTest, SizesAndOffsetsBeyondFourGiBTravelWhole)
{
    const uint64_t far = 5 * fourGiB + 17;
    EXPECT_TRUE(FileSystem().WriteFile("/User/big.bin", far, "xy"));
    std::string bytes;
    {
        std::lock_guard lock(service.mutex);
        service.claimedSizes["/User/big.bin"] = fourGiB + 3;
    }
    EXPECT_TRUE(FileSystem().ReadFile("/User/big.bin", fourGiB, 3, bytes));

    RecordingProgress progress;
    progress.cancelAfter = 1;
    progress.total = fourGiB + 3;
    std::ostringstream output;
    EXPECT_FALSE(FileSystem().DownloadToStream(output, "/User/big.bin", &progress));
    // GetFileSize and GetAvailableUserStorageSpace are not logged, so only these three calls
    // appear.
    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"WriteFile /User/big.bin 21474836497 2 []",
                                                         "ReadFile /User/big.bin 4294967296 3",
                                                         "ReadFile /User/big.bin 0 131072"}));

    FileSystemBase::FileList list;
    ASSERT_TRUE(FileSystem().GetFileList("/User", list, true));
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list[0].children.size(), 1u);
    EXPECT_EQ(list[0].children[0].sizeBytes, 5 * fourGiB);
    uint64_t space = 0;
    EXPECT_TRUE(FileSystem().GetAvailableUserStorageSpace(space));
    EXPECT_EQ(space, 6 * fourGiB);
}

// Listing appends to what the list already holds, so "kept" stays first. The service's -7 size
// arrives as 0, and the recursive flag stays off in the logged request.
TEST_F(RemoteFileSystemTest, ListingsAppendAndTakeNoNegativeSize)
{
    FileSystemBase::FileList list(1);
    list[0].name = "kept";
    ASSERT_TRUE(FileSystem().GetFileList("/User", list, false));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "kept");
    EXPECT_EQ(list[1].name, "/User/Sub");
    EXPECT_TRUE(list[1].isFolder);
    EXPECT_EQ(list[1].children[0].name, "/User/Sub/a.bin");
    EXPECT_EQ(list[2].sizeBytes, 0u) << "a negative size from the peer";
    EXPECT_EQ(service.Calls(), std::vector<std::string>{"GetFileList /User"});
}

// The override phrase appears in the log only when the client has a non-empty pathSafetyOverride
// and the call asks for it. Writes and deletes without the flag, and uploads, always log "[]".
TEST_F(RemoteFileSystemTest, OnlyTheOverrideFormsSendTheClientsPhraseAndOnlyWhenAskedTo)
{
    // Without a phrase of its own the client sends none, even when asked to.
    EXPECT_TRUE(FileSystem().WriteFile("/System/a", 0, "z", true));
    EXPECT_TRUE(FileSystem().DeleteFile("/System/a", true, true));

    client->pathSafetyOverride = "amber kettles hum softly";
    EXPECT_TRUE(FileSystem().WriteFile("/System/b", 0, "z", true));
    EXPECT_TRUE(FileSystem().WriteFile("/System/c", 0, "z", false));
    EXPECT_TRUE(FileSystem().WriteFile("/User/d", 0, "z"));
    EXPECT_TRUE(FileSystem().DeleteFile("/System/b", true, true));
    EXPECT_TRUE(FileSystem().DeleteFile("/System/c", false, false));
    EXPECT_TRUE(FileSystem().DeleteFile("/User/d", false));
    std::istringstream input("zz");
    EXPECT_TRUE(FileSystem().UploadFromStream(input, "/User/e", 2, nullptr));
    EXPECT_EQ(service.Calls(),
              (std::vector<std::string>{
                  "WriteFile /System/a 0 1 []", "DeleteFile /System/a recursive []",
                  "WriteFile /System/b 0 1 [amber kettles hum softly]", "WriteFile /System/c 0 1 []",
                  "WriteFile /User/d 0 1 []", "DeleteFile /System/b recursive [amber kettles hum softly]",
                  "DeleteFile /System/c []", "DeleteFile /User/d []", "WriteFile /User/e 0 2 []"}));
}

// A reply that carries a failure zeroes the output, as with the storage space and with the missing
// file whose reply carried 99. After the server quits and the client disconnects, no reply arrives
// at all: the output keeps 55 and the root path is empty.
TEST_F(RemoteFileSystemTest, FailuresLeaveOrClearTheOutputAsTheServerAnswered)
{
    uint64_t bytes = 55;
    {
        std::lock_guard lock(service.mutex);
        service.spaceResult = RESULT_GENERIC_FAILURE;
    }
    EXPECT_FALSE(FileSystem().GetAvailableUserStorageSpace(bytes));
    EXPECT_EQ(bytes, 0u) << "answered with a failure";
    bytes = 55;
    EXPECT_FALSE(FileSystem().GetFileSize("/User/missing", bytes));
    EXPECT_EQ(bytes, 0u);

    std::string text = "before";
    EXPECT_TRUE(FileSystem().SetCalibrationData("cal"));
    EXPECT_TRUE(FileSystem().GetCalibrationData(text));
    EXPECT_EQ(text, "cal");
    EXPECT_TRUE(FileSystem().StartSystemUpdate(text));
    EXPECT_EQ(text, "Updating");
    EXPECT_EQ(FileSystem().GetRootPath(), std::filesystem::path("/srv/root"));

    server.Publish(ServerMessage([](ServerPublishMessage& m) { m.mutable_server_quitting(); }));
    ASSERT_TRUE(clientListener.WaitForDisconnect());
    bytes = 55;
    EXPECT_FALSE(FileSystem().GetAvailableUserStorageSpace(bytes));
    EXPECT_EQ(bytes, 55u) << "no answer leaves it";
    EXPECT_EQ(FileSystem().GetRootPath(), std::filesystem::path());
    // The client sends the fixed updater path, and no call after the disconnect was logged.
    EXPECT_EQ(service.Calls().back(), "StartSystemUpdate /Updater/CurrentUpdater");
}

//==============================================================================
/** An update folder with two files and a subfolder, and the manifest the case gives. */
class UpdatePackageTest : public RemoteFileSystemTest
{
protected:
    // The folder holds a.bin (1000 bytes), b.bin (2500 bytes) and an empty subfolder "sub". Each
    // case writes its own install.info.
    void SetUp() override
    {
        RemoteFileSystemTest::SetUp();
        ObjectTesting::WriteFileBytes(folder.File("a.bin"), a);
        ObjectTesting::WriteFileBytes(folder.File("b.bin"), b);
        std::filesystem::create_directory(folder.path / "sub");
    }

    // Resets version and timeEstimate to sentinels before each check, so values left over from an
    // earlier case cannot make a failing case pass. The return value is the total size of the
    // files the manifest lists, or 0 when the check rejects it.
    uint64_t Check(const std::string& manifest, ProgressUpdater& progress)
    {
        ObjectTesting::WriteFileBytes(folder.File("install.info"), manifest);
        version = "unset";
        timeEstimate = -1;
        return FileSystem().CheckUpdatePackage(folder.path, version, timeEstimate, progress);
    }

    ObjectTesting::TempFolder folder;
    const std::string a = Pattern(1000);
    const std::string b = Pattern(2500);
    std::string version;
    int32_t timeEstimate = 0;
};

TEST_F(UpdatePackageTest, TheManifestGrammar)
{
    const std::string digestA = Md5Of(a);
    const std::string digestB = Md5Of(b);
    const std::string head = "VERSION 2.4.1\nTIME_EST 95\n";
    struct Case
    {
        const char* name;
        std::string manifest;
        uint64_t total;
    };
    // The expected total is the sum of the listed file sizes; for example, a.bin plus b.bin gives
    // 1000 + 2500 = 3500. Any malformed line, wrong or upper-case digest, missing or unsafe file,
    // or missing or zero header gives 0.
    const Case cases[] = {
        {"valid", head + "a.bin " + digestA + "\nb.bin   " + digestB + "\n", 3500},
        {"any line order, no last line end",
         "b.bin " + digestB + "\nTIME_EST 95\nVERSION 2.4.1\na.bin " + digestA, 3500},
        {"carriage returns", "VERSION 2.4.1\r\nTIME_EST 95\r\na.bin " + digestA + "\r\n", 1000},
        {"a later digest replaces", head + "a.bin " + std::string(32, '0') + "\na.bin " + digestA + "\n",
         1000},
        {"blank line", head + "a.bin " + digestA + "\n\nb.bin " + digestB + "\n", 0},
        {"upper-case digest", head + "a.bin " + Upper(digestA) + "\n", 0},
        {"wrong digest", head + "a.bin " + digestB + "\n", 0},
        {"short digest", head + "a.bin " + digestA.substr(1) + "\n", 0},
        {"three tokens", head + "a.bin " + digestA + " extra\n", 0},
        {"one token", head + "a.bin\n", 0},
        {"no number in TIME_EST", "VERSION 2.4.1\nTIME_EST soon\na.bin " + digestA + "\n", 0},
        {"TIME_EST 0", "VERSION 2.4.1\nTIME_EST 0\na.bin " + digestA + "\n", 0},
        {"VERSION alone", "VERSION\nTIME_EST 95\na.bin " + digestA + "\n", 0},
        {"TIME_EST alone", "VERSION 2.4.1\nTIME_EST\na.bin " + digestA + "\n", 0},
        {"TIME_EST with its separator only", "VERSION 2.4.1\nTIME_EST \na.bin " + digestA + "\n", 0},
        {"no version", "TIME_EST 95\na.bin " + digestA + "\n", 0},
        {"no file", head, 0},
        {"a missing file", head + "c.bin " + digestA + "\n", 0},
        {"a folder", head + "sub " + digestA + "\n", 0},
        {"a name that climbs out", head + "../a.bin " + digestA + "\n", 0},
        {"an absolute name", head + (folder.path / "a.bin").string() + " " + digestA + "\n", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingProgress progress;
        EXPECT_EQ(Check(c.manifest, progress), c.total);
        if (c.total != 0)
        {
            // With carriage-return line ends the version keeps its trailing "\r", while TIME_EST
            // still parses as 95.
            EXPECT_EQ(version, "2.4.1" + std::string(std::string(c.name) == "carriage returns" ? "\r" : ""));
            EXPECT_EQ(timeEstimate, 95);
            EXPECT_EQ(progress.total, c.total);
            // Progress counts hashed bytes, so current reaches the total only after every listed
            // file has been read.
            EXPECT_EQ(progress.current, c.total) << "every file hashed";
        }
    }
    // Writes the manifest and then removes it, so the last check sees no install.info.
    ObjectTesting::WriteFileBytes(folder.File("install.info"), "");
    std::filesystem::remove(folder.path / "install.info");
    RecordingProgress progress;
    EXPECT_EQ(FileSystem().CheckUpdatePackage(folder.path, version, timeEstimate, progress), 0u)
        << "no manifest";
    EXPECT_TRUE(service.Calls().empty()) << "the check is local";
}

// A preset cancel, or a cancel after the first file's report, makes the check return 0, and
// cancelRequested stays true afterwards instead of being cleared.
TEST_F(UpdatePackageTest, ACancelEndsTheCheckWithNothingAndStaysSet)
{
    const std::string manifest = "VERSION 1\nTIME_EST 5\na.bin " + Md5Of(a) + "\nb.bin " + Md5Of(b) + "\n";
    for (int32_t cancelAfter : {0, 1})
    {
        SCOPED_TRACE(cancelAfter);
        RecordingProgress progress;
        progress.cancelAfter = cancelAfter;
        progress.cancelRequested = cancelAfter == 0;
        EXPECT_EQ(Check(manifest, progress), 0u);
        EXPECT_TRUE(progress.cancelRequested.load()) << "the caller's cancel is kept";
    }
}

// The updater upload first deletes /Updater/CurrentUpdater recursively and then writes each
// top-level file without the override phrase, even though the client has one. install.info is 10
// bytes.
TEST_F(UpdatePackageTest, TheUpdaterReplacesTheServersFolderWithTheLocalFiles)
{
    ObjectTesting::WriteFileBytes(folder.File("install.info"), "VERSION 1\n");
    client->pathSafetyOverride = "amber kettles hum softly"; // the update never asks for it
    RecordingProgress progress;
    ASSERT_TRUE(FileSystem().UploadUpdater(folder.path, progress));
    auto calls = service.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "DeleteFile /Updater/CurrentUpdater recursive []");
    // Sorts everything after the deletion, because the order in which the folder's files are
    // listed is not fixed.
    std::sort(calls.begin() + 1, calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"DeleteFile /Updater/CurrentUpdater recursive []",
                                               "WriteFile /Updater/CurrentUpdater/a.bin 0 1000 []",
                                               "WriteFile /Updater/CurrentUpdater/b.bin 0 2500 []",
                                               "WriteFile /Updater/CurrentUpdater/install.info 0 10 []"}))
        << "files only, not the subfolder";
    EXPECT_EQ(service.files["/Updater/CurrentUpdater/b.bin"], b);

    RecordingProgress cancelled;
    cancelled.cancelRequested = true;
    EXPECT_FALSE(FileSystem().UploadUpdater(folder.path, cancelled));
    // A preset cancel still lets the deletion through but sends no file.
    EXPECT_EQ(service.Calls().size(), calls.size() + 1) << "only the deletion";
    RecordingProgress unused;
    EXPECT_FALSE(FileSystem().UploadUpdater(folder.path / "missing", unused));
    {
        std::lock_guard lock(service.mutex);
        service.writeResult = RESULT_GENERIC_FAILURE;
    }
    // With every write answered as a failure, the upload returns false.
    EXPECT_FALSE(FileSystem().UploadUpdater(folder.path, unused));
}

} // namespace RemoteFileSystemTesting
