/*
 * Runs SoundLibrary's whole-file imports end to end: folder walks, single files, buffers,
 * object-info updates, auto-import inboxes, database rebuilds and in-place registration. Tests
 * write source files with WriteStored or images with ImageOf, import them into ImportTest's
 * library, and check rows read by UUID, the files the library placed, ImportResult counts and the
 * events a RecordingListener kept. OpenCounter counts kernel open events on one source file, and
 * StepAtProgress changes a file when a named progress item is made. Other tests watch the database
 * from a second SQLite connection or an editor thread, to see what was committed and which lock
 * was held when listeners were told.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "../../Sample/SampleBankGenerator.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundList.pb.h"
#include "EditorDuringTransaction.h"
#include "Engine/EngineContext.h"
#include "HostileInputs.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/StoredObjectFile.h"
#include "ObjectFileTesting.h"
#include "Sample/SampleServices.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

using namespace SoundLibraryTesting;
using ObjectTesting::EditorDuringTransaction;

namespace
{

using ObjectInfo = SoundLibraryBase::ObjectInfo;
namespace fs = std::filesystem;

/** The object info and payload of one generated stored file. */
struct Stored
{
    // A null UUID leaves the info without one, as for collection files and the nameless program.
    Poco::UUID uuid;
    std::string name;
    // Payload bytes; their size also sets the progress blocks in the auto-import test.
    std::string payload = "payload";
    // Object type written into the header; "Oddity" makes a file the library skips.
    std::string type = "Program";
    bool writeProtected = false;
    // Compared with a stored write-protected object's time to decide whether a reimport may
    // replace it.
    uint64_t lastModified = 0;
    std::vector<std::string> tags = {};
};

// Throws rather than returning false, so a failed setup aborts the test instead of producing
// misleading import results. Returns the path so a caller can keep it.
fs::path WriteStored(const fs::path& path, const Stored& stored)
{
    ObjectInfo info;
    if (!stored.uuid.isNull())
        Uuid::ToBytes(stored.uuid, *info.mutable_uuid());
    info.set_name(stored.name);
    info.set_write_protected(stored.writeProtected);
    info.set_last_modified_unix_time(stored.lastModified);
    for (const std::string& tag : stored.tags)
        info.add_tag(tag);
    fs::create_directories(path.parent_path());
    if (!WriteBlobToFile(path.string(), stored.payload, stored.type, 0, &info, true))
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

// Builds the same kind of image in memory for buffer imports and byte comparisons. It does not set
// the write-protected flag or the modification time.
std::string ImageOf(const Stored& stored)
{
    ObjectInfo info;
    if (!stored.uuid.isNull())
        Uuid::ToBytes(stored.uuid, *info.mutable_uuid());
    info.set_name(stored.name);
    for (const std::string& tag : stored.tags)
        info.add_tag(tag);
    std::string image;
    WriteBlobToMemory(image, stored.payload, stored.type, 0, &info);
    return image;
}

/** A folder whose listing the file system refuses: it holds a link that leads to itself. */
void MakeUnlistableEntry(const fs::path& folder)
{
    // The folder is made first so the relative link "loop" resolves inside it, to the link itself.
    fs::create_directories(folder);
    fs::create_symlink("loop", folder / "loop");
}

/** Counts the times a file is opened, as the kernel reports them. */
class OpenCounter
{
public:
    // Non-blocking, so Opens returns once the queued events are read instead of waiting for more.
    explicit OpenCounter(const fs::path& file)
        : descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Closes are watched too, so that no two reports in a row are alike and merged into one.
        if (descriptor < 0 || inotify_add_watch(descriptor, file.c_str(), IN_OPEN | IN_CLOSE) < 0)
            throw std::runtime_error("cannot watch " + file.string());
    }

    // The descriptor is closed with the counter, which also ends its watch.
    ~OpenCounter() { ::close(descriptor); }

    /** The opens reported since the last call. */
    int Opens()
    {
        // Events have variable length: a header followed by len name bytes, so the offset advances
        // by both.
        int opens = 0;
        // Aligned so the header cast at each offset is read on an inotify_event boundary.
        alignas(inotify_event) char buffer[4096];
        // Reads until read returns nothing more; with IN_NONBLOCK an empty queue ends the loop at
        // once.
        for (ssize_t length; (length = ::read(descriptor, buffer, sizeof(buffer))) > 0;)
            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Close events are drained too but only open bits count.
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return opens;
    }

    // No copies, so the descriptor is closed exactly once.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

private:
    int descriptor;
};

/** Runs a step once, when the library makes its first progress item of a name. */
class StepAtProgress : public ProgressItemSource
{
public:
    // step may be empty, in which case no item ever triggers anything.
    StepAtProgress(std::string itemName, std::function<void()> firstStep)
        : name(std::move(itemName))
        , step(std::move(firstStep))
    {
    }

    // std::exchange empties step before running it, so a second item of the same name does nothing
    // and a step that creates items cannot re-enter itself. Other names are ignored.
    std::unique_ptr<Item> CreateItem(EngineContext*, const std::string& itemName, int64_t) override
    {
        if (itemName == name && step)
            std::exchange(step, nullptr)();
        return std::make_unique<NoItem>();
    }

private:
    // An item that ignores all progress, so the library's calls have somewhere to go.
    struct NoItem : Item
    {
        void AddProgress(int64_t) override {}
        void SetProgress(int64_t) override {}
    };

    std::string name;
    std::function<void()> step;
};

// Takes a copy, so lists in any order can be compared.
std::vector<std::string> Sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

class ImportTest : public ::testing::Test
{
protected:
    // External is created under the test root, and the tests treat it as the folder imports may
    // read from. The listener is attached before any import so it records every event.
    void SetUp() override
    {
        library = &root.Initialized();
        external = root.folder.path / "External";
        fs::create_directories(external);
        library->AddListener(&listener);
    }

    // The listener is a fixture member, so it must leave the library before it is destroyed.
    void TearDown() override { library->RemoveListener(&listener); }

    // Only the path is set; an empty path serves buffer imports.
    SoundLibrary::ImportOptions Options(const fs::path& path)
    {
        SoundLibrary::ImportOptions options;
        options.path = path;
        return options;
    }

    std::string NameOf(const Poco::UUID& uuid)
    {
        Record record;
        return library->ReadRecordByUuid(uuid, record) ? record.info().name() : "<none>";
    }

    // 0 stands for "no row", so compare it only with ids of rows known to exist.
    int64_t RowOf(const Poco::UUID& uuid)
    {
        Record record;
        return library->ReadRecordByUuid(uuid, record) ? record.id() : 0;
    }

    /** The sound "First" numbered 1, imported from a buffer before the listener is cleared; its row. */
    int64_t ImportFirst()
    {
        // The listener is cleared after the import, so later expectations see only their own
        // events.
        EXPECT_TRUE(library->ImportFromBuffer(ImageOf({UserUuid(1), "First"}), Options({}), result));
        listener.Clear();
        return RowOf(UserUuid(1));
    }

    static ObjectInfo InfoOf(const Poco::UUID& uuid, const std::string& name)
    {
        ObjectInfo info;
        Uuid::ToBytes(uuid, *info.mutable_uuid());
        info.set_name(name);
        return info;
    }

