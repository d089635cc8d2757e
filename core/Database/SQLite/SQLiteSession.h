#pragma once

#include "Object/SparseSet.h"

#include <Poco/Data/AbstractBinder.h>
#include <Poco/Data/AbstractBinding.h>
#include <Poco/Data/AbstractExtraction.h>
#include <Poco/Data/Session.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace Corvane
{

/** The one connection of the process to one SQLite database file.

    Every table of a file and every query on it works through the file's session (GetShared), so they
    share one connection, one transaction state and one busy timeout. Statements take SQL text that the
    caller has built from names and numbers; texts go in as parameters, bound to the statement's "?"
    placeholders in order, so that no text from outside ever becomes SQL (nor cuts it at a NUL byte).
    The library's errors pass to the caller.

    Threads: the connection is shared by every thread that uses the file. Each statement runs under
    the session's statement lock, so two threads never drive the connection at once; a caller that
    needs several statements as one step (an insert and its row id) holds Lock() around them. An open
    transaction holds the lock from BeginTransaction to EndTransaction, so another thread's statements
    wait for it to end rather than joining it: no thread's failure rolls back another's work.
*/
class SQLiteSession
{
public:
    using Ptr = std::shared_ptr<SQLiteSession>;
    using Extraction = Poco::Data::AbstractExtraction::Ptr;
    using Binding = Poco::Data::AbstractBinding::Ptr;
    using RowIdSet = SparseSet<int64_t>;
    using StatementLock = std::unique_lock<std::recursive_mutex>;
    /** Texts bound to a statement's "?" placeholders, in order. */
    using Parameters = std::vector<std::string>;

    /** The live session of a file, or a newly opened one (in WAL journal mode). A relative path is
        taken against the current folder; the absolute path's text is the key, compared byte for byte.
    */
    static Ptr GetShared(const std::filesystem::path& path);

    virtual ~SQLiteSession();

    SQLiteSession(const SQLiteSession&) = delete;
    SQLiteSession& operator=(const SQLiteSession&) = delete;

    /** Sets a 10-second busy timeout, then the journal mode when one is given. A mode the file system
        cannot give is reported on the standard output and otherwise ignored.
    */
    void SetJournalMode(const std::optional<std::string>& mode);

    /** How long a statement waits for another connection's lock before it fails as busy. */
    void SetBusyTimeout(std::chrono::milliseconds timeout);

    /** Holds the statement lock; re-entrant for the holding thread. */
    StatementLock Lock() { return StatementLock(statementMutex); }

    //==============================================================================
    bool Execute(const std::string& sql);

    /** Binds each text to the next "?" of a statement that the caller runs itself. */
    static void BindParameters(Poco::Data::Statement& statement, const Parameters& parameters);

    /** Runs the statement, fetching its rows into the extraction when one is given. */
    bool ExecuteStatement(const std::string& sql, const Extraction& into, const Parameters& parameters = {});

    bool ExecuteWithBinding(const std::string& sql, const Binding& binding);

    /** Runs an insert whose statement is prepared once per session and kept, and returns the row id
        that SQLite assigned, read in the same locked step. bind fills the parameters through the
        connector's binder, from position 1; parameters it leaves out are NULL.
    */
    int64_t
    InsertWithPreparedStatement(const std::string& sql,
                                const std::function<void(const Poco::Data::AbstractBinder::Ptr&)>& bind);

    /** One entry per row: the first column. */
    bool QueryStrings(const std::string& sql, std::vector<std::string>& out,
                      const Parameters& parameters = {});

    /** The first column of the one row into value; no row leaves it unchanged, a second row fails. */
    bool QueryInt64(const std::string& sql, int64_t& value, const Parameters& parameters = {});

    /** The first column of every row, added to the emptied set. */
    bool QueryRowIdSet(const std::string& sql, RowIdSet& out, const Parameters& parameters = {});

    /** The first column of every row as text, into the emptied set. */
    bool QueryStringSet(const std::string& sql, std::set<std::string>& out,
                        const Parameters& parameters = {});

    //==============================================================================
    /** Begins a transaction ("BEGIN DEFERRED") and keeps the statement lock until EndTransaction on
        the same thread. Transactions do not nest: a second begin on the same thread fails.
    */
    void BeginTransaction();

    /** Commits or rolls back the transaction and releases the lock that BeginTransaction took, also
        when committing fails (the error then passes on).
    */
    void EndTransaction(bool commit);

    /** True while the calling thread has a transaction open on any session: such a thread holds a
        statement lock that other threads may wait for, so it must not wait for their locks.
    */
    static bool IsTransactionOpenOnThisThread() { return openTransactions > 0; }

    //==============================================================================
    /** The tables in name order without "sqlite_sequence"; true when that entry was removed. */
    bool ListTables(std::vector<std::string>& out);

    void DropTable(const std::string& name);
    void Vacuum();

    /** Renames a table (through a temporary name when only the letter case changes); returns the
        sanitised new name.
    */
    std::string RenameTable(const std::string& oldName, const std::string& newName);

    uint32_t GetColumnCount(const std::string& table);

    /** The query plan of a statement, one row per line with its values separated by "|". */
    std::string ExplainQueryPlan(const std::string& sql, const Parameters& parameters = {});
    void AppendQueryResultText(const std::string& sql, std::string& text, const Parameters& parameters = {});

    //==============================================================================
    /** Runs prefix once per run of at least runThreshold consecutive ids (" WHERE rowid BETWEEN ")
        and once per batch of at most listLimit other ids (" WHERE rowid IN (...)"). False for an
        empty set. The parameters belong to the prefix and are bound to every statement.
    */
    bool ExecuteForRowSet(const std::string& prefix, const Extraction& into, const RowIdSet& ids,
                          int32_t runThreshold, int32_t listLimit, const Parameters& parameters = {});
    bool ExecuteForRowRange(const std::string& prefix, const Extraction& into, int64_t first, int64_t last,
                            const Parameters& parameters = {});
    bool ExecuteForRowList(const std::string& prefix, const Extraction& into, const std::vector<int64_t>& ids,
                           const Parameters& parameters = {});

    /** prefix followed by the 32 hexadecimal digits of a new time-based UUID. */
    static std::string MakeUniqueName(const std::string& prefix);

    const std::filesystem::path& GetPath() const { return path; }

    /** The Poco session, for statements built by the caller while it holds Lock(). */
    Poco::Data::Session& GetConnection() { return connection; }

private:
    explicit SQLiteSession(const std::filesystem::path& absolutePath);

    std::filesystem::path path;
    std::recursive_mutex statementMutex;
    Poco::Data::Session connection;
    std::map<std::string, sqlite3_stmt*> preparedStatements; // finalised before the connection closes
    static thread_local int openTransactions; // transactions begun and not yet ended on this thread
};

/** Appends the decimal digits of a value, with "-" before a negative one. */
void AppendInt64(int64_t value, std::string& text);

} // namespace Corvane
