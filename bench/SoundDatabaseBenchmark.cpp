// The sound database beside the same SQL run directly with SQLite's own interface, on one file of
// 100,000 generated rows: a search (keyword, genre, rating, sorted by name) read into records, and the
// insert of 100,000 records in one transaction. The direct versions build the same records.

#include "Database/SQLite/SQLiteDatabase.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundDatabase/SoundVocabulary.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using Record = ZelmProtocolMessage::SoundDatabase::Record;
using Corvane::SoundDatabase;

constexpr int numRows = 100000;

const char* const searchSql =
    "SELECT * FROM SoundDatabase WHERE Name LIKE '%pad%' AND Genre LIKE '%Rock;%' AND Rating>=3 "
    "ORDER BY Name COLLATE NOCASE ASC";

const char* const words[] = {"Pad", "Lead", "Bass", "Keys", "Pluck", "Brass", "Drums", "Strings"};

Record MakeRecord(int n)
{
    Record record;
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    auto* info = record.mutable_info();
    std::string uuid(16, '\0');
    for (int i = 0; i < 16; ++i)
        uuid[static_cast<size_t>(i)] = static_cast<char>((n >> ((i % 4) * 8)) + i);
    info->set_uuid(uuid);
    info->set_name(std::string(words[n % 8]) + " " + std::to_string(n));
    info->set_original_file_path("/sounds/" + std::to_string(n) + ".program");
    info->add_genre(Corvane::SoundVocabulary::GenreNames[static_cast<size_t>(n % 27)]);
    info->add_genre(Corvane::SoundVocabulary::GenreNames[static_cast<size_t>((n / 27) % 27)]);
    info->add_instrument_main_category("Synth");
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

std::vector<Record> MakeRecords()
{
    std::vector<Record> records;
    for (int n = 0; n < numRows; ++n)
        records.push_back(MakeRecord(n));
    return records;
}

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
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

void ReadRecordDirect(sqlite3_stmt* s, Record& record)
{
    record.set_id(sqlite3_column_int64(s, 0));
    auto* info = record.mutable_info();
    std::string uuid;
    if (Corvane::DecodeBase64Uuid(ColumnText(s, 1), uuid))
        info->set_uuid(uuid);
    const int dataType = sqlite3_column_int(s, 2);
    record.set_data_type(static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(
        dataType >= 0 && dataType <= 19 ? dataType : 0));
    info->set_name(ColumnText(s, 3));
    info->set_original_file_path(ColumnText(s, 4));
    std::string references = ColumnText(s, 5);
    Corvane::SplitTagList(ColumnText(s, 6), *info->mutable_genre());
    Corvane::SplitTagList(ColumnText(s, 7), *info->mutable_instrument_main_category());
    Corvane::SplitTagList(ColumnText(s, 8), *info->mutable_instrument_sub_category());
    info->set_author(ColumnText(s, 9));
    Corvane::SplitTagList(ColumnText(s, 10), *info->mutable_song_title());
    Corvane::SplitTagList(ColumnText(s, 11), *info->mutable_song_artist());
    info->set_created_unix_time(static_cast<uint64_t>(sqlite3_column_int64(s, 12)));
    info->set_last_modified_unix_time(static_cast<uint64_t>(sqlite3_column_int64(s, 13)));
    info->set_last_accessed_unix_time(static_cast<uint64_t>(sqlite3_column_int64(s, 14)));
    info->set_total_play_second(static_cast<uint32_t>(sqlite3_column_int64(s, 15)));
    Corvane::SplitTagList(ColumnText(s, 16), *info->mutable_tag());
    info->set_rating(static_cast<uint32_t>(sqlite3_column_int64(s, 17)));
    info->set_collection_name(ColumnText(s, 18));
    info->set_index_in_collection(static_cast<uint32_t>(sqlite3_column_int64(s, 19)));
    info->set_pcm_memory_size(static_cast<uint32_t>(sqlite3_column_int64(s, 20)));
    info->set_system_memory_size(static_cast<uint32_t>(sqlite3_column_int64(s, 21)));
    info->set_color_ahsv(static_cast<uint32_t>(sqlite3_column_int64(s, 22)));
    info->set_note(ColumnText(s, 23));
    info->set_is_in_program_bank(sqlite3_column_int(s, 24) != 0);
    info->set_bank_and_program(static_cast<uint32_t>(sqlite3_column_int(s, 25)));
    info->set_product(ColumnText(s, 26));
    Corvane::SplitTagList(ColumnText(s, 27), *info->mutable_additional_type());
    info->set_write_protected(sqlite3_column_int64(s, 28) != 0);
}

void BindText(sqlite3_stmt* s, int position, const std::string& text)
{
    sqlite3_bind_text(s, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindRecordDirect(sqlite3_stmt* s, const Record& record)
{
    const auto& info = record.info();
    if (record.id() != 0)
        sqlite3_bind_int64(s, 1, record.id());
    std::string uuid;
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

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

//==============================================================================
/** One file of 100,000 rows, written once for the search benchmarks. */
struct SearchFile
{
    SearchFile()
        : folder(MakeTempFolder())
        , path((folder / "corvane.db").string())
    {
        database.Open(path, false, true);
        Corvane::SQLiteDatabase::ScopedTransaction transaction(database);
        for (int n = 0; n < numRows; ++n)
            database.InsertOrReplaceRecord(MakeRecord(n));
        transaction.commit = true;
    }

    ~SearchFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::string path;
    SoundDatabase database;
};

SearchFile& GetSearchFile()
{
    static SearchFile file;
    return file;
}

void BM_SearchThroughSoundDatabase(benchmark::State& state)
{
    SearchFile& file = GetSearchFile();
    size_t found = 0;
    for (auto _ : state)
    {
        std::vector<Record> records;
        file.database.GetSession()->ExecuteStatement(searchSql,
                                                     SoundDatabase::MakeRecordListExtraction(records));
        found = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["rows"] = static_cast<double>(found);
}

void BM_SearchDirect(benchmark::State& state)
{
    SearchFile& file = GetSearchFile();
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.path.c_str(), &db), db);
    size_t found = 0;
    for (auto _ : state)
    {
        std::vector<Record> records;
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(db, searchSql, -1, &statement, nullptr), db);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            ReadRecordDirect(statement, records.emplace_back());
        Check(rc, db);
        sqlite3_finalize(statement);
        found = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(found);
}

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
                transaction.commit = true;
            }
            state.PauseTiming();
        }
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
}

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
        std::string sql = "INSERT OR REPLACE INTO SoundDatabase VALUES(?";
        for (int i = 1; i < 29; ++i)
            sql += ",?";
        sql += ")";
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), db);
        int64_t last = 0;
        for (const Record& record : records)
        {
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            BindRecordDirect(insert, record);
            Check(sqlite3_step(insert), db);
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
}

BENCHMARK(BM_SearchThroughSoundDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchDirect)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertThroughSoundDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