    // Reads the info from the placed file rather than the row, so a test can check that file and
    // row agree.
    ObjectInfo InfoInLibraryFile(const Poco::UUID& uuid)
    {
        ObjectInfo info;
        ReadObjectInfoFromFile(library->GetObjectFilePath(uuid).string(), info);
        return info;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    fs::path external;
    RecordingListener listener;
    SoundLibrary::ImportResult result;
};

//==============================================================================
TEST_F(ImportTest, FolderWalkCountsAcceptedFilesAndListsTheRestRelative)
{
    // a.program and sub/c.program become rows. Scale.defaults counts as a file but is copied to
    // the defaults folder, so filesImported is 3 while recordsImported is 2. The hidden folder and
    // hidden file are passed over without being listed as skipped.
    const fs::path folder = external / "in";
    WriteStored(folder / "a.program", {UserUuid(1), "A"});
    WriteStored(folder / ".hidden" / "h.program", {UserUuid(2), "Hidden"});
    WriteStored(folder / ".h.program", {UserUuid(3), "Hidden file"});
    WriteStored(folder / "sub" / "c.program", {UserUuid(4), "C"});
    ObjectTesting::WriteFileBytes((folder / "sub" / "readme.txt").string(), "not a stored object");
    WriteStored(folder / "odd.corvane", {UserUuid(5), "Odd", "x", "Oddity"});
    // The safe save's companions of a stored file are older or unfinished versions, never objects.
    const std::string text = UserUuid(6).toString();
    // Both companions carry UUID 6 and valid stored-object contents, yet neither may become a row.
    WriteStored(folder / (text + ".bak"), {UserUuid(6), "Old"});
    WriteStored(folder / (text + ".tmp"), {UserUuid(6), "Unfinished"});
    ObjectTesting::WriteFileBytes((folder / "Scale.defaults").string(), "defaults");

    ASSERT_TRUE(library->ImportFolder(Options(folder), result));
    EXPECT_EQ(result.filesImported, 3);
    // The defaults file lands in the user's defaults folder and adds no row.
    EXPECT_TRUE(fs::exists(FileSystem::GetInstance()->GetDefaultsFolder("User") / "Scale.defaults"));
    EXPECT_EQ(result.recordsImported, 2);
    // Skipped files are listed relative to the walked folder, for example "sub/readme.txt".
    EXPECT_EQ(Sorted(result.skippedFiles),
              Sorted({"sub/readme.txt", "odd.corvane", text + ".bak", text + ".tmp"}));
    EXPECT_EQ(NameOf(UserUuid(1)), "A");
    EXPECT_EQ(NameOf(UserUuid(4)), "C");
    EXPECT_EQ(NameOf(UserUuid(2)), "<none>");
    EXPECT_EQ(NameOf(UserUuid(3)), "<none>");
    EXPECT_EQ(NameOf(UserUuid(6)), "<none>");
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);

    // Copied: the sources stay, the library holds its own files.
    EXPECT_TRUE(fs::exists(folder / "a.program"));
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).name(), "A");
    EXPECT_EQ(InfoInLibraryFile(UserUuid(4)).name(), "C");

    const std::string a = std::to_string(RowOf(UserUuid(1)));
    const std::string c = std::to_string(RowOf(UserUuid(4)));
    const std::vector<std::string> events = listener.Events();
    // One "file … whole" event per placed file, in either order, followed by a single "added"
    // event for both rows.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(Sorted({events[0], events[1]}), Sorted({"file " + a + " whole", "file " + c + " whole"}));
    // RowIdSet takes an end one past the last row, so the two rows are expected to be consecutive
    // and announced as one range.
    EXPECT_EQ(events[2], "added " + Ids(RowIdSet(std::min(RowOf(UserUuid(1)), RowOf(UserUuid(4))),
                                                 std::max(RowOf(UserUuid(1)), RowOf(UserUuid(4))) + 1)));
}

TEST_F(ImportTest, MovedFilesLeaveTheSourceFolder)
{
    const fs::path folder = external / "in";
    WriteStored(folder / "a.program", {UserUuid(1), "A"});
    auto options = Options(folder);
    options.moveFiles = true;
    // With moveFiles the source disappears once its copy is placed.
    ASSERT_TRUE(library->ImportFolder(options, result));
    EXPECT_FALSE(fs::exists(folder / "a.program"));
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).name(), "A");

    // Over the library's own file the move is a safe save, and the source goes all the same.
    WriteStored(folder / "a.program", {UserUuid(1), "A again"});
    ASSERT_TRUE(library->ImportFolder(options, result));
    EXPECT_FALSE(fs::exists(folder / "a.program"));
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).name(), "A again");
}

// Each path is tried as a folder walk and as a single file. A refused path imports nothing and
// lists nothing as skipped.
TEST_F(ImportTest, SourcesOutsideTheAllowedRootsAreRefused)
{
    WriteStored(root.folder.path / "Elsewhere" / "a.program", {UserUuid(1), "A"});
    WriteStored(root.Internal() / "Inbox" / "a.program", {UserUuid(1), "A"});
    WriteStored(external / "a.program", {UserUuid(1), "A"});

    struct Case
    {
        const char* name;
        fs::path path;
        bool allowInternal;
        bool accepted;
    };
    // ".." is resolved before the check, so a path written under External that leads into Internal
    // is treated as internal.
    const Case cases[] = {
        {"outside the roots", root.folder.path / "Elsewhere", false, false},
        {"internal folder", root.Internal() / "Inbox", false, false},
        {"climbing out of External", external / ".." / "Internal" / "Inbox", false, false},
        {"internal folder allowed", root.Internal() / "Inbox", true, true},
        {"climbing out, internal allowed", external / ".." / "Internal" / "Inbox", true, true},
        {"external", external, false, true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        for (const bool single : {false, true})
        {
            // A fresh result per attempt, so each count covers one call only.
            SoundLibrary::ImportResult fresh;
            auto options = Options(single ? test.path / "a.program" : test.path);
            options.allowInternalFolder = test.allowInternal;
            const bool imported =
                single ? library->ImportFile(options, fresh) : library->ImportFolder(options, fresh);
            EXPECT_EQ(imported, test.accepted);
            EXPECT_EQ(fresh.filesImported, test.accepted ? 1 : 0);
            EXPECT_TRUE(fresh.skippedFiles.empty());
        }
    }
}

TEST_F(ImportTest, ImportFileCountsOneAndAnnouncesOnlyWhatWasCommitted)
{
    // The watcher reads the database file through its own connection whenever it is told of a
    // change.
    CommitWatcher watcher(library->GetDatabaseFolder() / SoundDatabase::databaseFileName);
    library->AddListener(&watcher);
    WriteStored(external / "a.program", {UserUuid(1), "A"});
    EXPECT_TRUE(library->ImportFile(Options(external / "a.program"), result));
    EXPECT_EQ(result.filesImported, 1);
    // A missing file fails and leaves the count from the earlier call at 1.
    EXPECT_FALSE(library->ImportFile(Options(external / "missing.program"), result));
    EXPECT_EQ(result.filesImported, 1);
    library->RemoveListener(&watcher);

    const std::string row = std::to_string(RowOf(UserUuid(1)));
    // Placing the file is announced first, then the added row.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"file " + row + " whole", "added " + row}));
    // Another connection already saw the row each time.
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{"file 1", "added 1"}));
}

