// The SQL of a view: its search condition as a WHERE text, its sort condition as an ORDER BY text and
// its read columns as the column list of the record query. Every text value from a condition is a
// parameter bound to a "?" of the WHERE text, so no condition can change or cut the statement around it.

#include "Database/SoundDatabaseView/SoundDatabaseView.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/SoundDatabase.h"

#include <utility>

namespace Corvane
{

namespace
{

using ZelmProtocolMessage::SoundDatabase::Column;
using Search = ZelmProtocolMessage::SoundDatabase::SearchCondition;
using Sort = ZelmProtocolMessage::SoundDatabase::SortCondition;
using Parameters = SQLiteSession::Parameters;

std::string NotContainsCondition(const std::string& columnName, const std::string& text,
                                 Parameters& parameters)
{
    // The text is wrapped in %, so a row passes only when the text appears nowhere in the column:
    // "Pad;" binds "%Pad;%".
    parameters.push_back("%" + text + "%");
    return columnName + " NOT LIKE ?";
}

std::string EqualsCondition(const std::string& columnName, const std::string& text, Parameters& parameters)
{
    // The text is bound whole, matching only an equal value.
    parameters.push_back(text);
    return columnName + "=?";
}

/** column LIKE ?, the pattern bound. */
std::string LikeCondition(const std::string& columnName, const std::string& pattern, Parameters& parameters)
{
    parameters.push_back(pattern);
    return columnName + " LIKE ?";
}

void Join(std::string& where)
{
    // AND goes only between clauses, so the first clause starts the text.
    if (!where.empty())
        where += " AND ";
}

/** Opens a parenthesised group: " AND (" after earlier clauses, "(" as the first. */
void OpenGroup(std::string& where)
{
    where += where.empty() ? "(" : " AND (";
}

/** Joins "column IN (a,b,...)" with each value written by its formatter. */
template <typename Values, typename Format>
void AppendInList(std::string& where, const std::string& columnName, const Values& values, Format format)
{
    Join(where);
    where += columnName + " IN (";
    bool first = true;
    for (const auto& value : values)
    {
        if (!first)
            where += ",";
        first = false;
        where += format(value);
    }
    where += ")";
}

const char* RatingOperator(int comparison)
{
    // An operator value not listed falls back to equality.
    switch (comparison)
    {
    case Search::INT_OPERATOR_NOT_EQUAL_TO:
        return " != ";
    case Search::INT_OPERATOR_GREATER_THAN:
        return " > ";
    case Search::INT_OPERATOR_LESS_THAN:
        return " < ";
    case Search::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO:
        return " >= ";
    case Search::INT_OPERATOR_LESS_THAN_OR_EQUAL_TO:
        return " <= ";
    default:
        return " == ";
    }
}

bool IsEmptyInstrument(const ZelmProtocolMessage::SoundDatabase::Instrument& instrument)
{
    return instrument.main_category().empty() && instrument.sub_category().empty();
}

bool IsEmptyTagGroup(const Search::TagGroup& group)
{
    return group.tag_size() == 0;
}

void AppendInstruments(const Search& search, const SoundDatabase& database, std::string& where,
                       Parameters& parameters)
{
    // An entry without categories matches every row, and so does the whole alternative.
    for (const auto& instrument : search.instrument())
        if (IsEmptyInstrument(instrument))
            return;
    // Each instrument is one parenthesised alternative, joined by OR, with its main and sub
    // conditions ANDed: {Keys, Piano} and {Pad, none} give ((main contains "Keys;" AND sub
    // contains "Piano;") OR (main contains "Pad;")).
    Join(where);
    where += "(";
    for (int i = 0; i < search.instrument_size(); ++i)
    {
        const auto& instrument = search.instrument(i);
        if (i > 0)
            where += " OR ";
        where += "(";
        // An entry with only a sub-category writes no main condition and no AND before the sub
        // condition.
        const bool hasMain = !instrument.main_category().empty();
        if (hasMain)
            where += SoundDatabase::MakeContainsCondition(
                database.GetColumn(Column::COLUMN_INSTRUMENT_MAIN_CATEGORY)->name,
                instrument.main_category() + ";", parameters);
        if (!instrument.sub_category().empty())
        {
            if (hasMain)
                where += " AND ";
            where += SoundDatabase::MakeContainsCondition(
                database.GetColumn(Column::COLUMN_INSTRUMENT_SUB_CATEGORY)->name,
                instrument.sub_category() + ";", parameters);
        }
        where += ")";
    }
    where += ")";
}

void AppendTagGroups(const Search& search, const SoundDatabase& database, std::string& where,
                     Parameters& parameters)
{
    // A group without tags asks for nothing; only the groups with tags must all match.
    std::vector<const Search::TagGroup*> groups;
    for (const auto& group : search.tag_group())
        if (!IsEmptyTagGroup(group))
            groups.push_back(&group);
    if (groups.empty())
        return;
    // Groups are ANDed and the tags of a group ORed: groups {A, B} and {C} give ((tag LIKE ? OR
    // tag LIKE ?) AND (tag LIKE ?)), binding "%A;%", "%B;%" and "%C;%".
    const std::string& tagColumn = database.GetColumn(Column::COLUMN_TAG)->name;
    Join(where);
    where += "(";
    for (size_t g = 0; g < groups.size(); ++g)
    {
        if (g > 0)
            where += " AND ";
        where += "(";
        for (int t = 0; t < groups[g]->tag_size(); ++t)
        {
            if (t > 0)
                where += " OR ";
            where += LikeCondition(tagColumn, "%" + groups[g]->tag(t) + ";%", parameters);
        }
        where += ")";
    }
    where += ")";
}

void AppendKeyword(const Search& search, const SoundDatabase& database, std::string& where,
                   Parameters& parameters)
{
    const std::string& keyword = search.keyword();
    std::string pattern;
    const int option = search.keyword_search_option();
    // The option picks the pattern: "bass" gives "bass%" for starts-with, "%bass" for ends-with,
    // "bass" for exact and "%bass%" otherwise.
    switch (option)
    {
    case Search::KEYWORD_SEARCH_OPTION_STARTS_WITH:
        pattern = keyword + "%";
        break;
    case Search::KEYWORD_SEARCH_OPTION_ENDS_WITH:
        pattern = "%" + keyword;
        break;
    case Search::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY:
        pattern = keyword;
        break;
    default:
        pattern = "%" + keyword + "%";
        break;
    }
    Join(where);
    // A named case-insensitive column is searched alone, with = for an exact match. Any other
    // column, unknown or case-sensitive, is replaced by all case-insensitive columns ORed, each
    // bound the same pattern, so one parameter is pushed per column name.
    const SQLiteDatabase::Column* column = database.GetColumn(search.column_to_search());
    if (column != nullptr && (column->flags & SQLiteDatabase::caseInsensitive) != 0)
    {
        where += column->name;
        where += option == Search::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY ? " = ?" : " LIKE ?";
        parameters.push_back(pattern);
        return;
    }
    std::vector<std::string> names;
    database.GetCaseInsensitiveColumnNames(names);
    if (names.empty())
        return;
    where += "(";
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            where += " OR ";
        where += LikeCondition(names[i], pattern, parameters);
    }
    where += ")";
}

std::string BuildWhere(const Search& search, const SoundDatabase& database, Parameters& parameters)
{
    // Clauses are appended in a fixed order, and each appender pushes its parameters as it writes
    // its "?"s, so the parameters line up with the placeholders in text order.
    const auto name = [&database](Column column) -> const std::string&
    { return database.GetColumn(column)->name; };
    std::string where;

    // Data types and colours are numbers written into the text, not bound.
    if (search.data_type_size() > 0)
        AppendInList(where, name(Column::COLUMN_DATA_TYPE), search.data_type(),
                     [](int type) { return std::to_string(type); });
    if (!search.genre().empty())
    {
        Join(where);
        where += SoundDatabase::MakeContainsCondition(name(Column::COLUMN_GENRE), search.genre() + ";",
                                                      parameters);
    }
    if (search.instrument_size() > 0)
        AppendInstruments(search, database, where, parameters);
    if (search.has_rating())
    {
        Join(where);
        where += name(Column::COLUMN_RATING) + RatingOperator(search.rating().comparison_operator()) +
                 std::to_string(search.rating().rating());
    }
    if (search.tag_group_size() > 0)
        AppendTagGroups(search, database, where, parameters);
    if (!search.keyword().empty())
        AppendKeyword(search, database, where, parameters);
    if (search.color_size() > 0)
        AppendInList(where, name(Column::COLUMN_COLOR), search.color(),
                     [](uint32_t color) { return std::to_string(color); });
    // Each collection name is bound to its own "?".
    if (search.collection_name_size() > 0)
        AppendInList(where, name(Column::COLUMN_COLLECTION_NAME), search.collection_name(),
                     [&parameters](const std::string& collection)
                     {
                         parameters.push_back(collection);
                         return "?";
                     });
    if (!search.product().empty())
    {
        Join(where);
        where += EqualsCondition(name(Column::COLUMN_PRODUCT), search.product(), parameters);
    }
    if (search.additional_type_size() > 0)
    {
        // The group is parenthesised because its alternatives are ORed: a row needs only one of
        // the additional types.
        OpenGroup(where);
        for (int i = 0; i < search.additional_type_size(); ++i)
        {
            if (i > 0)
                where += " OR ";
            where += SoundDatabase::MakeContainsCondition(name(Column::COLUMN_ADDITIONAL_TYPE),
                                                          search.additional_type(i) + ";", parameters);
        }
        where += ")";
    }
    if (search.exclude_additional_type_size() > 0)
    {
        // Excluded types are ANDed, so a row must hold none of them: excluding "Loop" and "FX"
        // binds "%Loop;%" and "%FX;%".
        OpenGroup(where);
        for (int i = 0; i < search.exclude_additional_type_size(); ++i)
        {
            if (i > 0)
                where += " AND ";
            where += NotContainsCondition(name(Column::COLUMN_ADDITIONAL_TYPE),
                                          search.exclude_additional_type(i) + ";", parameters);
        }
        where += ")";
    }
    if (search.has_write_protected())
    {
        Join(where);
        where += name(Column::COLUMN_WRITE_PROTECTED);
        where += search.write_protected().comparison_operator() == Search::INT_OPERATOR_NOT_EQUAL_TO ? " != "
                                                                                                     : " == ";
        where += search.write_protected().write_protected() ? "1" : "0";
    }
    // Empty when no condition applies; the row-id query then has no WHERE.
    return where;
}

void AppendSortColumns(int key, bool ascending, std::vector<std::pair<Column, bool>>& out)
{
    // Each key adds one or two columns and an unknown key adds none, within the two terms per key
    // that maxSortKeys allows for.
    switch (key)
    {
    case Sort::KEY_DATA_TYPE:
        out.emplace_back(Column::COLUMN_DATA_TYPE, ascending);
        break;
    case Sort::KEY_NAME:
        out.emplace_back(Column::COLUMN_NAME, ascending);
        break;
    case Sort::KEY_INSTRUMENT_CATEGORY:
        out.emplace_back(Column::COLUMN_INSTRUMENT_MAIN_CATEGORY, ascending);
        out.emplace_back(Column::COLUMN_INSTRUMENT_SUB_CATEGORY, ascending);
        break;
    case Sort::KEY_AUTHOR:
        out.emplace_back(Column::COLUMN_AUTHOR, ascending);
        break;
    case Sort::KEY_SONG_TITLE:
        out.emplace_back(Column::COLUMN_SONG_TITLE, ascending);
        break;
    case Sort::KEY_SONG_ARTIST:
        out.emplace_back(Column::COLUMN_SONG_ARTIST, ascending);
        break;
    case Sort::KEY_CREATED_TIME:
        out.emplace_back(Column::COLUMN_CREATED_DATE_TIME, ascending);
        break;
    case Sort::KEY_LAST_MODIFIED_TIME:
        out.emplace_back(Column::COLUMN_LAST_MODIFIED_DATE_TIME, ascending);
        break;
    case Sort::KEY_LAST_ACCESSED_TIME:
        out.emplace_back(Column::COLUMN_LAST_ACCESSED_DATE_TIME, ascending);
        break;
    case Sort::KEY_TOTAL_PLAY_TIME:
        out.emplace_back(Column::COLUMN_TOTAL_PLAY_TIME, ascending);
        break;
    case Sort::KEY_RATING:
        out.emplace_back(Column::COLUMN_RATING, ascending);
        break;
    case Sort::KEY_COLLECTION_AND_INDEX:
        out.emplace_back(Column::COLUMN_COLLECTION_NAME, ascending);
        out.emplace_back(Column::COLUMN_INDEX_IN_COLLECTION, ascending);
        break;
    case Sort::KEY_COLOR:
        out.emplace_back(Column::COLUMN_COLOR, ascending);
        break;
    case Sort::KEY_BANK_AND_PROGRAM:
        // Rows in the program bank come first, whichever way the programs are ordered.
        out.emplace_back(Column::COLUMN_IS_IN_PROGRAM_BANK, false);
        out.emplace_back(Column::COLUMN_BANK_AND_PROGRAM, ascending);
        break;
    case Sort::KEY_PRODUCT:
        out.emplace_back(Column::COLUMN_PRODUCT, ascending);
        break;
    case Sort::KEY_ADDITIONAL_TYPE:
        out.emplace_back(Column::COLUMN_ADDITIONAL_TYPE, ascending);
        break;
    case Sort::KEY_WRITE_PROTECTED:
        out.emplace_back(Column::COLUMN_WRITE_PROTECTED, ascending);
        break;
    default:
        break;
    }
}

std::string BuildOrderBy(const Sort& sort, const SoundDatabase& database)
{
    std::vector<std::pair<Column, bool>> columns;
    for (const auto& entry : sort.sort_key_order())
        AppendSortColumns(entry.key(), entry.order() != Sort::ORDER_DESCENDING, columns);
    // Equal rows keep row-id order, and the text is never empty.
    columns.emplace_back(Column::COLUMN_ID, true);

    // One KEY_NAME entry in descending order gives " ORDER BY <name> DESC, <row id> ASC", with
    // COLLATE NOCASE after each varchar column.
    std::string text = " ORDER BY ";
    for (size_t i = 0; i < columns.size(); ++i)
    {
        const SQLiteDatabase::Column* column = database.GetColumn(columns[i].first);
        if (i > 0)
            text += ", ";
        text += column->name;
        // Varchar columns sort without regard to case.
        if (column->type == SQLiteDatabase::typeVarchar)
            text += " COLLATE NOCASE";
        text += columns[i].second ? " ASC" : " DESC";
    }
    return text;
}

} // namespace

void SoundDatabaseView::BuildQueries()
{
    Parameters parameters;
    // The parameters are filled in the order of the WHERE text's placeholders and stored with the
    // query.
    const std::string where = BuildWhere(searchCondition, database, parameters);
    const std::string orderBy = BuildOrderBy(sortCondition, database);

    std::string columnList;
    for (const int32_t column : readColumns)
        if (const SQLiteDatabase::Column* entry = database.GetColumn(column))
        {
            if (!columnList.empty())
                columnList += ',';
            columnList += entry->name;
        }
    // No read columns reads every column.
    if (columnList.empty())
        columnList += '*'; // all columns

    // The texts are built unlocked; only storing them takes the row mutex, so a refresh under that
    // mutex sees the old queries or the new ones whole.
    std::lock_guard<std::mutex> lock(rowMutex);
    rowIdQuery =
        "SELECT rowid FROM " + database.GetName() + (where.empty() ? "" : " WHERE " + where) + orderBy;
    rowIdQueryParameters = std::move(parameters);
    orderByText = orderBy;
    // The prefix ends at IN: a list of row ids must follow it to make a statement.
    recordQueryPrefix = "SELECT " + columnList + " FROM " + database.GetName() + " WHERE rowid IN";
}

} // namespace Corvane
