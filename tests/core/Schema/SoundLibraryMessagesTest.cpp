// Wire encodings of the sound database's search and sort conditions and of the sound-library service.

#include "EncodingCases.h"
#include "WireBytes.h"

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::ExpectEncodings;
using SchemaTest::Parses;
using SchemaTest::Wire;

namespace
{

using SoundDatabase::SearchCondition;
using SoundDatabase::SortCondition;

// Built from a count and a fill character, so all 16 bytes count towards its length. It serves as
// a non-empty bytes value whose encoding carries length 0x10.
const std::string NilUuid(16, '\0');

// Every field is set, so each tag from field 1 (0x0A) to field 14 (0x72) appears once.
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
    condition.mutable_rating();
    condition.set_product("p");
    condition.add_additional_type("a");
    condition.add_exclude_additional_type("b");
    condition.mutable_write_protected()->set_write_protected(true);
    condition.mutable_write_protected()->set_comparison_operator(SearchCondition::INT_OPERATOR_NOT_EQUAL_TO);

    // Bytes follow field numbers, so write_protected (13, 0x6A) precedes exclude_additional_type
    // (14, 0x72) although it is set last. Color 255 takes two varint bytes, 0xFF 0x01. The
    // comparison operator NOT_EQUAL_TO goes out as 1.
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
    // A parse followed by a new serialization gives the same bytes, and the empty rating is still
    // present after the round trip.
    ASSERT_TRUE(parsed.ParseFromString(expected));
    EXPECT_TRUE(parsed.has_rating());
    EXPECT_EQ(parsed.SerializeAsString(), expected);
}

TEST(SearchCondition, EmptyConditionIsEmptyAndListsAreReadUnpacked)
{
    EXPECT_EQ(Wire(SearchCondition()), "");

    SearchCondition parsed;
    // Tags 0x08 and 0x40 are the varint form of fields 1 and 8, which the writer packs. The parser
    // still takes one value per tag, and 0xFF 0x01 reads back as 255.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x08, 0x04, 0x08, 0x05, 0x40, 0xFF, 0x01})));
    ASSERT_EQ(parsed.data_type_size(), 2);
    EXPECT_EQ(parsed.data_type(1), SoundDatabase::DATA_TYPE_PERFORMANCE);
    ASSERT_EQ(parsed.color_size(), 1);
    EXPECT_EQ(parsed.color(0), 0xFFu);

    SearchCondition::Rating rating;
    rating.set_rating(3);
    rating.set_comparison_operator(SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO);
    // Rating 3 goes under tag 0x08 and GREATER_THAN_OR_EQUAL_TO, which is 4, under 0x10.
    EXPECT_EQ(Wire(rating), Bytes({0x08, 0x03, 0x10, 0x04}));
}

TEST(SearchCondition, EnumsAreOpenAndEndWhereTheyShould)
{
    // The _MAX constants pin the last name of each enum, so a value added after it fails these
    // checks.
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
    // 9 lies past MATCHES_EXACTLY = 3, yet it parses and reads back as 9.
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
    // List order is kept. The first entry writes key 16 (0x10) and order 2. The second sets only
    // KEY_NAME (1), so its order stays 0 and is not written.
    EXPECT_EQ(Wire(condition), Bytes({0x0A, 0x04, 0x08, 0x10, 0x10, 0x02, 0x0A, 0x02, 0x08, 0x01}));
    EXPECT_EQ(Wire(SortCondition()), "");
}

