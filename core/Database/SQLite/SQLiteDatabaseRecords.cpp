// The sound-record statements of SQLiteDatabase: whole records bound and extracted through the
// record's column handlers, and look-ups of row ids.

#include "Database/SQLite/SQLiteDatabase.h"

#include "Database/SoundDatabase/RecordTypeHandler.h"

#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>

#include <limits>

namespace Corvane
{

bool SQLiteDatabase::BuildSelectWhereEquals(int32_t whereColumn, int32_t selectColumn, int32_t orderColumn,
                                            int32_t limit, std::string& text) const
{
    const Column* where = GetColumn(whereColumn);
    const Column* select = GetColumn(selectColumn);
    if (where == nullptr || select == nullptr)
        return false;
    text = "SELECT " + select->name + " FROM " + name + " WHERE " + where->name + "=?";
    if (orderColumn != 0)
        text += " ORDER BY " + ColumnName(orderColumn);
    if (limit != 0)
        text += " LIMIT " + std::to_string(limit);
    return true;
}

void SQLiteDatabase::SelectColumnWhereEquals(int32_t whereColumn, const std::string& value,
                                             int32_t selectColumn, int64_t& out, int32_t orderColumn,
                                             int32_t limit)
{
    std::string text;
    if (BuildSelectWhereEquals(whereColumn, selectColumn, orderColumn, limit, text))
        session->QueryInt64(text, out, {value});
}

bool SQLiteDatabase::ReadRecordByColumnInt(int32_t column, int64_t value, Record& out)
{
    std::string text = "SELECT * FROM " + name + " WHERE " + ColumnName(column) + "=";
    AppendInt64(value, text);
    std::vector<Record> records;
    session->ExecuteStatement(text, MakeRecordListExtraction(records));
    if (records.empty())
        return false;
    out.CopyFrom(records.front());
    return true;
}

bool SQLiteDatabase::ReadRecordByColumnText(int32_t column, const std::string& value, Record& out)
{
    std::vector<Record> records;
    session->ExecuteStatement("SELECT * FROM " + name + " WHERE " + ColumnName(column) + "=?",
                              MakeRecordListExtraction(records), {value});
    if (records.empty())
        return false;
    out.CopyFrom(records.front());
    return true;
}

int64_t SQLiteDatabase::InsertOrReplaceRecord(const Record& record)
{
    std::string text;
    BuildInsertStatement(text);
    // The insert and its row id are one locked step: another thread's insert between them would hand
    // this caller the other row's id. The statement is prepared once per session.
    const int64_t rowId = session->InsertWithPreparedStatement(
        text, [&](const Poco::Data::AbstractBinder::Ptr& binder)
        { Poco::Data::TypeHandler<Record>::bind(1, record, binder, Poco::Data::AbstractBinder::PD_IN); });
    const RowIdSet ids = SingleId(rowId);
    if (record.id() != 0)
    {
        NotifyRowsChanged(ids);
    }
    else
    {
        // Inserts on other threads may finish in any order: the last row id only grows.
        int64_t previous = lastRowId.load();
        while (previous < rowId && !lastRowId.compare_exchange_weak(previous, rowId))
        {
        }
        NotifyRowsAdded(ids);
    }
    return rowId;
}

void SQLiteDatabase::BuildInsertStatement(std::string& text) const
{
    text = "INSERT OR REPLACE INTO " + name + " VALUES(?";
    for (int32_t i = 1; i < columnCount; ++i)
        text += ",?";
    text += ")";
}

int64_t SQLiteDatabase::GetLastInsertRowId()
{
    int64_t rowId = 0;
    session->QueryInt64("select last_insert_rowid()", rowId);
    return rowId;
}

SQLiteSession::Extraction SQLiteDatabase::MakeRecordListExtraction(std::vector<Record>& records)
{
    return new Poco::Data::Extraction<std::vector<Record>>(records, Record());
}

} // namespace Corvane
