/*
 * Manages one SQLite table over a shared session: it builds the table from its column and index
 * definitions, compares a stored schema with them on opening, and composes the SQL for row
 * deletion, updates, counts and lookups. Open must come first, since it obtains the session that
 * most other methods use. While holding the session lock, Open checks the table, adds columns to
 * it or recreates it, and reloads the last row id from the AUTOINCREMENT sequence. Column
 * definitions serve both to create the table and to match stored ones as text prefixes. Row
 * deletions report the removed ids to listeners.
 */
#include "Database/SQLite/SQLiteDatabase.h"

#include "Database/SQLite/RowIdSetExtraction.h"

#include <Poco/Data/Extraction.h>

#include <limits>

namespace Corvane
{

namespace
{

// Index 0 names every non-varchar column type and index 1 names varchar, as Column::GetDefinition
// picks them.
const char* const typeNames[] = {"INTEGER", "VARCHAR"};
// Characters that SanitizeName strips from table names: double quote, tab, newline, carriage
// return and space.
const std::string nameCharactersToRemove = std::string("\"\t\n\r ");

// Returns text without leading and trailing ASCII whitespace, including form feed and vertical
// tab; all-space input gives an empty string.
std::string Trim(const std::string& text)
{
    const auto isSpace = [](char c)
    { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

//==============================================================================
void SQLiteDatabase::Listener::RowsAdded(SQLiteDatabase*, const RowIdSet&) {}
// The default handlers do nothing, so a listener overrides only the notifications it needs.
void SQLiteDatabase::Listener::RowsChanged(SQLiteDatabase*, const RowIdSet&) {}
void SQLiteDatabase::Listener::RowsRemoved(SQLiteDatabase*, const RowIdSet&) {}

// Appends "name TYPE" plus optional key clauses to text without clearing it, e.g. "id INTEGER
// PRIMARY KEY AUTOINCREMENT"; CreateTable, AddColumns and MatchesDefinition all build from it.
void SQLiteDatabase::Column::GetDefinition(std::string& text) const
{
    text += name;
    text += ' ';
    text += typeNames[type == typeVarchar ? 1 : 0];
    if (flags & primaryKey)
        text += " PRIMARY KEY";
    if (flags & autoIncrement)
        text += " AUTOINCREMENT";
}

// A stored definition matches when it is a prefix of the one built here, so "id INTEGER PRIMARY
// KEY" also matches a column defined with AUTOINCREMENT; the comparison is exact and
// case-sensitive.
bool SQLiteDatabase::Column::MatchesDefinition(const std::string& stored) const
{
    std::string definition;
    GetDefinition(definition);
    return definition.compare(0, stored.size(), stored) == 0 && stored.size() <= definition.size();
}

//==============================================================================
SQLiteDatabase::ScopedTransaction::ScopedTransaction(SQLiteDatabase& tableToUse)
    : table(tableToUse)
{
    table.session->BeginTransaction();
}

SQLiteDatabase::ScopedTransaction::~ScopedTransaction()
{
    // An owner that committed has ended it already; here it is rolled back.
    Rollback();
}

// Ends the transaction at most once, and later calls return false. It returns true only when a
// commit succeeded, and false for a rollback or any failure.
bool SQLiteDatabase::ScopedTransaction::End(bool commit)
{
    if (ended)
        return false;
    ended = true;
    try
    {
        table.session->EndTransaction(commit);
        return commit;
    }
    catch (...)
    {
        // A failed commit can leave the transaction open: roll it back so that the connection stays
        // usable. Nothing may escape a destructor.
        try
        {
            auto lock = table.session->Lock();
            table.session->GetConnection().rollback();
        }
        catch (...)
        {
        }
    }
    return false;
}

//==============================================================================
SQLiteDatabase::SQLiteDatabase(const std::string& tableName)
    : name(SanitizeName(tableName))
{
}

SQLiteDatabase::~SQLiteDatabase() = default;

// Drops every character listed in nameCharactersToRemove, so my "songs" becomes mysongs; all other
// characters pass unchanged.
std::string SQLiteDatabase::SanitizeName(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (nameCharactersToRemove.find(c) == std::string::npos)
            result += c;
    return result;
}

// Wraps text in single quotes as an SQL literal, doubling each quote inside: O'Neil becomes
// 'O''Neil'.
std::string SQLiteDatabase::QuoteString(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text)
    {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}

//==============================================================================
bool SQLiteDatabase::Open(const std::string& databasePath, bool recreate, bool checkIndexes)
{
    // The session is shared per database path; it must be set before the column scan and the
    // queries below.
    session = SQLiteSession::GetShared(std::filesystem::path(databasePath));
    columnCount = GetNumColumns();
    // The first column flagged primaryKey wins; -1 means none.
    primaryKeyColumn = -1;
    for (int32_t i = 0; i < columnCount; ++i)
    {
        if (GetColumn(i)->flags & primaryKey)
        {
            primaryKeyColumn = i;
            break;
        }
    }

    // The lock is held until return, so the schema check, the recreation and the sequence read run
    // without another thread using the session.
    auto lock = session->Lock();
    bool discarded = false;
    // With recreate set, the table is always dropped; otherwise a stored schema that fails
    // CheckSchema is dropped and rebuilt, losing its rows.
    if (recreate || !CheckSchema(checkIndexes))
    {
        int64_t existing = 0;
        session->QueryInt64(
            "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=" + QuoteString(name), existing);
        // Reported only when an existing table was dropped without being asked to, letting the
        // caller know stored data was discarded.
        discarded = !recreate && existing > 0;
        session->Execute("DROP TABLE IF EXISTS " + name);
        CreateTable(checkIndexes);
    }
    // The sequence table exists only once a table with AUTOINCREMENT was created in the file (a stored
    // table whose key definition is a prefix of ours passes the check without one).
    int64_t sequenceTables = 0;
    session->QueryInt64("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='sqlite_sequence'",
                        sequenceTables);
    if (sequenceTables > 0)
    {
        // Starting from lastRowId keeps the current value if the query reads no sequence row for
        // this table.
        int64_t sequence = lastRowId;
        session->QueryInt64("SELECT seq FROM sqlite_sequence WHERE name=" + QuoteString(name), sequence);
        lastRowId = sequence;
    }
    return discarded;
}

// Reads this table's CREATE statement from sqlite_master. It returns false when the statement is
// missing, has no parenthesised column list, or has a stored column that does not match the
// definition at the same position. Stored columns beyond the defined ones are ignored, and missing
// trailing ones are added.
bool SQLiteDatabase::CheckSchema(bool checkIndexes)
{
    std::vector<std::string> sql;
    session->QueryStrings("SELECT sql FROM sqlite_master WHERE type='table' AND name=" + QuoteString(name),
                          sql);
    if (sql.empty() || sql.front().empty())
        return false;
    const std::string& text = sql.front();
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;

    std::vector<std::string> stored;
    // Text between the first '(' and the last ')' is split at every comma and each part is
    // trimmed, so "(id INTEGER PRIMARY KEY, title VARCHAR)" gives two stored definitions.
    const std::string list = text.substr(open + 1, close - open - 1);
    size_t start = 0;
    while (true)
    {
        const size_t comma = list.find(',', start);
        stored.push_back(
            Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }

    const int32_t defined = GetNumColumns();
    int32_t i = 0;
    for (; i < defined && i < static_cast<int32_t>(stored.size()); ++i)
        if (!GetColumn(i)->MatchesDefinition(stored[static_cast<size_t>(i)]))
            return false;
    // With 3 stored and 5 defined columns, AddColumns(3) issues ALTER TABLE for columns 3 and 4,
    // and columnCount is refreshed.
    if (static_cast<int32_t>(stored.size()) < defined)
    {
        AddColumns(static_cast<int32_t>(stored.size()));
        columnCount = GetNumColumns();
    }
    // Indexes are checked only when the schema matched, since a failed check returns before this.
    if (checkIndexes)
        EnsureIndexes();
    return true;
}

// Builds "CREATE TABLE name(def,def,...)"; with no columns defined, the list is left out entirely.
void SQLiteDatabase::CreateTable(bool createIndexes)
{
    std::string text = "CREATE TABLE " + name;
    const int32_t columns = GetNumColumns();
    if (columns > 0)
    {
        text += '(';
        for (int32_t i = 0; i < columns; ++i)
        {
            if (i > 0)
                text += ',';
            GetColumn(i)->GetDefinition(text);
        }
        text += ')';
    }
    session->Execute(text);
    if (createIndexes)
        for (int32_t i = 0; i < GetNumIndexes(); ++i)
            CreateIndex(i);
}

// Drops and recreates the table with all its indexes under the session lock; all rows are lost.
void SQLiteDatabase::RecreateTable()
{
    auto lock = session->Lock();
    session->Execute("DROP TABLE IF EXISTS " + name);
    CreateTable(true);
}

// Adds each defined column from firstColumn on, each with its own ALTER TABLE statement, in column
// order.
void SQLiteDatabase::AddColumns(int32_t firstColumn)
{
    for (int32_t i = firstColumn; i < GetNumColumns(); ++i)
    {
        std::string text = "ALTER TABLE " + name + " ADD COLUMN ";
        GetColumn(i)->GetDefinition(text);
        session->Execute(text);
    }
}

// Creates index number indexNumber on this table; a number with no index does nothing.
void SQLiteDatabase::CreateIndex(int32_t indexNumber)
{
    const Index* index = GetIndex(indexNumber);
    if (index == nullptr)
        return;
    std::string candidate;
    int64_t count = 0;
    // Keeps drawing names from MakeUniqueName, using the index name plus an underscore as prefix,
    // until sqlite_master holds no object of that name.
    do
    {
        candidate = SQLiteSession::MakeUniqueName(index->name + "_");
        count = 0;
        session->QueryInt64("SELECT count(name) FROM sqlite_master WHERE name=" + QuoteString(candidate),
                            count);
    } while (count >= 1);

    std::string text = "CREATE INDEX " + candidate + " ON " + name + "(";
    for (size_t i = 0; i < index->columns.size(); ++i)
    {
        const IndexColumn& part = index->columns[i];
        // Entries that resolve to no column are left out of the list.
        const Column* column = GetColumn(part.column);
        if (column == nullptr)
            continue;
        if (i > 0)
            text += ", ";
        text += column->name;
        // Case-insensitive columns are indexed with NOCASE collation, and bit 1 of the part's
        // flags selects descending order.
        if (column->flags & caseInsensitive)
            text += " COLLATE NOCASE";
        if (part.flags & 1)
            text += " DESC";
    }
    text += ")";
    session->Execute(text);
}

// Appends to out the names of all indexes that sqlite_master records for this table.
void SQLiteDatabase::ListIndexNames(std::vector<std::string>& out)
{
    session->QueryStrings(
        "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=" + QuoteString(name), out);
}

// Creates each defined index that has no stored counterpart. A stored name counts when its text up
// to the first underscore equals the index's name, so "title_..." satisfies index "title".
void SQLiteDatabase::EnsureIndexes()
{
    std::vector<std::string> stored;
    ListIndexNames(stored);
    for (int32_t i = 0; i < GetNumIndexes(); ++i)
    {
        const std::string& indexName = GetIndex(i)->name;
        bool found = false;
        for (const std::string& storedName : stored)
            if (storedName.substr(0, storedName.find('_')) == indexName)
                found = true;
        if (!found)
            CreateIndex(i);
    }
}

// Drops every index that sqlite_master lists for this table, whatever defined it.
void SQLiteDatabase::DropIndexes()
{
    std::vector<std::string> stored;
    ListIndexNames(stored);
    for (const std::string& storedName : stored)
        session->Execute("DROP INDEX " + storedName);
}

// With a session, the table itself is renamed and the name the session returns is kept; without
// one, only the sanitized name is stored.
std::string SQLiteDatabase::Rename(const std::string& newName)
{
    name = session ? session->RenameTable(name, newName) : SanitizeName(newName);
    return name;
}

//==============================================================================
SQLiteDatabase::RowIdSet SQLiteDatabase::SingleId(int64_t id)
{
    // The largest id stands for no row and id + 1 would overflow, so it gives an empty set;
    // otherwise the half-open range [id, id+1) holds exactly id.
    if (id == std::numeric_limits<int64_t>::max())
        return {};
    return RowIdSet(id, id + 1);
}

void SQLiteDatabase::DeleteRow(int64_t rowId)
{
    std::string text = "DELETE FROM " + name + " WHERE rowid=";
    AppendInt64(rowId, text);
    session->Execute(text);
    // Listeners hear about the id even if no row had it.
    NotifyRowsRemoved(SingleId(rowId));
}

void SQLiteDatabase::DeleteRows(const RowIdSet& ids)
{
    // The session applies the statement to the rows in ids, using runThreshold and listLimit.
    session->ExecuteForRowSet("DELETE FROM " + name, nullptr, ids, runThreshold, listLimit);
    // Listeners receive a copy of ids.
    NotifyRowsRemoved(RowIdSet(ids));
}

void SQLiteDatabase::UpdateRows(const RowIdSet& ids, const std::map<int32_t, Poco::Dynamic::Var>& values)
{
    // Nothing runs for an empty id set or an empty value map.
    if (ids.IsEmpty() || values.empty())
        return;
    std::string text = "UPDATE " + name + " SET ";
    SQLiteSession::Parameters texts;
    bool first = true;
    for (const auto& [column, value] : values)
    {
        // Column numbers with no column are skipped.
        const Column* entry = GetColumn(column);
        if (entry == nullptr)
            continue;
        if (!first)
            text += ',';
        first = false;
        // Bools become 1 or 0; anything else is converted to text by Poco's Dynamic::Var.
        const std::string valueText = value.type() == typeid(bool)
                                          ? std::string(1, value.extract<bool>() ? '1' : '0')
                                          : value.convert<std::string>();
        text += entry->name + "=";
        // Varchar values are bound as ? parameters in column order, and others are written
        // straight into the SQL: for columns named a and b, {a: true, b: "Rock"} gives "a=1,b=?"
        // with the parameter "Rock".
        if (entry->type == typeVarchar)
        {
            text += '?';
            texts.push_back(valueText);
        }
        else
        {
            text += valueText;
        }
    }
    session->ExecuteForRowSet(text, nullptr, ids, runThreshold, listLimit, texts);
}

// Counts every row in the table.
uint64_t SQLiteDatabase::CountRows()
{
    int64_t count = 0;
    session->QueryInt64("SELECT COUNT(*) FROM " + name, count);
    return static_cast<uint64_t>(count);
}

// Clears out, then fills it with every rowid in the order SQLite returns them.
void SQLiteDatabase::GetRowIds(std::vector<int64_t>& out)
{
    out.clear();
    session->ExecuteStatement("SELECT rowid FROM " + name,
                              new Poco::Data::Extraction<std::vector<int64_t>>(out));
}

// Returns the table's row ids as a set rather than a vector.
void SQLiteDatabase::GetRowIds(RowIdSet& out)
{
    session->QueryRowIdSet("SELECT rowid FROM " + name, out);
}

// Counts the distinct values of column among the rows in ids, listing every id in an IN clause,
// e.g. {3,4,9} gives "WHERE rowid IN(3,4,9)"; the count is narrowed to 32 bits.
int32_t SQLiteDatabase::CountDistinct(const RowIdSet& ids, int32_t column)
{
    std::string text = "SELECT COUNT(DISTINCT " + ColumnName(column) + ") FROM " + name + " WHERE rowid IN(";
    bool first = true;
    ids.ForEach(
        [&](int64_t id)
        {
            if (!first)
                text += ',';
            first = false;
            AppendInt64(id, text);
        });
    text += ')';
    int64_t count = 0;
    session->QueryInt64(text, count);
    return static_cast<int32_t>(count);
}

// Collects the distinct values of column that match a LIKE pattern with the given escape
// character; both are bound as parameters rather than written into the SQL.
void SQLiteDatabase::SelectDistinctLike(int32_t column, const std::string& pattern, char escape,
                                        std::vector<std::string>& out)
{
    const std::string& columnName = ColumnName(column);
    session->QueryStrings("SELECT DISTINCT " + columnName + " FROM " + name + " WHERE " + columnName +
                              " LIKE ? ESCAPE ?",
                          out, {pattern, std::string(1, escape)});
}

// Appends to names, without clearing it, the name of each column flagged caseInsensitive, in
// column order.
void SQLiteDatabase::GetCaseInsensitiveColumnNames(std::vector<std::string>& names) const
{
    for (int32_t i = 0; i < GetNumColumns(); ++i)
        if (GetColumn(i)->flags & caseInsensitive)
            names.push_back(GetColumn(i)->name);
}

// Applies one direction to every column.
void SQLiteDatabase::AppendOrderBy(std::string& text, const std::vector<std::string>& columns, bool ascending)
{
    AppendOrderBy(text, columns, std::vector<bool>(columns.size(), ascending));
}

// Appends nothing for an empty list; a column with no matching entry in ascending sorts
// descending, so {a,b} with {true} gives " ORDER BY a ASC,b DESC".
void SQLiteDatabase::AppendOrderBy(std::string& text, const std::vector<std::string>& columns,
                                   const std::vector<bool>& ascending)
{
    for (size_t i = 0; i < columns.size(); ++i)
    {
        text += i == 0 ? " ORDER BY " : ",";
        text += columns[i];
        text += i < ascending.size() && ascending[i] ? " ASC" : " DESC";
    }
}

// A zero or negative limit or offset leaves its clause out, so (10, 0) gives " LIMIT 10".
void SQLiteDatabase::AppendLimitOffset(std::string& text, int32_t limit, int32_t offset)
{
    if (limit > 0)
        text += " LIMIT " + std::to_string(limit);
    if (offset > 0)
        text += " OFFSET " + std::to_string(offset);
}

//==============================================================================
void SQLiteDatabase::NotifyRowsAdded(const RowIdSet& ids)
{
    // Each notification passes this database and the ids to every registered listener through
    // listeners.Call.
    listeners.Call([&](Listener* l) { l->RowsAdded(this, ids); });
}

void SQLiteDatabase::NotifyRowsChanged(const RowIdSet& ids)
{
    listeners.Call([&](Listener* l) { l->RowsChanged(this, ids); });
}

void SQLiteDatabase::NotifyRowsRemoved(const RowIdSet& ids)
{
    listeners.Call([&](Listener* l) { l->RowsRemoved(this, ids); });
}

} // namespace Corvane
