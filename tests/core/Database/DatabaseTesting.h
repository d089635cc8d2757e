#pragma once

// Shared fixtures of the database tests: a small table description and a trace of the statements that
// SQLite runs on a session's connection.

#include "Database/SQLite/SQLiteDatabase.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

namespace DatabaseTesting
{

/** Records every statement SQLite starts on the connection, until destroyed: its text with the bound
    values written in as SQL literals (Statements), and as it was prepared, with its "?" placeholders
    (Prepared), which shows that a value was bound rather than written into the SQL.
*/
class SqlTrace
{
public:
    explicit SqlTrace(Corvane::SQLiteSession& session)
        : handle(Poco::Data::SQLite::Utility::dbHandle(session.GetConnection()))
    {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &SqlTrace::Callback, this);
    }

    ~SqlTrace() { sqlite3_trace_v2(handle, 0, nullptr, nullptr); }

    std::vector<std::string> Statements()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return statements;
    }

    std::vector<std::string> Prepared()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return prepared;
    }

    /** The statements that begin with a prefix. */
    std::vector<std::string> StatementsStartingWith(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& s : Statements())
            if (s.rfind(prefix, 0) == 0)
                found.push_back(s);
        return found;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        statements.clear();
        prepared.clear();
    }

private:
    static int Callback(unsigned type, void* context, void* statement, void* text)
    {
        if (type == SQLITE_TRACE_STMT)
        {
            auto* self = static_cast<SqlTrace*>(context);
            char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            std::lock_guard<std::mutex> lock(self->mutex);
            self->statements.emplace_back(expanded != nullptr ? expanded : static_cast<const char*>(text));
            self->prepared.emplace_back(static_cast<const char*>(text));
            sqlite3_free(expanded);
        }
        return 0;
    }

    sqlite3* handle;
    std::mutex mutex;
    std::vector<std::string> statements;
    std::vector<std::string> prepared;
};

/** Makes every commit on the session's connection fail (SQLite rolls the transaction back), until
    destroyed: the way a full disk or a lost lock ends a transaction.
*/
class FailingCommits
{
public:
    explicit FailingCommits(Corvane::SQLiteSession& session)
        : handle(Poco::Data::SQLite::Utility::dbHandle(session.GetConnection()))
    {
        sqlite3_commit_hook(
            handle, [](void*) { return 1; }, nullptr);
    }

    ~FailingCommits() { sqlite3_commit_hook(handle, nullptr, nullptr); }

    FailingCommits(const FailingCommits&) = delete;
    FailingCommits& operator=(const FailingCommits&) = delete;

private:
    sqlite3* handle;
};

/** A table of three columns and one index, for the generic table operations. */
class PeopleTable : public Corvane::SQLiteDatabase
{
public:
    explicit PeopleTable(const std::string& tableName = "People")
        : SQLiteDatabase(tableName)
    {
    }

    int32_t GetNumColumns() const override { return static_cast<int32_t>(columns.size()); }
    const Column* GetColumn(int32_t index) const override
    {
        return index >= 0 && index < GetNumColumns() ? &columns[static_cast<size_t>(index)] : nullptr;
    }
    int32_t GetNumIndexes() const override { return 1; }
    const Index* GetIndex(int32_t index) const override { return index == 0 ? &nameIndex : nullptr; }

    std::vector<Column> columns = {
        {"ID", typeInteger, primaryKey | autoIncrement},
        {"Name", typeVarchar, caseInsensitive},
        {"Age", typeInteger, 0},
    };
    Index nameIndex = {"Name", {{1, 0}, {2, 1}}};
};

} // namespace DatabaseTesting
