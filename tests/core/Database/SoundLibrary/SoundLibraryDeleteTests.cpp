/*
 * Tests SoundLibrary's ways of removing sounds (by row ids, by data type and by collection) and of
 * duplicating them under new UUIDs. SoundLibraryDeleteTest builds an initialized library from a
 * LibraryRoot and registers a RecordingListener whose events read as strings such as "removed 5,6"
 * or "added 12". Store puts rows straight into the database, with an optional stored file and
 * ".bak" backup, so the recorded events begin with the call under test. Several tests attach a
 * counter or watcher that opens the database file over its own connection, to show that listeners
 * hear of a change only once it is committed. SoundLibraryDuplicateTest adds helpers that store
 * richer rows, list the data folder and call DuplicateSounds.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Object/Files/StoredObjectFile.h"
#include "ObjectFileTesting.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace SoundLibraryTesting;

namespace
{

using SoundLibraryTesting::performanceType;
using SoundLibraryTesting::programType;
// Data type given to multisample rows; the collection tests store every item under it, and the
// type-deletion test removes it alongside programs.
constexpr int multiSampleKind = ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE;

using SoundLibraryTesting::CommittedRowCounter;

/** Sample banks where one collection is open with multisamples of their own. */
class OwnMultiSamples : public NoEngineSampleBankAccess
{
public:
    // Answers only for openCollection, copying own into uuids and returning true; for any other
    // collection it returns false and leaves uuids as they were. The engine context is not used.
    bool GetOwnMultiSampleUuids(EngineContext*, const Poco::UUID& collection,
                                std::vector<Poco::UUID>& uuids) override
    {
        if (collection != openCollection)
            return false;
        uuids = own;
        return true;
    }

    // The one collection this bank access reports as open; own is handed out for it whether or not
    // rows exist for those UUIDs.
    Poco::UUID openCollection;
    std::vector<Poco::UUID> own;
};

class SoundLibraryDeleteTest : public ::testing::Test
{
protected:
    // The listener is registered before any row is stored, but Store writes to the database
    // directly, so only the library calls under test produce events.
    void SetUp() override
    {
        library = &root.Initialized();
        library->AddListener(&listener);
    }

    void TearDown() override
    {
        library->RemoveListener(&listener);
        // Clearing the sample bank access keeps the library from holding a pointer to an
        // OwnMultiSamples that lived only inside a test body.
        library->SetSampleBankAccess(nullptr);
    }

    /** A row and, with withFile, its stored file and a safe-save backup beside it. */
    int64_t Store(const Poco::UUID& uuid, const std::string& name, int dataType, bool withFile = true)
    {
        const Record record = MakeRecord(uuid, name, dataType);
        if (withFile)
        {
            // The backup sits at the stored path plus ".bak", and HasFile checks both, so a
            // deletion only counts as done when both are gone.
            const std::string path = library->GetObjectFilePath(uuid).string();
            EXPECT_TRUE(WriteBlobToFile(path, "body of " + name, "Program", 0, &record.info(), true));
            std::ofstream(path + ".bak") << "older " << name;
        }
        // Returns the row id the database assigned; in a fresh library these count up from 1 in
        // insert order, which the first test asserts.
        return library->GetDatabase()->InsertOrReplaceRecord(record);
    }

    bool HasFile(const Poco::UUID& uuid) const
    {
        const auto path = library->GetObjectFilePath(uuid);
        return std::filesystem::exists(path) || std::filesystem::exists(path.string() + ".bak");
    }

    std::string RowIds()
    {
        // Ids turns the set into a comma list such as "1,2,3,4,7", and an empty set into "".
        RowIdSet rows;
        library->GetDatabase()->GetRowIds(rows);
        return Ids(rows);
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    RecordingListener listener;
};

} // namespace

