/*
 * Checks the SoundDatabase table definition and how Open brings an existing file in line with it.
 * createTable is the exact CREATE TABLE text SQLite must hold afterwards, and
 * CreateTableWithColumns cuts it down to build an older table. The tests cover the column and
 * index descriptions and a fresh database with its seven indexes and WAL journal. They also cover
 * a 27-column table extended in place with its rows kept, a table with a changed column type
 * replaced by an empty one, and where the file sits below the file system root.
 */
#include "Database/SoundDatabase/SoundDatabase.h"

#include "DatabaseTesting.h"
#include "Object/Files/FileSystem.h"
#include "TempFolder.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <gtest/gtest.h>

using Corvane::SoundDatabase;
using Corvane::SQLiteSession;
using DatabaseTesting::SqlTrace;
using Record = ZelmProtocolMessage::SoundDatabase::Record;

namespace
{

// Kept as exact text because it is compared character for character with the sql column of
// sqlite_master.
const std::string createTable =
    "CREATE TABLE SoundDatabase(ID INTEGER PRIMARY KEY AUTOINCREMENT,UUID VARCHAR,DataType INTEGER,Name "
    "VARCHAR,FilePath VARCHAR,ReferenceUUID VARCHAR,Genre VARCHAR,InstrumentMainCategory "
    "VARCHAR,InstrumentSubCategory VARCHAR,Author VARCHAR,SongTitle VARCHAR,SongArtist "
    "VARCHAR,CreatedDateTime "
    "INTEGER,LastModifiedDateTime INTEGER,LastAccessedDateTime INTEGER,TotalPlayTime INTEGER,Tag "
    "VARCHAR,Rating "
    "INTEGER,Collection VARCHAR,IndexInCollection INTEGER,PCMMemorySize INTEGER,SystemMemorySize "
    "INTEGER,Color "
    "INTEGER,Note VARCHAR,IsInProgramBank INTEGER,BankAndProgram INTEGER,Product VARCHAR,AdditionalType "
    "VARCHAR,WriteProtected INTEGER)";

/** The creation text with only the first n column definitions. */
std::string CreateTableWithColumns(int n)
{
    // Each pass moves end to the next ',' or ')' after a definition, since no definition contains
    // either. With n = 1 the result is 'CREATE TABLE SoundDatabase(ID INTEGER PRIMARY KEY
    // AUTOINCREMENT)', and n = 29 reaches the closing ')'.
    const size_t open = createTable.find('(');
    size_t end = open;
    for (int i = 0; i < n; ++i)
        end = createTable.find_first_of(",)", end + 1);
    return createTable.substr(0, end) + ")";
}

class SoundDatabaseTest : public ::testing::Test
{
protected:
    std::vector<std::string> Query(const std::string& sql)
    {
        std::vector<std::string> rows;
        // A shared session on the same file, so the queries see what the database under test
        // wrote.
        SQLiteSession::GetShared(file)->QueryStrings(sql, rows);
        return rows;
    }

    ObjectTesting::TempFolder folder;
    std::string file = folder.File("corvane.db");
};

TEST_F(SoundDatabaseTest, DescribesTwentyNineColumnsAndSevenIndexes)
{
    SoundDatabase database;
    EXPECT_EQ(database.GetName(), "SoundDatabase");
    EXPECT_EQ(database.GetNumColumns(), 29);
    EXPECT_EQ(database.GetColumn(29), nullptr);
    EXPECT_EQ(database.GetColumn(-1), nullptr);
    ASSERT_NE(database.GetColumn(0), nullptr);
    EXPECT_EQ(database.GetColumn(0)->name, "ID");
    EXPECT_EQ(database.GetColumn(0)->type, SoundDatabase::typeInteger);
    // Column 0 is the ID primary key with autoincrement, matching the first definition in
    // createTable.
    EXPECT_EQ(database.GetColumn(0)->flags, SoundDatabase::primaryKey | SoundDatabase::autoIncrement);
    EXPECT_EQ(database.GetIndex(-1), nullptr);
    EXPECT_EQ(database.GetIndex(7), nullptr);
    SoundDatabase second;
    EXPECT_EQ(second.GetNumIndexes(), 7);

    std::vector<std::string> names;
    database.GetCaseInsensitiveColumnNames(names);
    // Twelve text columns are case-insensitive; UUID, FilePath and ReferenceUUID, the other
    // VARCHAR columns, are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Genre", "InstrumentMainCategory",
                                               "InstrumentSubCategory", "Author", "SongTitle", "SongArtist",
                                               "Tag", "Collection", "Note", "Product", "AdditionalType"}));
}

