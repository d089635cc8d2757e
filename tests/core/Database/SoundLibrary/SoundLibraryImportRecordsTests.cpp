/*
 * Tests the per-record bookkeeping of SoundLibrary's import: AddImportedRecord, MakeNameUnique and
 * AssignImportUuid. Each test builds an ImportContext from the fixture's options and result.
 * Entries and counts therefore gather in one ImportResult across calls, while the addedRows and
 * changedRows sets belong to each context. Digests of short strings let a test say whether two
 * incoming files hold the same bytes without writing them. Rows are read back by UUID to check
 * what was stored.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundDatabase.pb.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

using namespace SoundLibraryTesting;

namespace
{

using ObjectInfo = SoundLibraryBase::ObjectInfo;

using SoundLibraryTesting::programType;
// Data type of rows that must never count when a program's name is made unique; also what a sample
// record's type is expected to become.
constexpr int sample = ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE;

using Digest = SoundLibrary::Digest;

// Hashes through the library's own helper, so the digest is the kind the library compares. Equal
// strings give equal digests: "one" twice matches, "two" does not.
Digest BinaryDigestOf(const std::string& bytes)
{
    Digest digest;
    SoundLibrary::ComputeBufferMd5(bytes, digest.data());
    return digest;
}

class ImportRecordsTest : public ::testing::Test
{
protected:
    // Every test starts from a freshly initialized library; root owns it and the pointer stays
    // valid until the fixture ends.
    void SetUp() override { library = &root.Initialized(); }

    // The tests read the fixture's result after each call, so calls made through this context land
    // there. Set options before calling this, as the dry-run test does.
    SoundLibrary::ImportContext Context() { return SoundLibrary::ImportContext{options, result}; }

    /** A program row already in the library, with its stored file holding these bytes. */
    int64_t Existing(const Poco::UUID& uuid, const std::string& name, const std::string& fileBytes)
    {
        // The row goes in first so its id can be returned. The file is then written where the
        // library looks for this UUID, so a reimport has stored bytes to compare against.
        const int64_t rowId =
            library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(uuid, name, programType));
        const std::filesystem::path file = library->GetObjectFilePath(uuid);
        // A fresh UUID's folder may not exist yet.
        std::filesystem::create_directories(file.parent_path());
        ObjectTesting::WriteFileBytes(file.string(), fileBytes);
        return rowId;
    }

    std::string NameOf(const Poco::UUID& uuid)
    {
        Record record;
        return library->ReadRecordByUuid(uuid, record) ? record.info().name() : "<none>";
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    SoundLibrary::ImportOptions options;
    SoundLibrary::ImportResult result;
};