TEST_F(SoundLibraryDeleteTest, AListOfRowIdsBecomesOneSetWithoutTheNoRowId)
{
    for (int i = 1; i <= 7; ++i)
        ASSERT_EQ(Store(UserUuid(i), "Sound " + std::to_string(i), programType), i);

    // The repeated 5 and noRowId collapse into the set {5, 6}: one removal event names each row
    // once, and only sounds 5 and 6 lose both their stored file and backup.
    EXPECT_TRUE(library->DeleteSounds({5, 5, SoundLibraryBase::noRowId, 6}, 100));

    EXPECT_EQ(RowIds(), "1,2,3,4,7");
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"removed 5,6"});
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(HasFile(UserUuid(i)), i != 5 && i != 6) << "sound " << i << ", its file or its backup";
}

TEST_F(SoundLibraryDeleteTest, MissingFilesAndRowsAreNoError)
{
    Store(UserUuid(1), "With file", programType);
    Store(UserUuid(2), "Without file", programType, false);
    Store(UserUuid(3), "Without file either", programType, false);

    // RowIdSet(1, 10) covers ids 1 to 9, six of which have no row and two of which have no file;
    // the call still succeeds, and the event names every requested id, not just the three rows
    // that existed.
    RowIdSet rows(1, 10);
    EXPECT_TRUE(library->DeleteSound(rows));

    EXPECT_EQ(RowIds(), "");
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"removed 1,2,3,4,5,6,7,8,9"});
    EXPECT_FALSE(HasFile(UserUuid(1)));
}

TEST_F(SoundLibraryDeleteTest, ListenersHearOfTheRemovalOnceItIsCommitted)
{
    for (int i = 1; i <= 3; ++i)
        Store(UserUuid(i), "Sound", programType);
    // The counter reads the database file over a connection of its own when it is notified; seen
    // ends at 1, the one row left of three, so the removal of rows 2 and 3 was already committed
    // when listeners heard of it.
    CommittedRowCounter counter((root.Internal() / "Database" / "corvane.db").string());
    library->AddListener(&counter);

    EXPECT_TRUE(library->DeleteSounds({2, 3}, 0));
    library->RemoveListener(&counter);

    EXPECT_EQ(counter.seen, 1);
}

TEST_F(SoundLibraryDeleteTest, AFileThatCannotBeRemovedFailsTheDeletionAfterTheRows)
{
    // A folder with something in it where a file (or its backup) should be: the removal is not
    // recursive, so that file stays and the deletion stops there.
    struct Case
    {
        const char* name;
        const char* blockedSuffix;
    };
    // Each case blocks a different one of sound 2's two paths; either must make the call fail.
    for (const Case& c : {Case{"the stored file", ""}, Case{"its backup", ".bak"}})
    {
        SCOPED_TRACE(c.name);
        const int64_t first = Store(UserUuid(1), "First", programType);
        const int64_t blocked = Store(UserUuid(2), "Blocked", programType);
        const int64_t last = Store(UserUuid(3), "Last", programType);
        const auto path = library->GetObjectFilePath(UserUuid(2)).string() + c.blockedSuffix;
        // The file just written is replaced by a non-empty folder of the same name, which a
        // non-recursive removal cannot take away.
        std::filesystem::remove(path);
        std::filesystem::create_directories(path + "/inside");
        // Clearing here keeps the second case's check to its own removal event.
        listener.Clear();

        RowIdSet rows;
        // Built from the returned ids, since the second case's rows get whatever ids the database
        // hands out after the first case's were deleted.
        for (const int64_t id : {first, blocked, last})
            rows.AddRange(id, id + 1);
        EXPECT_FALSE(library->DeleteSound(rows));

        EXPECT_EQ(RowIds(), "") << "the rows go first";
        EXPECT_EQ(listener.Events(), std::vector<std::string>{"removed " + Ids(rows)});
        // Sound 1, ahead of the blocked sound in row order, has already lost both its file and its
        // backup.
        EXPECT_FALSE(HasFile(UserUuid(1)));
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::exists(library->GetObjectFilePath(UserUuid(3))))
            << "the files after the failure stay";

        // Clearing the folder, sound 2's other path and any remaining program rows lets the next
        // case start from three fresh rows under the same UUIDs.
        std::filesystem::remove_all(path);
        std::filesystem::remove(library->GetObjectFilePath(UserUuid(2)));
        library->DeleteAllSoundsForType({programType});
    }
}