TEST_F(SoundDatabaseTest, CreatesTheExactTableAndIndexes)
{
    SoundDatabase database;
    database.Open(file, false, true);
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE type='table' AND name='SoundDatabase'"),
              std::vector<std::string>{createTable});

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"UUID", "UUID"},
        {"Name", "Name COLLATE NOCASE"},
        {"DataType", "DataType"},
        {"BankAndIndex", "Collection COLLATE NOCASE, IndexInCollection"},
        {"Rating", "Rating"},
        {"Color", "Color"},
        {"BankAndProgram", "IsInProgramBank, BankAndProgram"},
    };
    // ORDER BY rowid lists the indexes in creation order, which must match the expected list.
    const auto names = Query("SELECT name FROM sqlite_master WHERE type='index' ORDER BY rowid");
    const auto sql = Query("SELECT sql FROM sqlite_master WHERE type='index' ORDER BY rowid");
    ASSERT_EQ(names.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const std::string prefix = expected[i].first + "_";
        EXPECT_EQ(names[i].substr(0, prefix.size()), prefix);
        // Each index name is its prefix followed by a 32-character suffix.
        EXPECT_EQ(names[i].size(), prefix.size() + 32);
        EXPECT_EQ(sql[i], "CREATE INDEX " + names[i] + " ON SoundDatabase(" + expected[i].second + ")");
    }
    std::vector<std::string> mode = Query("PRAGMA journal_mode");
    // Open switches the file to write-ahead logging.
    EXPECT_EQ(mode, std::vector<std::string>{"wal"});
}

TEST_F(SoundDatabaseTest, TableWithTheFirstTwentySevenColumnsIsExtendedAndKeepsItsRows)
{
    {
        // Built in its own scope, so this session goes out of scope before SoundDatabase opens the
        // file.
        auto session = SQLiteSession::GetShared(file);
        session->Execute(CreateTableWithColumns(27));
        session->Execute("INSERT INTO SoundDatabase(ID, Name, Rating) VALUES(12, 'Old Piano', 4)");
    }
    SoundDatabase database;
    {
        const auto session = SQLiteSession::GetShared(file);
        // The expected ALTER statements show that Open's statements pass through this shared
        // session, where the trace sees them.
        SqlTrace trace(*session);
        database.Open(file, false, true);
        // Only the two missing trailing columns are added, in table order.
        EXPECT_EQ(trace.StatementsStartingWith("ALTER TABLE"),
                  (std::vector<std::string>{"ALTER TABLE SoundDatabase ADD COLUMN AdditionalType VARCHAR",
                                            "ALTER TABLE SoundDatabase ADD COLUMN WriteProtected INTEGER"}));
    }
    EXPECT_EQ(database.GetColumnCount(), 29);
    // The old row keeps its ID of 12.
    EXPECT_EQ(database.GetLastRowId(), 12);
    EXPECT_EQ(Query("SELECT name FROM sqlite_master WHERE type='index'").size(), 7u);

    Record record;
    ASSERT_TRUE(database.ReadRecordByColumnInt(0, 12, record));
    EXPECT_EQ(record.info().name(), "Old Piano");
    EXPECT_EQ(record.info().rating(), 4u);
    EXPECT_TRUE(record.info().additional_type().empty());
    // The added columns read as an empty list and false.
    EXPECT_FALSE(record.info().write_protected());
    EXPECT_EQ(record.info().uuid(), std::string(16, '\0')); // a NULL UUID reads as the null identifier
}

TEST_F(SoundDatabaseTest, TableWithAnotherColumnTypeIsRecreatedEmpty)
{
    {
        auto session = SQLiteSession::GetShared(file);
        std::string changed = createTable;
        // Only the type of Name differs; 12 is the length of 'Name VARCHAR'.
        changed.replace(changed.find("Name VARCHAR"), 12, "Name TEXT");
        session->Execute(changed);
        session->Execute("INSERT INTO SoundDatabase(Name) VALUES('lost')");
    }
    SoundDatabase database;
    database.Open(file, false, true);
    // The mismatched table is replaced, so its row is gone.
    EXPECT_EQ(database.CountRows(), 0u);
    EXPECT_EQ(Query("SELECT sql FROM sqlite_master WHERE type='table' AND name='SoundDatabase'"),
              std::vector<std::string>{createTable});
}

TEST_F(SoundDatabaseTest, LivesInTheDatabaseFolderBelowTheFileSystemRoot)
{
    Corvane::FileSystem* fileSystem = Corvane::FileSystem::GetInstance();
    ASSERT_TRUE(fileSystem->Initialize(folder.path / "root", false));
    const auto path = SoundDatabase::GetDatabaseFile(*fileSystem);
    // The file sits at root/Internal/Database/corvane.db below the initialised file system root.
    EXPECT_EQ(path, folder.path / "root" / "Internal" / "Database" / "corvane.db");
    // The folder is created before Open is given the path.
    std::filesystem::create_directories(SoundDatabase::GetDatabaseFolder(*fileSystem));
    SoundDatabase database;
    database.Open(path.string(), false, true);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

} // namespace