//==============================================================================
TEST_F(ImportRecordsTest, SameNewFileTwiceCountsOnceAndADifferentThirdCountsOneUpdate)
{
    // With rootPrefix "/in", entry paths are kept relative: "/in/a.program" is listed as
    // "a.program" and "/in/sub/b.program" as "sub/b.program".
    auto context = Context();
    context.rootPrefix = "/in";
    const Poco::UUID uuid = UserUuid(1);
    const Digest first = BinaryDigestOf("one");

    // Two files with one UUID and one digest form one entry with two files, and the record counts
    // as imported once.
    Record a = MakeRecord(uuid, "Lead", programType);
    ASSERT_TRUE(library->AddImportedRecord("Program", "/in/a.program", a, context, &first));
    Record b = MakeRecord(uuid, "Lead", programType);
    ASSERT_TRUE(library->AddImportedRecord("Program", "/in/sub/b.program", b, context, &first));

    EXPECT_EQ(result.recordsImported, 1);
    EXPECT_EQ(result.recordsUpdated, 0);
    ASSERT_EQ(result.importedRecords.size(), 1u);
    const auto& entry = result.importedRecords[0];
    EXPECT_EQ(entry.files, (std::vector<std::string>{"a.program", "sub/b.program"}));
    EXPECT_EQ(entry.fileDifferences, (std::vector<bool>{false, false}));
    EXPECT_FALSE(entry.hasVariation);
    EXPECT_FALSE(entry.alreadyExisted);
    EXPECT_EQ(entry.rowId, a.id());
    // Only the first file added a row; the second joined its entry.
    EXPECT_EQ(Ids(context.addedRows), std::to_string(a.id()));
    EXPECT_TRUE(context.changedRows.IsEmpty());

    // A third file with another digest marks the entry as varied and updated, and moves the row
    // into changedRows.
    const Digest other = BinaryDigestOf("two");
    Record c = MakeRecord(uuid, "Lead", programType);
    ASSERT_TRUE(library->AddImportedRecord("Program", "/in/c.program", c, context, &other));
    EXPECT_EQ(result.recordsImported, 1);
    EXPECT_EQ(result.recordsUpdated, 1);
    EXPECT_TRUE(result.importedRecords[0].hasVariation);
    EXPECT_TRUE(result.importedRecords[0].isUpdated);
    EXPECT_EQ(Ids(context.changedRows), std::to_string(a.id()));

    // A fourth file like the first takes the update back.
    Record d = MakeRecord(uuid, "Lead", programType);
    // The first digest comes back: the update count and changedRows return to empty, while
    // hasVariation stays set because the third file still differed.
    ASSERT_TRUE(library->AddImportedRecord("Program", "/in/d.program", d, context, &first));
    EXPECT_EQ(result.recordsUpdated, 0);
    EXPECT_TRUE(context.changedRows.IsEmpty());
    EXPECT_TRUE(result.importedRecords[0].hasVariation);
    EXPECT_FALSE(result.importedRecords[0].isUpdated);

    Record stored;
    ASSERT_TRUE(library->ReadRecordByUuid(uuid, stored));
    // The last file written decides the stored original path, relative to the prefix.
    EXPECT_EQ(stored.info().original_file_path(), "d.program");
}

// The outer loop makes a new context per inbox but keeps one result. The inner loop adds UUIDs 1
// to 3, so each UUID's second pass finds its entry from the first. No rootPrefix is set, so whole
// paths are kept.
TEST_F(ImportRecordsTest, AnotherImportIntoTheSameResultFindsTheEntriesBeforeIt)
{
    // As auto-import runs its inboxes into one result, each with an import context of its own.
    const Digest digest = BinaryDigestOf("one");
    for (const char* path : {"/first/a.program", "/second/a.program"})
    {
        auto context = Context();
        for (int n = 1; n <= 3; ++n)
        {
            Record record = MakeRecord(UserUuid(n), "Sound " + std::to_string(n), programType);
            ASSERT_TRUE(library->AddImportedRecord("Program", path, record, context, &digest));
        }
    }
    // Three UUIDs give three entries, and each entry lists both source paths.
    ASSERT_EQ(result.importedRecords.size(), 3u);
    for (const SoundLibrary::ImportedRecord& entry : result.importedRecords)
        EXPECT_EQ(entry.files, (std::vector<std::string>{"/first/a.program", "/second/a.program"}));
}