// Whether the semicolon tag comes first or last, only "keep" reaches the row. The placed file
// keeps both tags.
TEST_F(ImportTest, ATagHoldingASemicolonIsLeftOutOfTheRowAndReported)
{
    Stored file{UserUuid(1), "A"};
    file.tags = {"keep", "a;b"};
    WriteStored(external / "a.program", file);
    Stored buffer{UserUuid(2), "B"};
    buffer.tags = {"a;b", "keep"};

    // Captures standard error for the whole of both imports, so the report can be searched
    // afterwards.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(library->ImportFile(Options(external / "a.program"), result));
    ASSERT_TRUE(library->ImportFromBuffer(ImageOf(buffer), Options({}), result));
    const std::string reported = testing::internal::GetCapturedStderr();

    for (const Poco::UUID& uuid : {UserUuid(1), UserUuid(2)})
    {
        Record row;
        ASSERT_TRUE(library->ReadRecordByUuid(uuid, row));
        EXPECT_EQ(std::vector<std::string>(row.info().tag().begin(), row.info().tag().end()),
                  std::vector<std::string>{"keep"})
            << "never split into \"a\" and \"b\"";
    }
    const ObjectInfo placed = InfoInLibraryFile(UserUuid(1));
    EXPECT_EQ(std::vector<std::string>(placed.tag().begin(), placed.tag().end()),
              (std::vector<std::string>{"keep", "a;b"}))
        << "the stored file keeps what it holds";
    // The report names both the tag and the source path it came from.
    EXPECT_NE(reported.find("\"a;b\" of " + (external / "a.program").string()), std::string::npos)
        << reported;
}

// Three rounds of a buffer import plus a file import with makeUnique give six rows. The first
// keeps the one-byte name and the rest get _2 to _6, the same as for any other name.
TEST_F(ImportTest, ANameOfOneNulByteIsImportedWithUniqueCopiesFromFilesAndBuffers)
{
    // A stored sound list whose name is one NUL byte: its copies are named as any other's.
    const std::string image =
        HostileInputs::Read(fs::path(ZELM_HOSTILE_INPUTS_DIR) / "stored-soundlist-nul-name.bin");
    // The size check makes sure the expected input file was read before anything is concluded from
    // it.
    ASSERT_EQ(image.size(), 70u);
    const fs::path file = external / "nul.soundlist";
    std::ofstream(file, std::ios::binary) << image;
    SoundLibrary::ImportOptions options = Options(file);
    options.makeUnique = true;

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(library->ImportFromBuffer(image, options, result));
        EXPECT_TRUE(library->ImportFile(options, result));
    }

    RowIdSet rows;
    // With an empty type list all six rows come back here.
    ASSERT_TRUE(library->GetIdsMatchingDataTypes({}, rows));
    SoundLibraryBase::RecordList records;
    ASSERT_TRUE(library->ReadMultipleRecords(rows, records));
    std::vector<std::string> names;
    for (const Record& record : records)
        names.push_back(record.info().name());
    const std::string nul(1, '\0');
    EXPECT_EQ(Sorted(names),
              (std::vector<std::string>{nul, nul + "_2", nul + "_3", nul + "_4", nul + "_5", nul + "_6"}));
}

// The rename comes from an .objectinfo file. The listener must be told only after a separate
// connection can already read "Renamed".
TEST_F(ImportTest, AnObjectInfoFileIsAnnouncedOnceItsImportIsCommitted)
{
    const int64_t row = ImportFirst();
    ObjectInfo renamed = InfoOf(UserUuid(1), "Renamed");
    const fs::path file = external / "renamed.objectinfo";
    ASSERT_TRUE(WriteMessageToFile(file.string(), renamed, "ObjectInfo", 0, nullptr, true));

    // Told when another connection already reads the new name.
    struct CommittedName : SoundLibraryBase::Listener
    {
        // Reads at the moment of the notification, so seen shows what was committed by then.
        void SoundFileChanged(SoundLibraryBase*, int64_t, bool) override { seen = ReadName(); }

        std::string ReadName() const
        {
            std::string name = "<unread>";
            sqlite3* connection = nullptr;
            sqlite3_stmt* statement = nullptr;
            // Each step runs only if the one before it succeeded; the query returns the single
            // row's name.
            if (sqlite3_open_v2(databaseFile.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
                    SQLITE_OK &&
                sqlite3_prepare_v2(connection, "SELECT Name FROM SoundDatabase", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            // Both calls accept a null handle, so cleanup runs whether or not opening and
            // preparing worked.
            sqlite3_finalize(statement);
            sqlite3_close(connection);
            return name;
        }

        fs::path databaseFile;
        std::string seen;
    } watcher;
    watcher.databaseFile = library->GetDatabaseFolder() / SoundDatabase::databaseFileName;
    library->AddListener(&watcher);
    EXPECT_TRUE(library->ImportFile(Options(file), result));
    library->RemoveListener(&watcher);

    // The info file counts as an object-info update, not as a new record.
    EXPECT_EQ(result.objectInfosUpdated, 1);
    EXPECT_EQ(watcher.seen, "Renamed");
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"file " + std::to_string(row) + " info",
                                                           "changed " + std::to_string(row)}));
}

// The unlistable "sub" makes the walk fail after a.program was counted. The whole transaction is
// rolled back, so there are no rows and no events.
TEST_F(ImportTest, AFolderWalkThatFailsRollsBackAndAnnouncesNothing)
{
    const fs::path folder = external / "in";
    WriteStored(folder / "a.program", {UserUuid(1), "A"});
    MakeUnlistableEntry(folder / "sub");

    EXPECT_FALSE(library->ImportFolder(Options(folder), result));
    EXPECT_EQ(result.filesImported, 1); // counted before the failure
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
    EXPECT_TRUE(listener.Events().empty());
}

