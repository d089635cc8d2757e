/*
 * Shares one SQLite connection per absolute file path and runs every statement on it under one
 * recursive statement lock. GetShared finds a live session in a process-wide registry of weak
 * references or opens a new one, registering the SQLite connector while at least one session
 * lives; the destructor removes only its own registry entry. Ordinary statements are Poco
 * statements with text parameters bound as copies, while inserts reuse raw prepared statements
 * cached by SQL text. A transaction keeps the statement mutex from BeginTransaction until
 * EndTransaction, so other threads' statements wait for it. Row-set queries split a set of ids
 * into BETWEEN ranges and IN lists.
 */
#include "Database/SQLite/SQLiteSession.h"

#include "Database/SQLite/RowIdSetExtraction.h"
#include "Database/SQLite/SQLiteDatabase.h"
#include "Database/SQLite/TextExtraction.h"

#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Binder.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Statement.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>

#include <sqlite3.h>

namespace Corvane
{

namespace
{

// The login timeout goes to the connection's constructor; the busy timeout is set as the
// connection timeout by SetJournalMode.
constexpr std::size_t loginTimeoutSeconds = 60;
constexpr std::size_t busyTimeoutSeconds = 10;

/** The sessions by path text. An entry names the session that owns it, so that a session destroyed
    after a fresh one took its key does not remove the fresh one's entry.
*/
struct Registry
{
    // The weak reference lets the registry find a session without keeping it alive; owner is
    // compared by address in the destructor.
    struct Entry
    {
        std::weak_ptr<SQLiteSession> session;
        const SQLiteSession* owner = nullptr;
    };

    std::mutex mutex;
    std::map<std::string, Entry> sessions;
    int liveSessions = 0; // constructed and not yet destroyed, whether or not still in the map
};

// Never destroyed: sessions held by other statics may go after it at exit.
Registry& GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Folds only 'A'..'Z'; every other byte, including each byte of a multi-byte UTF-8 letter, stays
// as it is.
std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// Plain decimal without locale grouping, so -42 becomes "-42" and the text can be pasted into SQL.
void AppendInt64(int64_t value, std::string& text)
{
    text += std::to_string(value);
}

void SQLiteSession::BindParameters(Poco::Data::Statement& statement, const Parameters& parameters)
{
    // Copies, so that the statement owns what it runs with.
    for (const std::string& parameter : parameters)
        statement.addBind(Poco::Data::Keywords::bind(parameter));
}

//==============================================================================
SQLiteSession::Ptr SQLiteSession::GetShared(const std::filesystem::path& file)
{
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);

    // A relative path resolves against the current directory at the moment of the call, so the
    // same relative path can reach different sessions.
    const std::filesystem::path absolutePath = std::filesystem::absolute(file);
    const std::string key = absolutePath.native();

    auto it = registry.sessions.find(key);
    if (it != registry.sessions.end())
    {
        // An expired entry belongs to a session being destroyed on another thread: open a fresh one.
        if (Ptr live = it->second.session.lock())
            return live;
    }

    // The connector is registered before the first session is built; the count is raised before
    // construction so that the catch can undo it symmetrically.
    if (registry.liveSessions == 0)
        Poco::Data::SQLite::Connector::registerConnector();
    Ptr session;
    try
    {
        ++registry.liveSessions;
        session.reset(new SQLiteSession(absolutePath));
    }
    catch (...)
    {
        if (--registry.liveSessions == 0)
            Poco::Data::SQLite::Connector::unregisterConnector();
        throw;
    }
    // Overwrites an expired entry for the same key, and the owner address marks this session as
    // the one allowed to erase it.
    registry.sessions[key] = {session, session.get()};
    return session;
}

// The journal mode is switched on every new connection, which also sets the busy timeout.
SQLiteSession::SQLiteSession(const std::filesystem::path& absolutePath)
    : path(absolutePath)
    , connection(Poco::Data::SQLite::Connector::KEY, absolutePath.string(), loginTimeoutSeconds)
{
    SetJournalMode("WAL");
}

SQLiteSession::~SQLiteSession()
{
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.sessions.find(path.native());
        if (it != registry.sessions.end() && it->second.owner == this)
            registry.sessions.erase(it);
        if (--registry.liveSessions == 0)
            Poco::Data::SQLite::Connector::unregisterConnector();
    }
    // The body runs before members are destroyed, so each cached statement is finalized while the
    // connection is still open.
    for (auto& [sql, statement] : preparedStatements)
        sqlite3_finalize(statement);
    // The connection closes as its member goes, after the registry is released.
}

