/*
 * Tests the sound library singleton over a temporary storage root: the folders and file made at
 * start, rows kept across restarts, the repair of negative colours and its failure on a damaged or
 * locked file, rebuilds of outdated tables, object paths, record queries, column checks, storage
 * sizes, the order of import notifications, reopening and views. The fixture's LibraryRoot deletes
 * the library when it goes. Initialized() makes and starts the instance; deleting it closes the
 * file, and the next GetInstance builds a new library over the same files.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundDatabase/IdentifierText.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

using namespace SoundLibraryTesting;
using ZelmProtocolMessage::SoundDatabase::Column;

namespace
{

class SoundLibraryTest : public ::testing::Test
{
protected:
    // Writes straight into the library's table and gives back the row id, which the tests then
    // pass to the queries.
    int64_t Add(const Record& record) { return library().GetDatabase()->InsertOrReplaceRecord(record); }

    // Asks for the instance each time, so after a test deletes the library this reaches the new
    // one.
    SoundLibrary& library() { return *SoundLibrary::GetInstance(); }

    LibraryRoot root;
};

TEST_F(SoundLibraryTest, FreshRootGetsTheFolderLayoutAndAnEmptyTable)
{
    SoundLibrary& library = root.Initialized();
    const std::filesystem::path database = root.Internal() / "Database";
    EXPECT_EQ(library.GetDatabaseFolder(), database);
    EXPECT_EQ(library.GetDataFolder(), database / "Data");
    EXPECT_EQ(library.GetCollectionsFolder(), root.Internal() / "Collections");
    for (const char* bucket : {"00", "0A", "7F", "FF"})
        EXPECT_TRUE(std::filesystem::is_directory(database / "Data" / bucket)) << bucket;
    size_t buckets = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(database / "Data"))
        ++buckets;
    // 256 entries mean one bucket for each of 00 to FF and nothing else in the data folder.
    EXPECT_EQ(buckets, 256u);
    EXPECT_TRUE(std::filesystem::is_regular_file(database / "corvane.db"));
    EXPECT_EQ(library.GetDatabase()->CountRows(), 0u);
    EXPECT_TRUE(library.GetSampleCollections().empty());
    EXPECT_FALSE(std::filesystem::exists(root.Internal() / "SoundLibrary.preferences"));
    bool rebuilt = true;
    EXPECT_FALSE(library.WasRebuiltAtStart(rebuilt));
}

TEST_F(SoundLibraryTest, GetInstanceMakesOneLibraryUntilItIsDeleted)
{
    SoundLibrary* first = SoundLibrary::GetInstance();
    EXPECT_EQ(SoundLibrary::GetInstance(), first);
    // Deleting the singleton lets the next GetInstance build another library, which has no
    // database until Initialize runs.
    delete first;
    SoundLibrary* second = SoundLibrary::GetInstance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDatabase(), nullptr);
}

TEST_F(SoundLibraryTest, RowsSurviveASecondStart)
{
    root.Initialized();
    const int64_t id = Add(MakeRecord(UserUuid(1), "kept", 4));
    // Closes the library; the next Initialized builds a new one over the same file.
    delete SoundLibrary::GetInstance();
    SoundLibrary& again = root.Initialized();
    Record record;
    ASSERT_TRUE(again.ReadRecordByRowId(id, record));
    EXPECT_EQ(record.info().name(), "kept");
    // It may run again; views made before keep working.
    auto view = again.CreateView();
    // Starting the running library again keeps its one row, and the view made before still counts
    // it.
    again.Initialize();
    EXPECT_EQ(again.GetDatabase()->CountRows(), 1u);
    EXPECT_EQ(view->CountResults(), 1);
}

TEST_F(SoundLibraryTest, NegativeColoursAreStoredUnsignedAtStart)
{
    root.Initialized();
    RecordingListener listener;
    const int64_t negative = Add(MakeRecord(UserUuid(1), "n", 4));
    const int64_t zero = Add(MakeRecord(UserUuid(2), "z", 4));
    Record positiveRecord = MakeRecord(UserUuid(3), "p", 4);
    positiveRecord.mutable_info()->set_color_ahsv(0x7F000000u);
    const int64_t positive = Add(positiveRecord);
    // The negative value goes in with SQL below the record layer. As a signed 32-bit number
    // -16777216 is 0xFF000000, which the start must store as 4278190080, that is 2^32 - 16777216.
    library().GetDatabase()->GetSession()->Execute("UPDATE SoundDatabase SET Color=-16777216 WHERE ID=" +
                                                   std::to_string(negative));
    library().AddListener(&listener);
    library().Initialize();

    const auto color = [this](int64_t id)
    {
        int64_t value = -1;
        library().GetDatabase()->GetSession()->QueryInt64(
            "SELECT Color FROM SoundDatabase WHERE ID=" + std::to_string(id), value);
        return value;
    };
    EXPECT_EQ(color(negative), 4278190080);
    EXPECT_EQ(color(zero), 0);
    EXPECT_EQ(color(positive), 0x7F000000);
    // Only the repaired row is announced; the zero and positive colours are left as they were.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"changed " + std::to_string(negative)}));
    library().RemoveListener(&listener);
}

/** Another program's write lock on the library's file, held while this lives. The library's connection
    is opened here first, so that it waits only briefly for the lock (ten seconds show nothing more).
*/
struct LockedByAnotherProgram
{
    explicit LockedByAnotherProgram(const std::filesystem::path& file)
        : session(SQLiteSession::GetShared(file))
        , lock(file)
    {
        session->SetBusyTimeout(std::chrono::milliseconds(50));
    }

