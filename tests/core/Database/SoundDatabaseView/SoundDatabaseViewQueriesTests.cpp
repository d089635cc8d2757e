/*
 * Checks the SQL that SoundDatabaseView builds from search and sort conditions given in protobuf
 * text format. Each QueryCase pairs a search and a sort with the expected WHERE and ORDER BY text.
 * WithTextsInPlace writes the bound texts back into the row-id query so the expected strings read
 * as plain SQL, while a second check shows that the statement itself carries no quote. Further
 * tests check the record query prefix for chosen read columns and the plain texts of a view built
 * from the database alone.
 */
#include "Database/SoundDatabaseView/SoundDatabaseView.h"

#include "Database/SoundDatabase/SoundDatabase.h"
#include "SoundLibraryTesting.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

using namespace SoundLibraryTesting;

namespace
{

// Builds the condition a keyword gives when it searches every text column: each of the twelve
// columns with LIKE and the given pattern, joined by OR inside one pair of parentheses.
const std::string keywordEverywhere(const std::string& pattern)
{
    std::string text = "(";
    const char* names[] = {"Name",
                           "Genre",
                           "InstrumentMainCategory",
                           "InstrumentSubCategory",
                           "Author",
                           "SongTitle",
                           "SongArtist",
                           "Tag",
                           "Collection",
                           "Note",
                           "Product",
                           "AdditionalType"};
    for (size_t i = 0; i < std::size(names); ++i)
        text += std::string(i > 0 ? " OR " : "") + names[i] + " LIKE '" + pattern + "'";
    return text + ")";
}

struct QueryCase
{
    const char* name;
    const char* search; // text form of the search condition
    const char* sort;   // text form of the sort condition
    std::string where;  // expected, empty for none
    // Expected ORDER BY text, including its leading space.
    std::string orderBy;
};

// The ordering every case without sort keys expects; ID ASC also closes each longer ordering as
// its last key.
const std::string byId = " ORDER BY ID ASC";

/** The row-id query with each bound text written in its place as an SQL literal. */
std::string WithTextsInPlace(SoundDatabaseView& view)
{
    // The texts are used in order, one for each question mark in the query.
    const SQLiteSession::Parameters texts = view.GetRowIdQueryParameters();
    std::string text;
    size_t next = 0;
    // Each '?' becomes the next text quoted by SQLiteDatabase::QuoteString; a '?' with no text
    // left shows as <no text>.
    for (const char c : view.GetRowIdQuery())
        text += c != '?'              ? std::string(1, c)
                : next < texts.size() ? SQLiteDatabase::QuoteString(texts[next++])
                                      : std::string("<no text>");
    // Texts that no '?' used are flagged, so a mismatch in either direction fails the comparison.
    return next == texts.size() ? text : text + " <texts left over>";
}

std::vector<QueryCase> QueryCases()
{
    // Among the expectations: a rating with no operator compares with ==, and an instrument with
    // no category empties the whole instrument condition. An empty tag group is dropped, and exact
    // keyword matching becomes = only for a named text column. A number column widens the keyword
    // to every text column, an unknown sort key adds no term, and an unknown order value sorts
    // ascending.
    return {
        {"Empty", "", "", "", byId},
        {"TheWholeExample",
         "data_type: DATA_TYPE_PROGRAM data_type: DATA_TYPE_PERFORMANCE genre: 'Jazz' "
         "instrument { main_category: 'Keyboard' sub_category: 'A.Piano' } "
         "rating { rating: 3 comparison_operator: INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO } keyword: 'pad'",
         "sort_key_order { key: KEY_NAME }",
         "DataType IN (4,5) AND Genre LIKE '%Jazz;%' AND ((InstrumentMainCategory LIKE '%Keyboard;%' AND "
         "InstrumentSubCategory LIKE '%A.Piano;%')) AND Rating >= 3 AND " +
             keywordEverywhere("%pad%"),
         " ORDER BY Name COLLATE NOCASE ASC, ID ASC"},
        {"InstrumentWithOnlySubCategory", "instrument { sub_category: 'Bass' }", "",
         "((InstrumentSubCategory LIKE '%Bass;%'))", byId},
        {"InstrumentAlternatives", "instrument { main_category: 'A' } instrument { main_category: 'B' }", "",
         "((InstrumentMainCategory LIKE '%A;%') OR (InstrumentMainCategory LIKE '%B;%'))", byId},
        {"InstrumentWithoutCategoriesMatchesEverything", "instrument { main_category: 'A' } instrument { }",
         "", "", byId},
        {"RatingOperators", "rating { rating: 2 comparison_operator: INT_OPERATOR_NOT_EQUAL_TO }", "",
         "Rating != 2", byId},
        {"RatingLessThan", "rating { rating: 0 comparison_operator: INT_OPERATOR_LESS_THAN }", "",
         "Rating < 0", byId},
        {"RatingDefaultIsEquality", "rating { rating: 5 }", "", "Rating == 5", byId},
        {"TagGroups", "tag_group { tag: 'Warm' tag: 'Soft' } tag_group { tag: 'Pad' }", "",
         "((Tag LIKE '%Warm;%' OR Tag LIKE '%Soft;%') AND (Tag LIKE '%Pad;%'))", byId},
        {"TagWithApostropheIsQuoted", "tag_group { tag: \"it's\" }", "", "((Tag LIKE '%it''s;%'))", byId},
        {"TagHoldingSqlStaysAValue", "tag_group { tag: \"x;%' OR 1=1 --\" }", "",
         "((Tag LIKE '%x;%'' OR 1=1 --;%'))", byId},
        {"EmptyTagGroupAsksForNothing", "tag_group { } tag_group { tag: 'A' }", "", "((Tag LIKE '%A;%'))",
         byId},
        {"KeywordStartsWith", "keyword: 'ab' keyword_search_option: KEYWORD_SEARCH_OPTION_STARTS_WITH", "",
         keywordEverywhere("ab%"), byId},
        {"KeywordEndsWith", "keyword: 'ab' keyword_search_option: KEYWORD_SEARCH_OPTION_ENDS_WITH", "",
         keywordEverywhere("%ab"), byId},
        {"KeywordExactEverywhereStaysLike",
         "keyword: 'ab' keyword_search_option: KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY", "",
         keywordEverywhere("ab"), byId},
        {"KeywordExactInName",
         "keyword: 'ab' column_to_search: COLUMN_NAME keyword_search_option: "
         "KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY",
         "", "Name = 'ab'", byId},
        {"KeywordInAuthor", "keyword: 'ab' column_to_search: COLUMN_AUTHOR", "", "Author LIKE '%ab%'", byId},
        {"KeywordInNumberColumnSearchesAllTexts", "keyword: 'ab' column_to_search: COLUMN_RATING", "",
         keywordEverywhere("%ab%"), byId},
        {"KeywordWithApostrophe", "keyword: \"o'k\" column_to_search: COLUMN_NAME", "", "Name LIKE '%o''k%'",
         byId},
        {"Colors", "color: 1 color: 4278190080", "", "Color IN (1,4278190080)", byId},
        {"Collections", "collection_name: 'A' collection_name: \"B'C\"", "", "Collection IN ('A','B''C')",
         byId},
        {"Product", "product: \"P'1\"", "", "Product='P''1'", byId},
        {"GenreWithApostrophe", "genre: \"Rock'n'Roll\"", "", "Genre LIKE '%Rock''n''Roll;%'", byId},
        {"AdditionalTypeAlone", "additional_type: 'X' additional_type: 'Y'", "",
         "(AdditionalType LIKE '%X;%' OR AdditionalType LIKE '%Y;%')", byId},
        {"AdditionalTypeAfterOthers", "product: 'P' additional_type: 'X'", "",
         "Product='P' AND (AdditionalType LIKE '%X;%')", byId},
        {"ExcludedAdditionalTypes", "exclude_additional_type: 'X' exclude_additional_type: 'Y'", "",
         "(AdditionalType NOT LIKE '%X;%' AND AdditionalType NOT LIKE '%Y;%')", byId},
        {"WriteProtected", "write_protected { write_protected: true }", "", "WriteProtected == 1", byId},
        {"NotWriteProtected",
         "write_protected { write_protected: false comparison_operator: INT_OPERATOR_NOT_EQUAL_TO }", "",
         "WriteProtected != 0", byId},
        {"WriteProtectedOtherOperatorIsEquality",
         "write_protected { write_protected: true comparison_operator: INT_OPERATOR_GREATER_THAN }", "",
         "WriteProtected == 1", byId},
        {"BankAndProgram", "", "sort_key_order { key: KEY_BANK_AND_PROGRAM order: ORDER_ASCENDING }", "",
         " ORDER BY IsInProgramBank DESC, BankAndProgram ASC, ID ASC"},
        {"CategoriesDescending", "",
         "sort_key_order { key: KEY_INSTRUMENT_CATEGORY order: ORDER_DESCENDING }", "",
         " ORDER BY InstrumentMainCategory COLLATE NOCASE DESC, InstrumentSubCategory COLLATE NOCASE DESC, "
         "ID ASC"},
        {"UnknownKeyAddsNothing", "",
         "sort_key_order { key: 99 order: ORDER_DESCENDING } sort_key_order { key: KEY_RATING }", "",
         " ORDER BY Rating ASC, ID ASC"},
        {"CollectionAndIndex", "", "sort_key_order { key: KEY_COLLECTION_AND_INDEX order: 7 }", "",
         " ORDER BY Collection COLLATE NOCASE ASC, IndexInCollection ASC, ID ASC"},
    };
}

class SoundDatabaseViewQueriesTest : public ::testing::TestWithParam<QueryCase>
{
};

TEST_P(SoundDatabaseViewQueriesTest, BuildsTheStatements)
{
    const QueryCase& c = GetParam();
    SoundLibraryBase::SearchCondition search;
    SoundLibraryBase::SortCondition sort;
    // ASSERT stops the case when its text form does not parse, instead of comparing queries for a
    // half-set condition.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.search, &search));
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.sort, &sort));

    SoundDatabase database;
    // No sound list object and no read columns, so the view queries the table and reads whole
    // rows.
    SoundDatabaseView view(database, nullptr, {}, sort, search);
    // An empty where gives no WHERE clause at all.
    EXPECT_EQ(WithTextsInPlace(view),
              "SELECT rowid FROM SoundDatabase" + (c.where.empty() ? "" : " WHERE " + c.where) + c.orderBy);
    // Every text of the condition is bound: the statement itself holds no literal.
    EXPECT_EQ(view.GetRowIdQuery().find('\''), std::string::npos) << view.GetRowIdQuery();
    EXPECT_EQ(view.GetOrderByText(), c.orderBy);
    // With no read columns the record query selects every column, and the row ids follow IN.
    EXPECT_EQ(view.GetRecordQueryPrefix(), "SELECT * FROM SoundDatabase WHERE rowid IN");
}