TEST_F(SoundLibraryDeleteTest, DeletingAllSoundsOfTypes)
{
    const int64_t a = Store(UserUuid(1), "Program", programType);
    const int64_t b = Store(UserUuid(2), "Performance", performanceType);
    const int64_t c = Store(UserUuid(3), "Multi", multiSampleKind);

    // An empty type list matches nothing: the call still returns true and all three rows, a
    // through c, stay.
    EXPECT_TRUE(library->DeleteAllSoundsForType({}));
    EXPECT_EQ(RowIds(), Ids(RowIdSet(a, c + 1))) << "no types name no rows";

    // Only rows of the listed types go, with their files; the performance row b keeps its file,
    // and one event names a and c together.
    EXPECT_TRUE(library->DeleteAllSoundsForType({programType, multiSampleKind}));
    EXPECT_EQ(RowIds(), std::to_string(b));
    EXPECT_FALSE(HasFile(UserUuid(1)));
    EXPECT_TRUE(HasFile(UserUuid(2)));
    EXPECT_FALSE(HasFile(UserUuid(3)));
    EXPECT_EQ(listener.Events().back(), "removed " + std::to_string(a) + "," + std::to_string(c));
}

//==============================================================================
TEST_F(SoundLibraryDeleteTest, CollectionRowsGoByUuidPrefixWhenNoOwnBankIsOpen)
{
    // No OwnMultiSamples is installed here, so rows are matched against the collection by UUID
    // prefix; of the rows stored below only item0 and item5 match, while otherGroup, programRow
    // and otherOrigin each differ from item0 in one argument of FactoryUuid and stay.
    const Poco::UUID collection = FactoryUuid(0, 1, 7, -1);
    const int64_t item0 = Store(FactoryUuid(0, 2, 7, 0), "Multi 0", multiSampleKind, false);
    const int64_t otherGroup = Store(FactoryUuid(0, 2, 8, 0), "Other group", multiSampleKind, false);
    const int64_t item5 = Store(FactoryUuid(0, 2, 7, 5), "Multi 5", multiSampleKind, false);
    const int64_t programRow = Store(FactoryUuid(0, 6, 7, 0), "Program", programType, false);
    const int64_t otherOrigin = Store(FactoryUuid(2, 2, 7, 1), "User multi", multiSampleKind, false);

    // The prefix's text with one letter's case turned: a prefix that matches only without case.
    std::string text = UuidToBase64(FactoryUuid(0, 2, 7, 3));
    // The first letter must fall within the first 16 characters for the flip to change the
    // compared prefix; the row stored under it must survive, so the match is case-sensitive.
    const size_t letter = text.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_LT(letter, 16u);
    text[letter] = static_cast<char>(std::islower(text[letter]) ? std::toupper(text[letter])
                                                                : std::tolower(text[letter]));
    const int64_t otherCase = Store(UuidFromBase64(text), "Other case", multiSampleKind, false);

    // seen should end at 4: six rows stored minus the two removed, counted over the counter's own
    // connection when listeners are told.
    CommittedRowCounter committed((root.Internal() / "Database" / "corvane.db").string());
    library->AddListener(&committed);
    EXPECT_TRUE(library->DeleteCollectionFiles(nullptr, collection));
    library->RemoveListener(&committed);

    EXPECT_EQ(listener.Events(),
              std::vector<std::string>{"removed " + std::to_string(item0) + "," + std::to_string(item5)});
    EXPECT_EQ(committed.seen, 4) << "heard of once the removal is committed";
    RowIdSet left;
    for (const int64_t id : {otherGroup, programRow, otherOrigin, otherCase})
        left.AddRange(id, id + 1);
    EXPECT_EQ(RowIds(), Ids(left));

    listener.Clear();
    // A second pass finds nothing to remove, yet still returns true and announces an empty
    // removal.
    EXPECT_TRUE(library->DeleteCollectionFiles(nullptr, collection));
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"removed "}) << "told also when nothing went";
}

