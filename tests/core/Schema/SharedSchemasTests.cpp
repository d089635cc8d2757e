/*
 * Encodes and parses the shared schema messages and compares what Wire returns with hand-written
 * protobuf wire bytes. Each tag byte is (field number << 3) | wire type, so 0x08 is field 1 as a
 * varint and 0x12 is field 2 length-delimited. The cases fix which zero or empty values are left
 * out and which still appear (oneof members, set sub-messages, list entries). They also cover
 * packed and unpacked lists, zigzag and fixed-width numbers, enum numbers the schema does not
 * name, and UTF-8 checks that apply to string fields but not to bytes fields.
 */
#include "WireBytes.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "API/Message/ObjectPath.pb.h"
#include "API/Message/UndoStatus.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "SubRate/Modulation/ModulationSource.pb.h"

#include <gtest/gtest.h>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

TEST(ObjectPath, OneofMembersAreWrittenEvenWhenZero)
{
    ObjectPath path;
    EXPECT_EQ(Wire(path), "");
    path.set_id(0);
    // A set oneof member is written even at 0, as tag 0x08 with value 0x00, while the fresh
    // message above encodes to nothing.
    EXPECT_EQ(Wire(path), Bytes({0x08, 0x00}));
}

TEST(ObjectPath, SettingOneMemberClearsTheOther)
{
    ObjectPath path;
    path.set_id(42);
    path.set_path("|A");
    // Setting path after id switches the case, and id then reads as its default 0 rather than 42.
    EXPECT_EQ(path.object_path_type_case(), ObjectPath::kPath);
    EXPECT_EQ(path.id(), 0);
    path.set_id(7);
    EXPECT_EQ(path.object_path_type_case(), ObjectPath::kId);
    EXPECT_EQ(path.path(), "");
}

TEST(FileInfo, HeaderWithOneObjectInfoPayload)
{
    FileInfo info;
    info.set_zelm_file_version(FileInfo::ZELM_FILE_FORMAT_CURRENT_VERSION);
    PayloadInfo* payload = info.add_payload_info();
    payload->set_type("ObjectInfo");
    payload->set_version(0);
    payload->set_num_items(1);

    // Tag 0x08 carries version 1 and 0x12 opens payload_info with length 14. Inside, 0x0A 0x0A
    // plus the ten letters make 12 bytes and num_items adds 0x18 0x01, while version 0 is left
    // out. The total is 2 + 2 + 14 = 18 bytes.
    std::string expected = Bytes({0x08, 0x01, 0x12, 0x0E, 0x0A, 0x0A}) + "ObjectInfo" + Bytes({0x18, 0x01});
    EXPECT_EQ(expected.size(), 18u);
    EXPECT_EQ(Wire(info), expected);
}

TEST(ModulationSource, IdsInsideRangesTravelUnchanged)
{
    ModulationSource source;
    EXPECT_EQ(Wire(source), "");

    source.set_type(ModulationSource::PERFORMANCE_MODULATOR_FIRST + 5);
    source.set_output_index(2);
    // PERFORMANCE_MODULATOR_FIRST + 5 is 1005 = 7 × 128 + 109, so the varint is 0xED (109 with the
    // continuation bit) followed by 0x07.
    EXPECT_EQ(Wire(source), Bytes({0x08, 0xED, 0x07, 0x10, 0x02}));

    // Control change 5, unipolar: a number the enum does not name.
    ModulationSource cc;
    // type is a plain int32 field, so any number round-trips; Type_IsValid only reports whether
    // the enum names it.
    cc.set_type(5);
    ModulationSource parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(cc)));
    EXPECT_EQ(parsed.type(), 5);
    EXPECT_FALSE(ModulationSource::Type_IsValid(5));
    EXPECT_TRUE(ModulationSource::Type_IsValid(ModulationSource::UNIPOLAR_CC119));
}

TEST(ParameterDescriptorRemapping, TransformTypeIsWrittenOnlyForTables)
{
    ParameterDescriptorRemapping remapping;
    remapping.set_transform_type(ParameterDescriptorRemapping::TRANSFORM_LINEAR);
    // TRANSFORM_LINEAR is the zero value and is not written; TRANSFORM_TABLE goes out as field 3,
    // tag 0x18.
    EXPECT_EQ(Wire(remapping), "");
    remapping.set_transform_type(ParameterDescriptorRemapping::TRANSFORM_TABLE);
    EXPECT_EQ(Wire(remapping), Bytes({0x18, 0x01}));
}

TEST(Value, OneofCasesAreWrittenWhenEmpty)
{
    struct Case
    {
        const char* name;
        void (*set)(Value&);
        std::string wire;
    };
    // The int fields are sint types, so -1 zigzags to 1 for both 32 and 64 bits. Empty text is
    // field 5 length-delimited (0x2A) with length 0.
    const Case cases[] = {
        {"null", [](Value& v) { v.set_null_value(0); }, Bytes({0x08, 0x00})},
        {"zero int", [](Value& v) { v.set_int_value(0); }, Bytes({0x10, 0x00})},
        {"empty text", [](Value& v) { v.set_string_value(""); }, Bytes({0x2A, 0x00})},
        {"int -1", [](Value& v) { v.set_int_value(-1); }, Bytes({0x10, 0x01})},
        {"int64 -1", [](Value& v) { v.set_int_64_value(-1); }, Bytes({0x18, 0x01})},
    };
    for (const Case& c : cases)
    {
        Value value;
        c.set(value);
        EXPECT_EQ(Wire(value), c.wire) << c.name;
        Value parsed;
        ASSERT_TRUE(parsed.ParseFromString(c.wire)) << c.name;
        EXPECT_EQ(parsed.value_type_case(), value.value_type_case()) << c.name;
    }
}

