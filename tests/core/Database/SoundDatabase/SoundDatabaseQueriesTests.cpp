/*
 * Checks the SoundDatabase query methods against a fresh database per test. UuidNumber makes
 * distinct UUIDs, and Add inserts a record with a data type, name and collection. An SqlTrace
 * attached to the session after the setup rows records the statements each call runs, so tests can
 * compare the exact SQL as well as the results. The cases cover lookups between row IDs and UUIDs,
 * filters by data type and collection, binding of texts that hold quotes or NUL bytes, the packing
 * of bank and program numbers, batched column updates and the instrument category list.
 */
#include "Database/SoundDatabase/SoundDatabase.h"

#include "Database/SoundDatabase/IdentifierText.h"
#include "DatabaseTesting.h"
#include "TempFolder.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <gtest/gtest.h>

#include <algorithm>

using Corvane::SoundDatabase;
using DatabaseTesting::SqlTrace;
using Record = ZelmProtocolMessage::SoundDatabase::Record;
using RowIdSet = Corvane::SQLiteDatabase::RowIdSet;

namespace
{

// Setting the first and last byte to n keeps the UUIDs distinct for n from 0 to 255, and only n =
// 0 gives the null identifier.
Poco::UUID UuidNumber(int n)
{
    std::string bytes(16, '\0');
    bytes[0] = static_cast<char>(n);
    bytes[15] = static_cast<char>(n);
    Poco::UUID uuid;
    uuid.copyFrom(bytes.data());
    return uuid;
}

class SoundDatabaseQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override { database.Open(folder.File("corvane.db"), false, true); }

    int64_t Add(int n, const std::string& name, int dataType, const std::string& collection = "")
    {
        Record record;
        record.set_data_type(static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(dataType));
        std::string bytes(16, '\0');
        UuidNumber(n).copyTo(bytes.data());
        record.mutable_info()->set_uuid(bytes);
        record.mutable_info()->set_name(name);
        record.mutable_info()->set_collection_name(collection);
        return database.InsertOrReplaceRecord(record);
    }

    // Needs trace to be set; tests create it after their setup inserts, so those inserts are not
    // among its statements.
    std::string LastStatement() { return trace->Statements().back(); }

    ObjectTesting::TempFolder folder;
    SoundDatabase database;
    std::unique_ptr<SqlTrace> trace;
};

TEST_F(SoundDatabaseQueriesTest, UuidsForRowIds)
{
    const int64_t a = Add(1, "a", 4);
    const int64_t b = Add(2, "b", 4);
    // A third row, ID 3, with an empty UUID text; it reads back as the null identifier.
    database.GetSession()->Execute("INSERT INTO SoundDatabase(UUID) VALUES('')");

    EXPECT_EQ(database.GetUuidForRowId(a), UuidNumber(1));
    // An unknown row ID gives the null identifier, and an unknown UUID gives row 0, instead of
    // failing.
    EXPECT_EQ(database.GetUuidForRowId(99), Poco::UUID::null());
    EXPECT_EQ(database.GetUuidForRowId(3), Poco::UUID::null());
    EXPECT_EQ(database.GetRowIdForUuid(UuidNumber(1)), a);
    EXPECT_EQ(database.GetRowIdForUuid(UuidNumber(2)), b);
    EXPECT_EQ(database.GetRowIdForUuid(UuidNumber(99)), 0);

    std::vector<Poco::UUID> uuids = {UuidNumber(9)};
    // RowIdSet ranges end before their second bound, so this set holds rows 1, 2 and 3.
    RowIdSet rows(a, b + 2);
    database.GetUuidsForRowIds(rows, uuids);
    // The pre-filled entry is replaced, and the result has one entry per row ID in order, with the
    // null identifier for row 3.
    EXPECT_EQ(uuids, (std::vector<Poco::UUID>{UuidNumber(1), UuidNumber(2), Poco::UUID::null()}));

    std::set<Poco::UUID> set = {UuidNumber(7)};
    database.GetUuidsForDataType(4, set);
    // Unlike the vector version, this one adds to the set, so UuidNumber(7) stays.
    EXPECT_EQ(set, (std::set<Poco::UUID>{UuidNumber(1), UuidNumber(2), UuidNumber(7)}));
}