// Each reimport leaves the placed file byte for byte equal to the source. Only changed bytes add a
// "changed" event and an update.
TEST_F(ImportTest, ReimportReplacesTheLibraryFileSafelyAndCountsChangesOnly)
{
    const fs::path file = external / "a.program";
    WriteStored(file, {UserUuid(1), "A", "one"});
    ASSERT_TRUE(library->ImportFile(Options(file), result));
    const fs::path stored = library->GetObjectFilePath(UserUuid(1));
    const std::string row = std::to_string(RowOf(UserUuid(1)));

    struct Case
    {
        const char* name;
        std::string payload;
        int updated;
        std::vector<std::string> events;
    };
    // "identical" gives only the file event; "changed" gives the file event and a "changed" event
    // for the same row.
    const Case cases[] = {
        {"identical", "one", 0, {"file " + row + " whole"}},
        {"changed", "two", 1, {"file " + row + " whole", "changed " + row}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        listener.Clear();
        SoundLibrary::ImportResult again;
        WriteStored(file, {UserUuid(1), "A", test.payload});
        ASSERT_TRUE(library->ImportFile(Options(file), again));
        EXPECT_EQ(again.recordsImported, 0);
        EXPECT_EQ(again.recordsUpdated, test.updated);
        EXPECT_EQ(listener.Events(), test.events);
        EXPECT_EQ(ObjectTesting::ReadFileBytes(stored.string()), ObjectTesting::ReadFileBytes(file.string()));
        // The previous version stays beside it as the safe save's backup.
        EXPECT_TRUE(fs::exists(FileUtil::AppendSuffix(stored, ".bak")));
    }
}

// The placed object is write-protected with time 200, while the incoming file has time 100. The
// file still counts as imported, but row, placed bytes and events are untouched.
TEST_F(ImportTest, NewerWriteProtectedObjectIsKeptYetTheFileCounts)
{
    const fs::path file = external / "a.program";
    WriteStored(file, {UserUuid(1), "Mine", "one", "Program", true, 200});
    ASSERT_TRUE(library->ImportFile(Options(file), result));
    const std::string before = ObjectTesting::ReadFileBytes(library->GetObjectFilePath(UserUuid(1)).string());

    listener.Clear();
    SoundLibrary::ImportResult again;
    WriteStored(file, {UserUuid(1), "Theirs", "two", "Program", false, 100});
    ASSERT_TRUE(library->ImportFile(Options(file), again));
    EXPECT_EQ(again.filesImported, 1);
    EXPECT_EQ(again.recordsUpdated, 0);
    ASSERT_EQ(again.importedRecords.size(), 1u);
    EXPECT_TRUE(again.importedRecords[0].alreadyExisted);
    EXPECT_EQ(NameOf(UserUuid(1)), "Mine");
    EXPECT_EQ(ObjectTesting::ReadFileBytes(library->GetObjectFilePath(UserUuid(1)).string()), before);
    EXPECT_TRUE(listener.Events().empty());
}

// importedRecords holds the first "Lead" import at index 0, the unique copy at 1 and the UUID-less
// program at 2. The last two must carry their new UUIDs and names in both the row and the placed
// file.
TEST_F(ImportTest, NewIdentitiesAreWrittenIntoThePlacedFile)
{
    // A unique copy of a program whose name is taken, and a program without a UUID.
    WriteStored(external / "a.program", {UserUuid(1), "Lead"});
    ASSERT_TRUE(library->ImportFile(Options(external / "a.program"), result));
    WriteStored(external / "none.program", {Poco::UUID::null(), "Nameless"});

    auto unique = Options(external / "a.program");
    unique.makeUnique = true;
    ASSERT_TRUE(library->ImportFile(unique, result));
    ASSERT_TRUE(library->ImportFile(Options(external / "none.program"), result));

    ASSERT_EQ(result.importedRecords.size(), 3u);
    for (const auto& [index, name] :
         {std::pair{1, std::string("Lead_2")}, std::pair{2, std::string("Nameless")}})
    {
        SCOPED_TRACE(name);
        const Poco::UUID uuid = result.importedRecords[static_cast<size_t>(index)].uuid;
        EXPECT_NE(uuid, UserUuid(1));
        EXPECT_EQ(NameOf(uuid), name);
        const ObjectInfo placed = InfoInLibraryFile(uuid);
        EXPECT_EQ(placed.name(), name);
        Poco::UUID inFile;
        Uuid::FromBytes(placed.uuid(), inFile);
        EXPECT_EQ(inFile, uuid);
    }
    // The original "Lead" row stays under its own UUID.
    EXPECT_EQ(NameOf(UserUuid(1)), "Lead");
}

TEST_F(ImportTest, DryRunCountsWithoutWriting)
{
    const fs::path folder = external / "in";
    WriteStored(folder / "a.program", {UserUuid(1), "A"});
    // A collection's sample bank and another collection's file only count.
    const fs::path bank = WriteStored(folder / FactoryUuid(0, 1, 3, -1).toString(), {{}, "Bank"});
    WriteStored(folder / FactoryUuid(0, 6, 3, -1).toString(), {{}, "Programs"});
    auto options = Options(folder);
    options.dryRun = true;
    ASSERT_TRUE(library->ImportFolder(options, result));
    // Three files counted, two of them collection files; only a.program counts as a record.
    EXPECT_EQ(result.filesImported, 3);
    EXPECT_EQ(result.pcmBankFilesImported, 2);
    EXPECT_EQ(result.recordsImported, 1);
    EXPECT_FALSE(fs::exists(library->GetObjectFilePath(FactoryUuid(0, 1, 3, -1))));
    EXPECT_TRUE(fs::exists(bank));
    EXPECT_TRUE(library->GetSampleCollections().empty());
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
    EXPECT_FALSE(fs::exists(library->GetObjectFilePath(UserUuid(1))));
    EXPECT_TRUE(listener.Events().empty());
}

TEST_F(ImportTest, SoundListsAreCopiedEvenWhenFilesAreMoved)
{
    // An empty sound list with a UUID and name in its info is enough to become a row.
    ZelmProtocolMessage::SoundList list;
    ObjectInfo info;
    Uuid::ToBytes(UserUuid(1), *info.mutable_uuid());
    info.set_name("Set list");
    const fs::path file = external / "in" / "set.soundlist";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(WriteMessageToFile(file.string(), list, "SoundList", 0, &info, true));

    auto options = Options(external / "in");
    options.moveFiles = true;
    ASSERT_TRUE(library->ImportFolder(options, result));
    EXPECT_EQ(result.filesImported, 1);
    // moveFiles is set, yet the list's source file stays.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(NameOf(UserUuid(1)), "Set list");
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).name(), "Set list");

    SoundLibrary::ImportContext context{options, result};
    // The same list file imported on its own succeeds; a program file offered as a list is
    // refused.
    EXPECT_TRUE(library->ImportSoundListFile(file, context));
    WriteStored(external / "p.program", {UserUuid(2), "Not a list"});
    EXPECT_FALSE(library->ImportSoundListFile(external / "p.program", context));
}

//==============================================================================
TEST_F(ImportTest, BuffersStopAtTheFirstFailure)
{
    // The middle buffer is not an image, so the batch stops there. The first buffer stays
    // committed and announced, while the third never arrives.
    const std::vector<std::string> buffers = {ImageOf({UserUuid(1), "First"}), "not an image",
                                              ImageOf({UserUuid(3), "Third"})};
    EXPECT_FALSE(library->ImportFromBuffers(buffers, Options({}), result, 10));
    EXPECT_EQ(NameOf(UserUuid(1)), "First");
    EXPECT_EQ(NameOf(UserUuid(3)), "<none>");
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).name(), "First");
    const std::string row = std::to_string(RowOf(UserUuid(1)));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"file " + row + " whole", "added " + row}));

    SoundLibrary::ImportResult single;
    // The third buffer on its own imports fine, so only its position in the batch kept it out; an
    // unknown type still fails.
    EXPECT_TRUE(library->ImportFromBuffer(ImageOf({UserUuid(3), "Third"}), Options({}), single));
    EXPECT_EQ(NameOf(UserUuid(3)), "Third");
    EXPECT_FALSE(
        library->ImportFromBuffer(ImageOf({UserUuid(4), "Odd", "x", "Oddity"}), Options({}), single));
}