TEST_F(SoundLibraryDeleteTest, CollectionRowsOfAnOpenBankWithOwnMultiSamplesGoByTheirUuids)
{
    OwnMultiSamples banks;
    banks.openCollection = FactoryUuid(2, 1, 3, -1);
    banks.own = {UserUuid(10), UserUuid(11), UserUuid(12)};
    library->SetSampleBankAccess(&banks);

    const int64_t own = Store(UserUuid(10), "Own", multiSampleKind, false);
    const int64_t byPrefix = Store(FactoryUuid(2, 2, 3, 0), "By prefix", multiSampleKind, false);
    const int64_t ownToo = Store(UserUuid(12), "Own too", multiSampleKind, false);

    // With this bank access the rows whose UUIDs own lists are deleted; UserUuid(11) has no row
    // and causes no error, and the factory-UUID row stays even though it is built like the
    // prefix-matched items of the previous test.
    EXPECT_TRUE(library->DeleteCollectionFiles(nullptr, banks.openCollection));

    EXPECT_EQ(listener.Events(),
              std::vector<std::string>{"removed " + std::to_string(own) + "," + std::to_string(ownToo)});
    EXPECT_EQ(RowIds(), std::to_string(byPrefix));
}

//==============================================================================
namespace
{

// Reuses the delete fixture's library, listener and Store, so copies can be removed and filler
// rows stored the same way.
class SoundLibraryDuplicateTest : public SoundLibraryDeleteTest
{
protected:
    /** A stored sound with a few columns set, so that the copy's row shows what it took over. */
    int64_t StoreSound(const Poco::UUID& uuid, const std::string& name, bool writeProtected = false,
                       bool withObjectInfo = true)
    {
        Record record = MakeRecord(uuid, name, programType);
        record.mutable_info()->set_author("Author");
        record.mutable_info()->add_tag("Warm");
        record.mutable_info()->set_rating(4);
        record.mutable_info()->set_write_protected(writeProtected);
        const std::string path = library->GetObjectFilePath(uuid).string();
        // With withObjectInfo false the file carries no object info payload; the failing-write
        // test shows that a copy of such a source fails.
        EXPECT_TRUE(WriteBlobToFile(path, "body of " + name, "Program", 0,
                                    withObjectInfo ? &record.info() : nullptr, true));
        return library->GetDatabase()->InsertOrReplaceRecord(record);
    }

    /** Every file below the data folder, as paths relative to it. */
    std::set<std::string> DataFiles()
    {
        std::set<std::string> files;
        // Directories are skipped, so only a new or leftover file, such as a temporary file from a
        // failed copy, changes the set.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(library->GetDataFolder()))
            if (!entry.is_directory())
                files.insert(std::filesystem::relative(entry.path(), library->GetDataFolder()).string());
        return files;
    }

    static std::string UuidBytes(const Poco::UUID& uuid)
    {
        std::string bytes;
        // The byte form is what a Record's info holds as uuid, so rows and files can be compared
        // with it directly.
        Uuid::ToBytes(uuid, bytes);
        return bytes;
    }

    static std::string Body(const std::filesystem::path& path)
    {
        std::string body;
        // Reads back the payload stored under the "Program" item type that Store and StoreSound
        // write.
        EXPECT_TRUE(ReadBlobFromFile(path.string(), body, "Program", 0, nullptr));
        return body;
    }

    SoundLibraryBase::DuplicateResult Duplicate(const std::vector<int64_t>& sources,
                                                const SoundLibraryBase::DuplicateOptions& options = {},
                                                bool expected = true)
    {
        SoundLibraryBase::DuplicateResult result;
        // Checks the return value against expected on every call, and returns the result vectors
        // even when the call fails.
        EXPECT_EQ(library->DuplicateSounds(sources, options, result, 1), expected);
        return result;
    }
};

} // namespace

