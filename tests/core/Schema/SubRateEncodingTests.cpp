// Encodings of the sub-rate component schemas that stored data depends on: zero values, retired fields,
// enums with gaps, text validation and fields of earlier layouts.

#include "DescriptorShape.h"
#include "SchemaInventory.h"
#include "WireBytes.h"

#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"
#include "SubRate/Components/Modulator/KeyTrack/NoteTable.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessShape.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/Trigger.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.pb.h"
#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/Fx/EffectCommon.pb.h"
#include "SubRate/Fx/EffectSkeleton.pb.h"
#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace ZelmProtocolMessage;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using SchemaTest::Bytes;
using SchemaTest::Wire;

TEST(SubRateEncoding, ModulationWrittenForAParameterHasItsSubMessagesPresent)
{
    // An empty message writes nothing, so the empty string is the baseline that the present
    // sub-messages below are measured against.
    Modulation modulation;
    EXPECT_EQ(Wire(modulation), "");

    modulation.mutable_source();
    // Setting the inner value to zero still reaches the wire as 0x10 0x00 inside intensity, so
    // int_value is kept as set rather than dropped as a default.
    modulation.mutable_intensity()->set_int_value(0);
    modulation.mutable_intensity_mod_source();
    modulation.set_source_output_index(0);
    // A zero index and an empty notes string are plain scalars at their defaults, so neither adds
    // any bytes.
    modulation.set_notes("");
    // Bytes traced: 0x0A 0x00 is field 1 (source) with length 0, 0x12 0x02 is field 2 (intensity)
    // holding 0x10 0x00, and 0x1A 0x00 is field 3 (intensity_mod_source) with length 0.
    EXPECT_EQ(Wire(modulation), Bytes({0x0A, 0x00, 0x12, 0x02, 0x10, 0x00, 0x1A, 0x00}));

    ModulationList list;
    EXPECT_EQ(Wire(list), "");
    list.add_modulation();
    // A repeated element is written even when it is empty, here as field 1 with length 0.
    EXPECT_EQ(Wire(list), Bytes({0x0A, 0x00}));
}

TEST(SubRateEncoding, ZeroScalarsAreNotWritten)
{
    MixerSignalIdentifier bus;
    bus.set_type(MixerSignalIdentifier::SIGNAL_TYPE_BUS);
    bus.set_index(0);
    // SIGNAL_TYPE_BUS goes out as field 1 with varint 4 (0x08 0x04), and the zero index is left
    // out.
    EXPECT_EQ(Wire(bus), Bytes({0x08, 0x04}));
    MixerSignalIdentifier none;
    none.set_type(MixerSignalIdentifier::SIGNAL_TYPE_OFF);
    none.set_name("");
    // Nothing is written, so SIGNAL_TYPE_OFF is the enum's zero value and an empty name counts as
    // absent.
    EXPECT_EQ(Wire(none), "");

    ModulationProcessQuantize quantize;
    EXPECT_EQ(Wire(quantize), "");
    quantize.set_steps(2);
    // steps is field 2: tag 2<<3|0 gives 0x10, followed by the varint 2.
    EXPECT_EQ(Wire(quantize), Bytes({0x10, 0x02}));

    StepSeqStep step;
    step.set_value_mode(StepSeqStep::VALUE_MODE_VALUE);
    // The empty output shows that VALUE_MODE_VALUE is the zero value of ValueMode.
    EXPECT_EQ(Wire(step), "");

    TimingLane lane; // no steps: no steps field
    EXPECT_EQ(Wire(lane), "");
}

TEST(SubRateEncoding, NegativeZeroFloatIsWritten)
{
    ModulationProcessShape shape;
    shape.set_original_shape_signed_percent(0.0f);
    // Positive zero has an all-zero bit pattern and is skipped like any other default.
    EXPECT_EQ(Wire(shape), "");
    shape.set_original_shape_signed_percent(-0.0f);
    // The default test compares bits, so -0.0f is written because its sign bit is set: tag 0x0D is
    // field 1 with wire type 5 (fixed32), and the bytes 00 00 00 80 are the value in little-endian
    // order.
    EXPECT_EQ(Wire(shape), Bytes({0x0D, 0x00, 0x00, 0x00, 0x80}));
}