INSTANTIATE_TEST_SUITE_P(Conditions, SoundDatabaseViewQueriesTest, ::testing::ValuesIn(QueryCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SoundDatabaseViewQueries, ReadColumnsNameTheRecordQuery)
{
    SoundDatabase database;
    // Column numbers map in the given order: 3 to Name, 0 to ID, 22 to Color.
    SoundDatabaseView view(database, nullptr, {3, 0, 22}, {}, {});
    EXPECT_EQ(view.GetRecordQueryPrefix(), "SELECT Name,ID,Color FROM SoundDatabase WHERE rowid IN");
}

TEST(SoundDatabaseViewQueries, TableViewKeepsThePlainTextsUntilAConditionIsSet)
{
    SoundDatabase database;
    // Built from the database alone, the view has no ORDER BY, and its record prefix ends in a
    // space.
    SoundDatabaseView view(database);
    EXPECT_EQ(view.GetRowIdQuery(), "SELECT rowid FROM SoundDatabase");
    EXPECT_EQ(view.GetRecordQueryPrefix(), "SELECT * FROM SoundDatabase WHERE rowid IN ");
    EXPECT_EQ(view.GetOrderByText(), "");

    SoundLibraryBase::SearchCondition search;
    search.set_product("P");
    EXPECT_TRUE(view.SetSearchCondition(search));
    // Setting a condition brings in the default ID ordering and binds the product as a parameter.
    EXPECT_EQ(view.GetRowIdQuery(), "SELECT rowid FROM SoundDatabase WHERE Product=? ORDER BY ID ASC");
    EXPECT_EQ(view.GetRowIdQueryParameters(), SQLiteSession::Parameters{"P"});
}

} // namespace
