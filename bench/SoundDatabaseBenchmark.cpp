// The sound database beside the same SQL run directly with SQLite's own interface, on one file of
// 100,000 generated rows, each pair in the same run:
// - the search a client makes: a SoundDatabaseView given a search condition (a keyword over every text
//   column, two instrument categories, a group of tags) and a sort by name, counted and read a page of
//   100 records of the list's 11 columns at a time, the first page and one nine tenths into the result;
//   beside the same two statements written by hand (the ordered row ids of the result, then the page's
//   records by row id), reading the same rows and columns into the same records. Each iteration is a new
//   search: the row ids are queried again.
// - the insert of 100,000 records in one transaction, through the sound database and with a prepared
//   statement.
// The closing lines print the time ratios of the medians of the repetitions and of the best ones (target
// for the search: at most 1.2).

#include "Database/SQLite/SQLiteDatabase.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundDatabase/SoundVocabulary.h"
#include "Database/SoundDatabaseView/SoundDatabaseView.h"
#include "RatioReporter.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <Poco/Data/SQLite/Utility.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using Record = ZelmProtocolMessage::SoundDatabase::Record;
using RecordList = Corvane::SoundDatabaseViewBase::RecordList;
using SearchCondition = Corvane::SoundDatabaseViewBase::SearchCondition;
using SortCondition = Corvane::SoundDatabaseViewBase::SortCondition;
using Corvane::SoundDatabase;
using ZelmProtocolMessage::SoundDatabase::Column;

// Rows in the search file and records written per insert round. SetItemsProcessed multiplies the
// insert iterations by it, so items_per_second counts records, and main turns that rate back into
// milliseconds per round.
constexpr int numRows = 100000;

// Name prefixes, picked by n % 8. Every row whose n is a multiple of 8 gets "Pad", which the
// hand-written Name LIKE '%pad%' matches because SQLite's LIKE ignores ASCII case.
const char* const words[] = {"Pad", "Lead", "Bass", "Keys", "Pluck", "Brass", "Drums", "Strings"};

// Builds the same record for the same n on every call, so the search file and both insert
// benchmarks hold identical data. Example for n = 10: name "Bass 10", path "/sounds/10.program",
// genres 10 and 0, main category 1, tag 10, rating 4, author "Author 10", collection "Bank 10",
// created 1700000010.
Record MakeRecord(int n)
{
    Record record;
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    auto* info = record.mutable_info();
    // Byte i is the low byte of n shifted right by 0, 8, 16 or 24 bits, plus i. Bytes 0 to 2 pin
    // down bits 0 to 23 of n, so no two n below 2^24 share a uuid; for n = 10 the bytes begin 10,
    // 1, 2, 3, 14. Its 16 bytes also pass the size test in BindRecordDirect, which Base64-encodes
    // it.
    std::string uuid(16, '\0');
    for (int i = 0; i < 16; ++i)
        uuid[static_cast<size_t>(i)] = static_cast<char>((n >> ((i % 4) * 8)) + i);
    info->set_uuid(uuid);
    info->set_name(std::string(words[n % 8]) + " " + std::to_string(n));
    info->set_original_file_path("/sounds/" + std::to_string(n) + ".program");
    info->add_genre(Corvane::SoundVocabulary::GenreNames[static_cast<size_t>(n % 27)]);
    info->add_genre(Corvane::SoundVocabulary::GenreNames[static_cast<size_t>((n / 27) % 27)]);
    info->add_instrument_main_category(
        Corvane::SoundVocabulary::MainCategoryNames[static_cast<size_t>((n / 8) % 11)]);
    info->add_instrument_sub_category("Analog");
    info->set_author("Author " + std::to_string(n % 50));
    info->add_tag(Corvane::SoundVocabulary::CharacterTags[static_cast<size_t>(n % 12)]);
    info->set_rating(static_cast<uint32_t>(n % 6));
    info->set_collection_name("Bank " + std::to_string(n % 20));
    info->set_index_in_collection(static_cast<uint32_t>(n));
    info->set_created_unix_time(1700000000u + static_cast<uint64_t>(n));
    info->set_color_ahsv(0xFF0091FF);
    info->set_bank_and_program(static_cast<uint32_t>(n));
    return record;
}