TEST_F(ImportTest, PlacedFilesAreToldWithoutTheEditLockWhateverBroughtThem)
{
    // A listener may read the model under the shared side of the edit lock, which a thread that holds
    // the exclusive side must never ask for: the import tells of what it placed holding neither.
    EngineContext& context = root.Engine();
    ObjectTree& tree = context;
    struct LockWatcher : SoundLibraryBase::Listener
    {
        explicit LockWatcher(ObjectTree& editTree)
            : tree(editTree)
        {
        }
        // Counts notifications and remembers whether any arrived while this thread held the edit
        // lock.
        void SoundFileChanged(SoundLibraryBase*, int64_t, bool) override
        {
            ++told;
            heldWhenTold = heldWhenTold || tree.IsEditLockedByCurrentThread();
        }
        ObjectTree& tree;
        int told = 0;
        bool heldWhenTold = false;
    };
    WriteStored(external / "a.program", {UserUuid(1), "From a file"});
    auto options = Options(external / "a.program");
    options.engineContext = &context;
    struct Case
    {
        const char* name;
        std::function<bool()> import;
        int files;
    };
    // Each path passes the engine context; told must equal the number of placed files (1, 1 and
    // 2).
    const Case cases[] = {
        {"a file", [&] { return library->ImportFile(options, result); }, 1},
        {"a buffer",
         [&] {
             return library->ImportFromBuffer(ImageOf({UserUuid(2), "One"}), options, result);
         },
         1},
        {"buffers",
         [&]
         {
             return library->ImportFromBuffers(
                 {ImageOf({UserUuid(3), "Two"}), ImageOf({UserUuid(4), "Three"})}, options, result, 10);
         },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LockWatcher watcher(tree);
        library->AddListener(&watcher);
        EXPECT_TRUE(c.import());
        library->RemoveListener(&watcher);
        EXPECT_EQ(watcher.told, c.files);
        EXPECT_FALSE(watcher.heldWhenTold);
    }
    EXPECT_EQ(NameOf(UserUuid(4)), "Three");
}

// The batch holds one known and one unknown UUID. It returns false, yet the known rename is
// applied: row and placed file read "Renamed", a backup is left, and only the file event is sent.
TEST_F(ImportTest, ObjectInfoUpdatesRewriteTheStoredFileSafely)
{
    const int64_t row = ImportFirst();
    ObjectInfo renamed = InfoOf(UserUuid(1), "Renamed");
    const ObjectInfo missing = InfoOf(UserUuid(2), "Nobody");

    RowIdSet rows;
    EXPECT_FALSE(library->UpdateObjectInfos({renamed, missing}, rows, 10));
    EXPECT_EQ(Ids(rows), std::to_string(row));
    EXPECT_EQ(NameOf(UserUuid(1)), "Renamed");
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).name(), "Renamed");
    EXPECT_TRUE(fs::exists(FileUtil::AppendSuffix(library->GetObjectFilePath(UserUuid(1)), ".bak")));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"file " + std::to_string(row) + " info"}));

    listener.Clear();
    renamed.set_name("Again");
    int64_t rowId = 0;
    // A single update announces both the file and the changed row, and reports the row id.
    ASSERT_TRUE(library->UpdateObjectInfo(renamed, rowId));
    EXPECT_EQ(rowId, row);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"file " + std::to_string(row) + " info",
                                                           "changed " + std::to_string(row)}));
    EXPECT_FALSE(library->UpdateObjectInfo(missing, rowId));

    // Without its stored file the row is not changed either.
    fs::remove(library->GetObjectFilePath(UserUuid(1)));
    renamed.set_name("Lost");
    EXPECT_FALSE(library->UpdateObjectInfo(renamed, rowId));
    EXPECT_EQ(NameOf(UserUuid(1)), "Again");
}

//==============================================================================
TEST_F(ImportTest, AutoImportDeletesTheInternalInboxOnlyAfterItsImportSucceeded)
{
    // With no inbox present the call returns false.
    EXPECT_FALSE(library->AutoImport(nullptr, true));

    const fs::path inbox = library->GetAutoImportFolder();
    WriteStored(inbox / "a.program", {UserUuid(1), "A"});
    // An unlistable subfolder makes the walk fail, so the inbox must not be deleted.
    MakeUnlistableEntry(inbox / "sub");
    ASSERT_TRUE(library->AutoImportFolderExists());
    EXPECT_FALSE(library->AutoImport(nullptr, false));
    // Whole for the next attempt: what was moved out came back.
    EXPECT_TRUE(fs::exists(inbox / "a.program"));
    EXPECT_FALSE(fs::exists(library->GetObjectFilePath(UserUuid(1))));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
    EXPECT_TRUE(listener.Events().empty());

    // Once the walk goes through, the inbox goes, with what was skipped.
    fs::remove_all(inbox / "sub");
    WriteStored(inbox / "a.program", {UserUuid(1), "A"});
    // A file that is not an object is removed along with the inbox once the import succeeds.
    ObjectTesting::WriteFileBytes((inbox / "junk.txt").string(), "junk");
    EXPECT_TRUE(library->AutoImport(nullptr, false));
    EXPECT_FALSE(library->AutoImportFolderExists());
    EXPECT_EQ(NameOf(UserUuid(1)), "A");
}

TEST_F(ImportTest, AutoImportCopiesTheExternalInboxAndLeavesIt)
{
    const fs::path inbox = external / SoundLibrary::autoImportFolderName;
    WriteStored(inbox / "b.program", {UserUuid(2), "B"});
    WriteStored(library->GetAutoImportFolder() / "a.program", {UserUuid(1), "A"});

    // The external inbox is copied but stays; the internal inbox is imported and removed.
    EXPECT_TRUE(library->AutoImport(nullptr, true));
    EXPECT_EQ(NameOf(UserUuid(1)), "A");
    EXPECT_EQ(NameOf(UserUuid(2)), "B");
    EXPECT_FALSE(library->AutoImportFolderExists());
    EXPECT_TRUE(fs::exists(inbox / "b.program"));
    // Confirms the library's external folder is the one this fixture created.
    EXPECT_EQ(FileSystem::GetInstance()->GetExternalFolder(), external);
}

//==============================================================================
TEST_F(ImportTest, RebuildFindsEveryStoredObjectAgainAndPassesOverBackups)
{
    // Two objects placed, A renamed (leaving a backup beside its file), and B's row deleted. A
    // rebuild must bring back both rows from the placed files.
    WriteStored(external / "in" / "a.program", {UserUuid(1), "A"});
    WriteStored(external / "in" / "b.program", {UserUuid(2), "B"});
    ASSERT_TRUE(library->ImportFolder(Options(external / "in"), result));
    // The rename leaves the old version as a backup beside the stored file.
    ObjectInfo renamed;
    Uuid::ToBytes(UserUuid(1), *renamed.mutable_uuid());
    renamed.set_name("A renamed");
    int64_t rowId = 0;
    ASSERT_TRUE(library->UpdateObjectInfo(renamed, rowId));
    library->GetDatabase()->DeleteRow(RowOf(UserUuid(2)));
    listener.Clear();

    SoundLibrary::ImportResult rebuilt;
    ASSERT_TRUE(library->RebuildDatabase(Options({}), rebuilt));
    EXPECT_EQ(rebuilt.recordsImported, 2);
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);
    EXPECT_EQ(NameOf(UserUuid(1)), "A renamed");
    EXPECT_EQ(NameOf(UserUuid(2)), "B");
    // Skipped files must include a .bak backup and the database file itself.
    const auto skipped = rebuilt.skippedFiles;
    EXPECT_NE(std::find_if(skipped.begin(), skipped.end(),
                           [](const std::string& path)
                           { return path.size() > 4 && path.substr(path.size() - 4) == ".bak"; }),
              skipped.end());
    const std::string database = (library->GetDatabaseFolder() / SoundDatabase::databaseFileName).string();
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), database), skipped.end());
    // Registered where they are: nothing placed, so only the rows are announced.
    ASSERT_EQ(listener.Events().size(), 1u);
    EXPECT_EQ(listener.Events()[0].rfind("added ", 0), 0u);
}

