// The sound library's queries on the sound database.

#include "Database/SoundDatabase/SoundDatabase.h"

#include "Database/SQLite/TextExtraction.h"
#include "Database/SoundDatabase/ColumnTypeHandler.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundCategories.h"
#include "Database/SoundDatabase/SoundVocabulary.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <Poco/Data/Extraction.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace Corvane
{

namespace
{

using ZelmProtocolMessage::SoundDatabase::COLUMN_ADDITIONAL_TYPE;
using ZelmProtocolMessage::SoundDatabase::COLUMN_COLLECTION_NAME;
using ZelmProtocolMessage::SoundDatabase::COLUMN_DATA_TYPE;
using ZelmProtocolMessage::SoundDatabase::COLUMN_ID;
using ZelmProtocolMessage::SoundDatabase::COLUMN_UUID;

// Looked up by GetColorName: a value found at index i is named by SoundVocabulary::ColorNames[i],
// so both arrays must keep 16 entries in the same order.
constexpr std::array<uint32_t, 16> colorValues = {
    0x00000000, 0xFF19DDFF, 0xFF0091FF, 0xFF2B8EFF, 0xFF89ADFF, 0xFFC85DFF, 0xFF3D8AFF, 0xFF0000D6,
    0xFF95FF80, 0xFF144CFD, 0xFFF045FF, 0xFFEAD885, 0xFF93FFD9, 0xFFDEEBF0, 0xFF59C5CC, 0xFF6C9999,
};

// Joins the numbers with ',' and no spaces for an SQL IN list, e.g. {2, 5} gives "2,5"; an empty
// vector gives the empty text, so callers add the IN clause only for a non-empty vector.
std::string JoinNumbers(const std::vector<int32_t>& numbers)
{
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i)
    {
        if (i > 0)
            text += ',';
        text += std::to_string(numbers[i]);
    }
    return text;
}

/** One "?" per text, joined by ","; the texts go to the parameters in the same order. */
std::string JoinPlaceholders(const std::set<std::string>& texts, SQLiteSession::Parameters& parameters)
{
    std::string text;
    // The set iterates in sorted order, so {"B", "A"} gives "?,?" with "A" bound before "B";
    // parameters pushed earlier by the caller stay in front of these.
    for (const std::string& item : texts)
    {
        if (!text.empty())
            text += ',';
        text += '?';
        parameters.push_back(item);
    }
    return text;
}

/** Splits at every ";", keeping empty items and the empty item after a final ";". */
std::vector<std::string> SplitAll(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find(';', start);
        // For "a;;b;" the items are "a", "", "b", ""; a text without ';', even the empty text,
        // gives one item that is the text itself.
        items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return items;
        start = end + 1;
    }
}

} // namespace

//==============================================================================
void SoundDatabase::SelectTextWhereIntEquals(int32_t whereColumn, int64_t value, int32_t selectColumn,
                                             std::string& out, int32_t orderColumn, int32_t limit)
{
    // An unknown where or select column yields the empty text, and then no statement runs and out
    // keeps its old value.
    const std::string text = MakeSelectWhereIntEquals(whereColumn, value, selectColumn, orderColumn, limit);
    if (!text.empty())
        GetSession()->ExecuteStatement(text, new TextExtraction(out));
}

