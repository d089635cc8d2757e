// Wire encodings of the object service and parameter-descriptor service messages.

#include "EncodingCases.h"
#include "WireBytes.h"

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ParameterDescriptorMessages.pb.h"

#include <google/protobuf/descriptor.pb.h>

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

namespace
{

// Addresses an object by number alone: id is field 1, so IdPath(2) encodes as 08 02.
ObjectPath IdPath(std::int64_t id)
{
    ObjectPath path;
    path.set_id(id);
    return path;
}

// A digest with every field but the retired one set; field 22 travels last although it is declared fifth.
TEST(ObjectDigest, FieldsTravelInNumberOrderWithValueAsTextLast)
{
    // result is left at zero and is therefore not written, and the retired field 8 stays unset.
    GetDigestResponse digest;
    digest.set_object_id(2);
    digest.set_name("A");
    digest.mutable_value()->set_int_value(0);
    digest.set_value_as_text("0");
    digest.set_value_editable(true);
    digest.set_value_descriptor_id(5);
    digest.set_enabled(true);
    digest.add_child_id(3);
    digest.add_child_id(4);
    digest.set_undo_manager_id(9);
    digest.set_is_storable(true);
    digest.set_storage_type_name("P");
    digest.set_storage_version(2);
    digest.add_database_type(4);
    digest.add_database_type(5);
    digest.set_database_row_id(7);
    digest.mutable_object_info()->set_name("A");
    digest.add_parent_id(1);
    digest.set_copied_from_database_uuid(Bytes({0x01, 0x02}));
    digest.set_copied_from_database_row_id(7);
    digest.set_full_path("|A");

    // Tags above field 15 take two varint bytes: database_row_id gives 16 << 3 = 128, written 0x80
    // 0x01, and value_as_text gives 22 << 3 | 2 = 178, written 0xB2 0x01. Serialisation follows
    // field number, not declaration.
    const std::string expected = Bytes({
        0x10, 0x02,                        // object_id
        0x1A, 0x01, 'A',                   // name
        0x22, 0x02, 0x10, 0x00,            // value: int_value 0, written although zero
        0x28, 0x01,                        // value_editable
        0x30, 0x05,                        // value_descriptor_id
        0x38, 0x01,                        // enabled
        0x4A, 0x02, 0x03, 0x04,            // child_id, packed
        0x50, 0x09,                        // undo_manager_id
        0x58, 0x01,                        // is_storable
        0x62, 0x01, 'P',                   // storage_type_name
        0x68, 0x02,                        // storage_version
        0x7A, 0x02, 0x04, 0x05,            // database_type, packed
        0x80, 0x01, 0x07,                  // database_row_id
        0x8A, 0x01, 0x03, 0x12, 0x01, 'A', // object_info
        0x92, 0x01, 0x01, 0x01,            // parent_id, packed
        0x9A, 0x01, 0x02, 0x01, 0x02,      // copied_from_database_uuid
        0xA0, 0x01, 0x07,                  // copied_from_database_row_id
        0xAA, 0x01, 0x02, '|',  'A',       // full_path
        0xB2, 0x01, 0x01, '0',             // value_as_text
    });
    EXPECT_EQ(Wire(digest), expected);

    GetDigestResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(expected));
    // Re-serialising the parsed message yields the same bytes, so nothing is lost or reordered on
    // the way through.
    EXPECT_EQ(parsed.SerializeAsString(), expected);
}

TEST(ObjectDigest, RetiredFieldIsNumberEightAndReadOnlyThroughReflection)
{
    GetDigestResponse digest;
    const auto* field = GetDigestResponse::descriptor()->FindFieldByName("deprecated");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->options().deprecated());
    // The retired field is set by name through reflection and still serialises as field 8 varint,
    // with tag 8 << 3 = 0x40.
    digest.GetReflection()->SetBool(&digest, field, true);
    EXPECT_EQ(Wire(digest), Bytes({0x40, 0x01}));
}

