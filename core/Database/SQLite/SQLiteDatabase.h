#pragma once

#include "Database/SQLite/SQLiteSession.h"
#include "Object/ListenerList.h"
#include "Object/SparseSet.h"

#include <Poco/Dynamic/Var.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZelmProtocolMessage::SoundDatabase
{
class Record;
}

namespace Corvane
{

/** One table of an SQLite database file, described by the column and index lists that a derived class
    supplies.

    Open attaches the file's shared session and brings the stored table in line with the columns:
    missing trailing columns are added, any other difference drops and recreates the table, missing
    indexes are created. The row statements here do not depend on the record type, except the sound
    record statements (insert or replace, read, look-up) that the sound database uses. Listeners hear
    which row ids were added, replaced or removed.

    Table and column names come from the derived class's constant tables and are written bare; text
    values are bound as statement parameters.
*/
class SQLiteDatabase
{
public:
    using RowIdSet = SparseSet<int64_t>;
    using Record = ZelmProtocolMessage::SoundDatabase::Record;

    enum ColumnType : int32_t
    {
        typeInteger = 0,
        typeVarchar = 1
    };

    enum ColumnFlags : int32_t
    {
        caseInsensitive = 1,
        primaryKey = 2,
        autoIncrement = 4
    };

    struct Column
    {
        std::string name;
        int32_t type = typeInteger;
        int32_t flags = 0;

        std::string GetName() const { return name; }

        /** Appends name, type name and the key clauses, as CREATE TABLE writes them. */
        void GetDefinition(std::string& text) const;

        /** True when the stored definition is the beginning of (or equals) this column's definition. */
        bool MatchesDefinition(const std::string& stored) const;
    };

    struct IndexColumn
    {
        int32_t column = 0;
        int32_t flags = 0; // 1 = descending
    };

    struct Index
    {
        std::string name; // holds no "_": stored names are the name, "_" and unique digits
        std::vector<IndexColumn> columns;

        std::string GetName() const { return name; }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void RowsAdded(SQLiteDatabase* table, const RowIdSet& ids);
        virtual void RowsChanged(SQLiteDatabase* table, const RowIdSet& ids);
        virtual void RowsRemoved(SQLiteDatabase* table, const RowIdSet& ids);
    };

    /** A transaction on the table's file, committed by Commit and rolled back otherwise, at the latest
        when it goes. It covers the statements of every table of the file; other threads' statements
        wait until it ends.

        A commit can fail: the owner announces nothing of the transaction when Commit answers false.
    */
    class ScopedTransaction
    {
    public:
        explicit ScopedTransaction(SQLiteDatabase& table);
        virtual ~ScopedTransaction();

        ScopedTransaction(const ScopedTransaction&) = delete;
        ScopedTransaction& operator=(const ScopedTransaction&) = delete;

        /** Commits the transaction now; true only when it was committed (a commit that fails is rolled
            back). Later calls and the destructor do nothing.
        */
        [[nodiscard]] bool Commit() { return End(true); }

        /** Rolls the transaction back now rather than when it goes. */
        void Rollback() { static_cast<void>(End(false)); }

    private:
        bool End(bool commit);

        SQLiteDatabase& table;
        bool ended = false;
    };

    explicit SQLiteDatabase(const std::string& tableName);
    virtual ~SQLiteDatabase();

    virtual int32_t GetNumColumns() const = 0;
    /** The column of an index, or none outside 0 .. count - 1. */
    virtual const Column* GetColumn(int32_t index) const = 0;
    virtual int32_t GetNumIndexes() const { return 0; }
    virtual const Index* GetIndex(int32_t /*index*/) const { return nullptr; }

    /** Removes every double quote, tab, line feed, carriage return and space. */
    static std::string SanitizeName(const std::string& name);

    /** The SQL literal of a text: enclosed in "'", every "'" doubled. */
    static std::string QuoteString(const std::string& text);

    //==============================================================================
    /** Attaches the file's session and migrates the stored table (or recreates it when asked).
        True when a stored table whose schema no longer matched was dropped with its rows.
    */
    bool Open(const std::string& databasePath, bool recreate, bool checkIndexes);
    bool CheckSchema(bool checkIndexes);
    void CreateTable(bool createIndexes);
    /** Drops the table with its rows and creates it empty with its indexes; inside an open
        transaction this is undone by its rollback.
    */
    void RecreateTable();
    void AddColumns(int32_t firstColumn);
    void CreateIndex(int32_t index);
    void EnsureIndexes();
    void DropIndexes();
    void ListIndexNames(std::vector<std::string>& out);
    std::string Rename(const std::string& newName);
    void SetName(const std::string& newName) { name = newName; }