// The library's file holds "stored bytes". An incoming digest of the same bytes updates nothing,
// while "other bytes" counts one update and puts the row into changedRows.
TEST_F(ImportRecordsTest, ReimportComparesWithTheLibraryFile)
{
    // One reimport scenario: the incoming bytes, and the update count and changedRows membership
    // they should produce.
    struct Case
    {
        const char* name;
        std::string incoming;
        int updated;
        bool changed;
    };
    const Case cases[] = {{"identical", "stored bytes", 0, false}, {"changed", "other bytes", 1, true}};
    int n = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The result is reset and each case gets its own UUID (10, then 11), so cases do not see
        // each other's rows or entries.
        result = {};
        const Poco::UUID uuid = UserUuid(10 + n++);
        const int64_t rowId = Existing(uuid, "Pad", "stored bytes");
        auto context = Context();
        const Digest digest = BinaryDigestOf(test.incoming);
        Record record = MakeRecord(uuid, "Pad new", programType);
        ASSERT_TRUE(library->AddImportedRecord("Program", "/x/Pad.program", record, context, &digest));
        // The incoming record takes over the existing row's id instead of adding a row.
        EXPECT_EQ(record.id(), rowId);
        EXPECT_EQ(result.recordsImported, 0);
        EXPECT_EQ(result.recordsUpdated, test.updated);
        EXPECT_EQ(context.changedRows.Contains(rowId), test.changed);
        EXPECT_TRUE(context.addedRows.IsEmpty());
        ASSERT_EQ(result.importedRecords.size(), 1u);
        EXPECT_TRUE(result.importedRecords[0].alreadyExisted);
        // The whole path outside a folder import.
        EXPECT_EQ(result.importedRecords[0].files, (std::vector<std::string>{"/x/Pad.program"}));
        // The row is rewritten with the new name in both cases, even when the bytes match.
        EXPECT_EQ(NameOf(uuid), "Pad new");
    }
}

// The stored row is write-protected with time 200. An incoming time of 100 is refused, so the call
// returns false and "Mine" stays. A time of 300 replaces it.
TEST_F(ImportRecordsTest, NewerWriteProtectedLibraryCopyIsKept)
{
    const Poco::UUID uuid = UserUuid(2);
    Record stored = MakeRecord(uuid, "Mine", programType);
    stored.mutable_info()->set_write_protected(true);
    stored.mutable_info()->set_last_modified_unix_time(200);
    const int64_t rowId = library->GetDatabase()->InsertOrReplaceRecord(stored);

    // One incoming modification time, and whether the row should end up overwritten.
    struct Case
    {
        const char* name;
        uint64_t incomingTime;
        bool written;
    };
    for (const Case& test : {Case{"older incoming", 100, false}, Case{"newer incoming", 300, true}})
    {
        SCOPED_TRACE(test.name);
        // A fresh result and context per case keep the entry and count checks to this case only.
        result = {};
        auto context = Context();
        Record record = MakeRecord(uuid, "Theirs", programType);
        record.mutable_info()->set_last_modified_unix_time(test.incomingTime);
        const Digest digest = BinaryDigestOf("x");
        EXPECT_EQ(library->AddImportedRecord("Program", "t.program", record, context, &digest), test.written);
        EXPECT_EQ(NameOf(uuid), test.written ? "Theirs" : "Mine");
        EXPECT_EQ(result.recordsImported, 0);
        ASSERT_EQ(result.importedRecords.size(), 1u);
        EXPECT_TRUE(result.importedRecords[0].alreadyExisted);
        EXPECT_EQ(result.importedRecords[0].rowId, rowId);
        if (!test.written)
        {
            EXPECT_EQ(result.recordsUpdated, 0);
            // A kept row still records the incoming name in its entry, and marks its single file
            // as not different.
            EXPECT_EQ(result.importedRecords[0].name, "Theirs");
            EXPECT_EQ(result.importedRecords[0].fileDifferences, std::vector<bool>{false});
        }
        // Keep the protection for the next case.
        stored.set_id(rowId);
        library->GetDatabase()->InsertOrReplaceRecord(stored);
    }
}