bool SoundDatabase::SelectInt(int32_t whereColumn, int64_t value, int32_t selectColumn, int64_t& out,
                              int32_t orderColumn, int32_t limit)
{
    const std::string text = MakeSelectWhereIntEquals(whereColumn, value, selectColumn, orderColumn, limit);
    if (text.empty())
        return false;
    // A query that finds no row leaves the value as it was: only a found row changes the marker.
    std::vector<std::string> found;
    if (!GetSession()->QueryStrings(text, found) || found.empty())
        return false;
    // The first column of the first row is parsed as an integer; a text std::stoll rejects, or one
    // out of range, returns false with out unchanged.
    try
    {
        out = std::stoll(found.front());
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

// The value is written into the SQL text, not bound. An order column of 0 or one without a column
// entry adds no ORDER BY, and a limit of 0 adds no LIMIT; the result is empty when the where or
// select column is unknown.
std::string SoundDatabase::MakeSelectWhereIntEquals(int32_t whereColumn, int64_t value, int32_t selectColumn,
                                                    int32_t orderColumn, int32_t limit) const
{
    if (GetColumn(whereColumn) == nullptr || GetColumn(selectColumn) == nullptr)
        return {};
    std::string text = "SELECT " + ColumnName(selectColumn) + " FROM " + GetName() + " WHERE " +
                       ColumnName(whereColumn) + "=";
    AppendInt64(value, text);
    if (orderColumn != 0 && GetColumn(orderColumn) != nullptr)
        text += " ORDER BY " + ColumnName(orderColumn);
    if (limit != 0)
        text += " LIMIT " + std::to_string(limit);
    return text;
}

void SoundDatabase::SelectTextForRowIds(const RowIdSet& rows, int32_t column, std::vector<std::string>& out)
{
    if (GetColumn(column) == nullptr)
        return;
    // One extraction over every batch: the list collects the rows of all statements in order.
    std::vector<std::string> texts;
    GetSession()->ExecuteForRowSet("SELECT " + ColumnName(column) + " FROM " + GetName(),
                                   new TextExtraction(texts), rows, runThreshold, listLimit);
    // Results are appended after whatever out already holds, moved rather than copied.
    out.insert(out.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
}

void SoundDatabase::SelectDistinctTextWhereIntEquals(int32_t whereColumn, int32_t value, int32_t selectColumn,
                                                     std::vector<std::string>& out)
{
    if (GetColumn(whereColumn) == nullptr)
        return;
    std::string text = "SELECT DISTINCT " + ColumnName(selectColumn) + " FROM " + GetName() + " WHERE " +
                       ColumnName(whereColumn) + "=";
    AppendInt64(value, text);
    // Distinct values are appended to out, which is not cleared first.
    GetSession()->QueryStrings(text, out);
}

std::string SoundDatabase::MakeContainsCondition(const std::string& columnName, const std::string& text,
                                                 SQLiteSession::Parameters& parameters)
{
    // The text is bound as a parameter rather than written into the SQL, but '%' and '_' inside it
    // still act as LIKE wildcards; e.g. "Pad" becomes "%Pad%" and matches any value containing
    // "Pad".
    parameters.push_back("%" + text + "%");
    return columnName + " LIKE ?";
}

//==============================================================================
bool SoundDatabase::ReadRecordByUuid(const Poco::UUID& uuid, Record& record)
{
    // UUIDs are stored as Base64 text, so the UUID is converted the same way before it is matched
    // against the UUID column.
    return ReadRecordByColumnText(ZelmProtocolMessage::SoundDatabase::COLUMN_UUID, UuidToBase64(uuid),
                                  record);
}

Poco::UUID SoundDatabase::GetUuidForRowId(int64_t rowId)
{
    std::string text;
    // Order column 0 and limit 0 add neither clause; when no row matches, text stays empty.
    SelectTextWhereIntEquals(GetPrimaryKeyColumn(), rowId, COLUMN_UUID, text, 0, 0);
    return UuidFromBase64(text);
}

int64_t SoundDatabase::GetRowIdForUuid(const Poco::UUID& uuid)
{
    int64_t rowId = 0;
    // At most one row is asked for; rowId starts at 0 so that a lookup that writes nothing returns
    // 0.
    SelectColumnWhereEquals(COLUMN_UUID, UuidToBase64(uuid), COLUMN_ID, rowId, 0, 1);
    return rowId;
}

void SoundDatabase::GetUuidsForRowIds(RowIdSet rows, std::vector<Poco::UUID>& out)
{
    // out is cleared first, so it holds only the UUIDs of rows that exist, in the order the rows
    // come back.
    out.clear();
    std::vector<std::string> texts;
    // A client's set may name far more ids than the table holds rows.
    constexpr int64_t mostReserved = 65536;
    texts.reserve(static_cast<size_t>(std::min(rows.Count(), mostReserved)));
    SelectTextForRowIds(rows, COLUMN_UUID, texts);
    out.reserve(texts.size());
    for (const std::string& text : texts)
        out.push_back(UuidFromBase64(text));
}

int64_t SoundDatabase::FindRowIdForBankAndProgram(uint32_t bankHigh, uint32_t bankLow, uint32_t program)
{
    // Packs as (bankHigh*256 + bankLow)*65536 + program; e.g. bank 1/2, program 3 gives 258*65536
    // + 3 = 16908291. The cast below writes the same 32 bits as a signed number, so a packed value
    // of 2^31 or more appears negative in the SQL.
    const uint32_t packed = ((bankHigh * 256u + bankLow) * 65536u) + program;
    std::string text = "SELECT rowid FROM " + GetName() + " WHERE IsInProgramBank=1 AND BankAndProgram=";
    AppendInt64(static_cast<int32_t>(packed), text);
    int64_t rowId = 0;
    GetSession()->QueryInt64(text, rowId);
    return rowId;
}

void SoundDatabase::GetMultiSamplesInCollections(const std::set<std::string>& collections,
                                                 std::vector<std::pair<Poco::UUID, std::string>>& out)
{
    std::string text = "SELECT UUID, Name FROM " + GetName() + " WHERE DataType=2";
    SQLiteSession::Parameters parameters;
    // With no collections, the collection filter is left out and every row of that data type is
    // listed.
    if (!collections.empty())
        text += " AND Collection IN (" + JoinPlaceholders(collections, parameters) + ")";
    std::vector<std::string> uuids;
    std::vector<std::string> names;
    {
        // The session lock is held while the statement is built and executed on the shared
        // connection, and released before the UUIDs are decoded.
        auto lock = GetSession()->Lock();
        Poco::Data::Statement statement(GetSession()->GetConnection());
        statement << text;
        SQLiteSession::BindParameters(statement, parameters);
        // Each extraction takes one result column in order, UUID first and then Name, so the two
        // vectors fill in step row by row.
        statement.addExtract(new TextExtraction(uuids));
        statement.addExtract(new TextExtraction(names));
        statement.execute();
    }
    for (size_t i = 0; i < uuids.size() && i < names.size(); ++i)
        out.emplace_back(UuidFromBase64(uuids[i]), names[i]);
}

Poco::UUID SoundDatabase::FindUuidByNameInCollections(const std::string& soundName,
                                                      const std::set<std::string>& collections,
                                                      bool& isUnique)
{
    // Two rows are enough to tell whether the first one is the only one.
    std::vector<std::string> uuids;
    // soundName must be the first parameter because its '?' comes before the IN list, whose values
    // JoinPlaceholders appends after it.
    SQLiteSession::Parameters parameters{soundName};
    const std::string text = "SELECT UUID FROM " + GetName() + " WHERE Name = ? AND Collection IN (" +
                             JoinPlaceholders(collections, parameters) + ") LIMIT 2";
    GetSession()->QueryStrings(text, uuids, parameters);
    if (uuids.empty())
        return Poco::UUID::null();
    // isUnique is written only when a row was found; with no match it keeps whatever the caller
    // passed in.
    isUnique = uuids.size() == 1;
    return UuidFromBase64(uuids.front());
}

void SoundDatabase::GetRowIdsForDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids)
{
    std::string text = "SELECT ID FROM " + GetName();
    // One type uses '=', several use IN, and none leaves out the WHERE so every row's ID is
    // returned; e.g. {1, 4} gives "WHERE DataType IN(1,4)".
    if (dataTypes.size() == 1)
        text += " WHERE DataType=" + std::to_string(dataTypes.front());
    else if (dataTypes.size() > 1)
        text += " WHERE DataType IN(" + JoinNumbers(dataTypes) + ")";
    GetSession()->QueryRowIdSet(text, ids);
}

int64_t SoundDatabase::FindRowIdByDataTypeAndName(int32_t dataType, const std::string& soundName)
{
    int64_t rowId = 0;
    // The data type is written into the text while the name is bound, so '=' compares the name
    // exactly as given.
    GetSession()->QueryInt64("SELECT ID FROM " + GetName() + " WHERE DataType = " + std::to_string(dataType) +
                                 " AND Name = ? LIMIT 1",
                             rowId, {soundName});
    return rowId;
}

void SoundDatabase::GetUuidsForDataType(int32_t dataType, std::set<Poco::UUID>& uuids)
{
    std::vector<std::string> texts;
    // DISTINCT removes duplicates in the query, and the set merges the results with any UUIDs it
    // already holds.
    SelectDistinctTextWhereIntEquals(COLUMN_DATA_TYPE, dataType, COLUMN_UUID, texts);
    for (const std::string& text : texts)
        uuids.insert(UuidFromBase64(text));
}

void SoundDatabase::GetDistinctNamesLike(int32_t dataType, const std::string& additionalType,
                                         const std::string& pattern, char escape,
                                         std::vector<std::string>& out)
{
    std::string text =
        "SELECT DISTINCT Name FROM " + GetName() + " WHERE DataType=" + std::to_string(dataType) + " AND ";
    SQLiteSession::Parameters parameters;
    // An additional type such as "Lead" adds a condition matching values that contain "Lead;"
    // anywhere; its parameter goes first because its '?' precedes the Name ones.
    if (!additionalType.empty())
        text += MakeContainsCondition(ColumnName(COLUMN_ADDITIONAL_TYPE), additionalType + ";", parameters) +
                " AND ";
    text += "Name LIKE ? ESCAPE ?";
    parameters.push_back(pattern);
    // The escape character is bound as a one-character string, which SQLite's ESCAPE requires; the
    // parameter order matches the two '?' in "Name LIKE ? ESCAPE ?".
    parameters.emplace_back(1, escape);
    std::vector<std::string> names;
    GetSession()->QueryStrings(text, names, parameters);
    out.insert(out.end(), names.begin(), names.end());
}

void SoundDatabase::UpdateColumnsForRowIds(const RowIdSet& rows, std::set<int32_t> columnSet,
                                           const Record& record)
{
    std::map<int32_t, Poco::Dynamic::Var> values;
    // Columns without a type handler are skipped; the others take their value from record, so
    // every row in rows receives the same values.
    for (int32_t column : columnSet)
        if (const ColumnTypeHandler* handler = GetColumnTypeHandler(column))
            values[column] = handler->GetValueAsVariant(record);
    UpdateRows(rows, values);
}

void SoundDatabase::GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& out)
{
    std::string text = "SELECT DISTINCT Collection FROM " + GetName();
    // With no data types the WHERE is left out and the collections of all rows are listed.
    if (!dataTypes.empty())
        text += " WHERE DataType IN(" + JoinNumbers(dataTypes) + ")";
    AppendOrderBy(text, {ColumnName(COLUMN_COLLECTION_NAME)}, true);
    GetSession()->QueryStrings(text, out);
}

void SoundDatabase::GetInstrumentCategoryPairs(int32_t dataType,
                                               std::vector<std::pair<std::string, std::string>>& out,
                                               int32_t& builtInCount)
{
    // Built-in pairs come first, from SoundCategories for categories 0 to 15; builtInCount is
    // out's size after them, so out must be empty on entry for it to count built-ins only.
    for (int32_t category = 0; category < 16; ++category)
        for (int32_t sub = 0; sub < SoundCategories::GetNumSubCategories(category); ++sub)
            out.emplace_back(SoundCategories::GetCategoryName(category),
                             SoundCategories::GetSubCategoryName(category, sub));
    builtInCount = static_cast<int32_t>(out.size());

    std::string text = "SELECT DISTINCT InstrumentMainCategory,InstrumentSubCategory FROM " + GetName();
    if (dataType != 0)
        text += " WHERE DataType=" + std::to_string(dataType);
    text += " ORDER BY InstrumentMainCategory";
    try
    {
        auto lock = GetSession()->Lock();
        Poco::Data::Statement statement(GetSession()->GetConnection());
        statement << text;
        statement.execute();
        Poco::Data::RecordSet records(statement);
        for (bool more = records.moveFirst(); more; more = records.moveNext())
        {
            const Poco::Dynamic::Var mainValue = records.value(0);
            const Poco::Dynamic::Var subValue = records.value(1);
            // Each column may hold several ';'-separated entries paired by position: main
            // "Keys;Synth" with sub "Clav" gives (Keys, Clav) and (Synth, "").
            const std::vector<std::string> mains = SplitAll(mainValue.convert<std::string>());
            const std::vector<std::string> subs = SplitAll(subValue.convert<std::string>());
            for (size_t i = 0; i < mains.size(); ++i)
            {
                std::pair<std::string, std::string> pair(mains[i], i < subs.size() ? subs[i] : std::string());
                if (pair.first.empty() && pair.second.empty())
                    continue;
                // A linear search keeps out free of duplicates, including repeats of built-in
                // pairs, and keeps first-seen order.
                if (std::find(out.begin(), out.end(), pair) == out.end())
                    out.push_back(std::move(pair));
            }
        }
    }
    catch (const Poco::Exception&)
    {
        // A NULL or unreadable row ends the walk: the pairs found so far stay.
    }
}

std::string SoundDatabase::GetColorName(uint32_t colorAhsv)
{
    for (size_t i = 0; i < colorValues.size(); ++i)
        if (colorValues[i] == colorAhsv)
            return SoundVocabulary::ColorNames[i];
    char digits[9];
    // Without a match the value is written as uppercase hex without leading zeros, e.g. 0x1A2B
    // gives "1A2B"; nine chars hold the eight digits of any 32-bit value plus the terminator.
    std::snprintf(digits, sizeof(digits), "%X", colorAhsv);
    return digits;
}

void SoundDatabase::AddInstrumentCategory(const std::pair<std::string, std::string>& category, Record& record)
{
    // Main and sub category go into two repeated fields at the same index, so they stay paired by
    // position.
    record.mutable_info()->add_instrument_main_category(category.first);
    record.mutable_info()->add_instrument_sub_category(category.second);
}

} // namespace Corvane