TEST_F(ImportTest, ARebuildThatFailsKeepsThePreviousRows)
{
    WriteStored(external / "in" / "a.program", {UserUuid(1), "A"});
    ASSERT_TRUE(library->ImportFolder(Options(external / "in"), result));
    // This row has no placed file, so a rebuild that succeeded would drop it; keeping it shows the
    // rollback.
    library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(9), "Row without file", 4));
    // An unlistable entry inside the data folder makes the rebuild's walk fail.
    MakeUnlistableEntry(library->GetDataFolder() / "00" / "sub");
    listener.Clear();

    SoundLibrary::ImportResult rebuilt;
    // Both previous rows survive and no events are sent.
    EXPECT_FALSE(library->RebuildDatabase(Options({}), rebuilt));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);
    EXPECT_EQ(NameOf(UserUuid(9)), "Row without file");
    EXPECT_TRUE(listener.Events().empty());
    // The table is still in use after the rollback.
    ASSERT_TRUE(library->ImportFromBuffer(ImageOf({UserUuid(3), "C"}), Options({}), result));
    EXPECT_EQ(NameOf(UserUuid(3)), "C");
}

TEST(ImportAtStartTest, AnOutdatedTableIsRebuiltFromTheStoredFiles)
{
    // The first library writes a row and then swaps the table for a two-column one, before it is
    // torn down.
    LibraryRoot root;
    {
        SoundLibrary& library = root.Initialized();
        fs::create_directories(root.folder.path / "External");
        WriteStored(root.folder.path / "External" / "a.program", {UserUuid(1), "A"});
        SoundLibrary::ImportOptions options;
        options.path = root.folder.path / "External" / "a.program";
        SoundLibrary::ImportResult result;
        ASSERT_TRUE(library.ImportFile(options, result));
        // An older schema: one column fewer in the middle.
        library.GetDatabase()->GetSession()->Execute("DROP TABLE SoundDatabase");
        library.GetDatabase()->GetSession()->Execute("CREATE TABLE SoundDatabase(ID INTEGER, Name VARCHAR)");
    }
    // Deleting the instance lets Initialized build a new library that opens the altered table.
    delete SoundLibrary::GetInstance();

    SoundLibrary& library = root.Initialized();
    bool rebuilt = false;
    // WasRebuiltAtStart reports through its argument that the table was rebuilt, and the row
    // returns from the placed file.
    EXPECT_TRUE(library.WasRebuiltAtStart(rebuilt));
    EXPECT_TRUE(rebuilt);
    Record record;
    ASSERT_TRUE(library.ReadRecordByUuid(UserUuid(1), record));
    EXPECT_EQ(record.info().name(), "A");
}

//==============================================================================
TEST_F(ImportTest, WalkAndAutoImportReportProgressUnderTheEditLock)
{
    EngineContext& context = root.Engine();
    RecordingProgress progress(&context);
    // Progress items come from the recorder until it is detached after the import.
    library->SetProgressItemSource(&progress);
    const fs::path inbox = external / SoundLibrary::autoImportFolderName;
    // A 3000-byte payload spans three 1024-byte blocks; C's small payload is one.
    WriteStored(inbox / "b.program", {UserUuid(2), "B", std::string(3000, 'x')});
    WriteStored(inbox / "sub" / "c.program", {UserUuid(3), "C"});

    EXPECT_TRUE(library->AutoImport(&context, true));
    library->SetProgressItemSource(nullptr);

    const std::vector<std::string>& events = progress.events;
    ASSERT_FALSE(events.empty());
    // Blocks of 1024 bytes: the first file takes 3, the second 1.
    EXPECT_EQ(events.front(), "Auto Import of 4");
    EXPECT_EQ(events.back(), "Auto Import deleted");
    // One progress item per folder, and one for finalizing, all created and later deleted.
    for (const char* expected : {"Importing Files In \"AutoImport\" of 3",
                                 "Importing Files In \"AutoImport\" +1", "Importing Files In \"sub\" of 1",
                                 "Importing Files In \"sub\" deleted", "Auto Import +3", "Finalizing of 1"})
        EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end()) << expected;
    // unlocked stays empty: no progress call came while the edit lock was not held.
    EXPECT_TRUE(progress.unlocked.empty());
    EXPECT_EQ(NameOf(UserUuid(3)), "C");
}

TEST_F(ImportTest, AnEditorReadsTheLibraryWhileAnImportHoldsItsTransaction)
{
    // An import that waited for the edit lock while it held the database would never end here, nor
    // would the editor, who holds the edit lock and waits for the database.
    EngineContext& context = root.Engine();
    RecordingProgress progress(&context);
    library->SetProgressItemSource(&progress);
    WriteStored(external / "in" / "a.program", {UserUuid(1), "A"});
    WriteStored(external / "in" / "sub" / "b.program", {UserUuid(2), "B"});
    WriteStored(external / "c.program", {UserUuid(3), "C"});
    struct Case
    {
        const char* name;
        fs::path path;
        // Member pointer that picks ImportFolder or ImportFile with the same options.
        bool (SoundLibrary::*import)(const SoundLibrary::ImportOptions&, SoundLibrary::ImportResult&);
    };
    for (const Case& entry : {Case{"folder", external / "in", &SoundLibrary::ImportFolder},
                              Case{"file", external / "c.program", &SoundLibrary::ImportFile}})
    {
        SCOPED_TRACE(entry.name);
        // The editor is attached to the database as a listener and given a read of the library to
        // perform.
        EditorDuringTransaction editor(context,
                                       [this]
                                       {
                                           Record record;
                                           library->ReadRecordByUuid(UserUuid(1), record);
                                       });
        library->GetDatabase()->AddListener(&editor);
        auto options = Options(entry.path);
        options.engineContext = &context;
        SoundLibrary::ImportResult imported;
        EXPECT_TRUE((library->*entry.import)(options, imported));
        library->GetDatabase()->RemoveListener(&editor);
        editor.Join();
        // Both flags must be set: the editor took the edit lock and read the library while it held
        // it.
        EXPECT_TRUE(editor.editLockTaken);
        EXPECT_TRUE(editor.readWhileEditing);
        // Progress skipped while the editor held the lock, but every item made is gone again.
        const auto count = [&](const std::string& part)
        {
            return std::count_if(progress.events.begin(), progress.events.end(),
                                 [&](const std::string& line)
                                 { return line.find(part) != std::string::npos; });
        };
        // Every item created (" of ") has a matching " deleted", even when progress was skipped.
        EXPECT_EQ(count(" of "), count(" deleted"));
        EXPECT_TRUE(progress.unlocked.empty());
    }
    library->SetProgressItemSource(nullptr);
    EXPECT_EQ(NameOf(UserUuid(2)), "B");
    EXPECT_EQ(NameOf(UserUuid(3)), "C");
}