TEST_F(SoundLibraryDuplicateTest, CopiesTheFileAndTheRowUnderANewUuid)
{
    // Eleven fillers take row ids 1 to 11, so the source lands on 12, which the assertion below
    // pins.
    for (int i = 1; i < 12; ++i)
        Store(UserUuid(100 + i), "Filler", performanceType, false);
    const int64_t source = StoreSound(UserUuid(12), "Pad");
    ASSERT_EQ(source, 12);
    const auto before = DataFiles();

    // Results line up with the sources by position: row id 0 gets 0 and a null UUID without being
    // listed as failed, while the missing row 999 is listed in failedRowIds.
    const auto result = Duplicate({0, 12, 999});

    ASSERT_EQ(result.resultRowIds.size(), 3u);
    const int64_t copy = result.resultRowIds[1];
    EXPECT_EQ(result.resultRowIds, (std::vector<int64_t>{0, copy, 0}));
    EXPECT_EQ(result.failedRowIds, std::vector<int64_t>{999});
    ASSERT_EQ(result.resultUuids.size(), 3u);
    const Poco::UUID uuid = result.resultUuids[1];
    EXPECT_EQ(result.resultUuids, (std::vector<Poco::UUID>{Poco::UUID::null(), uuid, Poco::UUID::null()}));
    EXPECT_NE(uuid, UserUuid(12));
    EXPECT_EQ(uuid.version(), Poco::UUID::UUID_TIME_BASED);
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"added " + std::to_string(copy)});

    Record row;
    ASSERT_TRUE(library->ReadRecordByRowId(copy, row));
    const std::string bytes = UuidBytes(uuid);
    // The row is the source's with only the UUID replaced: name, author, rating, tag and data type
    // carry over.
    EXPECT_EQ(row.info().uuid(), bytes);
    EXPECT_EQ(row.info().name(), "Pad");
    EXPECT_EQ(row.info().author(), "Author");
    EXPECT_EQ(row.info().rating(), 4u);
    ASSERT_EQ(row.info().tag_size(), 1);
    EXPECT_EQ(row.info().tag(0), "Warm");
    EXPECT_EQ(row.data_type(), programType);

    const auto path = library->GetObjectFilePath(uuid);
    ZelmProtocolMessage::ObjectInfo stored;
    // The file's own object info is rewritten with the new UUID too, while the payload is copied
    // unchanged.
    ASSERT_TRUE(ReadObjectInfoFromFile(path.string(), stored));
    EXPECT_EQ(stored.uuid(), bytes);
    EXPECT_EQ(stored.name(), "Pad");
    EXPECT_EQ(Body(path), "body of Pad");

    auto after = DataFiles();
    // Dropping the copy's path from the new listing must give back the old listing exactly.
    after.erase(std::filesystem::relative(path, library->GetDataFolder()).string());
    EXPECT_EQ(after, before) << "one new file, nothing beside it";
    ASSERT_TRUE(library->ReadRecordByRowId(12, row));
    EXPECT_EQ(row.info().uuid(), UuidBytes(UserUuid(12))) << "the source keeps its own";
}

TEST_F(SoundLibraryDuplicateTest, CopiesAreAnnouncedAfterTheCommitWhileAViewCountsOnAnotherThread)
{
    // A counting view holds its row lock while it waits for the statement lock; an announcement made
    // inside the copies' transaction would wait for that row lock, and neither would move again.
    const int64_t source = StoreSound(UserUuid(1), "Pad");
    auto view = library->CreateView();
    // stop ends the counting loop; counted tells the main thread that a count has run at least
    // once, so the duplications overlap counting.
    std::atomic<bool> stop{false};
    std::atomic<int> counted{0};
    std::thread counter(
        [&]
        {
            while (!stop)
                if (view->CountResults() > 0)
                    ++counted;
        });
    RunOrAbortOnHang("duplicating while a view counts",
                     [&]
                     {
                         // Waiting for the first count means the view's thread is already counting
                         // before any copy is made.
                         while (counted == 0)
                             std::this_thread::yield();
                         for (int i = 0; i < 30; ++i)
                             Duplicate({source});
                     });
    stop = true;
    counter.join();
    // 31 is the source plus the thirty copies; one "added" event per call gives 30 events.
    EXPECT_EQ(view->CountResults(), 31);
    EXPECT_EQ(listener.Events().size(), 30u);
}