TEST(SoundLibraryViews, FieldNumbers)
{
    // Each case gives a name, a lambda that builds and encodes one message, and the bytes it must
    // produce.
    ExpectEncodings({
        {"CreateViewRequest with both conditions present",
         []
         {
             // read_column is packed under 0x0A with COLUMN_NAME = 3. The two set but empty
             // conditions appear as 0x12 0x00 and 0x1A 0x00, and sound_list_object_id 9 is field
             // 4.
             CreateViewRequest r;
             r.add_read_column(SoundDatabase::COLUMN_NAME);
             r.mutable_sort_condition();
             r.mutable_search_condition();
             r.set_sound_list_object_id(9);
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x03, 0x12, 0x00, 0x1A, 0x00, 0x20, 0x09})},
        {"SetSearchConditionRequest",
         []
         {
             SetSearchConditionRequest r;
             r.set_view_id(4);
             // Inside the nested condition, keyword is field 7 (0x3A), so the condition's length
             // is 3.
             r.mutable_search_condition()->set_keyword("a");
             return Wire(r);
         },
         Bytes({0x08, 0x04, 0x12, 0x03, 0x3A, 0x01, 'a'})},
        {"ReadRecordsRequest",
         []
         {
             ReadRecordsRequest r;
             r.set_view_id(1);
             r.set_offset(2);
             r.set_limit(3);
             return Wire(r);
         },
         Bytes({0x08, 0x01, 0x10, 0x02, 0x18, 0x03})},
        {"GetStorageSizeRequest: rows 3, 4, 5 and 9 as a packed sparse set",
         []
         {
             // row_id is field 1, packed: tag 0x0A, length 4, and one byte per value below 128.
             GetStorageSizeRequest r;
             for (std::int64_t v : {3, 6, 9, 10})
                 r.add_row_id(v);
             return Wire(r);
         },
         Bytes({0x0A, 0x04, 0x03, 0x06, 0x09, 0x0A})},
        {"GetIndexOfRowIDResponse: positions 0, 1, 2 and 7",
         []
         {
             // index is field 2, packed. The 0 entry is written because list elements are kept
             // regardless of value.
             GetIndexOfRowIDResponse r;
             for (int v : {0, 3, 7, 8})
                 r.add_index(v);
             return Wire(r);
         },
         Bytes({0x12, 0x04, 0x00, 0x03, 0x07, 0x08})},
        {"GetRowIDVectorOfIndexResponse keeps repeats",
         []
         {
             GetRowIDVectorOfIndexResponse r;
             // Duplicates stay in place and in order: 42 is 0x2A and 17 is 0x11.
             for (std::int64_t v : {42, 17, 42})
                 r.add_row_id(v);
             return Wire(r);
         },
         Bytes({0x12, 0x03, 0x2A, 0x11, 0x2A})},
        {"GetRowIdsForUuidsRequest",
         []
         {
             // The empty uuid still takes an entry, tag 0x0A with length 0, because each list
             // element is written.
             GetRowIdsForUuidsRequest r;
             r.add_uuid(Bytes({0x01}));
             r.add_uuid("");
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x01, 0x0A, 0x00})},
        {"CountResultsResponse of an empty view",
         []
         {
             CountResultsResponse r;
             // A plain scalar at 0 is left out, so the whole message encodes to nothing.
             r.set_count(0);
             return Wire(r);
         },
         ""},
        {"GetStorageSizeResponse with a total of 0",
         []
         {
             GetStorageSizeResponse r;
             r.set_total_size_bytes(0);
             return Wire(r);
         },
         ""},
    });
}

TEST(SoundLibraryRecords, ReadRecordAddressIsWrittenEvenWhenZero)
{
    ExpectEncodings({
        {"row id 0",
         []
         {
             // row_id and uuid form the id_type oneof, so setting either one writes it even at 0
             // or empty.
             ReadRecordRequest r;
             r.set_row_id(0);
             return Wire(r);
         },
         Bytes({0x08, 0x00})},
        {"empty uuid",
         []
         {
             ReadRecordRequest r;
             r.set_uuid("");
             return Wire(r);
         },
         Bytes({0x12, 0x00})},
        {"neither case", [] { return Wire(ReadRecordRequest()); }, ""},
        {"no row: the empty record still travels",
         []
         {
             // result RESULT_NO_OBJECT is 1, and mutable_record makes the empty record present as
             // 0x12 0x00.
             ReadRecordResponse r;
             r.set_result(RESULT_NO_OBJECT);
             r.mutable_record();
             return Wire(r);
         },
         Bytes({0x08, 0x01, 0x12, 0x00})},
        {"example record with the agreeing columns",
         []
         {
             // column is field 2, packed: COLUMN_UUID 1 and COLUMN_NAME 3. record is field 3,
             // present but empty.
             GetExampleRecordResponse r;
             r.add_column(SoundDatabase::COLUMN_UUID);
             r.add_column(SoundDatabase::COLUMN_NAME);
             r.mutable_record();
             return Wire(r);
         },
         Bytes({0x12, 0x02, 0x01, 0x03, 0x1A, 0x00})},
        {"GetUniqueStringValuesRequest over every data type",
         []
         {
             // DATA_TYPE_UNKNOWN is 0 and is left out, so only column 3 is written.
             GetUniqueStringValuesRequest r;
             r.set_column(SoundDatabase::COLUMN_NAME);
             r.set_data_type(SoundDatabase::DATA_TYPE_UNKNOWN);
             return Wire(r);
         },
         Bytes({0x08, 0x03})},
        {"GetIdsMatchingDataTypesResponse",
         []
         {
             // row_id_sparse_set is field 2, packed.
             GetIdsMatchingDataTypesResponse r;
             r.add_row_id_sparse_set(1);
             r.add_row_id_sparse_set(2);
             return Wire(r);
         },
         Bytes({0x12, 0x02, 0x01, 0x02})},
    });

    // An empty uuid read back still selects the uuid case.
    ReadRecordRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x12, 0x00})));
    EXPECT_EQ(parsed.id_type_case(), ReadRecordRequest::kUuid);
}

