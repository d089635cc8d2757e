/*
 * Exercises SQLiteDatabase through the PeopleTable helper over a database file in a temporary
 * folder. Opening creates the People table and its one index, or keeps or recreates a stored
 * table. Updates, counts and row-id reads produce the exact SQL and values checked here. Listeners
 * hear removals, scoped transactions commit or roll back, and renames take effect. The fixture
 * reads sqlite_master through the shared session for the same file, so its checks see what the
 * table wrote. gtest builds a new fixture, and so a new TempFolder, for each test.
 */
#include "Database/SQLite/SQLiteDatabase.h"

#include "DatabaseTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using Corvane::SQLiteDatabase;
using Corvane::SQLiteSession;
using DatabaseTesting::PeopleTable;
using DatabaseTesting::SqlTrace;
using RowIdSet = SQLiteDatabase::RowIdSet;

namespace
{

class SQLiteDatabaseTest : public ::testing::Test
{
protected:
    // Returns the CREATE TABLE text SQLite stored for the named table. It returns an empty string
    // when no such table exists, which the rename test relies on.
    std::string StoredTableSql(const std::string& name = "People")
    {
        std::vector<std::string> sql;
        SQLiteSession::GetShared(file)->QueryStrings(
            "SELECT sql FROM sqlite_master WHERE type='table' AND name='" + name + "'", sql);
        return sql.empty() ? "" : sql[0];
    }

    // Sorted by name, so tests can compare whole lists in a fixed order.
    std::vector<std::string> StoredIndexNames()
    {
        std::vector<std::string> names;
        SQLiteSession::GetShared(file)->QueryStrings(
            "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name", names);
        return names;
    }

    // Starts at -1 so a query that yields no row stays visible, since QueryInt64 leaves its target
    // untouched then, as the session tests show.
    int64_t Count(const std::string& sql)
    {
        int64_t count = -1;
        SQLiteSession::GetShared(file)->QueryInt64(sql, count);
        return count;
    }

    ObjectTesting::TempFolder folder;
    // Declared after folder because members initialize in declaration order, and folder.File needs
    // a constructed folder.
    std::string file = folder.File("people.db");
};

TEST_F(SQLiteDatabaseTest, OpeningCreatesTheTableAndItsIndexes)
{
    PeopleTable table;
    table.Open(file, false, true);
    // The stored SQL has no spaces after the commas, and the migration cases compare against this
    // exact text.
    EXPECT_EQ(StoredTableSql(),
              "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR,Age INTEGER)");
    const auto indexes = StoredIndexNames();
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].substr(0, 5), "Name_");
    // Five characters of prefix plus the 32 hex digits of a unique name, the same form
    // MakeUniqueName yields in the session tests.
    EXPECT_EQ(indexes[0].size(), 5u + 32u);
    std::vector<std::string> sql;
    table.GetSession()->QueryStrings("SELECT sql FROM sqlite_master WHERE type='index'", sql);
    EXPECT_EQ(sql[0], "CREATE INDEX " + indexes[0] + " ON People(Name COLLATE NOCASE, Age DESC)");
    EXPECT_EQ(table.GetPrimaryKeyColumn(), 0);
    EXPECT_EQ(table.GetLastRowId(), 0);
}

// storedTable is executed before Open. rowsSurvive says whether the inserted row with ID 5 is
// still there afterwards. tableAfter is the stored SQL expected once Open returns.
struct MigrationCase
{
    const char* name;
    const char* storedTable;
    bool rowsSurvive;
    const char* tableAfter;
};

class SQLiteDatabaseMigrationTest : public SQLiteDatabaseTest,
                                    public ::testing::WithParamInterface<MigrationCase>
{
};

TEST_P(SQLiteDatabaseMigrationTest, KeepsOrRecreatesTheStoredTable)
{
    const MigrationCase& c = GetParam();
    {
        // The block lets this session pointer go before the table opens the same file.
        auto session = SQLiteSession::GetShared(file);
        session->Execute(c.storedTable);
        session->Execute("INSERT INTO People(ID, Name) VALUES(5, 'Ann')");
    }
    PeopleTable table;
    table.Open(file, false, true);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM People"), c.rowsSurvive ? 1 : 0);
    EXPECT_EQ(StoredTableSql(), c.tableAfter);
    // The count is 3 even when the stored table keeps a fourth column, so it follows the table's
    // definition rather than the stored table.
    EXPECT_EQ(table.GetColumnCount(), 3);
    EXPECT_EQ(StoredIndexNames().size(), 1u);
}