TEST_F(SoundDatabaseQueriesTest, RowIdsForDataTypes)
{
    Add(1, "a", 4);
    Add(2, "b", 5);
    Add(3, "c", 6);
    trace = std::make_unique<SqlTrace>(*database.GetSession());
    RowIdSet ids(50, 60);
    // The output starts as rows 50 to 59 to show that it is replaced, not added to.
    database.GetRowIdsForDataTypes({4}, ids);
    EXPECT_EQ(LastStatement(), "SELECT ID FROM SoundDatabase WHERE DataType=4");
    EXPECT_EQ(ids, RowIdSet(1, 2));
    database.GetRowIdsForDataTypes({4, 5}, ids);
    // A single type is compared with '=', several with an IN list.
    EXPECT_EQ(LastStatement(), "SELECT ID FROM SoundDatabase WHERE DataType IN(4,5)");
    EXPECT_EQ(ids, RowIdSet(1, 3));
    // An empty type list applies no filter and returns every row, 1 to 3.
    database.GetRowIdsForDataTypes({}, ids);
    EXPECT_EQ(ids, RowIdSet(1, 4));

    EXPECT_EQ(database.FindRowIdByDataTypeAndName(5, "b"), 2);
    // Name matching is exact and case-sensitive, and a text holding quotes and OR is matched as a
    // plain name that finds nothing.
    EXPECT_EQ(database.FindRowIdByDataTypeAndName(5, "B"), 0);
    EXPECT_EQ(database.FindRowIdByDataTypeAndName(5, "b' OR '1'='1"), 0);
}

TEST_F(SoundDatabaseQueriesTest, TextsWithANulByteAreBoundWholeAndReadBackWhole)
{
    // A text cut at its NUL would find the row of "#" and read back as "#".
    const std::string whole("#\0#", 3);
    // A row whose name and collection are both '#', NUL, '#', next to a row where both are just
    // '#'.
    const int64_t multi = Add(1, whole, 2, whole);
    Add(2, "#", 2, "#");
    trace = std::make_unique<SqlTrace>(*database.GetSession());

    EXPECT_EQ(database.FindRowIdByDataTypeAndName(2, whole), multi);
    bool unique = false;
    EXPECT_EQ(database.FindUuidByNameInCollections(whole, {whole}, unique), UuidNumber(1));
    EXPECT_TRUE(unique);
    std::vector<std::pair<Poco::UUID, std::string>> found;
    database.GetMultiSamplesInCollections({whole}, found);
    EXPECT_EQ(found, (std::vector<std::pair<Poco::UUID, std::string>>{{UuidNumber(1), whole}}));
    std::vector<std::string> names;
    // An empty additional type adds no condition, and '#%' matches both names.
    database.GetDistinctNamesLike(2, "", "#%", '$', names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"#", whole}));
    std::vector<std::string> collections;
    database.GetCollectionNames({2}, collections);
    // Collections come back sorted, and '#' sorts before the three-byte text that starts with it.
    EXPECT_EQ(collections, (std::vector<std::string>{"#", whole}));
    Record record;
    ASSERT_TRUE(
        database.ReadRecordByColumnText(ZelmProtocolMessage::SoundDatabase::COLUMN_NAME, whole, record));
    EXPECT_EQ(record.id(), multi);
    EXPECT_EQ(record.info().name(), whole);
    EXPECT_EQ(record.info().collection_name(), whole);

    Record renamed;
    renamed.mutable_info()->set_author(whole);
    // RowIdSet(multi, multi + 1) holds only that one row.
    database.UpdateColumnsForRowIds(RowIdSet(multi, multi + 1),
                                    {ZelmProtocolMessage::SoundDatabase::COLUMN_AUTHOR}, renamed);
    ASSERT_TRUE(database.ReadRecordByColumnInt(0, multi, record));
    EXPECT_EQ(record.info().author(), whole);

    // No statement carried a text of its own.
    for (const std::string& statement : trace->Prepared())
        EXPECT_EQ(statement.find('#'), std::string::npos) << statement;
}

