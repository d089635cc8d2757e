/*
 * Exercises SQLiteSession against files in a temporary folder. GetShared hands out one session per
 * absolute path text and opens a new connection once the last holder lets go, also under
 * concurrent requests. A session opens in WAL mode with a 10000 busy timeout. The remaining tests
 * cover the query helpers, table listing, renames, row-set statements, transactions and unique
 * names. SqlTrace records the statements a session runs, so several tests compare exact SQL.
 */
#include "Database/SQLite/SQLiteSession.h"

#include "DatabaseTesting.h"
#include "TempFolder.h"

#include <Poco/Data/DataException.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Corvane::SQLiteSession;
using DatabaseTesting::SqlTrace;

namespace
{

class SQLiteSessionTest : public ::testing::Test
{
protected:
    ObjectTesting::TempFolder folder;
    std::string file = folder.File("test.db");
};

TEST_F(SQLiteSessionTest, OneSessionPerAbsolutePathText)
{
    const auto absolute = SQLiteSession::GetShared(file);
    const std::string previous = std::filesystem::current_path();
    // "test.db" is resolved against the current directory, so after this change it names the same
    // file as the absolute path. The old directory is restored before any check runs.
    std::filesystem::current_path(folder.path);
    const auto relative = SQLiteSession::GetShared("test.db");
    const auto otherCase = SQLiteSession::GetShared("TEST.db");
    std::filesystem::current_path(previous);

    EXPECT_EQ(absolute, relative);
    // "TEST.db" gets its own session even on a file system that ignores case.
    EXPECT_NE(absolute, otherCase); // texts compare byte for byte
    EXPECT_EQ(absolute->GetPath(), std::filesystem::path(file));
}

TEST_F(SQLiteSessionTest, ReleasedSessionIsOpenedAnew)
{
    {
        auto session = SQLiteSession::GetShared(file);
        // A TEMP table lives only on one connection. Its absence later shows that the second
        // GetShared opened a new connection.
        session->Execute("CREATE TEMP TABLE OnlyOnThisConnection(x INTEGER)");
        std::vector<std::string> tables;
        session->QueryStrings("SELECT name FROM sqlite_temp_master", tables);
        ASSERT_EQ(tables.size(), 1u);
    }
    auto session = SQLiteSession::GetShared(file);
    std::vector<std::string> tables;
    session->QueryStrings("SELECT name FROM sqlite_temp_master", tables);
    EXPECT_TRUE(tables.empty());
}

// Sessions whose last user is gone while another thread asks for the same file: every thread gets a
// working session, never one that is being destroyed.
TEST_F(SQLiteSessionTest, SessionsComeAndGoOnManyThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    // Four threads each ask 25 times. Every iteration drops its pointer, so sessions are released
    // and requested again at the same time. Any exception or wrong value counts as a failure.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 25; ++i)
                {
                    try
                    {
                        auto session = SQLiteSession::GetShared(file);
                        int64_t one = 0;
                        session->QueryInt64("SELECT 1", one);
                        failures += one == 1 ? 0 : 1;
                    }
                    catch (...)
                    {
                        ++failures;
                    }
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(SQLiteSession::GetShared(file)->GetPath(), std::filesystem::path(file));
}

TEST_F(SQLiteSessionTest, OpensInWriteAheadLogModeWithBusyTimeout)
{
    auto session = SQLiteSession::GetShared(file);
    std::vector<std::string> mode;
    session->QueryStrings("PRAGMA journal_mode", mode);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0], "wal");
    int64_t timeout = 0;
    session->QueryInt64("PRAGMA busy_timeout", timeout);
    EXPECT_EQ(timeout, 10000);
}