    const std::string& GetName() const { return name; }
    const SQLiteSession::Ptr& GetSession() const { return session; }
    /** Drops the table's reference to the file's session; the connection closes with the last one. */
    void ReleaseSession() { session.reset(); }
    int64_t GetLastRowId() const { return lastRowId; }
    int32_t GetPrimaryKeyColumn() const { return primaryKeyColumn; }
    int32_t GetColumnCount() const { return columnCount; }

    //==============================================================================
    void DeleteRow(int64_t rowId);
    void DeleteRows(const RowIdSet& ids);
    /** Writes the values into the listed rows; texts of VARCHAR columns are bound. No listener is told. */
    void UpdateRows(const RowIdSet& ids, const std::map<int32_t, Poco::Dynamic::Var>& values);
    uint64_t CountRows();
    void GetRowIds(std::vector<int64_t>& out);
    void GetRowIds(RowIdSet& out);
    int32_t CountDistinct(const RowIdSet& ids, int32_t column);
    void SelectDistinctLike(int32_t column, const std::string& pattern, char escape,
                            std::vector<std::string>& out);
    void GetCaseInsensitiveColumnNames(std::vector<std::string>& names) const;

    static void AppendOrderBy(std::string& text, const std::vector<std::string>& columns, bool ascending);
    static void AppendOrderBy(std::string& text, const std::vector<std::string>& columns,
                              const std::vector<bool>& ascending);
    static void AppendLimitOffset(std::string& text, int32_t limit, int32_t offset);

    //==============================================================================
    // Sound records, bound and extracted through the record's column handlers.

    /** The integer of selectColumn in the row whose whereColumn equals the text (unchanged without one). */
    void SelectColumnWhereEquals(int32_t whereColumn, const std::string& value, int32_t selectColumn,
                                 int64_t& out, int32_t orderColumn, int32_t limit);
    bool ReadRecordByColumnInt(int32_t column, int64_t value, Record& out);
    bool ReadRecordByColumnText(int32_t column, const std::string& value, Record& out);

    /** Stores a record (a new row when its id is 0) and tells the listeners; returns the row id. */
    int64_t InsertOrReplaceRecord(const Record& record);
    void BuildInsertStatement(std::string& text) const;
    int64_t GetLastInsertRowId();
    static SQLiteSession::Extraction MakeRecordListExtraction(std::vector<Record>& records);

    //==============================================================================
    // Single-column queries.

    /** The rows whose text column starts with the prefix, matched case-sensitively. */
    void SelectRowIdsWithPrefix(RowIdSet& out, int32_t column, const std::string& prefix);
    void SelectRowIdsWhereEquals(RowIdSet& out, int32_t column, int64_t value, int32_t orderColumn);
    void SelectTextColumnWhereEquals(int32_t whereColumn, const std::string& value, int32_t selectColumn,
                                     std::string& out, int32_t orderColumn, int32_t limit);
    /** The select column of every row whose where column equals the text, in result order. */
    void SelectTextsWhereEquals(int32_t whereColumn, const std::string& value, int32_t selectColumn,
                                std::vector<std::string>& out, int32_t orderColumn, int32_t limit);
    /** The first such text; false (text unchanged) when no row matches. */
    bool SelectFirstTextWhereEquals(int32_t whereColumn, const std::string& value, int32_t selectColumn,
                                    std::string& out, int32_t orderColumn);
    void SelectDistinctTexts(int32_t column, std::set<std::string>& out);
    void SelectDistinctInt64s(int32_t column, std::vector<int64_t>& out);
    void SelectDistinctTextsWhereEquals(int32_t whereColumn, int32_t value, int32_t selectColumn,
                                        std::set<std::string>& out);

    //==============================================================================
    void AddListener(Listener* listener) { listeners.Add(listener); }
    void RemoveListener(Listener* listener) { listeners.Remove(listener); }
    void NotifyRowsAdded(const RowIdSet& ids);
    void NotifyRowsChanged(const RowIdSet& ids);
    void NotifyRowsRemoved(const RowIdSet& ids);

    const int32_t runThreshold = 2;
    const int32_t listLimit = 50;

protected:
    /** The name of a column that the caller knows to exist. */
    const std::string& ColumnName(int32_t column) const { return GetColumn(column)->name; }

private:
    static RowIdSet SingleId(int64_t id);

    /** SELECT select FROM table WHERE where=? [ORDER BY ..] [LIMIT ..]; false for a missing column. */
    bool BuildSelectWhereEquals(int32_t whereColumn, int32_t selectColumn, int32_t orderColumn, int32_t limit,
                                std::string& text) const;

    SQLiteSession::Ptr session;
    std::string name;
    int32_t columnCount = 0;
    int32_t primaryKeyColumn = 0;
    std::atomic<int64_t> lastRowId = 0; // inserts on several threads set it
    ListenerList<Listener> listeners;
};

} // namespace Corvane
