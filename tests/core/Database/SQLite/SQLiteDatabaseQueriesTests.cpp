/*
 * Tests SoundDatabase's column queries on four rows. They cover row ids matched by a UUID-text
 * prefix, row ids matched by an integer column's value with an optional ordering, one text column
 * looked up by another, and the distinct values of a column. SetUp fills rows 1 to 4.
 * LikeIsCaseSensitive probes the connection's LIKE, so the tests can check that the prefix query
 * leaves it case-insensitive, after an error and while another thread queries.
 */
#include "Database/SQLite/SQLiteDatabase.h"

#include "Database/SoundDatabase/SoundDatabase.h"
#include "DatabaseTesting.h"
#include "TempFolder.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <thread>

using Corvane::SoundDatabase;
using DatabaseTesting::SqlTrace;
using Record = ZelmProtocolMessage::SoundDatabase::Record;
using RowIdSet = Corvane::SQLiteDatabase::RowIdSet;

namespace
{

class SQLiteDatabaseQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        database.Open(folder.File("corvane.db"), false, true);
        // Rows 1..4: UUID texts, a NULL UUID in row 4.
        Add("abcdEFGHabcdEFGH12345678", "one", 4, -3);
        Add("abcdEFGHabcdEFGHzzzzzzzz", "two", 4, 7);
        Add("ABCDefghABCDefgh12345678", "three", 5, 7);
        database.GetSession()->Execute("INSERT INTO SoundDatabase(Name, DataType) VALUES('four', 6)");
    }

    void Add(const std::string& uuidText, const std::string& name, int dataType, int rating)
    {
        // The values are pasted into the SQL text; only the fixed strings of these tests, none
        // with a quote, reach it.
        database.GetSession()->Execute("INSERT INTO SoundDatabase(UUID, Name, DataType, Rating) VALUES('" +
                                       uuidText + "','" + name + "'," + std::to_string(dataType) + "," +
                                       std::to_string(rating) + ")");
    }

    // 'a' LIKE 'A' gives 1 under SQLite's default case-insensitive LIKE and 0 once it is
    // case-sensitive; the -1 preset counts as insensitive if the query fails.
    bool LikeIsCaseSensitive()
    {
        int64_t match = -1;
        database.GetSession()->QueryInt64("SELECT 'a' LIKE 'A'", match);
        return match == 0;
    }

    ObjectTesting::TempFolder folder;
    SoundDatabase database;
};

TEST_F(SQLiteDatabaseQueriesTest, PrefixMatchesLetterCaseExactly)
{
    // The preset range 100 is replaced, not added to: rows 1 and 2 match, giving the half-open [1,
    // 3), while row 3 differs only in letter case.
    RowIdSet ids(100, 101);
    database.SelectRowIdsWithPrefix(ids, 1, "abcdEFGHabcdEFGH");
    EXPECT_EQ(ids, RowIdSet(1, 3));
    database.SelectRowIdsWithPrefix(ids, 1, "ABCDEFGH");
    EXPECT_TRUE(ids.IsEmpty());
    database.SelectRowIdsWithPrefix(ids, 1, "");
    EXPECT_EQ(ids, RowIdSet(1, 4)); // every row whose UUID is not NULL
    EXPECT_FALSE(LikeIsCaseSensitive());

    RowIdSet untouched(5, 6);
    // Column index 29 leaves the set exactly as it was.
    database.SelectRowIdsWithPrefix(untouched, 29, "a");
    EXPECT_EQ(untouched, RowIdSet(5, 6));
}

TEST_F(SQLiteDatabaseQueriesTest, CaseSensitiveLikeEndsWithAFailedPrefixQuery)
{
    // With the table gone, the prefix query throws, and LIKE must still be case-insensitive
    // afterwards.
    database.GetSession()->Execute("DROP TABLE SoundDatabase");
    RowIdSet ids;
    EXPECT_THROW(database.SelectRowIdsWithPrefix(ids, 1, "abc"), Poco::Exception);
    EXPECT_FALSE(LikeIsCaseSensitive());
}

// Another thread's LIKE never runs while the prefix query has the connection case-sensitive.
TEST_F(SQLiteDatabaseQueriesTest, OtherThreadsLikeStaysCaseInsensitive)
{
    std::atomic<bool> stop = false;
    std::thread prefixQueries(
        [&]
        {
            RowIdSet ids;
            while (!stop)
                database.SelectRowIdsWithPrefix(ids, 1, "abcd");
        });
    int sensitive = 0;
    // 300 probes from this thread while the other thread loops; a single case-sensitive answer
    // would show the switch reaching another thread.
    for (int i = 0; i < 300; ++i)
        sensitive += LikeIsCaseSensitive() ? 1 : 0;
    stop = true;
    prefixQueries.join();
    EXPECT_EQ(sensitive, 0);
}

TEST_F(SQLiteDatabaseQueriesTest, RowIdsWhereEqualsWritesSignedValues)
{
    SqlTrace trace(*database.GetSession());
    RowIdSet ids;
    // Rating -3 matches only row 1, and the trace shows the value written as a plain signed
    // literal.
    database.SelectRowIdsWhereEquals(ids, 17, -3, 0);
    EXPECT_EQ(ids, RowIdSet(1, 2));
    EXPECT_EQ(trace.Statements().back(), "SELECT rowid FROM SoundDatabase WHERE Rating=-3");
    // With 3 as the last argument, ORDER BY Name is added; rows 2 and 3 have Rating 7, giving [2,
    // 4).
    database.SelectRowIdsWhereEquals(ids, 17, 7, 3);
    EXPECT_EQ(trace.Statements().back(), "SELECT rowid FROM SoundDatabase WHERE Rating=7 ORDER BY Name");
    EXPECT_EQ(ids, RowIdSet(2, 4));
}

TEST_F(SQLiteDatabaseQueriesTest, TextByKeyAndDistinctValues)
{
    std::string text = "preset";
    // An out-of-range column leaves the preset text, as does a Name no row has; a match on "two"
    // reads that row's UUID text from column 1.
    database.SelectTextColumnWhereEquals(29, "one", 3, text, 0, 0);
    EXPECT_EQ(text, "preset");
    database.SelectTextColumnWhereEquals(3, "nobody's", 1, text, 0, 0);
    EXPECT_EQ(text, "preset");
    database.SelectTextColumnWhereEquals(3, "two", 1, text, 0, 0);
    EXPECT_EQ(text, "abcdEFGHabcdEFGHzzzzzzzz");

    std::set<std::string> texts = {"old"};
    // The earlier contents are discarded, and row 4 still adds "four" although its UUID is NULL.
    database.SelectDistinctTexts(3, texts);
    EXPECT_EQ(texts, (std::set<std::string>{"four", "one", "three", "two"}));
    std::vector<int64_t> numbers = {99};
    database.SelectDistinctInt64s(2, numbers);
    // Sorted first, since the test relies on no order of the distinct integers.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int64_t>{4, 5, 6}));
    // The names of the rows whose DataType, column 2, is 4.
    database.SelectDistinctTextsWhereEquals(2, 4, 3, texts);
    EXPECT_EQ(texts, (std::set<std::string>{"one", "two"}));
}

} // namespace