// A stored table is kept when its columns begin with the definition's names and types in order,
// ignoring spacing, and any missing trailing column is appended as ", Age INTEGER". A stored ID
// without PRIMARY KEY AUTOINCREMENT still matches. A different type or order drops and recreates
// the table, losing the row.
const MigrationCase migrationCases[] = {
    {"MissingTrailingColumnIsAdded", "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR)",
     true, "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR, Age INTEGER)"},
    {"ExtraStoredColumnsStay",
     "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR , Age INTEGER,Extra VARCHAR)",
     true,
     "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR , Age INTEGER,Extra VARCHAR)"},
    {"OtherTypeRecreates", "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT,Age INTEGER)",
     false, "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR,Age INTEGER)"},
    {"OtherOrderRecreates",
     "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Age INTEGER,Name VARCHAR)", false,
     "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR,Age INTEGER)"},
    {"StoredPrefixOfTheDefinitionStays", "CREATE TABLE People(ID INTEGER,Name VARCHAR,Age INTEGER)", true,
     "CREATE TABLE People(ID INTEGER,Name VARCHAR,Age INTEGER)"},
};

// The lambda turns each case's name field into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Tables, SQLiteDatabaseMigrationTest, ::testing::ValuesIn(migrationCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Name_old is taken as the table's index even though its columns differ from the definition, so no
// second index is made. DropIndexes then removes Other as well.
TEST_F(SQLiteDatabaseTest, ExistingIndexOfTheSameNameIsKept)
{
    {
        auto session = SQLiteSession::GetShared(file);
        session->Execute(
            "CREATE TABLE People(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR,Age INTEGER)");
        session->Execute("CREATE INDEX Name_old ON People(Name)");
        session->Execute("CREATE INDEX Other ON People(Age)");
    }
    PeopleTable table;
    table.Open(file, false, true);
    EXPECT_EQ(StoredIndexNames(), (std::vector<std::string>{"Name_old", "Other"}));
    table.DropIndexes();
    EXPECT_TRUE(StoredIndexNames().empty());
}

TEST_F(SQLiteDatabaseTest, RecreateDropsRowsAndLastRowIdComesFromTheSequence)
{
    {
        PeopleTable table;
        table.Open(file, false, true);
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('a')");
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('b')");
    }
    // Reopening without recreating reads the last row id 2 left by the two inserts.
    PeopleTable reopened;
    reopened.Open(file, false, true);
    EXPECT_EQ(reopened.GetLastRowId(), 2);
    PeopleTable recreated;
    // Passing true as the second argument drops and recreates the table, so the rows from the
    // first block are gone.
    recreated.Open(file, true, true);
    EXPECT_EQ(recreated.CountRows(), 0u);
}

TEST_F(SQLiteDatabaseTest, UpdateRowsQuotesTextAndWritesBooleansAsDigits)
{
    PeopleTable table;
    table.Open(file, false, true);
    auto session = table.GetSession();
    for (int i = 0; i < 4; ++i)
        session->Execute("INSERT INTO People(Name, Age) VALUES('x', 1)");
    SqlTrace trace(*session);

    // AddRange takes a half-open range, so the set holds 1, 2 and 4.
    RowIdSet ids;
    ids.AddRange(1, 3);
    ids.AddRange(4, 5);
    // Column 1 is Name and column 2 is Age. The quote in O'Brien is doubled and true is written as
    // 1. The run 1..2 becomes a BETWEEN, while the lone id 4 goes into an IN list, so row 3 keeps
    // 'x'.
    table.UpdateRows(ids, {{1, Poco::Dynamic::Var(std::string("O'Brien"))}, {2, Poco::Dynamic::Var(true)}});
    EXPECT_EQ(trace.Statements(),
              (std::vector<std::string>{"UPDATE People SET Name='O''Brien',Age=1 WHERE rowid BETWEEN 1 AND 2",
                                        "UPDATE People SET Name='O''Brien',Age=1 WHERE rowid IN (4)"}));
    std::vector<std::string> names;
    session->QueryStrings("SELECT Name FROM People ORDER BY ID", names);
    EXPECT_EQ(names, (std::vector<std::string>{"O'Brien", "O'Brien", "x", "O'Brien"}));

    trace.Clear();
    // An empty id set and an empty value list each produce no statement at all.
    table.UpdateRows({}, {{1, Poco::Dynamic::Var(std::string("y"))}});
    table.UpdateRows(ids, {});
    EXPECT_TRUE(trace.Statements().empty());
}

