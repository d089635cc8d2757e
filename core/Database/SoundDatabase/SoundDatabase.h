#pragma once

#include "Database/SQLite/SQLiteDatabase.h"

#include <Poco/UUID.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

class FileSystem;

/** The sound database: one row per stored sound object with its metadata, in the table
    "SoundDatabase" of the file "corvane.db" below the file system's internal folder.

    The table description is fixed: 29 columns whose positions are the values of
    ZelmProtocolMessage::SoundDatabase::Column, and 7 indexes. One column type handler per column moves
    the column's value between a row and a ZelmProtocolMessage::SoundDatabase::Record, so that a whole
    record binds as the 29 parameters of an insert and reads from the 29 columns of a select.
*/
class SoundDatabase : public SQLiteDatabase
{
public:
    class ColumnTypeHandler;

    static constexpr int32_t numColumns = 29;
    static constexpr const char* defaultTableName = "SoundDatabase";
    static constexpr const char* databaseFolderName = "Database";
    static constexpr const char* databaseFileName = "corvane.db";

    explicit SoundDatabase(const std::string& tableName = defaultTableName);
    ~SoundDatabase() override;

    int32_t GetNumColumns() const override;
    const Column* GetColumn(int32_t index) const override;
    int32_t GetNumIndexes() const override;
    const Index* GetIndex(int32_t index) const override;

    /** The handler of a column position, or none outside 0..28. */
    static const ColumnTypeHandler* GetColumnTypeHandler(int32_t column);

    /** <internal folder>/"Database", where the sound library keeps the database file and the objects. */
    static std::filesystem::path GetDatabaseFolder(FileSystem& fileSystem);

    /** <internal folder>/"Database"/"corvane.db". */
    static std::filesystem::path GetDatabaseFile(FileSystem& fileSystem);

    //==============================================================================
    // Generic builders over column positions.

    void SelectTextWhereIntEquals(int32_t whereColumn, int64_t value, int32_t selectColumn, std::string& out,
                                  int32_t orderColumn, int32_t limit);

    /** The integer of the select column in the row whose where column holds the value; false, out
        unchanged, when no row has it or a column position names no column.
    */
    bool SelectInt(int32_t whereColumn, int64_t value, int32_t selectColumn, int64_t& out,
                   int32_t orderColumn, int32_t limit);

    /** "SELECT s FROM table WHERE w=value", then " ORDER BY o" unless the order column is 0 and
        " LIMIT n" unless the limit is 0; empty when a column position names no column.
    */
    std::string MakeSelectWhereIntEquals(int32_t whereColumn, int64_t value, int32_t selectColumn,
                                         int32_t orderColumn, int32_t limit) const;
    void SelectTextForRowIds(const RowIdSet& rows, int32_t column, std::vector<std::string>& out);
    void SelectDistinctTextWhereIntEquals(int32_t whereColumn, int32_t value, int32_t selectColumn,
                                          std::vector<std::string>& out);

    /** column LIKE ?, with '%text%' appended to the parameters ("%" and "_" in the text keep their
        wildcard meaning).
    */
    static std::string MakeContainsCondition(const std::string& columnName, const std::string& text,
                                             SQLiteSession::Parameters& parameters);

    //==============================================================================
    // Queries of the sound library.

    Poco::UUID GetUuidForRowId(int64_t rowId);
    /** The row whose UUID column holds the UUID's text; 0 when there is none. */
    int64_t GetRowIdForUuid(const Poco::UUID& uuid);
    /** The first row whose UUID column holds the UUID's text; false when there is none. */
    bool ReadRecordByUuid(const Poco::UUID& uuid, Record& record);
    void GetUuidsForRowIds(RowIdSet rows, std::vector<Poco::UUID>& out);
    int64_t FindRowIdForBankAndProgram(uint32_t bankHigh, uint32_t bankLow, uint32_t program);
    void GetMultiSamplesInCollections(const std::set<std::string>& collections,
                                      std::vector<std::pair<Poco::UUID, std::string>>& out);
    Poco::UUID FindUuidByNameInCollections(const std::string& name, const std::set<std::string>& collections,
                                           bool& isUnique);
    void GetRowIdsForDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids);
    int64_t FindRowIdByDataTypeAndName(int32_t dataType, const std::string& name);
    void GetUuidsForDataType(int32_t dataType, std::set<Poco::UUID>& uuids);
    void GetDistinctNamesLike(int32_t dataType, const std::string& additionalType, const std::string& pattern,
                              char escape, std::vector<std::string>& out);
    /** Writes the record's values of the given columns into every listed row; tells no listener. */
    void UpdateColumnsForRowIds(const RowIdSet& rows, std::set<int32_t> columns, const Record& record);
    void GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& out);
    /** The built-in category pairs (their number in builtInCount), then the further pairs in the table. */
    void GetInstrumentCategoryPairs(int32_t dataType, std::vector<std::pair<std::string, std::string>>& out,
                                    int32_t& builtInCount);

    /** The colour's name, or its hexadecimal digits when it is not one of the 16 colours. */
    static std::string GetColorName(uint32_t colorAhsv);
    static void AddInstrumentCategory(const std::pair<std::string, std::string>& category, Record& record);
};

} // namespace Corvane