TEST_F(SoundDatabaseQueriesTest, CollectionNamesKeepLetterCase)
{
    Add(1, "a", 1, "bank");
    Add(2, "b", 1, "Bank");
    Add(3, "c", 1, "bank");
    Add(4, "d", 2, "Other");
    trace = std::make_unique<SqlTrace>(*database.GetSession());
    std::vector<std::string> names;
    database.GetCollectionNames({1}, names);
    EXPECT_EQ(LastStatement(),
              "SELECT DISTINCT Collection FROM SoundDatabase WHERE DataType IN(1) ORDER BY Collection ASC");
    // DISTINCT and ORDER BY use the column's default binary comparison, so 'bank' and 'Bank' stay
    // separate and upper case sorts first.
    EXPECT_EQ(names, (std::vector<std::string>{"Bank", "bank"}));
    // An empty type list drops the WHERE clause, and the output is replaced rather than extended.
    database.GetCollectionNames({}, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Bank", "Other", "bank"}));
}

TEST_F(SoundDatabaseQueriesTest, MultiSamplesAndNamesInCollections)
{
    Add(1, "Piano", 2, "A");
    Add(2, "Piano", 2, "B");
    Add(3, "Strings", 2, "B");
    Add(4, "Piano", 1, "A"); // a sample, not a multisample

    std::vector<std::pair<Poco::UUID, std::string>> found;
    // With no collections given, every multisample (type 2) is returned: three rows.
    database.GetMultiSamplesInCollections({}, found);
    EXPECT_EQ(found.size(), 3u);
    found.clear();
    database.GetMultiSamplesInCollections({"B"}, found);
    EXPECT_EQ(found, (std::vector<std::pair<Poco::UUID, std::string>>{{UuidNumber(2), "Piano"},
                                                                      {UuidNumber(3), "Strings"}}));
    found.clear();
    // Unknown collections, one of them holding a quote, give nothing.
    database.GetMultiSamplesInCollections({"Empty", "it's"}, found);
    EXPECT_TRUE(found.empty());

    bool unique = false;
    // With no collections this lookup finds nothing, unlike GetMultiSamplesInCollections, where an
    // empty list means all.
    EXPECT_EQ(database.FindUuidByNameInCollections("Piano", {}, unique), Poco::UUID::null());
    // 'Piano' is in both A and B, so the first match, UuidNumber(1), is returned and unique is
    // false.
    EXPECT_EQ(database.FindUuidByNameInCollections("Piano", {"A", "B"}, unique), UuidNumber(1));
    EXPECT_FALSE(unique);
    EXPECT_EQ(database.FindUuidByNameInCollections("Strings", {"A", "B"}, unique), UuidNumber(3));
    EXPECT_TRUE(unique);
    unique = false;
    // Name matching here is case-sensitive.
    EXPECT_EQ(database.FindUuidByNameInCollections("strings", {"B"}, unique), Poco::UUID::null());
    EXPECT_FALSE(unique);
}

TEST_F(SoundDatabaseQueriesTest, BankAndProgramIsPackedIntoThirtyTwoBits)
{
    Record record;
    record.mutable_info()->set_is_in_program_bank(true);
    record.mutable_info()->set_bank_and_program(0x80000000u);
    const int64_t rowId = database.InsertOrReplaceRecord(record);
    trace = std::make_unique<SqlTrace>(*database.GetSession());
    // Worked numbers: the arguments are packed as first << 24 | second << 16 | third. So (0, 1, 5)
    // gives 65541, and (128, 0, 0) gives 0x80000000, written as the signed -2147483648 that the
    // column holds for the stored record.
    EXPECT_EQ(database.FindRowIdForBankAndProgram(0, 1, 5), 0);
    EXPECT_EQ(LastStatement(),
              "SELECT rowid FROM SoundDatabase WHERE IsInProgramBank=1 AND BankAndProgram=65541");
    EXPECT_EQ(database.FindRowIdForBankAndProgram(128, 0, 0), rowId);
    EXPECT_EQ(LastStatement(),
              "SELECT rowid FROM SoundDatabase WHERE IsInProgramBank=1 AND BankAndProgram=-2147483648");
}

TEST_F(SoundDatabaseQueriesTest, DistinctNamesLikeWithAdditionalType)
{
    Record record;
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    record.mutable_info()->set_name("Pad 1");
    record.mutable_info()->add_additional_type("WarmLayer");
    database.InsertOrReplaceRecord(record);
    record.mutable_info()->set_name("Pad's 2");
    record.mutable_info()->clear_additional_type();
    database.InsertOrReplaceRecord(record);

    trace = std::make_unique<SqlTrace>(*database.GetSession());
    std::vector<std::string> names;
    // 'layer' matches 'WarmLayer' because the stored list is ';'-terminated, the condition wraps
    // the text as '%layer;%', and SQLite's LIKE ignores ASCII letter case.
    database.GetDistinctNamesLike(4, "layer", "Pad%", '$', names);
    EXPECT_EQ(LastStatement(),
              "SELECT DISTINCT Name FROM SoundDatabase WHERE DataType=4 AND AdditionalType LIKE "
              "'%layer;%' AND Name LIKE 'Pad%' ESCAPE '$'");
    EXPECT_EQ(names, std::vector<std::string>{"Pad 1"});
    // A name pattern holding a quote still matches, and each call replaces the output.
    database.GetDistinctNamesLike(4, "", "Pad's%", '$', names);
    EXPECT_EQ(names, (std::vector<std::string>{"Pad 1", "Pad's 2"}));
    Corvane::SQLiteSession::Parameters parameters;
    // The text is bound as '%text%' without escaping any '%' or '_' inside it.
    EXPECT_EQ(SoundDatabase::MakeContainsCondition("Name", "50%_", parameters), "Name LIKE ?");
    EXPECT_EQ(parameters, std::vector<std::string>{"%50%_%"});
}

TEST_F(SoundDatabaseQueriesTest, UpdateColumnsForRowIdsBatchesTheRows)
{
    for (int i = 1; i <= 40; ++i)
        Add(i, "n", 4);
    Record values;
    values.mutable_info()->set_name("O'Hara");
    values.mutable_info()->set_rating(3);
    RowIdSet rows(10, 13);
    // Rows 10 to 12 form one range and 40 stands alone, so two statements run.
    rows.AddRange(40, 41);
    trace = std::make_unique<SqlTrace>(*database.GetSession());
    // Column numbers 3 and 17 are Name and Rating; 99 is not a column and is skipped.
    database.UpdateColumnsForRowIds(rows, {3, 17, 99}, values);
    // A range becomes BETWEEN with its last row, a lone row becomes an IN list, and the quote in
    // O'Hara is doubled.
    EXPECT_EQ(trace->Statements(),
              (std::vector<std::string>{
                  "UPDATE SoundDatabase SET Name='O''Hara',Rating=3 WHERE rowid BETWEEN 10 AND 12",
                  "UPDATE SoundDatabase SET Name='O''Hara',Rating=3 WHERE rowid IN (40)"}));
    trace->Clear();
    // With no columns to set, no statement is run.
    database.UpdateColumnsForRowIds(rows, {}, values);
    EXPECT_TRUE(trace->Statements().empty());
    Record read;
    ASSERT_TRUE(database.ReadRecordByColumnInt(0, 40, read));
    EXPECT_EQ(read.info().name(), "O'Hara");
    EXPECT_EQ(read.info().rating(), 3u);
}

TEST_F(SoundDatabaseQueriesTest, InstrumentCategoryPairsFollowTheBuiltInOnes)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    int32_t builtIn = -1;
    // builtIn reports how many leading pairs are the fixed ones, 39 here.
    database.GetInstrumentCategoryPairs(0, pairs, builtIn);
    EXPECT_EQ(builtIn, 39);
    EXPECT_EQ(pairs.size(), 39u);
    EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"Keyboard", "A.Piano"}));

    Record record;
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    SoundDatabase::AddInstrumentCategory({"Lead", "Saw"}, record);
    // A main category with no sub-category paired to it.
    record.mutable_info()->add_instrument_main_category("Keyboard"); // no sub-category left for it
    database.InsertOrReplaceRecord(record);
    Record builtInAgain;
    // A record that repeats a built-in pair adds nothing new.
    SoundDatabase::AddInstrumentCategory({"Keyboard", "A.Piano"}, builtInAgain);
    database.InsertOrReplaceRecord(builtInAgain);
    database.InsertOrReplaceRecord(Record()); // empty texts add nothing

    pairs.clear();
    database.GetInstrumentCategoryPairs(0, pairs, builtIn);
    ASSERT_EQ(pairs.size(), 41u);
    EXPECT_EQ(pairs[39], (std::pair<std::string, std::string>{"Lead", "Saw"}));
    // Pairs from records follow the built-in ones, and the unpaired main category comes with an
    // empty sub-category.
    EXPECT_EQ(pairs[40], (std::pair<std::string, std::string>{"Keyboard", ""}));

    pairs.clear();
    // With 5 as the first argument, only the 39 built-in pairs come back.
    database.GetInstrumentCategoryPairs(5, pairs, builtIn);
    EXPECT_EQ(pairs.size(), 39u);
}

TEST(SoundDatabaseColorTest, NamesKnownColoursAndWritesOthersInHex)
{
    // Known colour values map to names and 0 maps to 'Off'; any other value is written as six
    // upper-case hex digits, as 0x00ABCDEF shows.
    EXPECT_EQ(SoundDatabase::GetColorName(0xFF0091FF), "Red");
    EXPECT_EQ(SoundDatabase::GetColorName(0), "Off");
    EXPECT_EQ(SoundDatabase::GetColorName(0xFF6C9999), "Teal");
    EXPECT_EQ(SoundDatabase::GetColorName(0x00ABCDEF), "ABCDEF");
}

} // namespace