// A missing mode only sets the timeout. A failed switch is printed and not thrown, so the session
// still opens in the file's previous journal mode.
void SQLiteSession::SetJournalMode(const std::optional<std::string>& mode)
{
    StatementLock lock = Lock();
    connection.setConnectionTimeout(busyTimeoutSeconds);
    if (!mode)
        return;
    try
    {
        Poco::Data::Statement statement(connection);
        statement << "PRAGMA journal_mode=" << *mode;
        statement.execute();
    }
    catch (const Poco::Data::SQLite::SQLiteException& e)
    {
        std::cout << "Failed to set WAL journal mode: " << e.displayText() << "\n"
                  << "\tThe filesystem may not be compatible.\n"
                  << "\tSee also: https://www.sqlite.org/wal.html\n";
    }
}

// The milliseconds are narrowed to int for the SQLite call.
void SQLiteSession::SetBusyTimeout(std::chrono::milliseconds timeout)
{
    StatementLock lock = Lock();
    sqlite3_busy_timeout(Poco::Data::SQLite::Utility::dbHandle(connection),
                         static_cast<int>(timeout.count()));
}

//==============================================================================
bool SQLiteSession::Execute(const std::string& sql)
{
    return ExecuteStatement(sql, nullptr);
}

// Returns true whenever it returns; failures leave as Poco exceptions. A null extraction runs the
// statement without reading rows, as Execute does.
bool SQLiteSession::ExecuteStatement(const std::string& sql, const Extraction& into,
                                     const Parameters& parameters)
{
    StatementLock lock = Lock();
    Poco::Data::Statement statement(connection);
    statement << sql;
    BindParameters(statement, parameters);
    if (!into.isNull())
        statement.addExtract(into);
    statement.execute();
    return true;
}

bool SQLiteSession::ExecuteWithBinding(const std::string& sql, const Binding& binding)
{
    StatementLock lock = Lock();
    Poco::Data::Statement statement(connection);
    statement << sql;
    statement.addBind(binding);
    statement.execute();
    return true;
}

// The statement is cached under its exact SQL text, so two texts differing only in spacing are
// prepared separately.
int64_t SQLiteSession::InsertWithPreparedStatement(
    const std::string& sql, const std::function<void(const Poco::Data::AbstractBinder::Ptr&)>& bind)
{
    StatementLock lock = Lock();
    sqlite3* handle = Poco::Data::SQLite::Utility::dbHandle(connection);
    sqlite3_stmt*& statement = preparedStatements[sql];
    if (statement == nullptr)
    {
        const int rc =
            sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
        if (rc != SQLITE_OK)
        {
            // operator[] left a null slot for this text; erasing it lets the next call try to
            // prepare again.
            preparedStatements.erase(sql);
            Poco::Data::SQLite::Utility::throwException(handle, rc, sql);
        }
    }
    // Reset and clear the bindings before binding, so no parameter keeps a value from the previous
    // insert.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    bind(new Poco::Data::SQLite::Binder(statement));
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
    {
        // Resetting before throwing leaves the cached statement usable for the next call.
        sqlite3_reset(statement);
        Poco::Data::SQLite::Utility::throwException(handle, rc, sql);
    }
    sqlite3_reset(statement);
    // Read while the lock is still held, so no other thread's insert on this connection can come
    // between the step and the row id.
    return sqlite3_last_insert_rowid(handle);
}