    // Declared before the lock, so it is opened first and, as members go in reverse order,
    // released after the lock is rolled back.
    SQLiteSession::Ptr session;
    OutsideWriteLock lock;
};

TEST_F(SoundLibraryTest, StartOnADamagedOrLockedDatabaseFailsWithTheErrorWrittenOut)
{
    // Each case spoils the stored database and answers what keeps it so; a lock ends with it.
    struct Case
    {
        const char* label;
        // Spoils the closed file and returns what keeps it spoiled; releasing that ends the
        // spoiling, and nullptr means the damage stays in the file.
        std::function<std::shared_ptr<void>(const std::filesystem::path& file)> spoil;
        const char* error; // what the database says
        // Whether a second start succeeds once the returned holder is released.
        bool mendsOnItsOwn;
    };
    const std::vector<Case> cases = {
        {"damaged file",
         [](const std::filesystem::path& file)
         {
             // Opening for input and output keeps the file's length and writes the text over its
             // first bytes.
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream << "Not a database!";
             return nullptr;
         },
         "file is not a database", false},
        // Reading goes on beside another program's write: the repair of the colours is what fails.
        {"locked by another program",
         [](const std::filesystem::path& file) { return std::make_shared<LockedByAnotherProgram>(file); },
         "locked", true},
    };
    const std::filesystem::path folder = root.Internal() / "Database";
    const std::filesystem::path file = folder / "corvane.db";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(folder);
        root.Initialized();
        // A negative colour gives the start a repair to write, which the locked case needs, since
        // its reads still go through.
        const int64_t negative = Add(MakeRecord(UserUuid(1), "n", 4));
        library().GetDatabase()->GetSession()->Execute("UPDATE SoundDatabase SET Color=-16777216 WHERE ID=" +
                                                       std::to_string(negative));
        delete SoundLibrary::GetInstance(); // the file is closed
        std::shared_ptr<void> spoiled = c.spoil(file);

        bool started = true;
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(started = library().Initialize());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(started);
        // rfind with position 0 matches only at the start, so the error output must begin with
        // this prefix.
        EXPECT_EQ(errors.rfind("Sound library: Initialize failed: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;

        // Releases the outside lock, whose destructor rolls back and closes its connection; for
        // the damaged file the holder is already empty.
        spoiled.reset();
        if (!c.mendsOnItsOwn)
            continue;
        // The same instance, started again with the lock gone, now writes the colour repair.
        ASSERT_TRUE(library().Initialize()) << "it tries again";
        int64_t color = -1;
        library().GetDatabase()->GetSession()->QueryInt64(
            "SELECT Color FROM SoundDatabase WHERE ID=" + std::to_string(negative), color);
        EXPECT_EQ(color, 4278190080);
    }
}

/** Counts the rebuilds instead of importing. */
class RebuildCountingLibrary : public SoundLibrary
{
public:
    bool RebuildDatabase(const ImportOptions&, ImportResult&) override
    {
        ++rebuilds;
        return true;
    }
    int rebuilds = 0;
};

TEST_F(SoundLibraryTest, OutdatedTableIsRebuiltAtStartAndReported)
{
    const std::filesystem::path folder = root.Internal() / "Database";
    std::filesystem::create_directories(folder);
    {
        // The old table is made from a session in its own block, before the library starts, with a
        // layout other than the library's.
        auto session = SQLiteSession::GetShared(folder / "corvane.db");
        session->Execute("CREATE TABLE SoundDatabase (ID INTEGER PRIMARY KEY, Other VARCHAR)");
        session->Execute("INSERT INTO SoundDatabase VALUES (1, 'old')");
    }
    // A library of its own rather than the singleton, so that the counting override runs.
    RebuildCountingLibrary library;
    library.Initialize();
    bool rebuilt = false;
    EXPECT_TRUE(library.WasRebuiltAtStart(rebuilt));
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(library.rebuilds, 1);
    // The counting rebuild imports nothing, so the old row is gone and the new table is empty.
    EXPECT_EQ(library.GetDatabase()->CountRows(), 0u);

    // A table of the current layout is kept: nothing to rebuild.
    library.Initialize();
    EXPECT_FALSE(library.WasRebuiltAtStart(rebuilt));
    EXPECT_EQ(library.rebuilds, 1);
}

TEST_F(SoundLibraryTest, ObjectFilePaths)
{
    SoundLibrary& library = root.Initialized();
    const std::filesystem::path collections = library.GetCollectionsFolder();
    // Factory objects of kinds 1 and 4 go under Collections/Sample, in a folder named by origin in
    // two digits and group in four: origin 1, group 2 gives 01-0002.
    EXPECT_EQ(library.GetObjectFilePath(FactoryUuid(1, 1, 2, -1)).parent_path(),
              collections / "Sample" / "01-0002");
    EXPECT_EQ(library.GetObjectFilePath(FactoryUuid(0, 4, 2, 7)).parent_path(),
              collections / "Sample" / "00-0002");
    // A factory object of kind 6, like a user object, goes into a bucket below the data folder.
    EXPECT_EQ(library.GetObjectFilePath(FactoryUuid(1, 6, 2, 5)).parent_path().parent_path(),
              library.GetDataFolder());
    EXPECT_EQ(library.GetObjectFilePath(UserUuid(3)).parent_path().parent_path(), library.GetDataFolder());
    EXPECT_EQ(library.GetObjectFilePath(UserUuid(3)).filename(), UserUuid(3).toString());
}

TEST_F(SoundLibraryTest, RecordReads)
{
    SoundLibrary& library = root.Initialized();
    Record first = MakeRecord(UserUuid(1), "One", 4);
    first.mutable_info()->set_author("Ann");
    Record second = MakeRecord(UserUuid(2), "Two", 4);
    second.mutable_info()->set_author("Ann");
    Record third = MakeRecord(UserUuid(3), "Three", 5);
    third.mutable_info()->set_author("Bob");
    const int64_t a = Add(first);
    const int64_t b = Add(second);
    const int64_t c = Add(third);

    // The preset 99 is replaced: the answer holds one id per asked UUID, with 0 for one not in the
    // table.
    std::vector<int64_t> ids{99};
    EXPECT_TRUE(library.GetRowIdsForUuids({UserUuid(1), UserUuid(9), UserUuid(3)}, ids));
    EXPECT_EQ(ids, (std::vector<int64_t>{a, 0, c}));

    Record record;
    EXPECT_FALSE(library.ReadRecordByUuid(Poco::UUID::null(), record));
    ASSERT_TRUE(library.ReadRecordByUuid(UserUuid(2), record));
    EXPECT_EQ(record.id(), b);
    Poco::UUID uuid;
    ASSERT_TRUE(library.GetUuidForRowId(c, uuid));
    EXPECT_EQ(uuid, UserUuid(3));
    EXPECT_FALSE(library.GetUuidForRowId(77, uuid));

    std::set<int32_t> columns{Column::COLUMN_NAME, Column::COLUMN_AUTHOR};
    Record example;
    // RowIdSet(a, b + 1) holds a and b; the columns are narrowed to those with one value across
    // the rows, so the differing names drop out, and the example is the first row.
    ASSERT_TRUE(library.GetExampleRecord(RowIdSet(a, b + 1), columns, example));
    EXPECT_EQ(columns, (std::set<int32_t>{Column::COLUMN_AUTHOR}));
    EXPECT_EQ(example.info().name(), "One");
    // A caller's huge range reads only the rows there are.
    columns = {Column::COLUMN_NAME, Column::COLUMN_RATING};
    // From b to 2^60 covers b and c: their names differ, while their ratings, both unset, agree.
    ASSERT_TRUE(library.GetExampleRecord(RowIdSet(b, int64_t{1} << 60), columns, example));
    EXPECT_EQ(columns, (std::set<int32_t>{Column::COLUMN_RATING}));
    EXPECT_EQ(example.info().name(), "Two");

    std::set<std::string> authors{"kept"};
    // The preset "kept" is dropped. Type 0 takes every row; with 5 only the row of data type 5
    // counts, so only Bob is left.
    ASSERT_TRUE(library.GetUniqueStringValues(Column::COLUMN_AUTHOR, authors, 0));
    EXPECT_EQ(authors, (std::set<std::string>{"Ann", "Bob"}));
    authors.clear();
    ASSERT_TRUE(library.GetUniqueStringValues(Column::COLUMN_AUTHOR, authors, 5));
    EXPECT_EQ(authors, (std::set<std::string>{"Bob"}));

    SoundLibraryBase::RecordList records;
    // Asked for c then a, the records come back with a first.
    ASSERT_TRUE(library.ReadMultipleRecords(std::vector<int64_t>{c, a}, records));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.Get(0).info().name(), "One");
}