// All 100,000 records are built before the timed loop, so generating them is part of neither
// insert measurement.
std::vector<Record> MakeRecords()
{
    std::vector<Record> records;
    for (int n = 0; n < numRows; ++n)
        records.push_back(MakeRecord(n));
    return records;
}

// mkdtemp replaces the trailing XXXXXX in place, so the string written through data() becomes the
// new folder's name. A failure throws rather than returning an empty path.
std::filesystem::path MakeTempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

//==============================================================================
// Direct reading and writing of a record with SQLite's own interface.

std::string ColumnText(sqlite3_stmt* statement, int column)
{
    // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is that of
    // the UTF-8 text. A NULL column gives a null pointer and so an empty string, and the explicit
    // length keeps any embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

void BindText(sqlite3_stmt* s, int position, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once. The callers need this, since most of
    // them pass temporaries, such as JoinTagList results, that are destroyed long before the
    // statement steps.
    sqlite3_bind_text(s, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds parameters 1 to 29 in the order of the table's columns, to match the INSERT of
// BM_InsertDirect, which names no columns. An id of 0 leaves parameter 1 unbound, and because the
// caller clears bindings first, it is NULL rather than the previous record's id.
void BindRecordDirect(sqlite3_stmt* s, const Record& record)
{
    const auto& info = record.info();
    if (record.id() != 0)
        sqlite3_bind_int64(s, 1, record.id());
    std::string uuid;
    // A uuid of any other length binds as empty text.
    if (info.uuid().size() == 16)
        Corvane::Base64Encode(reinterpret_cast<const unsigned char*>(info.uuid().data()), uuid, 16);
    BindText(s, 2, uuid);
    sqlite3_bind_int(s, 3, record.data_type());
    BindText(s, 4, info.name());
    BindText(s, 5, info.original_file_path());
    BindText(s, 6, "");
    BindText(s, 7, Corvane::JoinTagList(info.genre()));
    BindText(s, 8, Corvane::JoinTagList(info.instrument_main_category()));
    BindText(s, 9, Corvane::JoinTagList(info.instrument_sub_category()));
    BindText(s, 10, info.author());
    BindText(s, 11, Corvane::JoinTagList(info.song_title()));
    BindText(s, 12, Corvane::JoinTagList(info.song_artist()));
    sqlite3_bind_int64(s, 13, static_cast<sqlite3_int64>(info.created_unix_time()));
    sqlite3_bind_int64(s, 14, static_cast<sqlite3_int64>(info.last_modified_unix_time()));
    sqlite3_bind_int64(s, 15, static_cast<sqlite3_int64>(info.last_accessed_unix_time()));
    sqlite3_bind_int64(s, 16, info.total_play_second());
    BindText(s, 17, Corvane::JoinTagList(info.tag()));
    sqlite3_bind_int64(s, 18, info.rating());
    BindText(s, 19, info.collection_name());
    sqlite3_bind_int64(s, 20, info.index_in_collection());
    sqlite3_bind_int64(s, 21, info.pcm_memory_size());
    sqlite3_bind_int64(s, 22, info.system_memory_size());
    sqlite3_bind_int64(s, 23, info.color_ahsv());
    BindText(s, 24, info.note());
    sqlite3_bind_int(s, 25, info.is_in_program_bank() ? 1 : 0);
    sqlite3_bind_int(s, 26, static_cast<int32_t>(info.bank_and_program()));
    BindText(s, 27, info.product());
    BindText(s, 28, Corvane::JoinTagList(info.additional_type()));
    sqlite3_bind_int64(s, 29, info.write_protected() ? 1 : 0);
}

// Treats SQLITE_OK, SQLITE_DONE and SQLITE_ROW alike as success, so one helper can wrap prepare,
// step and exec results. Any other code throws with the connection's latest error message.
void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

//==============================================================================
/** One file of 100,000 rows, written once for the search benchmarks. */
struct SearchFile
{
    // Opens the database in a fresh temporary folder and writes all 100,000 rows in one
    // transaction; the Commit result is discarded.
    SearchFile()
        : folder(MakeTempFolder())
        , path((folder / "corvane.db").string())
    {
        database.Open(path, false, true);
        Corvane::SQLiteDatabase::ScopedTransaction transaction(database);
        for (int n = 0; n < numRows; ++n)
            database.InsertOrReplaceRecord(MakeRecord(n));
        static_cast<void>(transaction.Commit());
    }

    // The error_code overload keeps remove_all from throwing out of the destructor.
    ~SearchFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // folder must stay declared before path: members are initialised in declaration order, and
    // path is built from folder.
    std::filesystem::path folder;
    std::string path;
    SoundDatabase database;
};

// Built on the first call, by whichever search benchmark runs first, so the 100,000 inserts fall
// in that benchmark's setup and outside any timed loop. All four search runs then share this one
// file, which is removed at program exit.
SearchFile& GetSearchFile()
{
    static SearchFile file;
    return file;
}

//==============================================================================
// The search of a sound browser: a keyword over every text column, two instrument categories, one
// group of character tags, sorted by name, reading the columns of the list.

constexpr int pageSize = 100;

// The view reads these 11 columns. recordSqlPrefix selects the same ones and ReadListColumnsDirect
// fills the same fields, which the record-by-record comparison in ViewSearch relies on.
const std::vector<int32_t> listColumns = {Column::COLUMN_ID,
                                          Column::COLUMN_DATA_TYPE,
                                          Column::COLUMN_NAME,
                                          Column::COLUMN_GENRE,
                                          Column::COLUMN_INSTRUMENT_MAIN_CATEGORY,
                                          Column::COLUMN_INSTRUMENT_SUB_CATEGORY,
                                          Column::COLUMN_AUTHOR,
                                          Column::COLUMN_TAG,
                                          Column::COLUMN_RATING,
                                          Column::COLUMN_COLLECTION_NAME,
                                          Column::COLUMN_COLOR};

// The parts combine as in rowIdSql: the two main categories are ORed, the four tags are ORed, and
// the keyword, instrument and tag groups are ANDed.
SearchCondition MakeSearch()
{
    SearchCondition search;
    search.set_keyword("pad");
    search.add_instrument()->set_main_category("Synth");
    search.add_instrument()->set_main_category("Keys");
    auto* tags = search.add_tag_group();
    for (const char* tag : {"Bright", "Dark", "Fat", "Soft"})
        tags->add_tag(tag);
    return search;
}

// Sorts by name only. rowIdSql and recordSqlSuffix add ID ASC after the name, so that rows with
// equal names come out in a fixed order.
SortCondition MakeSort()
{
    SortCondition sort;
    sort.add_sort_key_order()->set_key(SortCondition::KEY_NAME);
    return sort;
}

// The same search as the view builds it, written out by hand.
const char* const rowIdSql =
    "SELECT rowid FROM SoundDatabase WHERE ((InstrumentMainCategory LIKE '%Synth;%') OR "
    "(InstrumentMainCategory LIKE '%Keys;%')) AND ((Tag LIKE '%Bright;%' OR Tag LIKE '%Dark;%' OR "
    "Tag LIKE '%Fat;%' OR Tag LIKE '%Soft;%')) AND (Name LIKE '%pad%' OR Genre LIKE '%pad%' OR "
    "InstrumentMainCategory LIKE '%pad%' OR InstrumentSubCategory LIKE '%pad%' OR Author LIKE '%pad%' OR "
    "SongTitle LIKE '%pad%' OR SongArtist LIKE '%pad%' OR Tag LIKE '%pad%' OR Collection LIKE '%pad%' OR "
    "Note LIKE '%pad%' OR Product LIKE '%pad%' OR AdditionalType LIKE '%pad%') "
    "ORDER BY Name COLLATE NOCASE ASC, ID ASC";
// Columns 0 to 10 here are the indexes ReadListColumnsDirect reads, in the order of listColumns.
const char* const recordSqlPrefix =
    "SELECT ID,DataType,Name,Genre,InstrumentMainCategory,InstrumentSubCategory,"
    "Author,Tag,Rating,Collection,Color FROM SoundDatabase WHERE rowid IN(";
// The IN list gives no order, so the page's rows are sorted again by the search's own keys to come
// back in result order.
const char* const recordSqlSuffix = ") ORDER BY Name COLLATE NOCASE ASC, ID ASC";

// A stored data type outside 0 to 19 becomes 0 before the enum cast. The tag-list columns go
// through SplitTagList into the repeated fields.
void ReadListColumnsDirect(sqlite3_stmt* s, Record& record)
{
    record.set_id(sqlite3_column_int64(s, 0));
    const int dataType = sqlite3_column_int(s, 1);
    record.set_data_type(static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(
        dataType >= 0 && dataType <= 19 ? dataType : 0));
    auto* info = record.mutable_info();
    info->set_name(ColumnText(s, 2));
    Corvane::SplitTagList(ColumnText(s, 3), *info->mutable_genre());
    Corvane::SplitTagList(ColumnText(s, 4), *info->mutable_instrument_main_category());
    Corvane::SplitTagList(ColumnText(s, 5), *info->mutable_instrument_sub_category());
    info->set_author(ColumnText(s, 6));
    Corvane::SplitTagList(ColumnText(s, 7), *info->mutable_tag());
    info->set_rating(static_cast<uint32_t>(sqlite3_column_int64(s, 8)));
    info->set_collection_name(ColumnText(s, 9));
    info->set_color_ahsv(static_cast<uint32_t>(sqlite3_column_int64(s, 10)));
}

/** The hand-written search: the ordered row ids, then one page of records. It runs on the sound
    database's own connection, so that both sides read through the same page cache.
*/
class DirectSearch
{
public:
    // Borrows the raw sqlite3 handle under the database's Poco session. It is neither owned nor
    // closed here, so a DirectSearch must not outlive the SoundDatabase.
    explicit DirectSearch(SoundDatabase& database)
        : db(Poco::Data::SQLite::Utility::dbHandle(database.GetSession()->GetConnection()))
    {
    }

    /** Runs the search; the number of rows found. */
    size_t Run(RecordList& records, int offset)
    {
        // All matching row ids are collected, in sort order, before any record is read. Their
        // count is the result, whatever the page.
        std::vector<int64_t> rowIds;
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(db, rowIdSql, -1, &statement, nullptr), db);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            rowIds.push_back(sqlite3_column_int64(statement, 0));
        Check(rc, db);
        sqlite3_finalize(statement);

        // Cleared before the range test, so an offset at or past the end leaves an empty list and
        // still returns the count.
        records.Clear();
        const size_t first = static_cast<size_t>(offset);
        // Example with 1,234 rows found: offset 1,100 gives end 1,200 and 100 ids; offset 1,200
        // gives end 1,234 and 34 ids; offset 1,300 gives first >= end and no records.
        const size_t end = std::min(rowIds.size(), first + pageSize);
        if (first >= end)
            return rowIds.size();
        // The page's ids are written into the SQL as a literal list, such as "IN(5,9,12)", so the
        // statement is prepared anew on each call.
        std::string sql = recordSqlPrefix;
        for (size_t i = first; i < end; ++i)
        {
            if (i != first)
                sql += ',';
            sql += std::to_string(rowIds[i]);
        }
        sql += recordSqlSuffix;
        Check(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr), db);
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            ReadListColumnsDirect(statement, *records.Add());
        Check(rc, db);
        sqlite3_finalize(statement);
        return rowIds.size();
    }

private:
    // Not owned: the SoundDatabase keeps the connection open.
    sqlite3* db;
};

/** The search as a client makes it: a view with the conditions, its count, and a page of records. */
size_t RunViewSearch(Corvane::SoundDatabaseView& view, const SearchCondition& search, RecordList& records,
                     int offset)
{
    // Setting the condition marks the row ids stale, as a new search from the client does.
    view.SetSearchCondition(search);
    // The count is what this function returns; ViewSearch compares it with the number of row ids
    // the hand-written search finds.
    const int32_t count = view.CountResults();
    // Reads at most pageSize records, starting at offset, into records.
    view.ReadRecords(records, pageSize, offset);
    return static_cast<size_t>(count);
}

/** The offset of the page asked for: the first, or one nine tenths into the result. */
int PageOffset(const benchmark::State& state, size_t found)
{
    // Argument 0 asks for the first page. Otherwise nine tenths of the count is rounded down to a
    // whole page: with 1,234 rows found, 1234 * 9 / 10 = 1110, then / 100 = 11, then * 100 = 1100,
    // so the page holds rows 1,100 to 1,199.
    if (state.range(0) == 0)
        return 0;
    return static_cast<int>(found * 9 / 10 / pageSize * pageSize);
}

// The view is built once, and each timed iteration changes only its search condition. The untimed
// first search gives the count that PageOffset needs.
void ViewSearch(benchmark::State& state)
{
    SearchFile& file = GetSearchFile();
    const SearchCondition search = MakeSearch();
    Corvane::SoundDatabaseView view(file.database, nullptr, listColumns, MakeSort(), search);
    RecordList records;
    const int offset = PageOffset(state, RunViewSearch(view, search, records, 0));
    size_t found = 0;
    for (auto _ : state)
    {
        found = RunViewSearch(view, search, records, offset);
        benchmark::DoNotOptimize(records);
    }

    // Both sides must find the same rows and read the same records.
    RecordList direct;
    // The check runs after the timed loop, so it is not measured. The hand-written search at the
    // same offset must give the same count, the same number of records, and records whose
    // serialized bytes are equal one by one.
    if (DirectSearch(file.database).Run(direct, offset) != found || direct.size() != records.size())
        state.SkipWithError("the view and the hand-written search differ in their rows");
    for (int i = 0; i < direct.size() && i < records.size(); ++i)
        if (direct.Get(i).SerializeAsString() != records.Get(i).SerializeAsString())
            state.SkipWithError("the view and the hand-written search differ in a record");
    // Both sides report rows and offset, so the output shows whether they searched the same page.
    state.counters["rows"] = static_cast<double>(found);
    state.counters["offset"] = offset;
    // One item per search, so items_per_second is searches per second, which main turns into
    // milliseconds per search: 250 searches per second prints 4.00 ms.
    state.SetItemsProcessed(state.iterations());
}

// Runs the same steps as ViewSearch on the same shared file, without the cross-check.
void DirectSearchBenchmark(benchmark::State& state)
{
    SearchFile& file = GetSearchFile();
    DirectSearch search(file.database);
    RecordList records;
    const int offset = PageOffset(state, search.Run(records, 0));
    size_t found = 0;
    for (auto _ : state)
    {
        found = search.Run(records, offset);
        benchmark::DoNotOptimize(records);
    }
    state.counters["rows"] = static_cast<double>(found);
    state.counters["offset"] = offset;
    state.SetItemsProcessed(state.iterations());
}

// Only the transaction is timed. Making the folder, opening the database, closing it and removing
// the folder all happen while timing is paused.
void BM_InsertThroughSoundDatabase(benchmark::State& state)
{
    const std::vector<Record> records = MakeRecords();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto folder = MakeTempFolder();
        {
            SoundDatabase database;
            database.Open((folder / "corvane.db").string(), false, true);
            state.ResumeTiming();
            {
                Corvane::SQLiteDatabase::ScopedTransaction transaction(database);
                for (const Record& record : records)
                    database.InsertOrReplaceRecord(record);
                static_cast<void>(transaction.Commit());
            }
            // Paused before the inner block closes, so the SoundDatabase destructor at the closing
            // brace runs untimed.
            state.PauseTiming();
        }
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * numRows);
}