// QueryStrings and QueryStringSet clear their output; QueryInt64 and QueryRowIdSet do not, so
// callers clear or keep prior values themselves.
bool SQLiteSession::QueryStrings(const std::string& sql, std::vector<std::string>& out,
                                 const Parameters& parameters)
{
    out.clear();
    return ExecuteStatement(sql, new TextExtraction(out), parameters);
}

bool SQLiteSession::QueryInt64(const std::string& sql, int64_t& value, const Parameters& parameters)
{
    return ExecuteStatement(sql, new Poco::Data::Extraction<Poco::Int64>(value), parameters);
}

bool SQLiteSession::QueryRowIdSet(const std::string& sql, RowIdSet& out, const Parameters& parameters)
{
    return ExecuteStatement(sql, new RowIdSetExtraction(out), parameters);
}

bool SQLiteSession::QueryStringSet(const std::string& sql, std::set<std::string>& out,
                                   const Parameters& parameters)
{
    out.clear();
    return ExecuteStatement(sql, new TextExtraction(out), parameters);
}

//==============================================================================
thread_local int SQLiteSession::openTransactions = 0;

// The mutex stays locked after this returns and is released by EndTransaction on the same thread;
// being recursive, it still lets this thread run its own statements meanwhile.
void SQLiteSession::BeginTransaction()
{
    statementMutex.lock();
    try
    {
        // If begin fails, the lock is released and the counter is left unchanged.
        connection.begin();
    }
    catch (...)
    {
        statementMutex.unlock();
        throw;
    }
    ++openTransactions;
}

// The guard's destructor lowers the counter and unlocks even when commit or rollback throws.
void SQLiteSession::EndTransaction(bool commit)
{
    struct Unlock
    {
        std::recursive_mutex& mutex;
        ~Unlock()
        {
            --openTransactions;
            mutex.unlock();
        }
    } unlock{statementMutex};
    if (commit)
        connection.commit();
    else
        connection.rollback();
}

//==============================================================================
bool SQLiteSession::ListTables(std::vector<std::string>& out)
{
    // True only when sqlite_sequence was in the list and removed; names come sorted.
    QueryStrings("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", out);
    const auto it = std::find(out.begin(), out.end(), "sqlite_sequence");
    if (it == out.end())
        return false;
    out.erase(it);
    return true;
}

void SQLiteSession::DropTable(const std::string& name)
{
    // One lock across the drop and the vacuum keeps other threads' statements from running between
    // them.
    StatementLock lock = Lock();
    Execute("DROP TABLE IF EXISTS " + name);
    Vacuum();
}

void SQLiteSession::Vacuum()
{
    Execute("VACUUM");
}

std::string SQLiteSession::RenameTable(const std::string& oldName, const std::string& newName)
{
    StatementLock lock = Lock();
    const std::string finalName = SQLiteDatabase::SanitizeName(newName);
    std::string source = oldName;
    // SQLite refuses a rename that only changes the letter case: go through a temporary name.
    if (LowerAscii(finalName) == LowerAscii(oldName))
        source = RenameTable(oldName, MakeUniqueName("Temp_"));
    Execute("ALTER TABLE " + source + " RENAME TO " + finalName);
    return finalName;
}

uint32_t SQLiteSession::GetColumnCount(const std::string& table)
{
    StatementLock lock = Lock();
    Poco::Data::Statement statement(connection);
    statement << "SELECT * FROM " << SQLiteDatabase::SanitizeName(table) << " LIMIT 1";
    statement.execute();
    return static_cast<uint32_t>(statement.columnsExtracted());
}

std::string SQLiteSession::ExplainQueryPlan(const std::string& sql, const Parameters& parameters)
{
    std::string text;
    text.reserve(sql.size() + 20);
    AppendQueryResultText("EXPLAIN QUERY PLAN " + sql, text, parameters);
    return text;
}

