/*
 * Describes the sound table to the SQLite layer through a fixed array of column definitions
 * indexed by column position and a list of indexes over those positions. The base class reads both
 * through bounds-checked accessors, and static helpers compose the folder and file paths of the
 * database. The column order here must match the column type handler table, because a record binds
 * and reads column i through handler i.
 */
#include "Database/SoundDatabase/SoundDatabase.h"

#include "Object/Files/FileSystem.h"

#include <array>

namespace Corvane
{

namespace
{

using TableColumn = SQLiteDatabase::Column;
using Index = SQLiteDatabase::Index;

constexpr int32_t nocase = SQLiteDatabase::caseInsensitive;
constexpr int32_t integer = SQLiteDatabase::typeInteger;
constexpr int32_t varchar = SQLiteDatabase::typeVarchar;

// The position of a column is its value in ZelmProtocolMessage::SoundDatabase::Column.
const std::array<TableColumn, SoundDatabase::numColumns> tableColumns = {{
    {"ID", integer, SQLiteDatabase::primaryKey | SQLiteDatabase::autoIncrement},
    {"UUID", varchar, 0},
    {"DataType", integer, 0},
    {"Name", varchar, nocase},
    {"FilePath", varchar, 0},
    {"ReferenceUUID", varchar, 0},
    {"Genre", varchar, nocase},
    {"InstrumentMainCategory", varchar, nocase},
    {"InstrumentSubCategory", varchar, nocase},
    {"Author", varchar, nocase},
    {"SongTitle", varchar, nocase},
    {"SongArtist", varchar, nocase},
    {"CreatedDateTime", integer, 0},
    {"LastModifiedDateTime", integer, 0},
    {"LastAccessedDateTime", integer, 0},
    {"TotalPlayTime", integer, 0},
    {"Tag", varchar, nocase},
    {"Rating", integer, 0},
    {"Collection", varchar, nocase},
    {"IndexInCollection", integer, 0},
    {"PCMMemorySize", integer, 0},
    {"SystemMemorySize", integer, 0},
    {"Color", integer, 0},
    {"Note", varchar, nocase},
    {"IsInProgramBank", integer, 0},
    {"BankAndProgram", integer, 0},
    {"Product", varchar, nocase},
    {"AdditionalType", varchar, nocase},
    {"WriteProtected", integer, 0},
}};

// Each index lists its columns by position: BankAndIndex spans Collection (18) and
// IndexInCollection (19), and BankAndProgram spans IsInProgramBank (24) and BankAndProgram (25).
const std::vector<Index> tableIndexes = {
    {"UUID", {{1, 0}}},
    {"Name", {{3, 0}}},
    {"DataType", {{2, 0}}},
    {"BankAndIndex", {{18, 0}, {19, 0}}},
    {"Rating", {{17, 0}}},
    {"Color", {{22, 0}}},
    {"BankAndProgram", {{24, 0}, {25, 0}}},
};

} // namespace

SoundDatabase::SoundDatabase(const std::string& tableName)
    : SQLiteDatabase(tableName)
{
    GetColumnTypeHandler(0); // builds the shared handler table now rather than on the first statement
}

SoundDatabase::~SoundDatabase() = default;

int32_t SoundDatabase::GetNumColumns() const
{
    return numColumns;
}

const SQLiteDatabase::Column* SoundDatabase::GetColumn(int32_t index) const
{
    // Positions outside 0..28 give null rather than reading past the array.
    if (index < 0 || index >= numColumns)
        return nullptr;
    return &tableColumns[static_cast<size_t>(index)];
}

int32_t SoundDatabase::GetNumIndexes() const
{
    return static_cast<int32_t>(tableIndexes.size());
}

const SQLiteDatabase::Index* SoundDatabase::GetIndex(int32_t index) const
{
    // Valid indexes are 0..6, in the order listed in tableIndexes.
    if (index < 0 || index >= GetNumIndexes())
        return nullptr;
    return &tableIndexes[static_cast<size_t>(index)];
}

std::filesystem::path SoundDatabase::GetDatabaseFolder(FileSystem& fileSystem)
{
    return fileSystem.GetInternalFolder() / databaseFolderName;
}

std::filesystem::path SoundDatabase::GetDatabaseFile(FileSystem& fileSystem)
{
    // Built on GetDatabaseFolder, so the file always lies inside the folder that the sound library
    // uses for its objects.
    return GetDatabaseFolder(fileSystem) / databaseFileName;
}

} // namespace Corvane