TEST_F(ImportTest, AnEditorReadsTheLibraryWhileAnImportReplacesAnOpenBank)
{
    // Replacing an open bank is heard by the engine's listeners under the edit lock: an import that
    // did so within its transaction would wait for the editor, who waits for the database.
    EngineContext& context = root.Engine();
    // Bank number 7 of collection 0, matching MakeBankId(0, 7) below; one sample of 3000 frames
    // and one multi-sample.
    SampleTesting::BankDescription description;
    description.bankNumber = 7;
    description.name = "Factory";
    description.samples[0].frames = 3000;
    description.multiSamples.resize(1);
    description.multiSamples[0].name = "Piano";
    const fs::path file =
        SampleTesting::WritePlainBank(external / "bank", description, {SampleTesting::MakePattern(6064, 7)});
    auto options = Options(file);
    options.engineContext = &context;
    SoundLibrary::ImportResult first;
    // The first import opens the bank in the engine, so the second import replaces a bank that is
    // open.
    ASSERT_TRUE(library->ImportFile(options, first));
    const SampleObjectId bankId = SampleObjectId::MakeBankId(0, 7);
    ASSERT_NE(SampleBankManagerOf(&context)->FindBank(bankId), nullptr);

    EditorDuringTransaction editor(context,
                                   [this]
                                   {
                                       Record record;
                                       library->ReadRecordByUuid(UserUuid(1), record);
                                   });
    library->GetDatabase()->AddListener(&editor);
    SoundLibrary::ImportResult again;
    EXPECT_TRUE(library->ImportFile(options, again));
    library->GetDatabase()->RemoveListener(&editor);
    editor.Join();
    EXPECT_TRUE(editor.editLockTaken);
    EXPECT_TRUE(editor.readWhileEditing) << "the import waited for the edit lock inside its transaction";
    // The reimport still counts the bank file and leaves the bank findable.
    EXPECT_EQ(again.pcmBankFilesImported, 1);
    EXPECT_NE(SampleBankManagerOf(&context)->FindBank(bankId), nullptr);
}

TEST_F(ImportTest, LinksThatLeadBackAreWalkedOnce)
{
    const fs::path folder = external / "in";
    WriteStored(folder / "sub" / "a.program", {UserUuid(1), "A"});
    // "up" inside sub leads back to folder, so a walk following it would meet a.program again.
    fs::create_directory_symlink("..", folder / "sub" / "up");
    ASSERT_TRUE(library->ImportFolder(Options(folder), result));
    // Counted once: the link loop did not repeat the file.
    EXPECT_EQ(result.filesImported, 1);
    EXPECT_EQ(result.recordsImported, 1);
}

TEST_F(ImportTest, InPlaceAndAnywhereImportsTakeInternalFiles)
{
    // Products lies in the internal folder, where ordinary imports refuse to read.
    const fs::path folder = root.Internal() / "Products";
    const fs::path file = WriteStored(folder / "a.program", {UserUuid(1), "A"});
    EXPECT_FALSE(library->ImportFile(Options(file), result));
    // In-place import refuses the external folder.
    EXPECT_FALSE(library->ImportFolderInPlace(external, result));

    // In-place import registers the internal file without copying it.
    ASSERT_TRUE(library->ImportFolderInPlace(folder, result));
    EXPECT_EQ(result.filesImported, 1);
    EXPECT_EQ(NameOf(UserUuid(1)), "A");
    // Registered where it is: nothing was placed in the library.
    EXPECT_FALSE(fs::exists(library->GetObjectFilePath(UserUuid(1))));
    EXPECT_TRUE(fs::exists(file));

    SoundLibrary::ImportResult anywhere;
    // ImportFileAnywhere takes the internal file and places a copy in the library; a path with no
    // file still fails.
    ASSERT_TRUE(library->ImportFileAnywhere(Options(file), anywhere));
    EXPECT_EQ(anywhere.filesImported, 1);
    EXPECT_TRUE(fs::exists(library->GetObjectFilePath(UserUuid(1))));
    EXPECT_FALSE(library->ImportFileAnywhere(Options(root.folder.path / "elsewhere.program"), anywhere));
}

TEST_F(ImportTest, IgnoreRatingKeepsTheLibraryRatingInRowAndFile)
{
    ObjectInfo info;
    Uuid::ToBytes(UserUuid(1), *info.mutable_uuid());
    info.set_name("A");
    // The library's copy gets rating 4; the reimported file carries rating 1.
    info.set_rating(4);
    const fs::path file = external / "a.program";
    ASSERT_TRUE(WriteBlobToFile(file.string(), "payload", "Program", 0, &info, true));
    ASSERT_TRUE(library->ImportFile(Options(file), result));

    info.set_rating(1);
    ASSERT_TRUE(WriteBlobToFile(file.string(), "payload", "Program", 0, &info, true));
    auto options = Options(file);
    options.ignoreRating = true;
    SoundLibrary::ImportResult again;
    ASSERT_TRUE(library->ImportFile(options, again));
    // Only the rating differed, and the library keeps its own: nothing changed.
    EXPECT_EQ(again.recordsUpdated, 0);
    Record record;
    ASSERT_TRUE(library->ReadRecordByUuid(UserUuid(1), record));
    // Both the row and the placed file keep 4.
    EXPECT_EQ(record.info().rating(), 4u);
    EXPECT_EQ(InfoInLibraryFile(UserUuid(1)).rating(), 4u);
}

TEST_F(ImportTest, AFailedSafeSaveKeepsTheLibraryFileAndRow)
{
    const fs::path file = external / "a.program";
    WriteStored(file, {UserUuid(1), "A", "one"});
    ASSERT_TRUE(library->ImportFile(Options(file), result));
    const fs::path stored = library->GetObjectFilePath(UserUuid(1));
    const std::string before = ObjectTesting::ReadFileBytes(stored.string());
    listener.Clear();

    {
        // File operations fail at the exchange step for as long as this object lives, so only the
        // calls inside this block are affected.
        ObjectFileTesting::FailingFileOperations failing(
            ObjectFileTesting::FailingFileOperations::Step::exchange);
        WriteStored(file, {UserUuid(1), "B", "two"});
        SoundLibrary::ImportResult again;
        // The failed replacement returns false, as does the rename through UpdateObjectInfo.
        EXPECT_FALSE(library->ImportFile(Options(file), again));

        ObjectInfo renamed;
        Uuid::ToBytes(UserUuid(1), *renamed.mutable_uuid());
        renamed.set_name("C");
        int64_t rowId = 0;
        EXPECT_FALSE(library->UpdateObjectInfo(renamed, rowId));
    }
    // Name, placed bytes and events are all as they were before the block.
    EXPECT_EQ(NameOf(UserUuid(1)), "A");
    EXPECT_EQ(ObjectTesting::ReadFileBytes(stored.string()), before);
    EXPECT_TRUE(listener.Events().empty());
}