// Covers the calls that add no program row: a null UUID and an unknown type "Oddity" return false,
// while "PCM" returns true. Samples, by contrast, add rows yet leave no entry.
TEST_F(ImportRecordsTest, RowlessAndSampleCases)
{
    auto context = Context();
    const Digest digest = BinaryDigestOf("x");

    Record noUuid = MakeRecord(Poco::UUID::null(), "None", programType);
    EXPECT_FALSE(library->AddImportedRecord("Program", "a", noUuid, context, &digest));
    Record unknown = MakeRecord(UserUuid(3), "Odd", programType);
    EXPECT_FALSE(library->AddImportedRecord("Oddity", "b", unknown, context, &digest));
    Record pcm = MakeRecord(UserUuid(4), "Bank", programType);
    EXPECT_TRUE(library->AddImportedRecord("PCM", "c", pcm, context, &digest));
    // Neither the refused records nor the PCM one wrote a row.
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);

    // Samples count rows without entries; a second import of one counts as changed.
    Record first = MakeRecord(UserUuid(5), "Kick", 0);
    // Samples need no digest. The record is made with data type 0, and the import sets the sample
    // type on it.
    ASSERT_TRUE(library->AddImportedRecord("Sample", "d", first, context, nullptr));
    Record again = MakeRecord(UserUuid(5), "Kick", 0);
    ASSERT_TRUE(library->AddImportedRecord("Sample", "d", again, context, nullptr));
    EXPECT_EQ(first.data_type(), sample);
    // The second import of the same sample UUID counts as one update, not a second import.
    EXPECT_EQ(result.recordsImported, 1);
    EXPECT_EQ(result.recordsUpdated, 1);
    EXPECT_TRUE(result.importedRecords.empty());
    EXPECT_EQ(Ids(context.changedRows), std::to_string(first.id()));
}

// A dry run still counts the record as imported, but the table stays empty.
TEST_F(ImportRecordsTest, DryRunWritesNoRow)
{
    options.dryRun = true;
    auto context = Context();
    const Digest digest = BinaryDigestOf("x");
    Record record = MakeRecord(UserUuid(6), "Dry", programType);
    EXPECT_TRUE(library->AddImportedRecord("Program", "a.program", record, context, &digest));
    EXPECT_EQ(result.recordsImported, 1);
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
}

//==============================================================================
struct UniqueNameCase
{
    // Label used as the instantiated test's name.
    const char* name;
    // The name offered for import.
    std::string incoming;
    // Names already in the table. A "Bass:" prefix stores the rest as the name and "Bass" as an
    // additional type.
    std::vector<std::string> existing;
    // The name MakeNameUnique should leave in the info.
    std::string expected;
    // Additional type of the incoming info; empty means none.
    std::string additionalType = {};
};

class MakeNameUniqueTest : public ImportRecordsTest, public ::testing::WithParamInterface<UniqueNameCase>
{
};

TEST_P(MakeNameUniqueTest, PicksTheFirstFreeSuffix)
{
    // UUIDs start at 100 so they never meet the sample row's UserUuid(99).
    int n = 100;
    for (const std::string& name : GetParam().existing)
    {
        Record record = MakeRecord(UserUuid(n++), name, programType);
        // rfind from position 0 is a prefix test: "Bass:Pad_2" becomes name "Pad_2" with
        // additional type "Bass".
        if (name.rfind("Bass:", 0) == 0)
        {
            record.mutable_info()->set_name(name.substr(5));
            record.mutable_info()->add_additional_type("Bass");
        }
        library->GetDatabase()->InsertOrReplaceRecord(record);
    }
    // Rows of another data type never count.
    library->GetDatabase()->InsertOrReplaceRecord(
        MakeRecord(UserUuid(99), GetParam().incoming + "_2", sample));

    ObjectInfo info;
    info.set_name(GetParam().incoming);
    if (!GetParam().additionalType.empty())
        info.add_additional_type(GetParam().additionalType);
    // Only rows of programType are considered; the sample row named incoming + "_2" must not push
    // the suffix up.
    library->MakeNameUnique(programType, info);
    EXPECT_EQ(info.name(), GetParam().expected);
}