// The file's schema comes from SoundDatabase::Open, so both insert benchmarks write into the same
// table. The timed part covers BEGIN, preparing the statement, the 100,000 steps and COMMIT.
void BM_InsertDirect(benchmark::State& state)
{
    const std::vector<Record> records = MakeRecords();
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto folder = MakeTempFolder();
        {
            // The same table and indexes, made by the sound database, then closed.
            SoundDatabase database;
            database.Open((folder / "corvane.db").string(), false, true);
        }
        sqlite3* db = nullptr;
        Check(sqlite3_open((folder / "corvane.db").string().c_str(), &db), db);
        state.ResumeTiming();
        Check(sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* insert = nullptr;
        // One placeholder plus 28 more gives 29, the positions BindRecordDirect binds. With no
        // column list, the table must have exactly these 29 columns in this order.
        std::string sql = "INSERT OR REPLACE INTO SoundDatabase VALUES(?";
        for (int i = 1; i < 29; ++i)
            sql += ",?";
        sql += ")";
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), db);
        int64_t last = 0;
        for (const Record& record : records)
        {
            // reset lets the statement step again, and clear_bindings turns any parameter the next
            // record leaves unbound, such as an id of 0, into NULL.
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            BindRecordDirect(insert, record);
            Check(sqlite3_step(insert), db);
            // The last row id is handed to DoNotOptimize so that the loop's results stay observed.
            last = sqlite3_last_insert_rowid(db);
        }
        benchmark::DoNotOptimize(last);
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        state.PauseTiming();
        sqlite3_close(db);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * numRows);
}