//==============================================================================
TEST_F(ImportTest, AStoredFileIsOpenedOnceHoweverItIsTaken)
{
    // ImportFirst makes UUID 1, which the .objectinfo file renames and d.program reimports with a
    // rating.
    ZelmProtocolMessage::SoundList list;
    ObjectInfo listInfo = InfoOf(UserUuid(7), "Set list");
    ASSERT_TRUE(
        WriteMessageToFile((external / "set.soundlist").string(), list, "SoundList", 0, &listInfo, true));
    ImportFirst();
    ASSERT_TRUE(WriteMessageToFile((external / "first.objectinfo").string(), InfoOf(UserUuid(1), "Renamed"),
                                   "ObjectInfo", 0, nullptr, true));

    struct Case
    {
        const char* name;
        std::string file;
        std::function<void(SoundLibrary::ImportOptions&)> options;
    };
    // Order matters: the first case adds UUID 2 from a.program, the second copies the same file
    // over the library's copy, and c.program reuses UUID 2 with makeUnique.
    const Case cases[] = {
        {"copied", "a.program", [](auto&) {}},
        {"copied over the library's file", "a.program", [](auto&) {}},
        {"moved", "b.program", [](auto& options) { options.moveFiles = true; }},
        {"with a new identity", "c.program", [](auto& options) { options.makeUnique = true; }},
        {"with the library's rating", "d.program", [](auto& options) { options.ignoreRating = true; }},
        {"sound list", "set.soundlist", [](auto&) {}},
        {"object info", "first.objectinfo", [](auto&) {}},
    };
    WriteStored(external / "a.program", {UserUuid(2), "A"});
    WriteStored(external / "b.program", {UserUuid(3), "B"});
    WriteStored(external / "c.program", {UserUuid(2), "C"});
    ObjectInfo rated = InfoOf(UserUuid(1), "D");
    rated.set_rating(3);
    ASSERT_TRUE(WriteBlobToFile((external / "d.program").string(), "payload", "Program", 0, &rated, true));

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const fs::path file = external / test.file;
        // The watch starts just before each import, so opens made while writing the files are not
        // counted.
        OpenCounter counter(file);
        auto options = Options(file);
        test.options(options);
        SoundLibrary::ImportResult single;
        ASSERT_TRUE(library->ImportFile(options, single));
        EXPECT_EQ(single.filesImported, 1);
        // Exactly one open: the import reads each source file once whatever the options.
        EXPECT_EQ(counter.Opens(), 1);
    }
    EXPECT_EQ(NameOf(UserUuid(1)), "Renamed");
    EXPECT_EQ(NameOf(UserUuid(3)), "B");
    EXPECT_EQ(NameOf(UserUuid(7)), "Set list");
}

/** A source file of two versions of the same size, long enough for the library's progress items. */
class ChangingFileImportTest : public ImportTest
{
protected:
    /** Imports the first version, which the second replaces when the item of that name is made. */
    bool ImportChangingAt(const std::string& itemName, bool move)
    {
        // Rewritten each call, since a moving import may have taken the file away.
        WriteStored(file, first);
        EngineContext& context = root.Engine();
        // The second version is written when the named item is made, in the middle of the import.
        StepAtProgress change(itemName, [&] { WriteStored(file, second); });
        library->SetProgressItemSource(&change);
        auto options = Options(file);
        options.engineContext = &context;
        options.moveFiles = move;
        const bool imported = library->ImportFile(options, result);
        library->SetProgressItemSource(nullptr);
        return imported;
    }

    std::string PlacedImage()
    {
        return ObjectTesting::ReadFileBytes(library->GetObjectFilePath(UserUuid(1)).string());
    }

    void SetUp() override
    {
        ImportTest::SetUp();
        file = external / "a.program";
    }

    fs::path file;
    // "First" and "Other" have the same length and equal payload sizes, so both versions of the
    // file have the same size.
    const Stored first{UserUuid(1), "First", std::string(200000, 'f')};
    const Stored second{UserUuid(1), "Other", std::string(200000, 'o')};
};

TEST_F(ChangingFileImportTest, AFileReplacedWhileItIsImportedIsTakenAsOneVersion)
{
    // Before a byte of it is read, or between two reads of it.
    ASSERT_TRUE(ImportChangingAt("Checking files", false));
    const std::string placed = PlacedImage();
    // The placed file must be wholly one version, and the row's name must match that same version.
    EXPECT_TRUE(placed == ImageOf(first) || placed == ImageOf(second)) << "a file made of both versions";
    EXPECT_EQ(NameOf(UserUuid(1)), InfoInLibraryFile(UserUuid(1)).name())
        << "a row of one, a file of the other";
    // What the row was compared with is what was placed: the same bytes again change nothing.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << placed;
    SoundLibrary::ImportResult again;
    ASSERT_TRUE(library->ImportFile(Options(file), again));
    EXPECT_EQ(again.recordsUpdated, 0);
}

// The change happens while the library writes its copy. The row and placed file hold the first
// version, and the source is not removed, so the second version is still there.
TEST_F(ChangingFileImportTest, AMovedFileThatChangedAfterItWasReadStays)
{
    // Changed while the library's copy of what was read is written.
    ASSERT_TRUE(ImportChangingAt("Copying file", true));
    EXPECT_EQ(NameOf(UserUuid(1)), "First");
    EXPECT_TRUE(PlacedImage() == ImageOf(first));
    ASSERT_TRUE(fs::exists(file)) << "the change is lost";
    EXPECT_TRUE(ObjectTesting::ReadFileBytes(file.string()) == ImageOf(second));
}

TEST_F(ImportTest, HostileStoredFilesAreSkippedAndNothingOfThemStays)
{
    const std::string image = ImageOf({UserUuid(1), "A"});
    std::string claimsTooMuch = image;
    // Overwrites bytes 4 to 7 of a valid image with a large value, which the case below labels as
    // a header claiming more than the file holds.
    claimsTooMuch.replace(4, 4, "\xFF\xFF\xFF\x7F");
    struct Case
    {
        const char* name;
        std::string bytes;
        // Only the last case sets it: one byte past the largest input the stored-object reader
        // takes.
        int64_t size = -1; // the file's size when it is to be longer than its bytes (the rest reads as zeros)
    };
    const Case cases[] = {
        {"empty", ""},
        {"not a stored object", "RIFF\x24\0\0\0WAVEfmt "},
        {"the maker tag alone", "Zelm"},
        {"cut in the header", image.substr(0, 10)},
        {"cut in the object info", image.substr(0, image.size() - 3)},
        {"a header that claims more than the file", claimsTooMuch},
        {"longer than a stored-object reader takes", image, int64_t{CodedStreamInput::maxInputSize} + 1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const fs::path folder = external / "hostile";
        // Each case starts from a folder holding only its own file.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "h.program";
        ObjectTesting::WriteFileBytes(file.string(), test.bytes);
        // resize_file pads with zeros up to the requested size.
        if (test.size >= 0)
            fs::resize_file(file, static_cast<uintmax_t>(test.size));

        SoundLibrary::ImportResult single;
        EXPECT_FALSE(library->ImportFile(Options(file), single));
        EXPECT_EQ(single.filesImported, 0);
        SoundLibrary::ImportResult walk;
        auto moving = Options(folder);
        moving.moveFiles = true;
        // The walk itself succeeds, lists the file as skipped and, although moveFiles is set,
        // leaves it in place.
        ASSERT_TRUE(library->ImportFolder(moving, walk));
        EXPECT_EQ(walk.filesImported, 0);
        EXPECT_EQ(walk.skippedFiles, std::vector<std::string>{"h.program"});
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
        // No row and no placed file for the UUID the original image carried.
        EXPECT_FALSE(fs::exists(library->GetObjectFilePath(UserUuid(1))));
    }
    fs::remove_all(external / "hostile");
    // After all cases no event was sent.
    EXPECT_TRUE(listener.Events().empty());
}

} // namespace