TEST_F(SoundLibraryDuplicateTest, RenamingAndWriteProtection)
{
    // Rows named Pad and Pad_1 already exist, so a renamed copy of Pad must take Pad_2.
    Store(UserUuid(1), "Pad", programType, false);
    Store(UserUuid(2), "Pad_1", programType, false);
    const int64_t source = StoreSound(UserUuid(3), "Pad", true);

    struct Case
    {
        bool rename;
        bool clearProtection;
        const char* name;
        bool writeProtected;
    };
    // A plain copy keeps name and protection, rename alone gives Pad_2, and clearing alone keeps
    // the name and drops the flag; the row and the copy's file must agree in each case.
    for (const Case& c :
         {Case{false, false, "Pad", true}, Case{true, false, "Pad_2", true}, Case{false, true, "Pad", false}})
    {
        SCOPED_TRACE(std::string(c.name) + (c.rename ? " renamed" : "") +
                     (c.clearProtection ? " cleared" : ""));
        SoundLibraryBase::DuplicateOptions options;
        options.shouldRename = c.rename;
        options.shouldClearWriteProtection = c.clearProtection;
        const auto result = Duplicate({source}, options);
        ASSERT_EQ(result.resultRowIds.size(), 1u);
        ASSERT_TRUE(result.failedRowIds.empty());

        Record row;
        ASSERT_TRUE(library->ReadRecordByRowId(result.resultRowIds[0], row));
        EXPECT_EQ(row.info().name(), c.name);
        EXPECT_EQ(row.info().write_protected(), c.writeProtected);
        ZelmProtocolMessage::ObjectInfo stored;
        ASSERT_TRUE(
            ReadObjectInfoFromFile(library->GetObjectFilePath(result.resultUuids[0]).string(), stored));
        EXPECT_EQ(stored.name(), c.name);
        EXPECT_EQ(stored.write_protected(), c.writeProtected);

        // The copy is removed again, so that every case meets the same names.
        EXPECT_TRUE(library->DeleteSounds({result.resultRowIds[0]}, 1));
    }

    // The source row and its file keep their name and protection through all three copies.
    Record original;
    ASSERT_TRUE(library->ReadRecordByRowId(source, original));
    EXPECT_TRUE(original.info().write_protected());
    EXPECT_EQ(original.info().name(), "Pad");
    ZelmProtocolMessage::ObjectInfo stored;
    ASSERT_TRUE(ReadObjectInfoFromFile(library->GetObjectFilePath(UserUuid(3)).string(), stored));
    EXPECT_TRUE(stored.write_protected());
}

TEST_F(SoundLibraryDuplicateTest, ASourceWithoutAFileIsListedAsFailed)
{
    const int64_t missing = Store(UserUuid(1), "No file", programType, false);
    const int64_t folder = Store(UserUuid(2), "A folder", programType, false);
    // A folder at the stored path counts as no file, just like a missing one.
    std::filesystem::create_directories(library->GetObjectFilePath(UserUuid(2)));
    const int64_t good = StoreSound(UserUuid(3), "Good");

    const auto result = Duplicate({missing, good, folder});

    // Failures are listed in source order, while the good row's copy sits at its own position and
    // is the only one announced.
    EXPECT_EQ(result.failedRowIds, (std::vector<int64_t>{missing, folder}));
    EXPECT_EQ(result.resultRowIds[0], 0);
    EXPECT_NE(result.resultRowIds[1], 0);
    EXPECT_EQ(result.resultRowIds[2], 0);
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"added " + std::to_string(result.resultRowIds[1])});
}