TEST(ObjectDigest, RepeatedIdsAreReadUnpackedToo)
{
    // child_id 3, 4; database_type 4; parent_id 1 - one varint per entry.
    const std::string unpacked = Bytes({0x48, 0x03, 0x48, 0x04, 0x78, 0x04, 0x90, 0x01, 0x01});
    // Repeated scalars parse from either form. Here 0x48 is child_id (field 9) as single varints,
    // 0x78 is database_type (field 15), and 0x90 0x01 is parent_id (field 18).
    GetDigestResponse digest;
    ASSERT_TRUE(digest.ParseFromString(unpacked));
    ASSERT_EQ(digest.child_id_size(), 2);
    EXPECT_EQ(digest.child_id(0), 3);
    EXPECT_EQ(digest.child_id(1), 4);
    ASSERT_EQ(digest.database_type_size(), 1);
    EXPECT_EQ(digest.database_type(0), 4);
    ASSERT_EQ(digest.parent_id_size(), 1);
    EXPECT_EQ(digest.parent_id(0), 1);
}

TEST(ObjectDigest, EmptyPayloadReadsAsSuccessWithoutAnObject)
{
    GetDigestResponse digest;
    // With no bytes, every field keeps its default, so result reads as RESULT_OK and an empty
    // response looks like a success by result alone. has_ reports false for the sub-messages.
    ASSERT_TRUE(digest.ParseFromString(""));
    EXPECT_EQ(digest.result(), RESULT_OK);
    EXPECT_EQ(digest.object_id(), 0);
    EXPECT_FALSE(digest.has_value());
    EXPECT_FALSE(digest.has_object_info());
}

TEST(ObjectDigest, ListsOfDigestsNestThemWhole)
{
    GetMultipleDigestsResponse multiple;
    multiple.add_digest()->set_object_id(2);
    multiple.add_digest()->set_result(RESULT_NO_OBJECT);
    multiple.add_digest();
    // Each element of a repeated message field is written even when empty, so the third digest
    // still costs 0x12 0x00. The second digest shows RESULT_NO_OBJECT encoded as 1 at the digest's
    // field 1.
    EXPECT_EQ(Wire(multiple), Bytes({0x12, 0x02, 0x10, 0x02, 0x12, 0x02, 0x08, 0x01, 0x12, 0x00}));

    CollectModulationTargetsResponse targets;
    targets.add_digest()->set_object_id(2);
    EXPECT_EQ(Wire(targets), Bytes({0x12, 0x02, 0x10, 0x02}));
}

TEST(ObjectValue, GetValueResponseWritesValueBeforeResult)
{
    GetValueResponse success;
    success.mutable_value()->set_null_value(0);
    // The zero null_value is still written inside the value, as 08 00.
    EXPECT_EQ(Wire(success), Bytes({0x0A, 0x02, 0x08, 0x00}));

    GetValueResponse failure;
    failure.set_result(RESULT_GENERIC_FAILURE);
    failure.mutable_value()->set_int_value(1);
    // int_value is zigzag-encoded, so 1 becomes 2; elsewhere -1 becomes 1 and 2 becomes 4. value
    // is field 1 and result is field 2, so value comes first, and RESULT_GENERIC_FAILURE encodes
    // as 7.
    EXPECT_EQ(Wire(failure), Bytes({0x0A, 0x02, 0x10, 0x02, 0x10, 0x07}));

    GetValueResponse noObject;
    noObject.set_result(RESULT_NO_OBJECT);
    EXPECT_EQ(Wire(noObject), Bytes({0x10, 0x01}));
}

