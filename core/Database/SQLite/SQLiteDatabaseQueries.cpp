// The single-column queries of SQLiteDatabase: row ids by prefix or value, one text by key, distinct
// values of a column.

#include "Database/SQLite/SQLiteDatabase.h"

#include "Database/SQLite/TextExtraction.h"

#include <Poco/Data/Extraction.h>

namespace Corvane
{

// Fills out with the ids, in rowid order, of the rows whose column begins with prefix. An unknown
// column returns early and leaves out with its previous contents.
void SQLiteDatabase::SelectRowIdsWithPrefix(RowIdSet& out, int32_t column, const std::string& prefix)
{
    const Column* entry = GetColumn(column);
    if (entry == nullptr)
        return;
    const std::string text = "SELECT rowid FROM " + name + " WHERE " + entry->name + " LIKE ? ORDER BY rowid";
    out.Clear();
    // The case-sensitive switch is a setting of the shared connection: it is on only while this thread
    // holds the statement lock, and off again however the query ends.
    auto lock = session->Lock();
    session->Execute("PRAGMA case_sensitive_like = 1");
    struct CaseInsensitiveAgain
    {
        SQLiteSession& session;
        ~CaseInsensitiveAgain()
        {
            // Errors are swallowed because this runs in a destructor, possibly while a failed
            // query unwinds.
            try
            {
                session.Execute("PRAGMA case_sensitive_like = 0");
            }
            catch (...)
            {
            }
        }
    } restore{*session};
    // For example, prefix "ab" is bound as the pattern "ab%".
    session->QueryRowIdSet(text, out, {prefix + "%"});
}

// The value is written into the SQL as decimal text rather than bound. An orderColumn of 0 means
// no ORDER BY, so column 0 cannot be used to order.
void SQLiteDatabase::SelectRowIdsWhereEquals(RowIdSet& out, int32_t column, int64_t value,
                                             int32_t orderColumn)
{
    const Column* entry = GetColumn(column);
    if (entry == nullptr)
        return;
    std::string text = "SELECT rowid FROM " + name + " WHERE " + entry->name + "=";
    AppendInt64(value, text);
    if (orderColumn != 0)
        text += " ORDER BY " + ColumnName(orderColumn);
    out.Clear();
    session->QueryRowIdSet(text, out);
}

// out is written only when both the where and the select column exist.
void SQLiteDatabase::SelectTextColumnWhereEquals(int32_t whereColumn, const std::string& value,
                                                 int32_t selectColumn, std::string& out, int32_t orderColumn,
                                                 int32_t limit)
{
    std::string text;
    if (BuildSelectWhereEquals(whereColumn, selectColumn, orderColumn, limit, text))
        session->ExecuteStatement(text, new TextExtraction(out), {value});
}

// The column is looked up with ColumnName, which expects an index the caller knows to exist; out
// is cleared before it is filled.
void SQLiteDatabase::SelectDistinctTexts(int32_t column, std::set<std::string>& out)
{
    session->QueryStringSet("SELECT DISTINCT " + ColumnName(column) + " FROM " + name, out);
}

void SQLiteDatabase::SelectTextsWhereEquals(int32_t whereColumn, const std::string& value,
                                            int32_t selectColumn, std::vector<std::string>& out,
                                            int32_t orderColumn, int32_t limit)
{
    std::string text;
    if (BuildSelectWhereEquals(whereColumn, selectColumn, orderColumn, limit, text))
        session->QueryStrings(text, out, {value});
}

bool SQLiteDatabase::SelectFirstTextWhereEquals(int32_t whereColumn, const std::string& value,
                                                int32_t selectColumn, std::string& out, int32_t orderColumn)
{
    std::vector<std::string> texts;
    // A limit of 1 reads at most one row.
    SelectTextsWhereEquals(whereColumn, value, selectColumn, texts, orderColumn, 1);
    if (texts.empty())
        return false;
    out = texts.front();
    return true;
}

void SQLiteDatabase::SelectDistinctInt64s(int32_t column, std::vector<int64_t>& out)
{
    // Values arrive in the order SQLite returns them; no ORDER BY is given.
    out.clear();
    session->ExecuteStatement("SELECT DISTINCT " + ColumnName(column) + " FROM " + name,
                              new Poco::Data::Extraction<std::vector<int64_t>>(out));
}

// An unknown where column returns before the query and leaves out as it was; otherwise the value
// is written as decimal text and out is cleared and refilled.
void SQLiteDatabase::SelectDistinctTextsWhereEquals(int32_t whereColumn, int32_t value, int32_t selectColumn,
                                                    std::set<std::string>& out)
{
    const Column* where = GetColumn(whereColumn);
    if (where == nullptr)
        return;
    std::string text =
        "SELECT DISTINCT " + ColumnName(selectColumn) + " FROM " + name + " WHERE " + where->name + "=";
    AppendInt64(value, text);
    session->QueryStringSet(text, out);
}

} // namespace Corvane