TEST(ParameterDescriptor, AllowUndoTravelsLastAndZeroBoundsArePresent)
{
    ParameterDescriptor descriptor;
    descriptor.mutable_min_value()->set_int_value(0);
    descriptor.set_allow_undo(true);
    descriptor.set_type(ParameterDescriptor::DATABASE_UUID_SELECTOR);
    // Fields are written by number, so allow_undo (field 10, tag 0x50) follows min_value (field 4,
    // tag 0x22). min_value still holds int_value 0 because it is a oneof member. The value 9 is
    // one past DATABASE_UUID_SELECTOR = 8.
    EXPECT_EQ(Wire(descriptor), Bytes({0x10, 0x08, 0x22, 0x02, 0x10, 0x00, 0x50, 0x01}));
    EXPECT_FALSE(ParameterDescriptor::Type_IsValid(9));
}

TEST(ControlTaper, QuantizationIsPackedOutsideTheOneof)
{
    ControlTaper taper;
    taper.add_quantization(5);
    taper.add_quantization(10);
    // quantization is field 11, wire type 2: (11 << 3) | 2 = 0x5A, and both values share one
    // packed length of 2.
    EXPECT_EQ(Wire(taper), Bytes({0x5A, 0x02, 0x05, 0x0A}));
    EXPECT_EQ(taper.taper_type_case(), ControlTaper::TAPER_TYPE_NOT_SET);
}

TEST(ObjectInfo, FieldEncodings)
{
    ObjectInfo info;
    EXPECT_EQ(Wire(info), "");
    info.set_product_version_patch(1);
    // Field 30 gives tag 30 << 3 = 240, which needs two varint bytes, 0xF0 0x01.
    EXPECT_EQ(Wire(info), Bytes({0xF0, 0x01, 0x01}));

    ObjectInfo times;
    times.set_created_unix_time(1);
    // created_unix_time is fixed64 field 10, so its tag is (10 << 3) | 1 = 0x51, followed by eight
    // little-endian bytes.
    EXPECT_EQ(Wire(times), Bytes({0x51, 0x01, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ObjectInfo, InvalidUtf8FailsOnlyInStringFields)
{
    // These two bytes are not valid UTF-8. They are rejected under name (string, tag 0x12) and
    // accepted under uuid and reference_uuid (bytes; field 22 needs the two-byte tag 0xB2 0x01).
    const std::string bad = Bytes({0xC3, 0x28});
    ObjectInfo parsed;
    EXPECT_FALSE(parsed.ParseFromString(Bytes({0x12, 0x02}) + bad)); // name
    EXPECT_TRUE(parsed.ParseFromString(Bytes({0x0A, 0x02}) + bad));  // uuid
    EXPECT_TRUE(parsed.ParseFromString(Bytes({0xB2, 0x01, 0x02}) + bad)); // reference_uuid
}

TEST(SoundDatabaseRecord, Encodings)
{
    SoundDatabase::Record record;
    record.set_id(5);
    record.set_data_type(SoundDatabase::DATA_TYPE_PROGRAM);
    EXPECT_EQ(Wire(record), Bytes({0x08, 0x05, 0x10, 0x04}));

    SoundDatabase::Record withInfo;
    withInfo.mutable_info();
    // A set but empty info sub-message is still written, as tag 0x1A with length 0.
    EXPECT_EQ(Wire(withInfo), Bytes({0x1A, 0x00}));

    SoundDatabase::Record refs;
    refs.add_reference_id(1);
    refs.add_reference_id(2);
    // reference_id is written packed under tag 0x22. The parser below also takes the same values
    // as separate varints under tag 0x20.
    EXPECT_EQ(Wire(refs), Bytes({0x22, 0x02, 0x01, 0x02}));
    SoundDatabase::Record unpacked;
    ASSERT_TRUE(unpacked.ParseFromString(Bytes({0x20, 0x01, 0x20, 0x02})));
    EXPECT_EQ(unpacked.reference_id_size(), 2);
    EXPECT_EQ(unpacked.reference_id(1), 2);

    SoundDatabase::Record open;
    // 25 lies past the last DataType name, DATA_TYPE_WAVE_TABLE = 19, and is kept as read.
    ASSERT_TRUE(open.ParseFromString(Bytes({0x10, 25})));
    EXPECT_EQ(static_cast<int>(open.data_type()), 25);
}

TEST(UndoStatus, EmptyStatusIsZeroBytes)
{
    EXPECT_EQ(Wire(UndoStatus()), "");
}