TEST(ObjectRequests, FieldNumbers)
{
    // Each case names the exact bytes a request or response must produce. GetIDRequest's
    // object_path is a plain string at field 1, not an ObjectPath. GetPerformanceFromPoolRequest
    // shows a two-byte varint: 300 gives 0x2C | 0x80 = 0xAC, then 300 >> 7 = 2.
    ExpectEncodings({
        {"GetIDRequest takes a plain path string",
         Encode<GetIDRequest>([](auto& r) { r.set_object_path("|A"); }), Bytes({0x0A, 0x02, '|', 'A'})},
        {"GetChildRequest",
         Encode<GetChildRequest>(
             [](auto& r)
             {
                 *r.mutable_object_path() = IdPath(2);
                 // The ObjectPath nests at field 1 (0A 02 08 02), and child_index is field 2.
                 r.set_child_index(1);
             }),
         Bytes({0x0A, 0x02, 0x08, 0x02, 0x10, 0x01})},
        {"DeleteChildRequest numbers change_type 4",
         Encode<DeleteChildRequest>(
             [](auto& r)
             {
                 r.set_start_index(2);
                 r.set_num_objects(3);
                 // In DeleteChildRequest, start_index, num_objects and change_type are fields 2, 3
                 // and 4.
                 r.set_change_type(OBJECT_CHANGED_INTERNALLY);
             }),
         Bytes({0x10, 0x02, 0x18, 0x03, 0x20, 0x01})},
        {"CreateChildRequest numbers change_type 2",
         Encode<CreateChildRequest>(
             [](auto& r)
             {
                 r.set_start_index(2);
                 r.set_num_objects(3);
                 // The same three setters land elsewhere in CreateChildRequest: change_type is
                 // field 2, start_index is 3 and num_objects is 4, so its bytes read 10 01, 18 02,
                 // 20 03.
                 r.set_change_type(OBJECT_CHANGED_INTERNALLY);
             }),
         Bytes({0x10, 0x01, 0x18, 0x02, 0x20, 0x03})},
        {"RearrangeChildRequest packs index",
         Encode<RearrangeChildRequest>(
             [](auto& r)
             {
                 for (int i : {2, 0, 1})
                     r.add_index(i);
                 // index is field 2, packed into one length-delimited run that keeps the order 2,
                 // 0, 1; change_type follows at 3.
                 r.set_change_type(OBJECT_CHANGED_INTERNALLY);
             }),
         Bytes({0x12, 0x03, 0x02, 0x00, 0x01, 0x18, 0x01})},
        {"CreateChildResponse at position 0 has no start_index",
         Encode<CreateChildResponse>(
             [](auto& r)
             {
                 // A zero start_index is the proto3 default and is dropped, and the two ids are
                 // packed under field 3.
                 r.set_start_index(0);
                 r.add_child_object_id(5);
                 r.add_child_object_id(6);
             }),
         Bytes({0x1A, 0x02, 0x05, 0x06})},
        {"CanCreateTypeRequest",
         Encode<CanCreateTypeRequest>([](auto& r) { r.set_storage_type_name("Program"); }),
         Bytes({0x12, 0x07}) + "Program"},
        {"SetValueRequest",
         Encode<SetValueRequest>(
             [](auto& r)
             {
                 *r.mutable_object_path() = IdPath(2);
                 // The value nests at field 2 with int_value 1 zigzag-encoded as 2, and
                 // change_type follows at field 3.
                 r.mutable_value()->set_int_value(1);
                 r.set_change_type(OBJECT_CHANGED_INTERNALLY);
             }),
         Bytes({0x0A, 0x02, 0x08, 0x02, 0x12, 0x02, 0x10, 0x02, 0x18, 0x01})},
        {"SetValueByRelativeStepsRequest: step is a plain int32",
         Encode<SetValueByRelativeStepsRequest>(
             [](auto& r)
             {
                 // step is a plain int32, so -1 is sign-extended to a ten-byte varint instead of
                 // the single zigzag byte that Value uses.
                 r.set_step(-1);
                 r.set_coarse_change(true);
                 r.set_change_type(OBJECT_CHANGED_INTERNALLY);
             }),
         Bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x18, 0x01, 0x20, 0x01})},
        {"user actions are the zero change type and not written",
         Encode<SetValueRequest>([](auto& r) { r.set_change_type(OBJECT_CHANGED_BY_USER_ACTION); }), ""},
        {"WriteToDatabaseRequest",
         Encode<WriteToDatabaseRequest>(
             [](auto& r)
             {
                 // database_row_id is field 2 and new_uuid, a bytes field, is field 3; field 1 is
                 // left unset.
                 r.set_database_row_id(7);
                 r.set_new_uuid(Bytes({0x01}));
             }),
         Bytes({0x10, 0x07, 0x1A, 0x01, 0x01})},
        {"CopyFromDatabaseRequest",
         Encode<CopyFromDatabaseRequest>(
             [](auto& r)
             {
                 r.set_database_row_id(7);
                 r.set_change_type(OBJECT_CHANGED_INTERNALLY);
             }),
         Bytes({0x10, 0x07, 0x18, 0x01})},
        {"ReadFromBufferRequest leaves an empty buffer out",
         Encode<ReadFromBufferRequest>(
             [](auto& r)
             {
                 // An empty bytes value is the default and is not written, so only
                 // should_be_undoable at field 3 remains.
                 r.set_buffer("");
                 r.set_should_be_undoable(true);
             }),
         Bytes({0x18, 0x01})},
        {"WriteToFileRequest", Encode<WriteToFileRequest>([](auto& r) { r.set_file_path("/a"); }),
         Bytes({0x12, 0x02, '/', 'a'})},
        {"GetPerformanceFromPoolRequest",
         Encode<GetPerformanceFromPoolRequest>([](auto& r) { r.set_pool_id(300); }),
         Bytes({0x08, 0xAC, 0x02})},
    });
}