TEST(SoundLibraryImport, ResponsesWriteByNumberNotByDeclaration)
{
    // The setters run in one order but the bytes follow field numbers 2, 8, 9 and 10. The empty
    // imported_record (field 8) is present with length 0.
    ImportFileResponse file;
    file.set_num_records_imported(2);
    file.add_imported_record();
    file.set_num_object_infos_updated(1);
    file.set_num_pcm_bank_files_imported(1);
    EXPECT_EQ(Wire(file), Bytes({0x10, 0x02, 0x42, 0x00, 0x48, 0x01, 0x50, 0x01}));

    // skipped_file is field 7 (0x3A), imported_record field 11 (0x5A), and the two counts are
    // fields 12 and 13 (0x60, 0x68).
    ImportFolderResponse folder;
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
         []
         {
             // file strings each take their own tag 0x1A. file_difference is a packed bool list,
             // 0x22 with two bytes, followed by fields 5 to 8 in order.
             ImportedRecord r;
             r.set_uuid(Bytes({0x01}));
             r.set_row_id(5);
             r.add_file("f");
             r.add_file("g");
             r.add_file_difference(false);
             r.add_file_difference(true);
             r.set_has_variation(true);
             r.set_is_updated(true);
             r.set_already_existed(true);
             r.set_name("n");
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x01, 0x10, 0x05, 0x1A, 0x01, 'f',  0x1A, 0x01, 'g',  0x22,
                0x02, 0x00, 0x01, 0x28, 0x01, 0x30, 0x01, 0x38, 0x01, 0x42, 0x01, 'n'})},
        {"ImportFileRequest",
         []
         {
             // Fields 1 to 5 in order, with each true boolean written as varint 1.
             ImportFileRequest r;
             r.set_path("/a");
             r.set_make_unique(true);
             r.set_sound_list_name_to_create("s");
             r.set_dry_run(true);
             r.set_ignore_rating(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x02, '/', 'a', 0x10, 0x01, 0x1A, 0x01, 's', 0x20, 0x01, 0x28, 0x01})},
        {"ImportFromBufferRequest",
         []
         {
             ImportFromBufferRequest r;
             r.add_buffer("ab");
             r.set_make_unique(true);
             r.set_dry_run(true);
             r.set_ignore_rating(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x02, 'a', 'b', 0x10, 0x01, 0x18, 0x01, 0x20, 0x01})},
        {"UpdateObjectInfoRequest",
         []
         {
             // Each object_info entry is an ObjectInfo whose name is field 2 inside, so the entry
             // is 0x12 0x01 'n' with length 3.
             UpdateObjectInfoRequest r;
             r.add_object_info()->set_name("n");
             return Wire(r);
         },
         Bytes({0x0A, 0x03, 0x12, 0x01, 'n'})},
        {"UpdateObjectInfoResponse",
         []
         {
             UpdateObjectInfoResponse r;
             r.add_updated_row_id_sparse_set(3);
             r.add_updated_row_id_sparse_set(6);
             return Wire(r);
         },
         Bytes({0x12, 0x02, 0x03, 0x06})},
        {"ExportLibraryRequest",
         []
         {
             // row_id_sparse_set is packed field 1, folder_path is field 2 and
             // write_object_info_only is field 3.
             ExportLibraryRequest r;
             r.add_row_id_sparse_set(1);
             r.add_row_id_sparse_set(5);
             r.set_folder_path("/a");
             r.set_write_object_info_only(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x02, 0x01, 0x05, 0x12, 0x02, '/', 'a', 0x18, 0x01})},
        {"ExportSoundListRequest packs its object ids",
         []
         {
             ExportSoundListRequest r;
             r.add_sound_list_object_id(1);
             r.add_sound_list_object_id(2);
             r.set_folder_path("d");
             return Wire(r);
         },
         Bytes({0x0A, 0x02, 0x01, 0x02, 0x12, 0x01, 'd'})},
        {"ExportSoundListBundleRequest",
         []
         {
             ExportSoundListBundleRequest r;
             r.set_sound_list_object_id(1);
             r.set_file_path("f");
             return Wire(r);
         },
         Bytes({0x08, 0x01, 0x12, 0x01, 'f'})},
        {"ExportToBufferRequest keeps a repeated row",
         []
         {
             // Nothing is deduplicated, so row 5 appears twice in the packed list.
             ExportToBufferRequest r;
             r.add_row_id(5);
             r.add_row_id(5);
             r.set_exclude_rating(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x02, 0x05, 0x05, 0x10, 0x01})},
        {"ExportToBufferResponse writes empty buffers",
         []
         {
             // The empty buffer is still written as 0x12 0x00, so a reader sees two buffers.
             ExportToBufferResponse r;
             r.add_buffer("");
             r.add_buffer("x");
             return Wire(r);
         },
         Bytes({0x12, 0x00, 0x12, 0x01, 'x'})},
        {"ExportAllResponse",
         []
         {
             // num_files_exported is field 2, and nothing is written for field 1.
             ExportAllResponse r;
             r.set_num_files_exported(3);
             return Wire(r);
         },
         Bytes({0x10, 0x03})},
        {"RebuildDatabaseRequest is empty", [] { return Wire(RebuildDatabaseRequest()); }, ""},
        {"RebuildDatabaseResponse",
         []
         {
             // num_sound_lists_imported 0 is left out, so only fields 2 and 3 remain.
             RebuildDatabaseResponse r;
             r.set_num_files_imported(1);
             r.set_num_records_imported(2);
             r.set_num_sound_lists_imported(0);
             return Wire(r);
         },
         Bytes({0x10, 0x01, 0x18, 0x02})},
    });
}

