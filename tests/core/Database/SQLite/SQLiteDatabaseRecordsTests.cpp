/*
 * Tests how SQLiteDatabase stores and reads whole records through SoundDatabase. It covers
 * inserting with bound values and listener events, replacing a row by its id, and reading by an
 * integer or by quoted text. It also covers looking up a row id by UUID text and gathering records
 * over a row-id set with gaps. RowIdSetExtraction::AddId is checked on its own, and a last test
 * inserts from two threads on the one connection. SqlTrace shows the statements as SQLite ran
 * them.
 */
#include "Database/SQLite/SQLiteDatabase.h"

#include "Database/SQLite/RowIdSetExtraction.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "DatabaseTesting.h"
#include "TempFolder.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <Poco/Data/DataException.h>

#include <gtest/gtest.h>

#include <thread>

using Corvane::SoundDatabase;
using Corvane::SQLiteDatabase;
using DatabaseTesting::SqlTrace;
using Record = ZelmProtocolMessage::SoundDatabase::Record;
using RowIdSet = SQLiteDatabase::RowIdSet;

namespace
{

// Keeps every notified set, so a test can compare the whole sequence of events.
struct RowListener : SQLiteDatabase::Listener
{
    void RowsAdded(SQLiteDatabase*, const RowIdSet& ids) override { added.push_back(ids); }
    void RowsChanged(SQLiteDatabase*, const RowIdSet& ids) override { changed.push_back(ids); }
    std::vector<RowIdSet> added;
    std::vector<RowIdSet> changed;
};

class SQLiteDatabaseRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { database.Open(folder.File("corvane.db"), false, true); }

    static Record Named(const std::string& name)
    {
        Record record;
        record.mutable_info()->set_name(name);
        return record;
    }

    ObjectTesting::TempFolder folder;
    SoundDatabase database;
};

TEST_F(SQLiteDatabaseRecordsTest, NewRecordIsAddedAndRecordWithIdReplacesItsRow)
{
    RowListener listener;
    database.AddListener(&listener);
    SqlTrace trace(*database.GetSession());

    EXPECT_EQ(database.InsertOrReplaceRecord(Named("first")), 1);
    EXPECT_EQ(database.GetLastRowId(), 1);
    // The first row of the empty table is 1, announced as the half-open set [1, 2).
    EXPECT_EQ(listener.added, std::vector<RowIdSet>{RowIdSet(1, 2)});
    std::vector<std::string> inserts;
    // The prepared text, not the expanded one, shows the placeholders: one plus 28 more is one
    // bound value for each of 29 columns.
    for (const std::string& statement : trace.Prepared())
        if (statement.rfind("INSERT", 0) == 0)
            inserts.push_back(statement);
    ASSERT_EQ(inserts.size(), 1u);
    std::string expected = "INSERT OR REPLACE INTO SoundDatabase VALUES(?";
    for (int i = 1; i < 29; ++i)
        expected += ",?";
    EXPECT_EQ(inserts[0], expected + ")");

    Record replacement = Named("replaced");
    // A record carrying id 1 replaces that row: RowsChanged is sent instead of RowsAdded, and the
    // count stays 1.
    replacement.set_id(1);
    EXPECT_EQ(database.InsertOrReplaceRecord(replacement), 1);
    EXPECT_EQ(listener.changed, std::vector<RowIdSet>{RowIdSet(1, 2)});
    EXPECT_EQ(database.CountRows(), 1u);

    Record read;
    read.mutable_info()->set_name("untouched");
    // A miss returns false and leaves the record as it was.
    EXPECT_FALSE(database.ReadRecordByColumnInt(0, 99, read));
    EXPECT_EQ(read.info().name(), "untouched");
    ASSERT_TRUE(database.ReadRecordByColumnInt(0, 1, read));
    EXPECT_EQ(read.info().name(), "replaced");
    EXPECT_EQ(read.id(), 1);
    database.RemoveListener(&listener);
}