TEST_F(SQLiteDatabaseTest, CountsAndRowIds)
{
    PeopleTable table;
    table.Open(file, false, true);
    auto session = table.GetSession();
    for (const char* name : {"a", "b", "a", "c"})
        session->Execute(std::string("INSERT INTO People(Name) VALUES('") + name + "')");

    EXPECT_EQ(table.CountRows(), 4u);
    std::vector<int64_t> list;
    table.GetRowIds(list);
    EXPECT_EQ(list, (std::vector<int64_t>{1, 2, 3, 4}));
    RowIdSet set;
    table.GetRowIds(set);
    // RowIdSet(1, 5) is half-open, so it equals the ids 1 to 4 read back.
    EXPECT_EQ(set, RowIdSet(1, 5));

    RowIdSet someIds;
    someIds.AddRange(1, 4);
    // Rows 1 to 3 hold 'a', 'b' and 'a', so column 1 has two distinct names.
    EXPECT_EQ(table.CountDistinct(someIds, 1), 2);
    SqlTrace trace(*session);
    EXPECT_EQ(table.CountDistinct({}, 1), 0);
    // An empty set still runs a query, with an empty IN list, and counts 0.
    EXPECT_EQ(trace.Statements().back(), "SELECT COUNT(DISTINCT Name) FROM People WHERE rowid IN()");

    std::vector<std::string> like;
    session->Execute("INSERT INTO People(Name) VALUES('50%')");
    // '$' is the escape character, so "50$%" matches the literal text 50% and not 'a', 'b' or 'c'.
    table.SelectDistinctLike(1, "50$%", '$', like);
    EXPECT_EQ(like, (std::vector<std::string>{"50%"}));
}

TEST(SQLiteDatabaseTextTest, Fragments)
{
    std::string text;
    // A zero limit leaves out LIMIT and a zero offset leaves out OFFSET.
    SQLiteDatabase::AppendLimitOffset(text, 0, 10);
    EXPECT_EQ(text, " OFFSET 10");
    text.clear();
    SQLiteDatabase::AppendLimitOffset(text, 5, 0);
    EXPECT_EQ(text, " LIMIT 5");
    text.clear();
    // Each column takes its own direction from the matching flag.
    SQLiteDatabase::AppendOrderBy(text, {"Name", "Age"}, {true, false});
    EXPECT_EQ(text, " ORDER BY Name ASC,Age DESC");
    text.clear();
    SQLiteDatabase::AppendOrderBy(text, {}, true);
    EXPECT_EQ(text, "");
    EXPECT_EQ(SQLiteDatabase::QuoteString("it's 'x'"), "'it''s ''x'''");
    // Spaces, double quotes, tabs, newlines and carriage returns are all removed.
    EXPECT_EQ(SQLiteDatabase::SanitizeName("a \"b\"\tc\nd\re"), "abcde");
    EXPECT_EQ(PeopleTable("My Table").GetName(), "MyTable");
}

//==============================================================================
struct RecordingDatabaseListener : SQLiteDatabase::Listener
{
    // Records each set of removed ids. With removeSelf set, it unregisters itself from inside the
    // callback.
    void RowsRemoved(SQLiteDatabase* table, const RowIdSet& ids) override
    {
        removed.push_back(ids);
        if (removeSelf)
            table->RemoveListener(this);
    }
    std::vector<RowIdSet> removed;
    bool removeSelf = false;
};