TEST_F(SoundLibraryDuplicateTest, ACopyThatCannotBeWrittenLeavesNothingAndFailsTheCall)
{
    using Step = ObjectFileTesting::FailingFileOperations::Step;
    struct Case
    {
        const char* name;
        Step failing;
        bool withObjectInfo;
    };
    // The first two cases make a file step fail; the third fails no step, yet the copy still fails
    // because its source was stored without object info.
    const Case cases[] = {
        {"made durable", Step::sync, true},
        {"put in place", Step::renameIntoPlace, true},
        {"given its new info (the source has no info payload)", Step::none, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // ++n gives each case its own UUID 1, 2, 3, so the three sources never share a stored
        // path.
        const int64_t source = StoreSound(UserUuid(++n), "Sound", false, c.withObjectInfo);
        const auto files = DataFiles();
        const std::string rows = RowIds();
        listener.Clear();

        SoundLibraryBase::DuplicateResult result;
        {
            // The failure is in force only inside this block; the snapshot checks below run
            // without it.
            ObjectFileTesting::FailingFileOperations operations(c.failing);
            result = Duplicate({source}, {}, false);
        }

        EXPECT_EQ(result.failedRowIds, std::vector<int64_t>{source});
        EXPECT_EQ(result.resultRowIds, std::vector<int64_t>{0});
        EXPECT_EQ(result.resultUuids, std::vector<Poco::UUID>{Poco::UUID::null()});
        // A failed copy must leave the data folder, the rows and the event list as they were
        // before the call.
        EXPECT_EQ(DataFiles(), files) << "no copy, no temporary file";
        EXPECT_EQ(RowIds(), rows);
        EXPECT_TRUE(listener.Events().empty());
    }

    // The same copy succeeds once nothing fails, and is made durable before it is in place.
    ObjectFileTesting::FailingFileOperations operations;
    // Row 1 is the first case's source, stored with object info; default-constructed, the
    // operations fail no step but count syncs.
    const auto result = Duplicate({1}, {}, true);
    EXPECT_TRUE(result.failedRowIds.empty());
    EXPECT_GE(operations.syncs, 1);
}

TEST_F(SoundLibraryDuplicateTest, CopiesAreHeardOfOnceCommittedAndAFailedCommitLeavesNoCopy)
{
    const int64_t first = StoreSound(UserUuid(1), "One");
    const int64_t second = StoreSound(UserUuid(2), "Two");
    const auto files = DataFiles();
    const std::string rows = RowIds();

    SoundLibraryBase::DuplicateResult result;
    {
        // Commits fail while failing lives, so DuplicateSounds returns false and every copy's row
        // is rolled back.
        FailingLibraryCommits failing(*library);
        EXPECT_FALSE(library->DuplicateSounds({first, 0, second}, {}, result, 3));
    }
    // After the failed commit no source gets a result, both real sources are listed as failed, and
    // the 0 source is again left out of failedRowIds.
    EXPECT_EQ(result.resultRowIds, (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(result.resultUuids, std::vector<Poco::UUID>(3, Poco::UUID::null()));
    EXPECT_EQ(result.failedRowIds, (std::vector<int64_t>{first, second}));
    EXPECT_EQ(DataFiles(), files) << "a copy whose row was rolled back is no orphan";
    EXPECT_EQ(RowIds(), rows);
    EXPECT_TRUE(listener.Events().empty());

    CommitWatcher watcher(DatabaseFileOf(*library));
    library->AddListener(&watcher);
    const auto copied = Duplicate({first, second});
    library->RemoveListener(&watcher);
    EXPECT_TRUE(copied.failedRowIds.empty());
    // Only one announcement is heard for the two copies, through a watcher reading the database
    // file over its own connection.
    EXPECT_EQ(watcher.seen, std::vector<std::string>{"added 4"}) << "another connection sees both copies";
}