TEST(SubRateEncoding, PresentEmptyParameterTellsAStoredZeroFromAnAbsentField)
{
    Trigger absent;
    Trigger storedOff;
    // enable is a sub-message, so setting its value to false still marks it present while the
    // false value inside writes no bytes.
    storedOff.mutable_enable()->set_value(false);
    EXPECT_EQ(Wire(absent), "");
    // Tag 0x22 is field 4 as length-delimited, and a length of 0 encodes the stored-off enable.
    EXPECT_EQ(Wire(storedOff), Bytes({0x22, 0x00}));

    Trigger parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(storedOff)));
    // After a round trip, has_enable still separates a stored false from a Trigger that never had
    // the field.
    EXPECT_TRUE(parsed.has_enable());
    EXPECT_FALSE(parsed.has_source());
}

TEST(SubRateEncoding, NoteTableOfZeroValuesCostsFourBytesPerNote)
{
    NoteTable table;
    for (int note = 0; note < 128; ++note)
        table.add_table_value_signed_percent()->mutable_modulation_list();

    std::string expected;
    for (int note = 0; note < 128; ++note)
        expected += Bytes({0x0A, 0x02, 0x12, 0x00});
    EXPECT_EQ(Wire(table), expected);
}

TEST(SubRateEncoding, RetiredFieldsAreMarkedAndStillParse)
{
    struct Case
    {
        const char* message;
        const char* field;
        std::string wire; // the retired field alone
    };
    // Worked tags: 0x10 is field 2 as a varint, 0x12 is field 2 as length-delimited, 0x50 is field
    // 10 as a varint, and 0x38 is field 7 as a varint.
    const Case cases[] = {
        {"ZelmProtocolMessage.Modulator", "id", Bytes({0x10, 0x03})},
        {"ZelmProtocolMessage.VectorEGLane", "equal_power_enable", Bytes({0x12, 0x02, 0x08, 0x01})},
        {"ZelmProtocolMessage.EffectCommon", "deprecated", Bytes({0x50, 0x01})},
        {"ZelmProtocolMessage.ThreeBandEQ", "deprecated", Bytes({0x38, 0x01})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // The lookup goes through the generated pool by full name, so a renamed message or package
        // makes it return null.
        const Descriptor* type = DescriptorPool::generated_pool()->FindMessageTypeByName(c.message);
        ASSERT_NE(type, nullptr);
        const FieldDescriptor* field = type->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->options().deprecated());

        // A fresh instance built from the generated prototype allows each message type to be
        // parsed through reflection alone.
        std::unique_ptr<Message> message(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
        ASSERT_TRUE(message->ParseFromString(c.wire));
        // The field is still declared, so its bytes land in a known field rather than among
        // unknown fields, and the message writes them back byte for byte.
        EXPECT_TRUE(message->GetReflection()->HasField(*message, field));
        EXPECT_TRUE(message->GetReflection()->GetUnknownFields(*message).empty());
        EXPECT_EQ(Wire(*message), c.wire);
    }
}

TEST(SubRateEncoding, NoOtherSubRateFieldIsRetired)
{
    std::set<std::string> retired;
    int files = 0;
    for (const SchemaTest::SchemaFileRow& row : SchemaTest::SchemaInventory())
    {
        // rfind with start position 0 only matches at the beginning, so this acts as a starts-with
        // test on the path.
        if (row.file.rfind("SubRate/", 0) != 0)
            continue;
        const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(row.file);
        ASSERT_NE(file, nullptr) << row.file;
        SchemaTest::CollectDeprecated(*file, retired);
        ++files;
    }
    // The file count makes sure the scan covered the whole inventory, so an empty or shortened
    // list cannot make the set comparison pass.
    EXPECT_EQ(files, 42);
    const std::set<std::string> expected = {
        "ZelmProtocolMessage.Modulator.id",
        "ZelmProtocolMessage.VectorEGLane.equal_power_enable",
        "ZelmProtocolMessage.EffectCommon.deprecated",
        "ZelmProtocolMessage.ThreeBandEQ.deprecated",
    };
    // The whole set is compared, so a newly deprecated field in any SubRate file fails this test
    // as well as a missing one.
    EXPECT_EQ(retired, expected);
}

TEST(SubRateEncoding, EnumsWithGapsListExactlyTheirValuesInDeclaredOrder)
{
    std::vector<int> shape;
    for (int n = 0; n <= 13; ++n)
        shape.push_back(n);
    // 16 is declared ahead of 14 and 15, so the expected list follows the declaration order rather
    // than numeric order.
    shape.insert(shape.end(), {16, 14, 15});
    for (int n = 17; n <= 55; ++n)
        shape.push_back(n);
    // Shape ends with 99 after 55, which leaves 56 to 98 unassigned.
    shape.push_back(99);

    struct Case
    {
        const char* name;
        std::vector<int> declared;
        std::vector<int> missing;
    };
    const Case cases[] = {
        {"ZelmProtocolMessage.MixerSignalIdentifier.SignalType", {0, 1, 2, 4, 5}, {3, 6}},
        {"ZelmProtocolMessage.ADSR.Preset", {0, 1, 3, 4, 5, 6, 7, 8, 9}, {2, 10}},
        {"ZelmProtocolMessage.StepType", {0, 1, 3}, {2}},
        {"ZelmProtocolMessage.Shape", shape, {56, 98, 100}},
        {"ZelmProtocolMessage.VoiceAmp.GainCurve", {0, 10, 11, 12, 13, 14}, {1, 9, 15}},
        {"ZelmProtocolMessage.StepSeqStep.ValueMode", {0, 1, 2, 3}, {4}},
        {"ZelmProtocolMessage.GeneratorMasterMode", {0, 1, 2, 3}, {4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EnumDescriptor* type = DescriptorPool::generated_pool()->FindEnumTypeByName(c.name);
        ASSERT_NE(type, nullptr);
        // The numbers are compared as an ordered vector, so reordering values in the schema fails
        // this test as well as adding or removing values.
        EXPECT_EQ(SchemaTest::DeclaredValueNumbers(*type), c.declared);
        for (int number : c.missing)
            EXPECT_EQ(type->FindValueByNumber(number), nullptr) << number;
    }

    EXPECT_FALSE(MixerSignalIdentifier::SignalType_IsValid(3));
    EXPECT_FALSE(StepType_IsValid(2));
    EXPECT_TRUE(Shape_IsValid(UNUSED_SHAPE));
    // OFF is the 99 that closes the Shape list.
    EXPECT_EQ(OFF, 99);
    EXPECT_FALSE(ADSR::Preset_IsValid(2));
    // 5 lies in the gap between 0 and 10 in GainCurve.
    EXPECT_FALSE(VoiceAmp::GainCurve_IsValid(5));
}

TEST(SubRateEncoding, EnumFieldsKeepNumbersTheirEnumDoesNotList)
{
    // A Gate timing step carries its list position 2, which StepType does not name.
    TimingStep gate;
    // 0x08 0x02 is field 1 as a varint with value 2.
    ASSERT_TRUE(gate.ParseFromString(Bytes({0x08, 0x02})));
    // The generated enum field keeps the raw number rather than mapping it to a default, and it
    // writes the number back unchanged.
    EXPECT_EQ(static_cast<int>(gate.step_type()), 2);
    EXPECT_EQ(Wire(gate), Bytes({0x08, 0x02}));

    MixerSignalIdentifier unused;
    ASSERT_TRUE(unused.ParseFromString(Bytes({0x08, 0x03})));
    // 3 is one of the missing SignalType numbers checked above, yet it still loads as 3.
    EXPECT_EQ(static_cast<int>(unused.type()), 3);

    WQ6Step sample;
    // 0x50 is field 10 as a varint, carrying 7.
    ASSERT_TRUE(sample.ParseFromString(Bytes({0x50, 0x07})));
    EXPECT_EQ(static_cast<int>(sample.fixed_pitch_select()), 7);
    EXPECT_EQ(Wire(sample), Bytes({0x50, 0x07}));
}

TEST(SubRateEncoding, TextFieldsMustBeUtf8AndByteFieldsNeedNot)
{
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the pair is
    // invalid UTF-8.
    const std::string bad = Bytes({0xC3, 0x28});
    struct Case
    {
        const char* name;
        std::unique_ptr<Message> message;
        std::string wire;
        bool parses;
    };
    // Every wire is a length-delimited tag, length 2 and the two invalid bytes. A string field
    // must reject it, and a bytes field must accept it.
    Case cases[] = {
        {"Modulation.notes", std::make_unique<Modulation>(), Bytes({0x32, 0x02}) + bad, false},
        {"MixerSignalIdentifier.name", std::make_unique<MixerSignalIdentifier>(), Bytes({0x1A, 0x02}) + bad,
         false},
        {"TimingLane.name", std::make_unique<TimingLane>(), Bytes({0x3A, 0x02}) + bad, false},
        {"RhythmicStepGeneratorLane.name", std::make_unique<RhythmicStepGeneratorLane>(),
         Bytes({0x12, 0x02}) + bad, false},
        {"Modulator.name", std::make_unique<Modulator>(), Bytes({0x0A, 0x02}) + bad, false},
        {"TimingLane.copied_from_uuid", std::make_unique<TimingLane>(), Bytes({0x42, 0x02}) + bad, true},
        {"Effect.data", std::make_unique<Effect>(), Bytes({0x22, 0x02}) + bad, true},
        {"VoiceModelPatch.type_uuid", std::make_unique<VoiceModelPatch>(), Bytes({0x12, 0x02}) + bad, true},
    };
    for (Case& c : cases)
        EXPECT_EQ(c.message->ParseFromString(c.wire), c.parses) << c.name;
}

TEST(SubRateEncoding, EarlierLayoutFieldsAreKeptAfterTheDeclaredOnes)
{
    // An effect of the earlier layout: its stored form in field 24, named before it on the wire.
    const std::string legacyField = Bytes({0xC2, 0x01, 0x02, 0xAA, 0xBB});
    Effect effect;
    // The unknown field comes first and name (field 1, "E") follows, so this checks that parsing
    // does not depend on order.
    ASSERT_TRUE(effect.ParseFromString(legacyField + Bytes({0x0A, 0x01, 'E'})));
    EXPECT_EQ(effect.name(), "E");
    EXPECT_TRUE(effect.type_uuid().empty());
    // Field 24 is not declared in Effect, so it is kept in the unknown-field set instead of being
    // dropped.
    const auto& unknown = effect.GetReflection()->GetUnknownFields(effect);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 24);
    EXPECT_EQ(unknown.field(0).length_delimited(), Bytes({0xAA, 0xBB}));
    // The declared fields are written first and the kept unknown field after them, which moves
    // name ahead of the legacy bytes.
    EXPECT_EQ(Wire(effect), Bytes({0x0A, 0x01, 'E'}) + legacyField);

    // A patch of the earlier layout in field 15, and the declared fields of the current layout.
    VoiceModelPatch patch;
    // 0x7A is 15<<3|2, so this is field 15 as length-delimited with length 1 and payload 0x01.
    ASSERT_TRUE(patch.ParseFromString(Bytes({0x7A, 0x01, 0x01})));
    ASSERT_EQ(patch.GetReflection()->GetUnknownFields(patch).field_count(), 1);
    EXPECT_EQ(patch.GetReflection()->GetUnknownFields(patch).field(0).number(), 15);
    patch.set_name("P");
    // A 16-byte type_uuid gives the length prefix 0x10, and all-zero bytes are still written
    // because the string is not empty.
    patch.set_type_uuid(std::string(16, '\0'));
    EXPECT_EQ(Wire(patch),
              Bytes({0x0A, 0x01, 'P', 0x12, 0x10}) + std::string(16, '\0') + Bytes({0x7A, 0x01, 0x01}));
}

TEST(SubRateEncoding, EffectCommonIsReadThroughTheSkeleton)
{
    EffectSkeleton empty;
    ASSERT_TRUE(empty.ParseFromString(""));
    // An empty input is a valid message with no common settings present.
    EXPECT_FALSE(empty.has_common());

    // An effect type's own message with the common settings in field 1 and its own fields after it.
    EffectSkeleton skeleton;
    // The outer field 1 has length 4 and holds field 1 (enable) with length 2, which holds varint
    // 1. The trailing 0x12 0x00 is a further field 2 that follows common.
    ASSERT_TRUE(skeleton.ParseFromString(Bytes({0x0A, 0x04, 0x0A, 0x02, 0x08, 0x01, 0x12, 0x00})));
    EXPECT_TRUE(skeleton.common().enable().value());
}

TEST(SubRateEncoding, ThreeBandEqWritesOnlyWhatIsSet)
{
    ThreeBandEQ eq;
    eq.mutable_enable()->set_value(true);
    eq.mutable_mid_frequency_hz()->set_value(1000.0f);
    // enable is field 1 holding true. mid_frequency_hz is field 4 (0x22) with length 5, holding
    // fixed32 field 1 (0x0D) with 1000.0f in little-endian bytes 00 00 7A 44. The unset bands add
    // no bytes.
    EXPECT_EQ(Wire(eq), Bytes({0x0A, 0x02, 0x08, 0x01, 0x22, 0x05, 0x0D, 0x00, 0x00, 0x7A, 0x44}));
}