TEST_F(SoundLibraryTest, ColumnNumbersFromCallersAreCheckedBeforeAnyStatement)
{
    SoundLibrary& library = root.Initialized();
    const int64_t a = Add(MakeRecord(UserUuid(1), "One", 4));
    for (const int32_t column : {-1, 29, 1000, INT32_MIN})
    {
        std::set<std::string> values{"untouched"};
        EXPECT_FALSE(library.GetUniqueStringValues(column, values, 0)) << column;
        // A refused column leaves the caller's set as it was.
        EXPECT_EQ(values, (std::set<std::string>{"untouched"}));
        std::set<int32_t> columns{Column::COLUMN_NAME, column};
        Record example;
        EXPECT_FALSE(library.GetExampleRecord(RowIdSet(a, a + 1), columns, example)) << column;
        // One bad column among good ones refuses the whole call and empties the column set.
        EXPECT_TRUE(columns.empty()) << column;
    }
}

TEST_F(SoundLibraryTest, StorageSizeNeedsEveryStoredFile)
{
    SoundLibrary& library = root.Initialized();
    const int64_t a = Add(MakeRecord(UserUuid(1), "One", 4));
    const int64_t b = Add(MakeRecord(UserUuid(2), "Two", 4));
    for (int n : {1, 2})
    {
        const std::filesystem::path path = library.GetObjectFilePath(UserUuid(n));
        // Files of 100 and 200 bytes for the two rows, so their total is 300.
        std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(n) * 100, 'x');
    }
    uint64_t total = 7;
    EXPECT_TRUE(library.GetStorageSize(RowIdSet(), total));
    EXPECT_EQ(total, 0u);
    ASSERT_TRUE(library.GetStorageSize(RowIdSet(a, b + 1), total));
    EXPECT_EQ(total, 300u);
    std::filesystem::remove(library.GetObjectFilePath(UserUuid(2)));
    EXPECT_FALSE(library.GetStorageSize(RowIdSet(a, b + 1), total));
}