TEST_F(SQLiteDatabaseRecordsTest, LooksUpRowIdsByQuotedText)
{
    Record record;
    // A name with an apostrophe checks that text is quoted correctly in the expanded statement.
    record.mutable_info()->set_uuid(std::string(16, '\x11'));
    record.mutable_info()->set_name("It's");
    const int64_t rowId = database.InsertOrReplaceRecord(record);

    int64_t found = -5;
    // A UUID text that no row stores leaves found at its preset.
    database.SelectColumnWhereEquals(1, "AAAAAAAAAAAAAAAAAAAAAA==", 0, found, 0, 0);
    EXPECT_EQ(found, -5); // not stored: the preset stays
    database.SelectColumnWhereEquals(1, "EREREREREREREREREREREQ==", 0, found, 0, 0);
    EXPECT_EQ(found, rowId);
    found = -5;
    // Column 29 is out of range, so again nothing is written.
    database.SelectColumnWhereEquals(29, "x", 0, found, 0, 0);
    EXPECT_EQ(found, -5);

    SqlTrace trace(*database.GetSession());
    Record read;
    ASSERT_TRUE(database.ReadRecordByColumnText(3, "It's", read));
    EXPECT_EQ(read.id(), rowId);
    // The apostrophe is doubled inside the literal; the name below is compared as plain text, so
    // it matches no row.
    EXPECT_EQ(trace.Statements().back(), "SELECT * FROM SoundDatabase WHERE Name='It''s'");
    EXPECT_FALSE(database.ReadRecordByColumnText(3, "' OR 1=1 --", read));

    // The record has no id, so this adds a second row with the same UUID: the lookup now meets two
    // rows and throws ExtractException, while the last argument 1 makes it yield the first row's
    // id.
    database.InsertOrReplaceRecord(record);
    EXPECT_THROW(database.SelectColumnWhereEquals(1, "EREREREREREREREREREREQ==", 0, found, 0, 0),
                 Poco::Data::ExtractException);
    database.SelectColumnWhereEquals(1, "EREREREREREREREREREREQ==", 0, found, 0, 1);
    EXPECT_EQ(found, rowId);
}

TEST(RowIdSetExtractionTest, AscendingIdsBuildRangesAndLowerIdsMerge)
{
    RowIdSet set;
    for (int64_t id : {3, 4, 5, 9})
        Corvane::RowIdSetExtraction::AddId(set, id);
    RowIdSet expected(3, 6);
    expected.AddRange(9, 10);
    EXPECT_EQ(set, expected);
    EXPECT_EQ(set.Count(), 4);

    RowIdSet gap;
    for (int64_t id : {3, 5, 4})
        Corvane::RowIdSetExtraction::AddId(gap, id);
    EXPECT_EQ(gap, RowIdSet(3, 6));
    // The largest int64 has no representable exclusive end, and the set is left unchanged.
    Corvane::RowIdSetExtraction::AddId(gap, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(gap, RowIdSet(3, 6));
}

TEST_F(SQLiteDatabaseRecordsTest, RecordListCollectsTheRowsOfEveryBatch)
{
    for (int i = 1; i <= 6; ++i)
    {
        std::string name = "n";
        name += std::to_string(i);
        database.InsertOrReplaceRecord(Named(name));
    }
    // Rows 1, 2, 4 and 6 of the six; rows 3 and 5 must not appear.
    RowIdSet ids(1, 3);
    ids.AddRange(4, 5);
    ids.AddRange(6, 7);
    std::vector<Record> records;
    // The extraction appends to records on each run, so the rows of every part of the set end up
    // in one list, in row order.
    database.GetSession()->ExecuteForRowSet("SELECT * FROM SoundDatabase",
                                            SQLiteDatabase::MakeRecordListExtraction(records), ids, 2, 50);
    std::vector<std::string> names;
    for (const Record& r : records)
        names.push_back(r.info().name());
    EXPECT_EQ(names, (std::vector<std::string>{"n1", "n2", "n4", "n6"}));
}

// Two threads insert on the one shared connection at once: each must get the row ids of its own rows.
TEST_F(SQLiteDatabaseRecordsTest, ConcurrentInsertsEachGetTheirOwnRowIds)
{
    constexpr int perThread = 200;
    std::vector<int64_t> idsOfA(perThread);
    std::vector<int64_t> idsOfB(perThread);
    // Each thread keeps the id that InsertOrReplaceRecord returned for each of its rows.
    const auto insert = [&](const std::string& prefix, std::vector<int64_t>& ids)
    {
        for (int i = 0; i < perThread; ++i)
            ids[static_cast<size_t>(i)] = database.InsertOrReplaceRecord(Named(prefix + std::to_string(i)));
    };
    std::thread a(insert, "A", std::ref(idsOfA));
    std::thread b(insert, "B", std::ref(idsOfB));
    a.join();
    b.join();

    for (int i = 0; i < perThread; ++i)
    {
        Record record;
        // Every returned id must read back the row that its own thread wrote, so neither thread
        // was handed the other's row id.
        ASSERT_TRUE(database.ReadRecordByColumnInt(0, idsOfA[static_cast<size_t>(i)], record));
        EXPECT_EQ(record.info().name(), std::string("A").append(std::to_string(i)));
        ASSERT_TRUE(database.ReadRecordByColumnInt(0, idsOfB[static_cast<size_t>(i)], record));
        EXPECT_EQ(record.info().name(), std::string("B").append(std::to_string(i)));
    }
    // 400 inserts in all, so the last row id is 400.
    EXPECT_EQ(database.GetLastRowId(), 2 * perThread);
}

} // namespace