TEST(ObjectResponses, ZeroAnswersAreNotWritten)
{
    // proto3 drops scalars at their default, but a sub-message becomes present once mutable_ is
    // called, so an empty object_info still writes 12 00.
    ExpectEncodings({
        {"RecallDefaultSettingsResponse without defaults",
         Encode<RecallDefaultSettingsResponse>([](auto& r) { r.set_had_default_settings(false); }), ""},
        {"WriteToBufferResponse with an empty buffer",
         Encode<WriteToBufferResponse>([](auto& r) { r.set_buffer(""); }), ""},
        {"GetNumChildrenResponse of a leaf",
         Encode<GetNumChildrenResponse>([](auto& r) { r.set_num_children(0); }), ""},
        {"CopyFromDatabaseResponse carries an empty info once present",
         Encode<CopyFromDatabaseResponse>([](auto& r) { r.mutable_object_info(); }), Bytes({0x12, 0x00})},
        {"HasDefaultSettingsResponse",
         Encode<HasDefaultSettingsResponse>([](auto& r) { r.set_has_default_settings(true); }),
         Bytes({0x10, 0x01})},
    });
}

TEST(ObjectModulation, SpecifiersNestAndFloatListsArePacked)
{
    GetModulatedValuesAndSourcesRequest request;
    *request.add_object_path() = IdPath(5);
    // A specifier nests its own ObjectPath at field 1 and mod_source at field 2; 319 encodes as 63
    // | 0x80 = 0xBF, followed by 319 >> 7 = 2.
    auto* specifier = request.add_mod_source_specifier();
    *specifier->mutable_reference_path() = IdPath(6);
    specifier->set_mod_source(319);
    EXPECT_EQ(Wire(request),
              Bytes({0x0A, 0x02, 0x08, 0x05, 0x12, 0x07, 0x0A, 0x02, 0x08, 0x06, 0x10, 0xBF, 0x02}));

    GetModulatedValuesAndSourcesResponse response;
    response.add_object_value(1.0f);
    response.add_mod_source_value(0.5f);
    // Floats are four little-endian bytes: 1.0f is 00 00 80 3F and 0.5f is 00 00 00 3F, packed
    // under fields 2 and 3.
    const std::string packed =
        Bytes({0x12, 0x04, 0x00, 0x00, 0x80, 0x3F, 0x1A, 0x04, 0x00, 0x00, 0x00, 0x3F});
    EXPECT_EQ(Wire(response), packed);

    GetModulatedValuesAndSourcesResponse unpacked;
    // 0x15 and 0x1D are fields 2 and 3 with wire type 5, one fixed32 per element, and the parser
    // collects them as it would a packed run.
    ASSERT_TRUE(unpacked.ParseFromString(
        Bytes({0x15, 0x00, 0x00, 0x80, 0x3F, 0x15, 0x00, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x3F})));
    ASSERT_EQ(unpacked.object_value_size(), 2);
    EXPECT_EQ(unpacked.object_value(0), 1.0f);
    EXPECT_EQ(unpacked.object_value(1), 0.0f);
    ASSERT_EQ(unpacked.mod_source_value_size(), 1);
    EXPECT_EQ(unpacked.mod_source_value(0), 0.5f);
}

