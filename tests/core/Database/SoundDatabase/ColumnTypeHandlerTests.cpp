/*
 * Checks how each column of the SoundDatabase table converts between a Record field and its stored
 * SQL value, in both directions. Every test opens a fresh database in a temporary folder.
 * InsertOrReplaceRecord writes a Record through the conversions, while InsertRaw writes literal
 * SQL that skips them. Stored reads one column back as text, and Read turns a row into a Record
 * again. A table of raw stored values checks how malformed or out-of-range values read back, and a
 * last test calls the column handlers directly through Poco variants.
 */
#include "Database/SoundDatabase/ColumnTypeHandler.h"

#include "Database/SoundDatabase/IdentifierText.h"
#include "DatabaseTesting.h"
#include "TempFolder.h"

#include "Database/SoundDatabaseRecord.pb.h"

#include <Poco/Exception.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

using Corvane::SoundDatabase;
using Record = ZelmProtocolMessage::SoundDatabase::Record;

namespace
{

class ColumnTypeHandlerTest : public ::testing::Test
{
protected:
    // Each test gets its own file in its own temporary folder, so no rows carry over between
    // tests.
    void SetUp() override { database.Open(folder.File("corvane.db"), false, true); }

    /** The row's column as SQLite stores it, as text ("NULL" for NULL). */
    std::string Stored(int64_t rowId, const std::string& column)
    {
        std::vector<std::string> values;
        database.GetSession()->QueryStrings(
            "SELECT COALESCE(CAST(" + column +
                " AS TEXT), 'NULL') FROM SoundDatabase WHERE ID=" + std::to_string(rowId),
            values);
        // An empty result means no row has that ID; the marker text keeps the comparison failing
        // instead of indexing an empty vector.
        return values.empty() ? "no row" : values[0];
    }

    int64_t InsertRaw(const std::string& columns, const std::string& values)
    {
        // Columns and values go into the statement as given, so callers pass SQL literals such as
        // 'AA==' or NULL and the row skips every write conversion.
        database.GetSession()->Execute("INSERT INTO SoundDatabase(" + columns + ") VALUES(" + values + ")");
        return database.GetLastInsertRowId();
    }

    Record Read(int64_t rowId)
    {
        Record record;
        // Column 0 is the ID column; a missing row fails the test here but still returns the empty
        // record, so the caller's checks still run.
        EXPECT_TRUE(database.ReadRecordByColumnInt(0, rowId, record));
        return record;
    }