// Worked cases: "Pad" beside Pad, Pad_2 and Pad_3 becomes Pad_4. "Pad_7" continues its own number
// to Pad_8. A gap is filled first, so Pad_3 alone gives Pad_2. "Pad7" has no underscore and
// becomes Pad7_2. "Pad_1,000", "Pad_x" and "Pad_2b" are not read as numbers. A suffix too long for
// a number gives Pad_3 when Pad_2 exists. A row of another additional type is ignored.
INSTANTIATE_TEST_SUITE_P(
    Names, MakeNameUniqueTest,
    ::testing::Values(
        UniqueNameCase{"PadWithTwoAndThree", "Pad", {"Pad", "Pad_2", "Pad_3"}, "Pad_4"},
        UniqueNameCase{"SuffixedAlone", "Pad_7", {"Pad_7"}, "Pad_8"},
        UniqueNameCase{"SuffixedWithNext", "Pad_12", {"Pad_12", "Pad_13"}, "Pad_14"},
        UniqueNameCase{"GapIsFilled", "Pad", {"Pad", "Pad_3"}, "Pad_2"},
        UniqueNameCase{"DigitsWithoutUnderscore", "Pad7", {"Pad7"}, "Pad7_2"},
        UniqueNameCase{"AllDigits", "42", {"42"}, "42_43"}, UniqueNameCase{"Empty", "", {""}, "_2"},
        UniqueNameCase{"DollarInName", "A$B", {"A$B", "A$B_2"}, "A$B_3"},
        UniqueNameCase{"ThousandsSeparator", "Pad", {"Pad", "Pad_2", "Pad_1,000"}, "Pad_3"},
        UniqueNameCase{"NotANumberIgnored", "Pad", {"Pad", "Pad_x", "Pad_2b"}, "Pad_2"},
        UniqueNameCase{"HugeSuffix", "Pad_99999999999999999999", {"Pad_2"}, "Pad_3"},
        UniqueNameCase{"OtherAdditionalTypeIgnored", "Pad", {"Pad", "Bass:Pad_2"}, "Pad_2", "Lead"},
        UniqueNameCase{"SameAdditionalTypeCounts", "Pad", {"Pad", "Bass:Pad_2"}, "Pad_3", "Bass"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

//==============================================================================
TEST_F(ImportRecordsTest, AssignImportUuid)
{
    // The table holds "Taken" under UUID 8, while incoming infos carry UUID 7 or none. The name
    // clash matters only when a unique copy is asked for.
    const Poco::UUID known = UserUuid(7);
    library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(8), "Taken", programType));

    // makeUnique sets the option; hasUuid and writeProtected shape the incoming info; newUuid and
    // expectedName are the outcome.
    struct Case
    {
        const char* name;
        bool makeUnique;
        bool hasUuid;
        bool writeProtected;
        bool newUuid;
        std::string expectedName;
    };
    // A write-protected info keeps its UUID and name even when makeUnique is set; one without a
    // UUID still gets a new UUID but keeps its name.
    const Case cases[] = {
        {"keeps its own", false, true, false, false, "Taken"},
        {"none gets one, name kept", false, false, false, true, "Taken"},
        {"unique copy renamed", true, true, false, true, "Taken_2"},
        {"write-protected untouched", true, true, true, false, "Taken"},
        {"write-protected without uuid gets one", true, false, true, true, "Taken"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        options.makeUnique = test.makeUnique;
        auto context = Context();
        ObjectInfo info;
        info.set_name("Taken");
        info.set_write_protected(test.writeProtected);
        if (test.hasUuid)
            Uuid::ToBytes(known, *info.mutable_uuid());
        // changed starts opposite to the expected value, so the check proves the call sets it
        // rather than leaving it as it was.
        bool changed = !test.newUuid;
        const Poco::UUID assigned = library->AssignImportUuid(programType, info, context, changed);
        EXPECT_EQ(changed, test.newUuid);
        EXPECT_EQ(assigned != known, test.newUuid);
        EXPECT_FALSE(assigned.isNull());
        EXPECT_EQ(info.name(), test.expectedName);
        Poco::UUID inInfo;
        // The assigned UUID is also written into the info, not only returned.
        ASSERT_TRUE(Uuid::FromBytes(info.uuid(), inInfo));
        EXPECT_EQ(inInfo, assigned);
        if (test.newUuid)
        {
            EXPECT_EQ(assigned.version(), Poco::UUID::UUID_TIME_BASED);
        }
    }
}

} // namespace