TEST(ObjectChangeType, EnumIsOpen)
{
    EXPECT_EQ(OBJECT_CHANGED_BY_USER_ACTION, 0);
    EXPECT_EQ(OBJECT_CHANGED_INTERNALLY, 1);
    // Only 0 and 1 are defined, so 2 is not a valid value.
    EXPECT_FALSE(ObjectChangeType_IsValid(2));

    SetValueRequest request;
    // proto3 enums are open, so the undefined value 2 is kept in change_type (field 3) and written
    // back unchanged.
    ASSERT_TRUE(request.ParseFromString(Bytes({0x18, 0x02})));
    EXPECT_EQ(static_cast<int>(request.change_type()), 2);
    EXPECT_EQ(Wire(request), Bytes({0x18, 0x02}));
}

TEST(ParameterDescriptorDigest, ListsArePackedUnderTheirNumbers)
{
    GetParameterDescriptorDigestResponse digest;
    digest.mutable_value_descriptor();
    digest.add_string_list_value("a");
    digest.add_value_group(0);
    digest.add_value_group(1);
    digest.add_valid_value()->set_int_value(2);
    digest.add_associated_database_type(4);
    digest.set_associated_root_object_id(3);
    // value_descriptor is written empty because mutable_ made it present, valid_value int 2 shows
    // zigzag as 04, and result at field 1 stays unwritten.
    EXPECT_EQ(Wire(digest), Bytes({
                                0x12, 0x00,             // value_descriptor, present
                                0x1A, 0x01, 'a',        // string_list_value
                                0x22, 0x02, 0x00, 0x01, // value_group, packed
                                0x2A, 0x02, 0x10, 0x04, // valid_value int 2
                                0x32, 0x01, 0x04,       // associated_database_type, packed
                                0x38, 0x03,             // associated_root_object_id
                            }));

    GetParameterDescriptorMultipleDigestsRequest request;
    for (std::int64_t id : {5, 999999, 7})
        request.add_value_descriptor_id(id);
    // value_descriptor_id is packed at field 1, where 5 and 7 take one byte each and 999999 takes
    // three: 63 | 0x80 = 0xBF, then 7812 & 127 = 4 gives 0x84, then 61 = 0x3D. The run is
    // therefore five bytes long.
    EXPECT_EQ(Wire(request), Bytes({0x0A, 0x05, 0x05, 0xBF, 0x84, 0x3D, 0x07}));

    GetParameterDescriptorMultipleDigestsResponse response;
    response.add_digest();
    response.add_digest()->set_result(RESULT_NO_OBJECT);
    // Repeated digests sit at field 2, and the empty first digest is still written.
    EXPECT_EQ(Wire(response), Bytes({0x12, 0x00, 0x12, 0x02, 0x08, 0x01}));
}