TEST_F(SoundLibraryTest, ImportResultsAreAnnouncedRemovedThenAddedThenChanged)
{
    SoundLibrary& library = root.Initialized();
    RecordingListener listener;
    library.AddListener(&listener);
    SoundLibraryBase::ImportOptions options;
    SoundLibraryBase::ImportResult result;

    // The fields after the options and result are the added, changed and, when given, removed
    // rows; all empty here, so nothing is announced.
    SoundLibrary::ImportContext nothing{options, result, {}, {}};
    library.NotifyImportResult(nothing);
    EXPECT_TRUE(listener.Events().empty());

    // RowIdSet(4, 6) is half-open, giving rows 4 and 5.
    SoundLibrary::ImportContext changedOnly{options, result, {}, RowIdSet(4, 6)};
    library.NotifyImportResult(changedOnly);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"changed 4,5"}));

    listener.Clear();
    SoundLibrary::ImportContext both{options, result, RowIdSet(7, 8), RowIdSet(1, 2)};
    library.NotifyImportResult(both);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"added 7", "changed 1"}));

    // Removed first: a row id the table gives again is then heard of as a new row.
    listener.Clear();
    SoundLibrary::ImportContext all{options, result, RowIdSet(7, 8), RowIdSet(1, 2), RowIdSet(5, 8)};
    library.NotifyImportResult(all);
    // RowIdSet(5, 8) gives 5, 6 and 7; row 7 is both removed and added, heard in that order.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"removed 5,6,7", "added 7", "changed 1"}));
    library.RemoveListener(&listener);
}

TEST_F(SoundLibraryTest, ReopenWithANewTableKeepsTheStoredFiles)
{
    SoundLibrary& library = root.Initialized();
    Add(MakeRecord(UserUuid(1), "One", 4));
    const std::filesystem::path file = library.GetObjectFilePath(UserUuid(1));
    std::ofstream(file) << "stored";
    // Reopening with true makes a new, empty table but leaves the stored object files in place; it
    // returns false here.
    EXPECT_FALSE(library.ReopenDatabase(true));
    EXPECT_EQ(library.GetDatabase()->CountRows(), 0u);
    EXPECT_TRUE(std::filesystem::exists(file));
    Add(MakeRecord(UserUuid(2), "Two", 4));
    EXPECT_FALSE(library.ReopenDatabase(false));
    EXPECT_EQ(library.GetDatabase()->CountRows(), 1u);
}

TEST_F(SoundLibraryTest, ViewsComeFromTheLibrary)
{
    SoundLibrary& library = root.Initialized();
    Add(MakeRecord(UserUuid(1), "One", 4));
    auto view = library.CreateView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetSoundLibrary(), &library);
    EXPECT_EQ(view->GetSoundListObject(), nullptr);
    EXPECT_EQ(view->CountResults(), 1);
}

} // namespace