TEST(SoundLibraryEditing, FieldNumbers)
{
    ExpectEncodings({
        {"UpdateMetadataRequest",
         []
         {
             // column_to_update is packed in the order added: COLUMN_RATING 17 (0x11), then
             // COLUMN_NAME 3. The empty example_record appears as 0x1A 0x00.
             UpdateMetadataRequest r;
             r.add_id_range(1);
             r.add_id_range(2);
             r.add_column_to_update(SoundDatabase::COLUMN_RATING);
             r.add_column_to_update(SoundDatabase::COLUMN_NAME);
             r.mutable_example_record();
             return Wire(r);
         },
         Bytes({0x0A, 0x02, 0x01, 0x02, 0x12, 0x02, 0x11, 0x03, 0x1A, 0x00})},
        {"AddTagRequest keeps repeated tags",
         []
         {
             // The same tag given twice is written twice.
             AddTagRequest r;
             r.add_tag("a");
             r.add_tag("a");
             return Wire(r);
         },
         Bytes({0x12, 0x01, 'a', 0x12, 0x01, 'a'})},
        {"DeleteAllSoundsForTypeRequest",
         []
         {
             DeleteAllSoundsForTypeRequest r;
             r.add_data_type(SoundDatabase::DATA_TYPE_PROGRAM);
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x04})},
        {"DuplicateSoundRequest",
         []
         {
             // source_id is packed field 1, and the two flags are fields 2 and 3.
             DuplicateSoundRequest r;
             r.add_source_id(5);
             r.set_should_rename(true);
             r.set_should_clear_write_protect(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x05, 0x10, 0x01, 0x18, 0x01})},
        {"DuplicateSoundResponse with a failed source",
         []
         {
             // result_id keeps its zero entries in a packed list of three under field 2. failed_id
             // 999 = 7 × 128 + 103 becomes 0xE7 0x07. result_uuid is field 4 with length 16.
             DuplicateSoundResponse r;
             for (std::int64_t id : {9, 0, 0})
                 r.add_result_id(id);
             r.add_failed_id(999);
             r.add_result_uuid(NilUuid);
             return Wire(r);
         },
         Bytes({0x12, 0x03, 0x09, 0x00, 0x00, 0x1A, 0x02, 0xE7, 0x07, 0x22, 0x10}) + NilUuid},
    });
}