TEST_F(SQLiteSessionTest, QueryInt64KeepsValueWithoutRowAndFailsOnSecondRow)
{
    auto session = SQLiteSession::GetShared(file);
    session->Execute("CREATE TABLE T(x INTEGER)");
    int64_t value = 42;
    // With no row, the value keeps its 42. With two rows, the call throws ExtractException, and
    // the session still runs statements afterwards.
    session->QueryInt64("SELECT x FROM T", value);
    EXPECT_EQ(value, 42);

    session->Execute("INSERT INTO T VALUES(-7)");
    session->QueryInt64("SELECT x FROM T", value);
    EXPECT_EQ(value, -7);

    session->Execute("INSERT INTO T VALUES(8)");
    EXPECT_THROW(session->QueryInt64("SELECT x FROM T", value), Poco::Data::ExtractException);
    session->Execute("SELECT 1"); // still usable
}

TEST_F(SQLiteSessionTest, ListTablesLeavesOutTheSequenceTable)
{
    auto session = SQLiteSession::GetShared(file);
    session->Execute("CREATE TABLE B(ID INTEGER PRIMARY KEY AUTOINCREMENT)");
    session->Execute("CREATE TABLE A(x INTEGER)");
    std::vector<std::string> tables;
    // The AUTOINCREMENT table makes sqlite_sequence, which is left out of the list. Names come
    // back sorted.
    EXPECT_TRUE(session->ListTables(tables));
    EXPECT_EQ(tables, (std::vector<std::string>{"A", "B"}));

    auto other = SQLiteSession::GetShared(folder.File("plain.db"));
    other->Execute("CREATE TABLE A(x INTEGER)");
    // plain.db holds a table but has no sequence table, and there ListTables returns false.
    EXPECT_FALSE(other->ListTables(tables));
}

TEST_F(SQLiteSessionTest, RenameThatOnlyChangesLetterCaseGoesThroughATemporaryName)
{
    auto session = SQLiteSession::GetShared(file);
    session->Execute("CREATE TABLE Sounds(x INTEGER)");
    session->Execute("CREATE TABLE A(x INTEGER)");
    SqlTrace trace(*session);

    EXPECT_EQ(session->RenameTable("Sounds", "sounds"), "sounds");
    const auto alters = trace.StatementsStartingWith("ALTER TABLE");
    ASSERT_EQ(alters.size(), 2u);
    // A rename that only changes letter case first moves the table to "Temp_" plus 32 hex digits.
    // substr(29) takes the text after "ALTER TABLE Sounds RENAME TO ", which is that temporary
    // name, and the second statement must rename it to the target.
    EXPECT_EQ(alters[0].substr(0, 33), "ALTER TABLE Sounds RENAME TO Temp");
    EXPECT_EQ(alters[0].size(), std::string("ALTER TABLE Sounds RENAME TO Temp_").size() + 32);
    EXPECT_EQ(alters[1], "ALTER TABLE " + alters[0].substr(29) + " RENAME TO sounds");

    trace.Clear();
    // The target is sanitized to BC and needs only one ALTER.
    EXPECT_EQ(session->RenameTable("A", "B C"), "BC");
    EXPECT_EQ(trace.StatementsStartingWith("ALTER TABLE"),
              (std::vector<std::string>{"ALTER TABLE A RENAME TO BC"}));
    std::vector<std::string> tables;
    session->ListTables(tables);
    // Sorted byte for byte, so the upper-case BC comes before sounds.
    EXPECT_EQ(tables, (std::vector<std::string>{"BC", "sounds"}));
    EXPECT_EQ(session->GetColumnCount("BC"), 1u);
}