    ObjectTesting::TempFolder folder;
    SoundDatabase database;
};

// Fills every field with a boundary or awkward value: an all-ones 64-bit time, a 32-bit play time
// of 0xFFFFFFFF, a name with quotes, an empty list item and a bank value with its top bit set.
Record MakeFullRecord()
{
    Record record;
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    auto* info = record.mutable_info();
    info->set_uuid(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\xff", 16));
    info->set_name("Grand 'Piano'");
    info->set_original_file_path("/a/b.program");
    info->add_reference_uuid(std::string(16, '\x11'));
    info->add_reference_uuid(std::string(16, '\xfe'));
    info->add_genre("Rock");
    info->add_genre("Pop");
    info->add_instrument_main_category("Keys");
    info->add_instrument_sub_category("");
    info->set_author("Someone");
    info->add_song_title("Song");
    info->add_song_artist("Artist");
    info->set_created_unix_time(0xFFFFFFFFFFFFFFFFull);
    info->set_last_modified_unix_time(1700000000);
    info->set_last_accessed_unix_time(1700000001);
    info->set_total_play_second(0xFFFFFFFFu);
    info->add_tag("Bright");
    info->set_rating(5);
    info->set_collection_name("Bank A");
    info->set_index_in_collection(3);
    info->set_pcm_memory_size(1000);
    info->set_system_memory_size(2000);
    info->set_color_ahsv(0xFF0091FF);
    info->set_note("note");
    info->set_is_in_program_bank(true);
    info->set_bank_and_program(0x80000001);
    info->set_product("Product");
    info->add_additional_type("Layer");
    info->set_write_protected(true);
    return record;
}

TEST_F(ColumnTypeHandlerTest, EveryColumnRoundTripsThroughTheTable)
{
    Record record = MakeFullRecord();
    const int64_t rowId = database.InsertOrReplaceRecord(record);
    Record read = Read(rowId);
    // Reading fills in the row ID, which the written record did not carry, so it is set before
    // comparing.
    record.set_id(rowId);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(read, record)) << read.DebugString();

    // The stored SQL values.
    EXPECT_EQ(Stored(rowId, "UUID"), "AQIDBAUGBwgJCgsMDQ4P/w==");
    // Each list item is followed by ';', the last one included, so the number of separators equals
    // the number of items.
    EXPECT_EQ(Stored(rowId, "Genre"), "Rock;Pop;");
    // A single empty item still stores its separator, which is how it survives the round trip.
    EXPECT_EQ(Stored(rowId, "InstrumentSubCategory"), ";");
    EXPECT_EQ(Stored(rowId, "ReferenceUUID"), "EREREREREREREREREREREQ==;/v7+/v7+/v7+/v7+/v7+/g==;");
    // Worked number: 0xFFFFFFFFFFFFFFFF is stored as the signed 64-bit value -1.
    EXPECT_EQ(Stored(rowId, "CreatedDateTime"), "-1");
    // The 32-bit play time keeps its unsigned value, 4294967295, instead of turning negative.
    EXPECT_EQ(Stored(rowId, "TotalPlayTime"), "4294967295");
    // 0xFF0091FF is likewise stored unsigned, as 4278227455.
    EXPECT_EQ(Stored(rowId, "Color"), "4278227455");
    // Bank and program is stored as a signed 32-bit value: 0x80000001 becomes -2147483648 + 1 =
    // -2147483647.
    EXPECT_EQ(Stored(rowId, "BankAndProgram"), "-2147483647");
    EXPECT_EQ(Stored(rowId, "IsInProgramBank"), "1");
    EXPECT_EQ(Stored(rowId, "WriteProtected"), "1");
    EXPECT_EQ(Stored(rowId, "Rating"), "5");
}

TEST_F(ColumnTypeHandlerTest, RecordWithoutInfoStoresEmptyValues)
{
    const int64_t rowId = database.InsertOrReplaceRecord(Record());
    // With no info the UUID column holds empty text, not the padded Base64 of the null identifier.
    EXPECT_EQ(Stored(rowId, "UUID"), "");
    EXPECT_EQ(Stored(rowId, "Genre"), "");
    // Number columns store 0 rather than NULL.
    EXPECT_EQ(Stored(rowId, "Rating"), "0");
}

// One raw stored value: name becomes the test name, column and sqlValue go into InsertRaw, and
// check inspects the record read back.
struct StoredValueCase
{
    const char* name;
    const char* column;
    const char* sqlValue;
    std::function<void(const Record&)> check;
};

class StoredValueTest : public ColumnTypeHandlerTest, public ::testing::WithParamInterface<StoredValueCase>
{
};

TEST_P(StoredValueTest, ReadsBackAsTheColumnRuleSays)
{
    const StoredValueCase& c = GetParam();
    const int64_t rowId = InsertRaw(c.column, c.sqlValue);
    c.check(Read(rowId));
}

// An empty or NULL UUID column reads as these sixteen zero bytes, while a malformed UUID text
// reads as an empty string.
const std::string nullUuid(16, '\0');

// The cases also show that DataType values outside 0..19 read as 0, numbers keep their low 32
// bits, a NULL number reads as 0 and NULL text reads as empty.
const StoredValueCase storedValueCases[] = {
    {"EmptyUuidIsNullIdentifier", "UUID", "''",
     [](const Record& r) { EXPECT_EQ(r.info().uuid(), nullUuid); }},
    {"NullUuidIsNullIdentifier", "UUID", "NULL",
     [](const Record& r) { EXPECT_EQ(r.info().uuid(), nullUuid); }},
    {"ShortUuidIsCleared", "UUID", "'AAAAAAAAAAAAAAAAAAAAAA='",
     [](const Record& r) { EXPECT_EQ(r.info().uuid(), ""); }},
    {"LongUuidIsCleared", "UUID", "'AAAAAAAAAAAAAAAAAAAAAA===' ",
     [](const Record& r) { EXPECT_EQ(r.info().uuid(), ""); }},
    {"UuidWithForeignCharacterIsCleared", "UUID", "'AAAA-AAAAAAAAAAAAAAAAA=='",
     [](const Record& r) { EXPECT_EQ(r.info().uuid(), ""); }},
    {"DataTypeAboveRangeIsUnknown", "DataType", "20", [](const Record& r) { EXPECT_EQ(r.data_type(), 0); }},
    {"NegativeDataTypeIsUnknown", "DataType", "-1", [](const Record& r) { EXPECT_EQ(r.data_type(), 0); }},
    {"KnownDataTypeStays", "DataType", "19", [](const Record& r) { EXPECT_EQ(r.data_type(), 19); }},
    {"ListWithoutFinalSeparatorDropsItsTail", "Genre", "'Rock;Pop'",
     [](const Record& r)
     {
         // 'Rock;Pop' has no final ';', so only 'Rock' is kept.
         EXPECT_EQ(std::vector<std::string>(r.info().genre().begin(), r.info().genre().end()),
                   std::vector<std::string>{"Rock"});
     }},
    {"SingleReferenceWithoutSeparator", "ReferenceUUID", "'EREREREREREREREREREREQ=='",
     [](const Record& r)
     {
         // Unlike Genre, a ReferenceUUID list keeps a lone item that has no trailing ';'. The next
         // case shows that items which are not 16-byte UUIDs are dropped.
         ASSERT_EQ(r.info().reference_uuid_size(), 1);
         EXPECT_EQ(r.info().reference_uuid(0), std::string(16, '\x11'));
     }},
    {"MalformedReferencesAreDropped", "ReferenceUUID", "'ERERERERERERERERERER;;EREREREREREREREREREREQ==;'",
     [](const Record& r) { EXPECT_EQ(r.info().reference_uuid_size(), 1); }},
    {"RatingKeepsLowBits", "Rating", "4294967297", [](const Record& r) { EXPECT_EQ(r.info().rating(), 1u); }},
    {"WriteProtectedAnyNonZero", "WriteProtected", "2",
     [](const Record& r) { EXPECT_TRUE(r.info().write_protected()); }},
    {"NegativeBankAndProgramKeepsBits", "BankAndProgram", "-2147483648",
     [](const Record& r) { EXPECT_EQ(r.info().bank_and_program(), 0x80000000u); }},
    {"NullNumberIsZero", "Color", "NULL", [](const Record& r) { EXPECT_EQ(r.info().color_ahsv(), 0u); }},
    {"NullTextIsEmpty", "Name", "NULL", [](const Record& r) { EXPECT_EQ(r.info().name(), ""); }},
};

// The case name becomes the test name, so a failure points at its row of the table.
INSTANTIATE_TEST_SUITE_P(Columns, StoredValueTest, ::testing::ValuesIn(storedValueCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ColumnTypeHandlerTest, WrittenAgainAStoredTwoBecomesOne)
{
    // The value 2 bypasses the boolean write path; it reads as true and is written back as 1.
    const int64_t rowId = InsertRaw("WriteProtected", "2");
    database.InsertOrReplaceRecord(Read(rowId));
    EXPECT_EQ(Stored(rowId, "WriteProtected"), "1");
}

TEST_F(ColumnTypeHandlerTest, UuidOfWrongLengthIsStoredEmpty)
{
    Record record;
    record.mutable_info()->set_uuid(std::string(15, '\x01'));
    // A 15-byte UUID is not encoded at all; the column holds empty text.
    EXPECT_EQ(Stored(database.InsertOrReplaceRecord(record), "UUID"), "");
    record.mutable_info()->set_uuid(std::string(16, '\0'));
    // Sixteen zero bytes are a valid UUID and are stored as their padded Base64.
    EXPECT_EQ(Stored(database.InsertOrReplaceRecord(record), "UUID"), "AAAAAAAAAAAAAAAAAAAAAA==");
}

TEST(ColumnTypeHandlerVariantTest, VariantsGoThroughTheColumnRules)
{
    // Handlers are found by column number: 1 is UUID, 2 DataType, 17 Rating. With 29 columns, 29
    // and -1 have no handler.
    const auto* dataType = SoundDatabase::GetColumnTypeHandler(2);
    const auto* rating = SoundDatabase::GetColumnTypeHandler(17);
    const auto* uuid = SoundDatabase::GetColumnTypeHandler(1);
    ASSERT_EQ(SoundDatabase::GetColumnTypeHandler(29), nullptr);
    ASSERT_EQ(SoundDatabase::GetColumnTypeHandler(-1), nullptr);

    Record record;
    // A text variant is converted to a number before the DataType range rule applies, and 25,
    // outside 0..19, falls to 0.
    dataType->SetValueFromVariant(record, Poco::Dynamic::Var(std::string("4")));
    EXPECT_EQ(record.data_type(), 4);
    dataType->SetValueFromVariant(record, Poco::Dynamic::Var(25));
    EXPECT_EQ(record.data_type(), 0);
    // 0x100000003 keeps its low 32 bits, giving 3.
    rating->SetValueFromVariant(record, Poco::Dynamic::Var(int64_t(0x100000003)));
    EXPECT_EQ(record.info().rating(), 3u);
    // An empty variant and a non-numeric text both throw, and the earlier rating of 3 stays in
    // place.
    EXPECT_THROW(rating->SetValueFromVariant(record, Poco::Dynamic::Var()), Poco::InvalidAccessException);
    EXPECT_THROW(rating->SetValueFromVariant(record, Poco::Dynamic::Var(std::string("many"))),
                 Poco::Exception);
    EXPECT_EQ(record.info().rating(), 3u);

    uuid->SetValueFromVariant(record, Poco::Dynamic::Var(std::string("AQIDBAUGBwgJCgsMDQ4P/w==")));
    EXPECT_EQ(uuid->GetValueAsVariant(record).convert<std::string>(), "AQIDBAUGBwgJCgsMDQ4P/w==");

    Record copy;
    // Copying column by column over all numColumns handlers rebuilds the full record, so every
    // field MakeFullRecord sets belongs to some column's handler.
    for (int32_t column = 0; column < SoundDatabase::numColumns; ++column)
        SoundDatabase::GetColumnTypeHandler(column)->CopyValue(MakeFullRecord(), copy);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(copy, MakeFullRecord()));
}

} // namespace