TEST(SoundLibraryCollections, FieldNumbers)
{
    ExpectEncodings({
        {"GetMultiSampleRemapTableRequest",
         []
         {
             // The source_uuid_name entry holds uuid (field 1) and name (field 2), six bytes in
             // all. target_bank_name is field 2 of the request.
             GetMultiSampleRemapTableRequest r;
             auto* source = r.add_source_uuid_name();
             source->set_uuid(Bytes({0x01}));
             source->set_name("n");
             r.add_target_bank_name("b");
             return Wire(r);
         },
         Bytes({0x0A, 0x06, 0x0A, 0x01, 0x01, 0x12, 0x01, 'n', 0x12, 0x01, 'b'})},
        {"GetMultiSampleRemapTableResponse",
         []
         {
             // result_log is field 2 and remap_uuid is field 3. Each remap holds from_uuid and
             // to_uuid as fields 1 and 2.
             GetMultiSampleRemapTableResponse r;
             r.set_result_log("x\n");
             auto* remap = r.add_remap_uuid();
             remap->set_from_uuid(Bytes({0x01}));
             remap->set_to_uuid(Bytes({0x02}));
             return Wire(r);
         },
         Bytes({0x12, 0x02, 'x', '\n', 0x1A, 0x06, 0x0A, 0x01, 0x01, 0x12, 0x01, 0x02})},
        {"RemapMultiSampleReferencesResponse",
         []
         {
             // num_multi_sample_references_changed is field 3.
             RemapMultiSampleReferencesResponse r;
             r.set_num_multi_sample_references_changed(3);
             return Wire(r);
         },
         Bytes({0x18, 0x03})},
        {"GetSampleCollectionUuidResponse writes the nil UUID",
         []
         {
             // A non-empty bytes value is always written, here with length 0x10.
             GetSampleCollectionUuidResponse r;
             r.set_uuid(NilUuid);
             return Wire(r);
         },
         Bytes({0x12, 0x10}) + NilUuid},
        {"CollectionInfo nested in its response",
         []
         {
             // collection_info is field 2. Inside it, name is 1, preload 3, storage_size_bytes 4
             // and ram_size_bytes 5, so the length is 3 + 2 + 2 + 2 = 9.
             GetAllSampleCollectionInfoResponse r;
             auto* info = r.add_collection_info();
             info->set_name("n");
             info->set_preload(true);
             info->set_storage_size_bytes(1);
             info->set_ram_size_bytes(2);
             return Wire(r);
         },
         Bytes({0x12, 0x09, 0x0A, 0x01, 'n', 0x18, 0x01, 0x20, 0x01, 0x28, 0x02})},
        {"GetTotalVelomirDataSizeResponse of 0 is empty",
         []
         {
             // A size of 0 is left out, so the response encodes to nothing.
             GetTotalVelomirDataSizeResponse r;
             r.set_size_bytes(0);
             return Wire(r);
         },
         ""},
        {"SetSampleCollectionPreloadRequest",
         []
         {
             SetSampleCollectionPreloadRequest r;
             r.set_collection_uuid(Bytes({0x01}));
             r.set_preload(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x01, 0x10, 0x01})},
        {"GetCollectionNamesRequest",
         []
         {
             GetCollectionNamesRequest r;
             r.add_data_type(SoundDatabase::DATA_TYPE_MULTISAMPLE);
             return Wire(r);
         },
         Bytes({0x0A, 0x01, 0x02})},
        {"GetInstrumentsResponse with a short sub-category list",
         []
         {
             // The two lists are written separately, so a shorter sub_category list is kept as is,
             // and num_presets 0 is left out.
             GetInstrumentsResponse r;
             r.add_main_category("A");
             r.add_main_category("B");
             r.add_sub_category("x");
             r.set_num_presets(0);
             return Wire(r);
         },
         Bytes({0x12, 0x01, 'A', 0x12, 0x01, 'B', 0x1A, 0x01, 'x'})},
    });
}

