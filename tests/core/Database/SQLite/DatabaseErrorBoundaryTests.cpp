/*
 * Checks how DatabaseErrorBoundary and its Report turn database exceptions into logged failures.
 * Two nested sample operations show that only the outermost one writes the error to stderr and
 * returns its fallback value. The fixture stores one record together with its object file, and
 * prepares an import image and an import file. Each test then makes the database unusable, by an
 * outside write lock or a dropped table. It passes lists of library operations to ExpectEachFails,
 * which checks each one's result, its stderr text and the listener.
 */
#include "Database/SQLite/DatabaseErrorBoundary.h"

#include "Object/Files/StoredObjectFile.h"
#include "SoundLibraryTesting.h"

#include <Poco/Data/DataException.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace SoundLibraryTesting;

namespace
{

//==============================================================================
// Two operations, one calling the other, as the library's are written.

bool inner(bool fail)
try
{
    // Declared before any statement runs, so it is alive when the exception is thrown; the test
    // below expects a failure inside an enclosing boundary to reach the outer catch rather than
    // turn into inner's false.
    const DatabaseErrorBoundary boundary;
    if (fail)
        throw Poco::Data::DataException("inner statement");
    return true;
}
catch (const Poco::Exception& error)
{
    // With no enclosing boundary, the test expects this to write "Sound library: Inner failed: "
    // and the display text to stderr, and to yield false.
    return DatabaseErrorBoundary::Report("Inner", error, false);
}

int outer(bool innerFails, bool& carriedOn)
try
{
    const DatabaseErrorBoundary boundary;
    // The result is ignored: when inner fails, the exception must leave this body, otherwise
    // carriedOn would be set and 1 returned.
    inner(innerFails);
    carriedOn = true;
    return 1;
}
catch (const Poco::Exception& error)
{
    // With innerFails true, the inner DataException arrives here, so the single stderr line names
    // Outer and the result is -1.
    return DatabaseErrorBoundary::Report("Outer", error, -1);
}

TEST(DatabaseErrorBoundary, TheOutermostOperationReportsAnErrorAndNoneCarriesOn)
{
    // Built from the same exception type and message, so the expected text follows whatever
    // displayText produces.
    const std::string error = Poco::Data::DataException("inner statement").displayText();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(inner(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sound library: Inner failed: " + error + "\n");

    bool carriedOn = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(outer(true, carriedOn), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sound library: Outer failed: " + error + "\n");
    EXPECT_FALSE(carriedOn) << "the inner failure is not taken for an empty answer";

    // Without a failure, outer runs to its end: carriedOn becomes true and 1 comes back.
    EXPECT_EQ(outer(false, carriedOn), 1);
    EXPECT_TRUE(carriedOn);
}

//==============================================================================
// The library's operations on a database they cannot use.

using ObjectInfo = SoundLibraryBase::ObjectInfo;
using SoundLibraryTesting::programType;

// One library operation under a name; the name labels its failures through SCOPED_TRACE.
struct Operation
{
    const char* name;
    std::function<bool(SoundLibrary&)> run; // true when the operation reported success
};

class LibraryOnAnUnusableDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = &root.Initialized();
        // Stores one program record under UserUuid(1) with its object file on disk, so the
        // operations have a real row and file to act on; the first insert into the fresh database
        // gets row id 1.
        const Record record = MakeRecord(UserUuid(1), "Pad", programType);
        ASSERT_TRUE(WriteBlobToFile(library->GetObjectFilePath(UserUuid(1)).string(), "body", "Program", 0,
                                    &record.info(), true));
        stored = library->GetDatabase()->InsertOrReplaceRecord(record);
        ASSERT_EQ(stored, 1);

        // Builds an in-memory object named New under UserUuid(2) and writes the same bytes to
        // External/new.program, the source for the buffer, file and folder imports.
        ObjectInfo info;
        Uuid::ToBytes(UserUuid(2), *info.mutable_uuid());
        info.set_name("New");
        WriteBlobToMemory(image, "payload", "Program", 0, &info);
        importFile = root.folder.path / "External" / "new.program";
        std::filesystem::create_directories(importFile.parent_path());
        std::ofstream(importFile, std::ios::binary) << image;
        // Registered so ExpectEachFails can check that a failed operation sends no event; TearDown
        // removes it again.
        library->AddListener(&listener);
    }

    void TearDown() override { library->RemoveListener(&listener); }

    /** The operations that write rows. */
    std::vector<Operation> Writing()
    {
        // Each call builds fresh options pointing at the import file; makeUnique is set only for
        // ImportFromBuffers.
        const auto options = [this](bool unique = false)
        {
            SoundLibraryBase::ImportOptions o;
            o.path = importFile;
            o.makeUnique = unique;
            return o;
        };
        ObjectInfo renamed;
        Uuid::ToBytes(UserUuid(1), *renamed.mutable_uuid());
        renamed.set_name("Renamed");
        return {
            {"ImportFromBuffer",
             [=, this](SoundLibrary& l) { return l.ImportFromBuffer(image, options(), result); }},
            {"ImportFromBuffers",
             [=, this](SoundLibrary& l) { return l.ImportFromBuffers({image}, options(true), result, 1); }},
            {"ImportFile", [=, this](SoundLibrary& l) { return l.ImportFile(options(), result); }},
            {"ImportFolder",
             [=, this](SoundLibrary& l)
             {
                 // ImportFolder is given the folder holding new.program instead of the file
                 // itself.
                 SoundLibraryBase::ImportOptions folder = options();
                 folder.path = importFile.parent_path();
                 return l.ImportFolder(folder, result);
             }},
            {"UpdateObjectInfo",
             [=](SoundLibrary& l)
             {
                 int64_t rowId = 0;
                 return l.UpdateObjectInfo(renamed, rowId);
             }},
            {"DuplicateSounds",
             [this](SoundLibrary& l)
             {
                 SoundLibraryBase::DuplicateResult duplicated;
                 return l.DuplicateSounds({stored}, {}, duplicated, 1);
             }},
            {"DeleteSound", [this](SoundLibrary& l) { return l.DeleteSound(RowIdSet(stored, stored + 1)); }},
            {"DeleteAllSoundsForType",
             [](SoundLibrary& l) { return l.DeleteAllSoundsForType({programType}); }},
            {"UpdateMetadata",
             [this](SoundLibrary& l)
             {
                 Record example;
                 example.mutable_info()->set_author("Someone");
                 // Only the author column is named, so only that field of the example record is
                 // used.
                 return l.UpdateMetadata(RowIdSet(stored, stored + 1),
                                         {ZelmProtocolMessage::SoundDatabase::COLUMN_AUTHOR}, example);
             }},
            {"AddTag", [this](SoundLibrary& l) { return l.AddTag(RowIdSet(stored, stored + 1), {"Warm"}); }},
        };
    }

    /** The operations that only read. */
    std::vector<Operation> Reading()
    {
        // Each read targets the stored row, UserUuid(1) or the program type, all of which exist,
        // so a failure can only come from the database.
        return {
            {"ReadRecordByRowId",
             [this](SoundLibrary& l)
             {
                 Record record;
                 return l.ReadRecordByRowId(stored, record);
             }},
            {"ReadRecordByUuid",
             [](SoundLibrary& l)
             {
                 Record record;
                 return l.ReadRecordByUuid(UserUuid(1), record);
             }},
            {"ReadMultipleRecords",
             [this](SoundLibrary& l)
             {
                 SoundLibraryBase::RecordList records;
                 return l.ReadMultipleRecords(RowIdSet(stored, stored + 1), records);
             }},
            {"GetIdsMatchingDataTypes",
             [](SoundLibrary& l)
             {
                 RowIdSet rows;
                 return l.GetIdsMatchingDataTypes({programType}, rows);
             }},
            {"GetRowIdsForUuids",
             [](SoundLibrary& l)
             {
                 std::vector<int64_t> rows;
                 return l.GetRowIdsForUuids({UserUuid(1)}, rows);
             }},
            {"GetCollectionNames",
             [](SoundLibrary& l)
             {
                 std::vector<std::string> names;
                 return l.GetCollectionNames({}, names);
             }},
            {"GetUniqueStringValues",
             [](SoundLibrary& l)
             {
                 std::set<std::string> values;
                 return l.GetUniqueStringValues(ZelmProtocolMessage::SoundDatabase::COLUMN_NAME, values, 0);
             }},
            {"GetStorageSize",
             [this](SoundLibrary& l)
             {
                 uint64_t bytes = 0;
                 return l.GetStorageSize(RowIdSet(stored, stored + 1), bytes);
             }},
            {"RemapMultiSampleReferences",
             [](SoundLibrary& l)
             {
                 std::string log;
                 // This call returns a number rather than a bool; a negative value is its failure,
                 // so it is mapped to false.
                 return l.RemapMultiSampleReferences({{UserUuid(5), "Piano"}}, {"Target"}, log) >= 0;
             }},
            {"ExportToBuffer",
             [this](SoundLibrary& l)
             {
                 std::string buffer;
                 return l.ExportToBuffer(stored, buffer, false);
             }},
            {"ExportToBuffers",
             [this](SoundLibrary& l)
             {
                 std::vector<std::string> buffers;
                 return l.ExportToBuffers({stored}, buffers, true, 1);
             }},
        };
    }

    /** Runs each operation: it reports failure, lets no exception out and tells no listener. */
    void ExpectEachFails(const std::vector<Operation>& operations)
    {
        for (const Operation& operation : operations)
        {
            SCOPED_TRACE(operation.name);
            // Starts true, so that an exception, which skips the assignment, also fails the
            // EXPECT_FALSE below.
            bool succeeded = true;
            testing::internal::CaptureStderr();
            EXPECT_NO_THROW(succeeded = operation.run(*library));
            const std::string errors = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(succeeded);
            // Only the shared prefix is checked, since each operation reports under its own name.
            EXPECT_NE(errors.find("Sound library: "), std::string::npos) << "the error is written out";
            // The streamed message is evaluated only when the check fails, so front() is never
            // called on an empty list.
            EXPECT_TRUE(listener.Events().empty()) << listener.Events().front();
            // Cleared after each operation, so events of one cannot be blamed on the next.
            listener.Clear();
        }
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    RecordingListener listener;
    int64_t stored = 0;
    std::string image;
    std::filesystem::path importFile;
    // Output of every import operation, shared by all of them.
    SoundLibraryBase::ImportResult result;
};

} // namespace

TEST_F(LibraryOnAnUnusableDatabase, AWriteLockHeldOutsidePastTheBusyTimeOutFailsEveryWritingOperation)
{
    // The busy time-out is ten seconds; waiting that long for each operation shows nothing more.
    library->GetDatabase()->GetSession()->SetBusyTimeout(std::chrono::milliseconds(50));
    {
        // Holds a write lock on the database file from outside until this block ends, so every
        // write waits out the 50 ms time-out and fails.
        OutsideWriteLock lock(library->GetDatabaseFolder() / SoundDatabase::databaseFileName);
        std::vector<Operation> operations = Writing();
        // Its first step drops the table, which a missing table would not stop.
        operations.push_back({"RebuildDatabase", [this](SoundLibrary& l)
                              {
                                  SoundLibraryBase::ImportOptions rebuild;
                                  return l.RebuildDatabase(rebuild, result);
                              }});
        ExpectEachFails(operations);
        // Reading goes on beside another connection's write.
        Record record;
        EXPECT_TRUE(library->ReadRecordByRowId(stored, record));
    }
    // Once the lock is released, the table still holds the single stored row with its old name: no
    // failed write left a change behind.
    EXPECT_EQ(library->GetDatabase()->CountRows(), 1u);
    Record record;
    ASSERT_TRUE(library->ReadRecordByRowId(stored, record));
    EXPECT_EQ(record.info().name(), "Pad");

    // Once the lock is gone the library writes again.
    SoundLibraryBase::ImportOptions options;
    // Options with no path; the image carries UserUuid(2), so the import adds a second row.
    EXPECT_TRUE(library->ImportFromBuffer(image, options, result));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);
}

TEST_F(LibraryOnAnUnusableDatabase, ATableGoneUnderTheLibraryFailsEveryOperation)
{
    // Dropped through the library's own session, so every query and statement, reading or writing,
    // meets a missing table.
    library->GetDatabase()->GetSession()->Execute("DROP TABLE SoundDatabase");
    ExpectEachFails(Reading());
    ExpectEachFails(Writing());
}

TEST_F(LibraryOnAnUnusableDatabase, ACollectionWhoseNameCannotBeReadIsReportedAndNotAdded)
{
    // Without the table, the collection's name cannot be read; AddSampleCollection must report
    // that and return normally.
    library->GetDatabase()->GetSession()->Execute("DROP TABLE SoundDatabase");
    const Poco::UUID key = FactoryUuid(0, 1, 5, -1);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(library->AddSampleCollection(key, false));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Sound library: AddSampleCollection failed: "), std::string::npos) << errors;
    SoundLibraryBase::CollectionInfo info;
    // Nothing was added, and no listener heard of a collection.
    EXPECT_FALSE(library->GetSampleCollection(key, info));
    EXPECT_TRUE(listener.Events().empty());
}