TEST_F(SQLiteDatabaseTest, DeletingTellsListenersAndSelfRemovalTakesEffect)
{
    PeopleTable table;
    table.Open(file, false, true);
    RecordingDatabaseListener stays;
    RecordingDatabaseListener leaves;
    leaves.removeSelf = true;
    table.AddListener(&leaves);
    table.AddListener(&stays);

    // leaves is added first and removes itself during this first broadcast, yet stays still hears
    // the same call. Only stays hears the empty DeleteRows, which shows listeners are told even
    // when no ids are given.
    table.DeleteRow(7);
    table.DeleteRows({});
    EXPECT_EQ(leaves.removed, (std::vector<RowIdSet>{RowIdSet(7, 8)}));
    EXPECT_EQ(stays.removed, (std::vector<RowIdSet>{RowIdSet(7, 8), RowIdSet()}));
}

TEST_F(SQLiteDatabaseTest, ScopedTransactionCommitsOnlyWhenAsked)
{
    PeopleTable table;
    table.Open(file, false, true);
    {
        // Leaving this block without Commit rolls the insert back.
        SQLiteDatabase::ScopedTransaction transaction(table);
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('dropped')");
    }
    {
        SQLiteDatabase::ScopedTransaction transaction(table);
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('kept')");
        EXPECT_TRUE(transaction.Commit());
    }
    std::vector<std::string> names;
    table.GetSession()->QueryStrings("SELECT Name FROM People", names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept"}));
}

TEST_F(SQLiteDatabaseTest, ACommitThatFailsIsRolledBackAndEndSaysSo)
{
    PeopleTable table;
    table.Open(file, false, true);
    {
        SQLiteDatabase::ScopedTransaction transaction(table);
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('lost')");
        DatabaseTesting::FailingCommits failing(*table.GetSession());
        EXPECT_FALSE(transaction.Commit()) << "the owner learns that nothing was committed";
        // The first Commit has already ended the transaction, so a second call also returns false.
        EXPECT_FALSE(transaction.Commit()) << "ended once";
    }
    // The 'lost' row is gone and the session still runs new statements after the failed commit.
    table.GetSession()->Execute("INSERT INTO People(Name) VALUES('later')");
    std::vector<std::string> names;
    table.GetSession()->QueryStrings("SELECT Name FROM People", names);
    EXPECT_EQ(names, (std::vector<std::string>{"later"})) << "and the connection goes on";
}

// Another thread's statements wait for a transaction to end instead of joining it, so its work does not
// vanish with this thread's rollback, and its failure cannot end this thread's transaction.
TEST_F(SQLiteDatabaseTest, OtherThreadsStatementsStayOutOfATransaction)
{
    PeopleTable table;
    table.Open(file, false, true);
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    std::thread other;
    {
        SQLiteDatabase::ScopedTransaction transaction(table);
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('rolled back')");
        other = std::thread(
            [&]
            {
                started = true;
                table.GetSession()->Execute("INSERT INTO People(Name) VALUES('other thread')");
                EXPECT_THROW(table.GetSession()->Execute("INSERT INTO Missing VALUES(1)"), Poco::Exception);
                finished = true;
            });
        // Wait until the other thread runs, then give it time to block on its first insert.
        // finished must still be false then, because that insert waits for the transaction.
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // lets the other thread reach the lock
        EXPECT_FALSE(finished);
        // This insert comes after the other thread has blocked, and it is still part of the
        // transaction that rolls back.
        table.GetSession()->Execute("INSERT INTO People(Name) VALUES('also rolled back')");
    }
    // Joined after the block because the other thread can go on only once the transaction has
    // ended.
    other.join();
    std::vector<std::string> names;
    table.GetSession()->QueryStrings("SELECT Name FROM People", names);
    // Only the other thread's row remains. Its failing insert into Missing threw in that thread
    // without ending this thread's transaction.
    EXPECT_EQ(names, (std::vector<std::string>{"other thread"}));
}

TEST_F(SQLiteDatabaseTest, RenameKeepsTheTableUnderItsNewName)
{
    PeopleTable table;
    EXPECT_EQ(table.Rename("Crew List"), "CrewList"); // no session yet: only the name changes
    table.Open(file, false, true);
    // The new name differs from CrewList only in letter case, and the table is still found under
    // it.
    EXPECT_EQ(table.Rename("crewlist"), "crewlist");
    EXPECT_FALSE(StoredTableSql("crewlist").empty());
}

} // namespace