TEST(SoundLibraryTasks, FieldNumbers)
{
    ExpectEncodings({
        {"UpdateProgramInPerformanceRequest",
         []
         {
             UpdateProgramInPerformanceRequest r;
             r.add_id_range(5);
             r.add_id_range(6);
             r.set_make_backup(true);
             return Wire(r);
         },
         Bytes({0x0A, 0x02, 0x05, 0x06, 0x10, 0x01})},
        {"a record without backup leaves backup_row_id out",
         []
         {
             // backup_row_id 0 is a plain scalar and is left out. Inside the record,
             // performance_row_id is field 1 and the program names are fields 3 and 4, giving
             // length 8.
             UpdateProgramInPerformanceResponse r;
             auto* record = r.add_record();
             record->set_performance_row_id(5);
             record->set_backup_row_id(0);
             record->add_old_program_name("a");
             record->add_new_program_name("b");
             return Wire(r);
         },
         Bytes({0x12, 0x08, 0x08, 0x05, 0x1A, 0x01, 'a', 0x22, 0x01, 'b'})},
        {"PerformSoundConversionTasksRequest",
         []
         {
             // UPDATE_DERIVED_OBJECTS is 2.
             PerformSoundConversionTasksRequest r;
             r.set_type(PerformSoundConversionTasksRequest::UPDATE_DERIVED_OBJECTS);
             return Wire(r);
         },
         Bytes({0x08, 0x02})},
        {"PerformSoundConversionTasksResponse",
         []
         {
             PerformSoundConversionTasksResponse r;
             r.add_id_range(1);
             r.add_id_range(2);
             return Wire(r);
         },
         Bytes({0x12, 0x02, 0x01, 0x02})},
        {"GenerateReportRequest",
         []
         {
             GenerateReportRequest r;
             r.set_report_type(3);
             return Wire(r);
         },
         Bytes({0x08, 0x03})},
        {"GenerateReportResponse without a report is empty",
         []
         {
             // An empty string is left out like a zero number.
             GenerateReportResponse r;
             r.set_generated_report("");
             return Wire(r);
         },
         ""},
    });

    // GENERAL_CONVERSION is the zero value and UPDATE_DERIVED_OBJECTS the last name. Type 7 has no
    // name but parses and reads back as 7.
    EXPECT_EQ(PerformSoundConversionTasksRequest::GENERAL_CONVERSION, 0);
    EXPECT_EQ(PerformSoundConversionTasksRequest::Type_MAX,
              PerformSoundConversionTasksRequest::UPDATE_DERIVED_OBJECTS);
    PerformSoundConversionTasksRequest unknown;
    ASSERT_TRUE(unknown.ParseFromString(Bytes({0x08, 0x07})));
    EXPECT_EQ(static_cast<int>(unknown.type()), 7);
}

TEST(SoundLibraryText, InvalidUtf8FailsOnlyInStringFields)
{
    // Each case puts this invalid two-byte UTF-8 sequence into one field and states whether
    // parsing succeeds: false for string fields, true for bytes fields.
    const std::string bad = Bytes({0xC3, 0x28});
    struct Case
    {
        const char* name;
        bool (*parse)(const std::string&);
        std::string wire;
        bool parses;
    };
    // For the nested cases the outer length is 4, counting the inner tag, the inner length and the
    // two bad bytes.
    const Case cases[] = {
        {"SearchCondition.TagGroup.tag", &Parses<SearchCondition>, Bytes({0x22, 0x04, 0x0A, 0x02}) + bad,
         false},
        {"SearchCondition.exclude_additional_type", &Parses<SearchCondition>, Bytes({0x72, 0x02}) + bad,
         false},
        {"GetUniqueStringValuesResponse.value", &Parses<GetUniqueStringValuesResponse>,
         Bytes({0x12, 0x02}) + bad, false},
        {"ImportedRecord.file", &Parses<ImportedRecord>, Bytes({0x1A, 0x02}) + bad, false},
        {"AddTagRequest.tag", &Parses<AddTagRequest>, Bytes({0x12, 0x02}) + bad, false},
        {"CollectionInfo.name", &Parses<GetAllSampleCollectionInfoResponse>,
         Bytes({0x12, 0x04, 0x0A, 0x02}) + bad, false},
        {"UpdateProgramInPerformanceResponse.Record.old_program_name",
         &Parses<UpdateProgramInPerformanceResponse>, Bytes({0x12, 0x04, 0x1A, 0x02}) + bad, false},
        {"ReadRecordRequest.uuid is bytes", &Parses<ReadRecordRequest>, Bytes({0x12, 0x02}) + bad, true},
        {"GetRowIdsForUuidsRequest.uuid is bytes", &Parses<GetRowIdsForUuidsRequest>,
         Bytes({0x0A, 0x02}) + bad, true},
        {"ExportToBufferResponse.buffer is bytes", &Parses<ExportToBufferResponse>, Bytes({0x12, 0x02}) + bad,
         true},
    };
    // Protobuf logs each UTF-8 failure, and the silencer keeps those messages out of the output
    // while the loop runs.
    google::protobuf::LogSilencer quiet;
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.wire), c.parses) << c.name;
}

} // namespace