TEST_F(SQLiteSessionTest, RowSetRunsBecomeBetweenAndScatteredIdsInListsOfFifty)
{
    auto session = SQLiteSession::GetShared(file);
    session->Execute("CREATE TABLE T(x INTEGER)");
    SqlTrace trace(*session);

    SQLiteSession::RowIdSet ids;
    ids.AddRange(1, 4);
    ids.AddRange(10, 11);
    ids.AddRange(12, 13);
    // The ids are 1 to 3, 10 and 12. The run of three becomes a BETWEEN, and the two lone ids
    // share one IN list.
    EXPECT_TRUE(session->ExecuteForRowSet("DELETE FROM T", nullptr, ids, 2, 50));
    EXPECT_EQ(trace.Statements(), (std::vector<std::string>{"DELETE FROM T WHERE rowid BETWEEN 1 AND 3",
                                                            "DELETE FROM T WHERE rowid IN (10,12)"}));

    trace.Clear();
    // An empty set returns false and runs nothing.
    EXPECT_FALSE(session->ExecuteForRowSet("DELETE FROM T", nullptr, {}, 2, 50));
    EXPECT_TRUE(trace.Statements().empty());

    SQLiteSession::RowIdSet scattered;
    for (int64_t id = 0; id < 120; ++id)
        scattered.AddRange(id * 2 - 100, id * 2 - 99); // negative ids keep their sign
    // The set holds 120 lone ids from -100 to 138 in steps of two, so they split into IN lists of
    // 50, 50 and 20.
    EXPECT_TRUE(session->ExecuteForRowSet("DELETE FROM T", nullptr, scattered, 2, 50));
    const auto statements = trace.Statements();
    ASSERT_EQ(statements.size(), 3u);
    const auto countIds = [](const std::string& s) { return std::count(s.begin(), s.end(), ',') + 1; };
    EXPECT_EQ(countIds(statements[0]), 50);
    EXPECT_EQ(countIds(statements[1]), 50);
    EXPECT_EQ(countIds(statements[2]), 20);
    EXPECT_EQ(statements[0].substr(0, 34), "DELETE FROM T WHERE rowid IN (-100");
}

TEST_F(SQLiteSessionTest, QueryResultTextJoinsValuesAndRows)
{
    auto session = SQLiteSession::GetShared(file);
    session->Execute("CREATE TABLE T(a INTEGER, b VARCHAR)");
    session->Execute("INSERT INTO T VALUES(1, 'x')");
    session->Execute("INSERT INTO T VALUES(2, 'y')");
    std::string text = "> ";
    // The result is appended to the existing text, with values joined by '|' and each row ended by
    // a newline.
    session->AppendQueryResultText("SELECT a, b FROM T ORDER BY a", text);
    EXPECT_EQ(text, "> 1|x\n2|y\n");
    // T has no index, so the plan scans the table.
    EXPECT_NE(session->ExplainQueryPlan("SELECT a FROM T WHERE a=1").find("SCAN"), std::string::npos);
}

TEST_F(SQLiteSessionTest, TransactionsDoNotNestOnOneThread)
{
    auto session = SQLiteSession::GetShared(file);
    session->Execute("CREATE TABLE T(x INTEGER)");
    session->BeginTransaction();
    // A second Begin on the same thread throws, while the first transaction stays open.
    // EndTransaction(false) then rolls back the insert, so the count is 0.
    EXPECT_THROW(session->BeginTransaction(), Poco::Exception);
    session->Execute("INSERT INTO T VALUES(1)");
    session->EndTransaction(false);
    int64_t count = -1;
    session->QueryInt64("SELECT COUNT(*) FROM T", count);
    EXPECT_EQ(count, 0);
}

TEST_F(SQLiteSessionTest, UniqueNamesHaveThirtyTwoHexDigits)
{
    const std::string a = SQLiteSession::MakeUniqueName("Name_");
    const std::string b = SQLiteSession::MakeUniqueName("Name_");
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 5u + 32u);
    // Past the five-character prefix there are only lower-case hex digits.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 5), std::string::npos);
}

TEST(AppendInt64Test, WritesPlainDecimal)
{
    std::string text = "x=";
    // The smallest int64 cannot be negated within int64, and it still comes out in full.
    Corvane::AppendInt64(std::numeric_limits<int64_t>::min(), text);
    EXPECT_EQ(text, "x=-9223372036854775808");
}

} // namespace