TEST(ParameterDescriptorMessages, FieldNumbers)
{
    // object_id, source_id, max_length, unit_text and the clipped value all sit at field 2, with
    // field 1 unwritten. source_id 277 encodes as 21 | 0x80 = 0x95, followed by 2, and the clipped
    // -1 zigzags to 01.
    ExpectEncodings({
        {"GetValidValuesResponse keeps the digest's number 5",
         Encode<GetValidValuesResponse>(
             [](auto& r)
             {
                 r.add_valid_value()->set_int_value(0);
                 // valid_value is field 5 here, as in the digest, giving tag 5 << 3 | 2 = 0x2A.
                 r.add_valid_value()->set_int_value(1);
             }),
         Bytes({0x2A, 0x02, 0x10, 0x00, 0x2A, 0x02, 0x10, 0x02})},
        {"IsValidValueRequest",
         Encode<IsValidValueRequest>(
             [](auto& r)
             {
                 r.set_value_descriptor_id(2);
                 r.mutable_value()->set_int_value(0);
             }),
         Bytes({0x08, 0x02, 0x12, 0x02, 0x10, 0x00})},
        {"ConvertTextToValueRequest",
         Encode<ConvertTextToValueRequest>(
             [](auto& r)
             {
                 r.set_value_descriptor_id(2);
                 r.set_text("12 dB");
             }),
         Bytes({0x08, 0x02, 0x12, 0x05}) + "12 dB"},
        {"IsAssociatedLeafObjectRequest",
         Encode<IsAssociatedLeafObjectRequest>([](auto& r) { r.set_object_id(4); }), Bytes({0x10, 0x04})},
        {"GetModulationSourceObjectRequest",
         Encode<GetModulationSourceObjectRequest>([](auto& r) { r.set_source_id(277); }),
         Bytes({0x10, 0x95, 0x02})},
        {"GetMaxTextLengthResponse", Encode<GetMaxTextLengthResponse>([](auto& r) { r.set_max_length(12); }),
         Bytes({0x10, 0x0C})},
        {"GetUnitTextResponse", Encode<GetUnitTextResponse>([](auto& r) { r.set_unit_text("dB"); }),
         Bytes({0x12, 0x02, 'd', 'B'})},
        {"ClipValueResponse",
         Encode<ClipValueResponse>([](auto& r) { r.mutable_value()->set_int_value(-1); }),
         Bytes({0x12, 0x02, 0x10, 0x01})},
    });
}

TEST(ObjectSchemaText, InvalidUtf8FailsOnlyInStringFields)
{
    // String fields reject invalid UTF-8 at parse, while bytes fields accept it. The ObjectPath
    // case nests the bad path (field 2) inside field 1 with an outer length of 4, and
    // value_as_text needs its two-byte tag B2 01.
    ExpectParseOutcomes({
        {"GetIDRequest.object_path", &Parses<GetIDRequest>, Bytes({0x0A, 0x02}) + InvalidUtf8, false},
        {"ObjectPath.path inside a request", &Parses<GetNameRequest>,
         Bytes({0x0A, 0x04, 0x12, 0x02}) + InvalidUtf8, false},
        {"DebugStringResponse.debug_string", &Parses<DebugStringResponse>, Bytes({0x12, 0x02}) + InvalidUtf8,
         false},
        {"GetDigestResponse.value_as_text", &Parses<GetDigestResponse>,
         Bytes({0xB2, 0x01, 0x02}) + InvalidUtf8, false},
        {"ConvertTextToValueRequest.text", &Parses<ConvertTextToValueRequest>,
         Bytes({0x12, 0x02}) + InvalidUtf8, false},
        {"GetParameterDescriptorDigestResponse.string_list_value",
         &Parses<GetParameterDescriptorDigestResponse>, Bytes({0x1A, 0x02}) + InvalidUtf8, false},
        {"WriteToDatabaseRequest.new_uuid is bytes", &Parses<WriteToDatabaseRequest>,
         Bytes({0x1A, 0x02}) + InvalidUtf8, true},
        {"GetDigestResponse.copied_from_database_uuid is bytes", &Parses<GetDigestResponse>,
         Bytes({0x9A, 0x01, 0x02}) + InvalidUtf8, true},
    });
}

} // namespace