// Each row becomes one line of values joined by '|'; strings are taken as they are and other
// values are converted to text.
void SQLiteSession::AppendQueryResultText(const std::string& sql, std::string& text,
                                          const Parameters& parameters)
{
    StatementLock lock = Lock();
    Poco::Data::Statement statement(connection);
    statement << sql;
    BindParameters(statement, parameters);
    statement.execute(true);
    Poco::Data::RecordSet records(statement);
    const std::size_t columns = records.columnCount();
    for (bool more = records.moveFirst(); more; more = records.moveNext())
    {
        for (std::size_t column = 0; column < columns; ++column)
        {
            const Poco::Dynamic::Var value = records.value(column);
            text += value.isString() ? value.extract<std::string>() : value.convert<std::string>();
            if (column + 1 < columns)
                text += '|';
        }
        text += '\n';
    }
}

//==============================================================================
bool SQLiteSession::ExecuteForRowSet(const std::string& prefix, const Extraction& into, const RowIdSet& ids,
                                     int32_t runThreshold, int32_t listLimit, const Parameters& parameters)
{
    // An empty set runs no statement and answers false.
    if (ids.IsEmpty())
        return false;
    std::vector<int64_t> pending;
    // Each range covers first .. last - 1. With runThreshold 2, range 5..6 (first 5, last 7) runs
    // as BETWEEN 5 AND 6, while the single id 9 (first 9, last 10) waits in pending. The list is
    // flushed once it holds listLimit ids, checked after each range, so range statements and list
    // statements run in an interleaved order and the shared extraction does not get rows in
    // overall rowid order.
    for (size_t range = 0; range < ids.GetNumRanges(); ++range)
    {
        const int64_t first = ids.GetRangeStart(range);
        const int64_t last = ids.GetRangeEnd(range);
        // Measured unsigned: a client's range may span more ids than a signed difference holds.
        if (static_cast<uint64_t>(last) - static_cast<uint64_t>(first) >= static_cast<uint64_t>(runThreshold))
        {
            if (!ExecuteForRowRange(prefix, into, first, last, parameters))
                return false;
            continue;
        }
        for (int64_t id = first; id < last; ++id)
            pending.push_back(id);
        if (pending.size() >= static_cast<size_t>(listLimit))
        {
            if (!ExecuteForRowList(prefix, into, pending, parameters))
                return false;
            pending.clear();
        }
    }
    if (!pending.empty())
        return ExecuteForRowList(prefix, into, pending, parameters);
    return true;
}

bool SQLiteSession::ExecuteForRowRange(const std::string& prefix, const Extraction& into, int64_t first,
                                       int64_t last, const Parameters& parameters)
{
    // last is exclusive, while BETWEEN includes both ends, hence last - 1.
    std::string sql = prefix + " WHERE rowid BETWEEN ";
    AppendInt64(first, sql);
    sql += " AND ";
    AppendInt64(last - 1, sql);
    return ExecuteStatement(sql, into, parameters);
}

bool SQLiteSession::ExecuteForRowList(const std::string& prefix, const Extraction& into,
                                      const std::vector<int64_t>& ids, const Parameters& parameters)
{
    // For example, ids 3 and 8 give "prefix WHERE rowid IN (3,8)".
    std::string sql = prefix + " WHERE rowid IN (";
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i > 0)
            sql += ',';
        AppendInt64(ids[i], sql);
    }
    sql += ')';
    return ExecuteStatement(sql, into, parameters);
}

std::string SQLiteSession::MakeUniqueName(const std::string& prefix)
{
    // A UUID without its four dashes leaves 32 hex digits after the prefix, so a clash with an
    // existing table name is improbable.
    std::string digits = Poco::UUIDGenerator::defaultGenerator().create().toString();
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    return prefix + digits;
}

} // namespace Corvane
