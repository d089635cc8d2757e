// Wire encodings of the sound database's search and sort conditions and of the sound-library service.

#include "EncodingCases.h"
#include "WireBytes.h"

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace ZelmProtocolMessage;

using SchemaTest::Bytes;
using SchemaTest::Encode;
using SchemaTest::ExpectEncodings;
using SchemaTest::ExpectParseOutcomes;
using SchemaTest::InvalidUtf8;
using SchemaTest::Parses;
using SchemaTest::Wire;

// The cases' encoders add repeated strings as std::string: inlined there, the const char* form makes
// GCC 12 warn falsely of a copy beyond the largest object (-Wstringop-overflow).

namespace
{

using SoundDatabase::SearchCondition;
using SoundDatabase::SortCondition;

// Pins down, byte for byte, the protobuf wire form of the sound database's search and sort
// conditions and of the sound-library request and response messages. Each test fills a message
// through its generated setters, compares the serialized bytes with a hand-written string, and
// where it matters parses bytes back to check presence, unknown enum values and UTF-8 checks. A
// tag byte is the field number shifted left three bits plus the wire type, so 0x0A is field 1
// length-delimited and 0x28 is field 5 varint. NilUuid is sixteen zero bytes, written behind the
// length prefix 0x10.
const std::string NilUuid(16, '\0');

// Fields are set out of number order (write_protected, field 13, last), yet the expected bytes run
// 1 to 14. Protobuf serializes by field number, so 13 comes before 14 whatever the setter order.
TEST(SearchCondition, EveryFieldTravelsByNumberWithWriteProtectedBeforeExcludedTypes)
{
    SearchCondition condition;
    condition.add_data_type(SoundDatabase::DATA_TYPE_PROGRAM);
    condition.add_data_type(SoundDatabase::DATA_TYPE_PERFORMANCE);
    condition.set_genre("Pop");
    condition.add_instrument()->set_main_category("K");
    auto* group = condition.add_tag_group();
    group->add_tag("A");
    group->add_tag("B");
    condition.set_column_to_search(SoundDatabase::COLUMN_NAME);
    condition.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
    condition.set_keyword("Pia");
    condition.add_color(0xFF);
    condition.add_collection_name("c");
    // mutable_rating() alone marks the submessage present, so it is written as tag 0x52 (field 10)
    // with length 0 although none of its fields are set.
    condition.mutable_rating();
    condition.set_product("p");
    condition.add_additional_type("a");
    condition.add_exclude_additional_type("b");
    condition.mutable_write_protected()->set_write_protected(true);
    // The submessage holds write_protected true at field 1 (0x08 0x01) and the comparison operator
    // at field 2. NOT_EQUAL_TO encodes as 1 (0x10 0x01), giving the length of 4.
    condition.mutable_write_protected()->set_comparison_operator(SearchCondition::INT_OPERATOR_NOT_EQUAL_TO);

    // The packed data_type shows PROGRAM as 4 and PERFORMANCE as 5. Color 0xFF needs two varint
    // bytes, 0xFF 0x01: the low seven bits 0x7F with the continuation bit, then 1.
    const std::string expected = Bytes({
        0x0A, 0x02, 0x04, 0x05,                        // data_type, packed
        0x12, 0x03, 'P',  'o',  'p',                   // genre
        0x1A, 0x03, 0x0A, 0x01, 'K',                   // instrument
        0x22, 0x06, 0x0A, 0x01, 'A',  0x0A, 0x01, 'B', // tag_group
        0x28, 0x03,                                    // column_to_search
        0x30, 0x01,                                    // keyword_search_option
        0x3A, 0x03, 'P',  'i',  'a',                   // keyword
        0x42, 0x02, 0xFF, 0x01,                        // color, packed
        0x4A, 0x01, 'c',                               // collection_name
        0x52, 0x00,                                    // rating, present at defaults
        0x5A, 0x01, 'p',                               // product
        0x62, 0x01, 'a',                               // additional_type
        0x6A, 0x04, 0x08, 0x01, 0x10, 0x01,            // write_protected (13)
        0x72, 0x01, 'b',                               // exclude_additional_type (14)
    });
    EXPECT_EQ(Wire(condition), expected);

    SearchCondition parsed;
    // Parsing back must keep the empty rating present and reproduce the same bytes, proving that
    // presence of an all-default submessage survives a round trip.
    ASSERT_TRUE(parsed.ParseFromString(expected));
    EXPECT_TRUE(parsed.has_rating());
    EXPECT_EQ(parsed.SerializeAsString(), expected);
}

TEST(SearchCondition, EmptyConditionIsEmptyAndListsAreReadUnpacked)
{
    EXPECT_EQ(Wire(SearchCondition()), "");

    SearchCondition parsed;
    // These are data_type and color in unpacked form: field 1 as two separate varints (0x08 0x04,
    // 0x08 0x05) and field 8 (0x40) as the varint 255. Parsers accept both forms for packable
    // repeated fields, so this yields two data types and one color.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x08, 0x04, 0x08, 0x05, 0x40, 0xFF, 0x01})));
    ASSERT_EQ(parsed.data_type_size(), 2);
    EXPECT_EQ(parsed.data_type(1), SoundDatabase::DATA_TYPE_PERFORMANCE);
    ASSERT_EQ(parsed.color_size(), 1);
    EXPECT_EQ(parsed.color(0), 0xFFu);

    SearchCondition::Rating rating;
    rating.set_rating(3);
    rating.set_comparison_operator(SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO);
    // Rating puts the value 3 at field 1 and GREATER_THAN_OR_EQUAL_TO, which encodes as 4, at
    // field 2.
    EXPECT_EQ(Wire(rating), Bytes({0x08, 0x03, 0x10, 0x04}));
}

TEST(SearchCondition, EnumsAreOpenAndEndWhereTheyShould)
{
    // Each _MAX constant must equal the last enumerator, and the numeric checks fix those last
    // values. Appending an enumerator moves _MAX and fails these lines.
    EXPECT_EQ(SearchCondition::KeywordSearchOption_MAX,
              SearchCondition::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY);
    EXPECT_EQ(SearchCondition::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY, 3);
    EXPECT_EQ(SearchCondition::IntOperator_MAX, SearchCondition::INT_OPERATOR_LESS_THAN_OR_EQUAL_TO);
    EXPECT_EQ(SearchCondition::INT_OPERATOR_LESS_THAN_OR_EQUAL_TO, 5);
    EXPECT_EQ(SortCondition::Key_MAX, SortCondition::KEY_WRITE_PROTECTED);
    EXPECT_EQ(SortCondition::KEY_WRITE_PROTECTED, 16);
    EXPECT_EQ(SortCondition::Order_MAX, SortCondition::ORDER_DESCENDING);
    EXPECT_EQ(SortCondition::ORDER_DESCENDING, 2);

    // A keyword option outside the enum keeps its number.
    SearchCondition parsed;
    // 0x30 is field 6 (keyword_search_option) holding 9, above the enum's maximum of 3. The enum
    // is open, so the parse succeeds and the raw number is kept.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x30, 0x09})));
    EXPECT_EQ(static_cast<int>(parsed.keyword_search_option()), 9);
}

TEST(SortCondition, KeysInListOrder)
{
    SortCondition condition;
    auto* first = condition.add_sort_key_order();
    first->set_key(SortCondition::KEY_WRITE_PROTECTED);
    first->set_order(SortCondition::ORDER_DESCENDING);
    condition.add_sort_key_order()->set_key(SortCondition::KEY_NAME);
    // The first entry is 4 bytes: key 0x10 (KEY_WRITE_PROTECTED, 16) and order 2 (DESCENDING). The
    // second holds only key 1 (KEY_NAME), because its unset order is 0 and is not written. Entries
    // keep insertion order.
    EXPECT_EQ(Wire(condition), Bytes({0x0A, 0x04, 0x08, 0x10, 0x10, 0x02, 0x0A, 0x02, 0x08, 0x01}));
    EXPECT_EQ(Wire(SortCondition()), "");
}

TEST(SoundLibraryViews, FieldNumbers)
{
    ExpectEncodings({
        {"CreateViewRequest with both conditions present",
         Encode<CreateViewRequest>(
             [](auto& r)
             {
                 // COLUMN_NAME, 3, goes packed under field 1. The two empty conditions are still
                 // written as zero-length fields 2 and 3 because mutable_ makes them present.
                 r.add_read_column(SoundDatabase::COLUMN_NAME);
                 r.mutable_sort_condition();
                 r.mutable_search_condition();
                 r.set_sound_list_object_id(9);
             }),
         Bytes({0x0A, 0x01, 0x03, 0x12, 0x00, 0x1A, 0x00, 0x20, 0x09})},
        {"SetSearchConditionRequest",
         Encode<SetSearchConditionRequest>(
             [](auto& r)
             {
                 r.set_view_id(4);
                 // The nested condition is the 3 bytes 0x3A 0x01 'a', field 7, which is the same
                 // keyword tag seen in the full SearchCondition test.
                 r.mutable_search_condition()->set_keyword("a");
             }),
         Bytes({0x08, 0x04, 0x12, 0x03, 0x3A, 0x01, 'a'})},
        {"ReadRecordsRequest",
         Encode<ReadRecordsRequest>(
             [](auto& r)
             {
                 r.set_view_id(1);
                 r.set_offset(2);
                 r.set_limit(3);
             }),
         Bytes({0x08, 0x01, 0x10, 0x02, 0x18, 0x03})},
        {"GetStorageSizeRequest: rows 3, 4, 5 and 9 as a packed sparse set",
         Encode<GetStorageSizeRequest>(
             [](auto& r)
             {
                 // The label reads the four values as start and end pairs with exclusive ends: 3
                 // to 6 gives 3, 4, 5 and 9 to 10 gives 9. On the wire they are just four varints
                 // packed under field 1.
                 for (std::int64_t v : {3, 6, 9, 10})
                     r.add_row_id(v);
             }),
         Bytes({0x0A, 0x04, 0x03, 0x06, 0x09, 0x0A})},
        {"GetIndexOfRowIDResponse: positions 0, 1, 2 and 7",
         Encode<GetIndexOfRowIDResponse>(
             [](auto& r)
             {
                 // By the same reading, 0 to 3 and 7 to 8 give positions 0, 1, 2 and 7. The packed
                 // list sits at field 2 (0x12), not field 1.
                 for (int v : {0, 3, 7, 8})
                     r.add_index(v);
             }),
         Bytes({0x12, 0x04, 0x00, 0x03, 0x07, 0x08})},
        {"GetRowIDVectorOfIndexResponse keeps repeats",
         Encode<GetRowIDVectorOfIndexResponse>(
             [](auto& r)
             {
                 // The repeated row ids are not deduplicated, so 42 (0x2A) appears twice around 17
                 // (0x11).
                 for (std::int64_t v : {42, 17, 42})
                     r.add_row_id(v);
             }),
         Bytes({0x12, 0x03, 0x2A, 0x11, 0x2A})},
        {"GetRowIdsForUuidsRequest",
         Encode<GetRowIdsForUuidsRequest>(
             [](auto& r)
             {
                 r.add_uuid(Bytes({0x01}));
                 // An empty element of a repeated bytes field is still written as 0x0A 0x00. Only
                 // singular scalars at their default are left out.
                 r.add_uuid(std::string(""));
             }),
         Bytes({0x0A, 0x01, 0x01, 0x0A, 0x00})},
        {"CountResultsResponse of an empty view",
         Encode<CountResultsResponse>([](auto& r) { r.set_count(0); }), ""},
        {"GetStorageSizeResponse with a total of 0",
         Encode<GetStorageSizeResponse>([](auto& r) { r.set_total_size_bytes(0); }), ""},
    });
}

TEST(SoundLibraryRecords, ReadRecordAddressIsWrittenEvenWhenZero)
{
    ExpectEncodings({
        {"row id 0", Encode<ReadRecordRequest>([](auto& r) { r.set_row_id(0); }), Bytes({0x08, 0x00})},
        {"empty uuid", Encode<ReadRecordRequest>([](auto& r) { r.set_uuid(""); }), Bytes({0x12, 0x00})},
        {"neither case", [] { return Wire(ReadRecordRequest()); }, ""},
        {"no row: the empty record still travels",
         Encode<ReadRecordResponse>(
             [](auto& r)
             {
                 // RESULT_NO_OBJECT encodes as 1 at field 1, and the empty record is written at
                 // field 2 because mutable_record() makes it present.
                 r.set_result(RESULT_NO_OBJECT);
                 r.mutable_record();
             }),
         Bytes({0x08, 0x01, 0x12, 0x00})},
        {"example record with the agreeing columns",
         Encode<GetExampleRecordResponse>(
             [](auto& r)
             {
                 // The columns are packed at field 2, with UUID as 1 and NAME as 3, and the empty
                 // record follows at field 3.
                 r.add_column(SoundDatabase::COLUMN_UUID);
                 r.add_column(SoundDatabase::COLUMN_NAME);
                 r.mutable_record();
             }),
         Bytes({0x12, 0x02, 0x01, 0x03, 0x1A, 0x00})},
        {"GetUniqueStringValuesRequest over every data type",
         Encode<GetUniqueStringValuesRequest>(
             [](auto& r)
             {
                 r.set_column(SoundDatabase::COLUMN_NAME);
                 // DATA_TYPE_UNKNOWN is the enum's zero value, so data_type is not written and
                 // only the column (field 1, value 3) remains.
                 r.set_data_type(SoundDatabase::DATA_TYPE_UNKNOWN);
             }),
         Bytes({0x08, 0x03})},
        {"GetIdsMatchingDataTypesResponse",
         Encode<GetIdsMatchingDataTypesResponse>(
             [](auto& r)
             {
                 r.add_row_id_sparse_set(1);
                 r.add_row_id_sparse_set(2);
             }),
         Bytes({0x12, 0x02, 0x01, 0x02})},
    });

    ReadRecordRequest parsed;
    // Parsing the zero-length field 2 must select the uuid case of the oneof, even though its
    // value is empty.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x12, 0x00})));
    EXPECT_EQ(parsed.id_type_case(), ReadRecordRequest::kUuid);
}

TEST(SoundLibraryImport, ResponsesWriteByNumberNotByDeclaration)
{
    // The output runs by field number: num_records_imported is field 2, the empty imported_record
    // is field 8 (0x42 0x00), then fields 9 and 10 each hold 1.
    ImportFileResponse file;
    file.set_num_records_imported(2);
    file.add_imported_record();
    file.set_num_object_infos_updated(1);
    file.set_num_pcm_bank_files_imported(1);
    EXPECT_EQ(Wire(file), Bytes({0x10, 0x02, 0x42, 0x00, 0x48, 0x01, 0x50, 0x01}));

    ImportFolderResponse folder;
    // For folders, skipped_file is field 7 (0x3A), imported_record is field 11 (0x5A), and the two
    // counters are fields 12 (0x60) and 13 (0x68).
    folder.add_skipped_file("t");
    folder.add_imported_record();
    folder.set_num_object_infos_updated(1);
    folder.set_num_pcm_bank_files_imported(1);
    EXPECT_EQ(Wire(folder), Bytes({0x3A, 0x01, 't', 0x5A, 0x00, 0x60, 0x01, 0x68, 0x01}));
}

TEST(SoundLibraryImport, FieldNumbers)
{
    ExpectEncodings({
        {"ImportedRecord with parallel file lists",
         Encode<ImportedRecord>(
             [](auto& r)
             {
                 // Both file lists get two entries each. The names go as two separate field 3
                 // strings, while the bools are packed under field 4 as 0x00 0x01. The true flags
                 // are fields 5 to 7 and name is field 8.
                 r.set_uuid(Bytes({0x01}));
                 r.set_row_id(5);
                 r.add_file(std::string("f"));
                 r.add_file(std::string("g"));
                 r.add_file_difference(false);
                 r.add_file_difference(true);
                 r.set_has_variation(true);
                 r.set_is_updated(true);
                 r.set_already_existed(true);
                 r.set_name("n");
             }),
         Bytes({0x0A, 0x01, 0x01, 0x10, 0x05, 0x1A, 0x01, 'f',  0x1A, 0x01, 'g',  0x22,
                0x02, 0x00, 0x01, 0x28, 0x01, 0x30, 0x01, 0x38, 0x01, 0x42, 0x01, 'n'})},
        {"ImportFileRequest",
         Encode<ImportFileRequest>(
             [](auto& r)
             {
                 r.set_path("/a");
                 r.set_make_unique(true);
                 r.set_sound_list_name_to_create("s");
                 r.set_dry_run(true);
                 r.set_ignore_rating(true);
             }),
         Bytes({0x0A, 0x02, '/', 'a', 0x10, 0x01, 0x1A, 0x01, 's', 0x20, 0x01, 0x28, 0x01})},
        {"ImportFromBufferRequest",
         Encode<ImportFromBufferRequest>(
             [](auto& r)
             {
                 // Its numbering differs from ImportFileRequest: dry_run is field 3 here (0x18)
                 // and ignore_rating is field 4, where the file request uses 4 and 5.
                 r.add_buffer(std::string("ab"));
                 r.set_make_unique(true);
                 r.set_dry_run(true);
                 r.set_ignore_rating(true);
             }),
         Bytes({0x0A, 0x02, 'a', 'b', 0x10, 0x01, 0x18, 0x01, 0x20, 0x01})},
        {"UpdateObjectInfoRequest",
         Encode<UpdateObjectInfoRequest>([](auto& r) { r.add_object_info()->set_name("n"); }),
         Bytes({0x0A, 0x03, 0x12, 0x01, 'n'})},
        {"UpdateObjectInfoResponse",
         Encode<UpdateObjectInfoResponse>(
             [](auto& r)
             {
                 r.add_updated_row_id_sparse_set(3);
                 r.add_updated_row_id_sparse_set(6);
             }),
         Bytes({0x12, 0x02, 0x03, 0x06})},
        {"ExportLibraryRequest",
         Encode<ExportLibraryRequest>(
             [](auto& r)
             {
                 r.add_row_id_sparse_set(1);
                 r.add_row_id_sparse_set(5);
                 r.set_folder_path("/a");
                 r.set_write_object_info_only(true);
             }),
         Bytes({0x0A, 0x02, 0x01, 0x05, 0x12, 0x02, '/', 'a', 0x18, 0x01})},
        {"ExportSoundListRequest packs its object ids",
         Encode<ExportSoundListRequest>(
             [](auto& r)
             {
                 r.add_sound_list_object_id(1);
                 r.add_sound_list_object_id(2);
                 r.set_folder_path("d");
             }),
         Bytes({0x0A, 0x02, 0x01, 0x02, 0x12, 0x01, 'd'})},
        {"ExportSoundListBundleRequest",
         Encode<ExportSoundListBundleRequest>(
             [](auto& r)
             {
                 r.set_sound_list_object_id(1);
                 r.set_file_path("f");
             }),
         Bytes({0x08, 0x01, 0x12, 0x01, 'f'})},
        {"ExportToBufferRequest keeps a repeated row",
         Encode<ExportToBufferRequest>(
             [](auto& r)
             {
                 r.add_row_id(5);
                 r.add_row_id(5);
                 // The repeated row 5 is kept twice inside the packed field 1, and exclude_rating
                 // follows at field 2.
                 r.set_exclude_rating(true);
             }),
         Bytes({0x0A, 0x02, 0x05, 0x05, 0x10, 0x01})},
        {"ExportToBufferResponse writes empty buffers",
         Encode<ExportToBufferResponse>(
             [](auto& r)
             {
                 // The empty buffer is still written as 0x12 0x00, ahead of "x", with both at
                 // field 2.
                 r.add_buffer(std::string(""));
                 r.add_buffer(std::string("x"));
             }),
         Bytes({0x12, 0x00, 0x12, 0x01, 'x'})},
        {"ExportAllResponse", Encode<ExportAllResponse>([](auto& r) { r.set_num_files_exported(3); }),
         Bytes({0x10, 0x03})},
        {"RebuildDatabaseRequest is empty", [] { return Wire(RebuildDatabaseRequest()); }, ""},
        {"RebuildDatabaseResponse",
         Encode<RebuildDatabaseResponse>(
             [](auto& r)
             {
                 r.set_num_files_imported(1);
                 r.set_num_records_imported(2);
                 // A count of 0 is not written, so only fields 2 and 3 appear.
                 r.set_num_sound_lists_imported(0);
             }),
         Bytes({0x10, 0x01, 0x18, 0x02})},
    });
}

TEST(SoundLibraryEditing, FieldNumbers)
{
    ExpectEncodings({
        {"UpdateMetadataRequest",
         Encode<UpdateMetadataRequest>(
             [](auto& r)
             {
                 r.add_id_range(1);
                 r.add_id_range(2);
                 // COLUMN_RATING encodes as 17 (0x11) and COLUMN_NAME as 3. Both are packed under
                 // field 2 in the order they were added.
                 r.add_column_to_update(SoundDatabase::COLUMN_RATING);
                 r.add_column_to_update(SoundDatabase::COLUMN_NAME);
                 r.mutable_example_record();
             }),
         Bytes({0x0A, 0x02, 0x01, 0x02, 0x12, 0x02, 0x11, 0x03, 0x1A, 0x00})},
        {"AddTagRequest keeps repeated tags",
         Encode<AddTagRequest>(
             [](auto& r)
             {
                 r.add_tag(std::string("a"));
                 r.add_tag(std::string("a"));
             }),
         Bytes({0x12, 0x01, 'a', 0x12, 0x01, 'a'})},
        {"DeleteAllSoundsForTypeRequest",
         Encode<DeleteAllSoundsForTypeRequest>([](auto& r)
                                               { r.add_data_type(SoundDatabase::DATA_TYPE_PROGRAM); }),
         Bytes({0x0A, 0x01, 0x04})},
        {"DuplicateSoundRequest",
         Encode<DuplicateSoundRequest>(
             [](auto& r)
             {
                 r.add_source_id(5);
                 r.set_should_rename(true);
                 r.set_should_clear_write_protect(true);
             }),
         Bytes({0x0A, 0x01, 0x05, 0x10, 0x01, 0x18, 0x01})},
        {"DuplicateSoundResponse with a failed source",
         Encode<DuplicateSoundResponse>(
             [](auto& r)
             {
                 // Zeros inside a packed list are kept, giving 9, 0, 0 as three bytes. The failed
                 // id 999 splits into varint bytes 0xE7 0x07 (999 = 7 × 128 + 103), and the
                 // 16-byte uuid goes to field 4.
                 for (std::int64_t id : {9, 0, 0})
                     r.add_result_id(id);
                 r.add_failed_id(999);
                 r.add_result_uuid(NilUuid);
             }),
         Bytes({0x12, 0x03, 0x09, 0x00, 0x00, 0x1A, 0x02, 0xE7, 0x07, 0x22, 0x10}) + NilUuid},
    });
}

TEST(SoundLibraryCollections, FieldNumbers)
{
    ExpectEncodings({
        {"GetMultiSampleRemapTableRequest",
         Encode<GetMultiSampleRemapTableRequest>(
             [](auto& r)
             {
                 auto* source = r.add_source_uuid_name();
                 // The source entry holds uuid at field 1 and name at field 2, giving 6 bytes
                 // inside field 1. target_bank_name follows as field 2.
                 source->set_uuid(Bytes({0x01}));
                 source->set_name("n");
                 r.add_target_bank_name(std::string("b"));
             }),
         Bytes({0x0A, 0x06, 0x0A, 0x01, 0x01, 0x12, 0x01, 'n', 0x12, 0x01, 'b'})},
        {"GetMultiSampleRemapTableResponse",
         Encode<GetMultiSampleRemapTableResponse>(
             [](auto& r)
             {
                 r.set_result_log("x\n");
                 auto* remap = r.add_remap_uuid();
                 remap->set_from_uuid(Bytes({0x01}));
                 remap->set_to_uuid(Bytes({0x02}));
             }),
         Bytes({0x12, 0x02, 'x', '\n', 0x1A, 0x06, 0x0A, 0x01, 0x01, 0x12, 0x01, 0x02})},
        {"RemapMultiSampleReferencesResponse",
         Encode<RemapMultiSampleReferencesResponse>([](auto& r)
                                                    { r.set_num_multi_sample_references_changed(3); }),
         Bytes({0x18, 0x03})},
        {"GetSampleCollectionUuidResponse writes the nil UUID",
         Encode<GetSampleCollectionUuidResponse>([](auto& r) { r.set_uuid(NilUuid); }),
         Bytes({0x12, 0x10}) + NilUuid},
        {"CollectionInfo nested in its response",
         Encode<GetAllSampleCollectionInfoResponse>(
             [](auto& r)
             {
                 // The info entry is 9 bytes at field 2. name is field 1, and the true preload
                 // skips to field 3, followed by the two sizes at fields 4 and 5.
                 auto* info = r.add_collection_info();
                 info->set_name("n");
                 info->set_preload(true);
                 info->set_storage_size_bytes(1);
                 info->set_ram_size_bytes(2);
             }),
         Bytes({0x12, 0x09, 0x0A, 0x01, 'n', 0x18, 0x01, 0x20, 0x01, 0x28, 0x02})},
        {"GetTotalVelomirDataSizeResponse of 0 is empty",
         Encode<GetTotalVelomirDataSizeResponse>([](auto& r) { r.set_size_bytes(0); }), ""},
        {"SetSampleCollectionPreloadRequest",
         Encode<SetSampleCollectionPreloadRequest>(
             [](auto& r)
             {
                 r.set_collection_uuid(Bytes({0x01}));
                 r.set_preload(true);
             }),
         Bytes({0x0A, 0x01, 0x01, 0x10, 0x01})},
        {"GetCollectionNamesRequest",
         Encode<GetCollectionNamesRequest>([](auto& r)
                                           { r.add_data_type(SoundDatabase::DATA_TYPE_MULTISAMPLE); }),
         Bytes({0x0A, 0x01, 0x02})},
        {"GetInstrumentsResponse with a short sub-category list",
         Encode<GetInstrumentsResponse>(
             [](auto& r)
             {
                 r.add_main_category(std::string("A"));
                 r.add_main_category(std::string("B"));
                 r.add_sub_category(std::string("x"));
                 // num_presets of 0 is left out, so only the category strings at fields 2 and 3
                 // remain.
                 r.set_num_presets(0);
             }),
         Bytes({0x12, 0x01, 'A', 0x12, 0x01, 'B', 0x1A, 0x01, 'x'})},
    });
}

TEST(SoundLibraryTasks, FieldNumbers)
{
    ExpectEncodings({
        {"UpdateProgramInPerformanceRequest",
         Encode<UpdateProgramInPerformanceRequest>(
             [](auto& r)
             {
                 r.add_id_range(5);
                 r.add_id_range(6);
                 r.set_make_backup(true);
             }),
         Bytes({0x0A, 0x02, 0x05, 0x06, 0x10, 0x01})},
        {"a record without backup leaves backup_row_id out",
         Encode<UpdateProgramInPerformanceResponse>(
             [](auto& r)
             {
                 auto* record = r.add_record();
                 record->set_performance_row_id(5);
                 // Setting backup_row_id to 0 writes nothing, so the record's 8 bytes skip from
                 // field 1 straight to the name lists at fields 3 and 4.
                 record->set_backup_row_id(0);
                 record->add_old_program_name(std::string("a"));
                 record->add_new_program_name(std::string("b"));
             }),
         Bytes({0x12, 0x08, 0x08, 0x05, 0x1A, 0x01, 'a', 0x22, 0x01, 'b'})},
        {"PerformSoundConversionTasksRequest",
         Encode<PerformSoundConversionTasksRequest>(
             [](auto& r) { r.set_type(PerformSoundConversionTasksRequest::UPDATE_DERIVED_OBJECTS); }),
         Bytes({0x08, 0x02})},
        {"PerformSoundConversionTasksResponse",
         Encode<PerformSoundConversionTasksResponse>(
             [](auto& r)
             {
                 r.add_id_range(1);
                 r.add_id_range(2);
             }),
         Bytes({0x12, 0x02, 0x01, 0x02})},
        {"GenerateReportRequest", Encode<GenerateReportRequest>([](auto& r) { r.set_report_type(3); }),
         Bytes({0x08, 0x03})},
        {"GenerateReportResponse without a report is empty",
         Encode<GenerateReportResponse>([](auto& r) { r.set_generated_report(""); }), ""},
    });

    // GENERAL_CONVERSION is the zero value and UPDATE_DERIVED_OBJECTS (2 on the wire above) is the
    // last. The type 7 parsed here is outside that range and is kept as an open enum value.
    EXPECT_EQ(PerformSoundConversionTasksRequest::GENERAL_CONVERSION, 0);
    EXPECT_EQ(PerformSoundConversionTasksRequest::Type_MAX,
              PerformSoundConversionTasksRequest::UPDATE_DERIVED_OBJECTS);
    PerformSoundConversionTasksRequest unknown;
    ASSERT_TRUE(unknown.ParseFromString(Bytes({0x08, 0x07})));
    EXPECT_EQ(static_cast<int>(unknown.type()), 7);
}

TEST(SoundLibraryText, InvalidUtf8FailsOnlyInStringFields)
{
    // Each case gives a label, a parser for one message type, input bytes and whether the parse
    // should succeed. The length prefixes assume InvalidUtf8 is two bytes: for the tag case, outer
    // length 4 covers the inner header 0x0A 0x02 plus those two bytes. String fields reject
    // invalid UTF-8 when parsed, and bytes fields accept it.
    ExpectParseOutcomes({
        {"SearchCondition.TagGroup.tag", &Parses<SearchCondition>,
         Bytes({0x22, 0x04, 0x0A, 0x02}) + InvalidUtf8, false},
        {"SearchCondition.exclude_additional_type", &Parses<SearchCondition>,
         Bytes({0x72, 0x02}) + InvalidUtf8, false},
        {"GetUniqueStringValuesResponse.value", &Parses<GetUniqueStringValuesResponse>,
         Bytes({0x12, 0x02}) + InvalidUtf8, false},
        {"ImportedRecord.file", &Parses<ImportedRecord>, Bytes({0x1A, 0x02}) + InvalidUtf8, false},
        {"AddTagRequest.tag", &Parses<AddTagRequest>, Bytes({0x12, 0x02}) + InvalidUtf8, false},
        {"CollectionInfo.name", &Parses<GetAllSampleCollectionInfoResponse>,
         Bytes({0x12, 0x04, 0x0A, 0x02}) + InvalidUtf8, false},
        {"UpdateProgramInPerformanceResponse.Record.old_program_name",
         &Parses<UpdateProgramInPerformanceResponse>, Bytes({0x12, 0x04, 0x1A, 0x02}) + InvalidUtf8, false},
        {"ReadRecordRequest.uuid is bytes", &Parses<ReadRecordRequest>, Bytes({0x12, 0x02}) + InvalidUtf8,
         true},
        {"GetRowIdsForUuidsRequest.uuid is bytes", &Parses<GetRowIdsForUuidsRequest>,
         Bytes({0x0A, 0x02}) + InvalidUtf8, true},
        {"ExportToBufferResponse.buffer is bytes", &Parses<ExportToBufferResponse>,
         Bytes({0x12, 0x02}) + InvalidUtf8, true},
    });
}

} // namespace