// Argument 0 reads the first page and 1 the deep one. ArgName makes the run names end in "deep:0"
// and "deep:1", the label main's callback tests. Real time is measured, so waits on the file
// count.
BENCHMARK(ViewSearch)
    ->Name("Search/view")
    ->ArgName("deep")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DirectSearchBenchmark)
    ->Name("Search/sqlite3")
    ->ArgName("deep")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Three fixed rounds of 100,000 records each, every round building a new file.
BENCHMARK(BM_InsertThroughSoundDatabase)
    ->Name("Insert/database")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_InsertDirect)
    ->Name("Insert/sqlite3")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

// items_per_second is a rate, so 1e3 / median gives milliseconds per search, and numRows * 1e3 /
// median gives milliseconds per insert round: 400,000 records per second prints 250 ms.
int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.Compare("items_per_second", "Search/view", "Search/sqlite3",
                     [](const std::string& page, const RatioReporter::Measured& view,
                        const RatioReporter::Measured& direct)
                     {
                         // "deep:0" is printed as the first page, and any other label as the deep
                         // one.
                         std::printf("search, %s page: view %.2f ms, sqlite3 %.2f ms, time ratio %s "
                                     "(target <= 1.2)\n",
                                     page == "deep:0" ? "first" : "deep", 1e3 / view.median,
                                     1e3 / direct.median, RatioReporter::Ratio(direct, view).c_str());
                     });
    reporter.Compare(
        "items_per_second", "Insert/database", "Insert/sqlite3",
        [](const std::string&, const RatioReporter::Measured& database, const RatioReporter::Measured& direct)
        {
            std::printf("insert of %d records: sound database %.0f ms, sqlite3 %.0f ms, time ratio "
                        "%s\n",
                        numRows, numRows * 1e3 / database.median, numRows * 1e3 / direct.median,
                        RatioReporter::Ratio(direct, database).c_str());
        });
    return reporter.RunBenchmarks(argc, argv);
}
