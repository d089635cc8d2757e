// The slot messages store their kind as the number of the one-of member that is set, so the member
// numbers are stored data: a wrong number would load every stored slot as another kind.

#include "WireBytes.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ZelmProtocolMessage;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using SchemaTest::Bytes;
using SchemaTest::Wire;

namespace
{

struct Member
{
    const char* field;
    int number;
    // The tag is the varint of number<<3|2. For example, 20 gives 162, which is written as 0xA2
    // 0x01.
    std::string tag; // the member's tag on the wire
};

// Checks that the one-of holds exactly these members with these numbers, and that each one, set alone
// and empty, is written as its tag and a zero length and parses back as the same member.
void ExpectMembers(const Message& prototype, const char* oneofName, const std::vector<Member>& members)
{
    const Descriptor* type = prototype.GetDescriptor();
    const OneofDescriptor* oneof = type->FindOneofByName(oneofName);
    ASSERT_NE(oneof, nullptr);
    // Equal counts, together with the per-member checks below, catch a member added to or dropped
    // from the one-of.
    EXPECT_EQ(oneof->field_count(), static_cast<int>(members.size()));

    for (const Member& member : members)
    {
        SCOPED_TRACE(member.field);
        const FieldDescriptor* field = type->FindFieldByName(member.field);
        ASSERT_NE(field, nullptr);
        // A field with the right name and number must also belong to this one-of, not sit beside
        // it as a plain field.
        EXPECT_EQ(field->containing_oneof(), oneof);
        EXPECT_EQ(field->number(), member.number);

        std::unique_ptr<Message> slot(prototype.New());
        // Creating the empty sub-message through reflection selects this member as the one-of
        // case.
        slot->GetReflection()->MutableMessage(slot.get(), field);
        // An empty member is still written, as its tag followed by length 0.
        EXPECT_EQ(Wire(*slot), member.tag + Bytes({0x00}));

        std::unique_ptr<Message> parsed(prototype.New());
        ASSERT_TRUE(parsed->ParseFromString(member.tag + Bytes({0x00})));
        // After parsing, the set case is reported by field descriptor, so the comparison also
        // confirms the number-to-member mapping.
        EXPECT_EQ(parsed->GetReflection()->GetOneofFieldDescriptor(*parsed, oneof), field);
    }
}

} // namespace

TEST(SubRateOneof, ModulatorKindsAreTheirMemberNumbers)
{
    ExpectMembers(Modulator::default_instance(), "modulator_type",
                  {
                      {"lfo", 10, Bytes({0x52})},
                      {"eg", 20, Bytes({0xA2, 0x01})},
                      {"adsr", 21, Bytes({0xAA, 0x01})},
                      {"analog_adsr", 23, Bytes({0xBA, 0x01})},
                      {"key_track", 30, Bytes({0xF2, 0x01})},
                      {"note_table", 31, Bytes({0xFA, 0x01})},
                      {"step_sequencer", 42, Bytes({0xD2, 0x02})},
                      {"number_generator", 50, Bytes({0x92, 0x03})},
                      {"modulation_processor", 60, Bytes({0xE2, 0x03})},
                      {"vector_eg", 70, Bytes({0xB2, 0x04})},
                      {"classic_vector_eg", 71, Bytes({0xBA, 0x04})},
                  });
}

TEST(SubRateOneof, ModulationProcessTypesAreTheirMemberNumbers)
{
    ExpectMembers(ModulationProcess::default_instance(), "modulation_process_type",
                  {
                      {"off", 2, Bytes({0x12})},
                      {"gate", 5, Bytes({0x2A})},
                      {"offset", 6, Bytes({0x32})},
                      {"scale", 7, Bytes({0x3A})},
                      {"shape", 8, Bytes({0x42})},
                      {"smooth", 9, Bytes({0x4A})},
                      {"sum", 10, Bytes({0x52})},
                      {"quantize", 11, Bytes({0x5A})},
                  });
}

TEST(SubRateOneof, LaneKindsAreTheirMemberNumbers)
{
    ExpectMembers(RhythmicStepGeneratorLane::default_instance(), "lane",
                  {
                      {"tz5", 50, Bytes({0x92, 0x03})},
                      {"bv7", 51, Bytes({0x9A, 0x03})},
                      {"wq6", 55, Bytes({0xBA, 0x03})},
                      {"pitch", 56, Bytes({0xC2, 0x03})},
                      {"step_seq", 57, Bytes({0xCA, 0x03})},
                      {"vector_eg", 58, Bytes({0xD2, 0x03})},
                      {"volume", 59, Bytes({0xDA, 0x03})},
                      {"pulse_width", 60, Bytes({0xE2, 0x03})},
                      {"shape", 61, Bytes({0xEA, 0x03})},
                      {"fixed_mod_pitch", 62, Bytes({0xF2, 0x03})},
                      {"fixed_mod_step_seq", 63, Bytes({0xFA, 0x03})},
                      {"fixed_mod_dravo_seq", 64, Bytes({0x82, 0x04})},
                      {"fixed_mod_dravo_pitch", 65, Bytes({0x8A, 0x04})},
                  });
}

TEST(SubRateOneof, OffSlotKeepsNameAndEnableWithoutMember)
{
    Modulator slot;
    slot.set_name("Unnamed");
    slot.mutable_enable()->set_value(true);
    // With no member set, only name (field 1, length 7) and enable (field 3, 0x1A, holding value
    // 1) are written.
    EXPECT_EQ(Wire(slot), Bytes({0x0A, 0x07}) + "Unnamed" + Bytes({0x1A, 0x02, 0x08, 0x01}));

    Modulator parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(slot)));
    // When a slot has no member bytes at all, it parses back as MODULATOR_TYPE_NOT_SET.
    EXPECT_EQ(parsed.modulator_type_case(), Modulator::MODULATOR_TYPE_NOT_SET);
    EXPECT_EQ(parsed.name(), "Unnamed");
    EXPECT_TRUE(parsed.enable().value());
}

TEST(SubRateOneof, AnalogAdsrAndAdsrShareTheTypeButNotTheNumber)
{
    Modulator analog;
    analog.mutable_analog_adsr()->mutable_attack_curve()->set_value(3.0f);
    Modulator parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(analog)));
    // The member is identified by its field number (23 against 21), not by its message type, so
    // the analog settings do not load as adsr.
    EXPECT_EQ(parsed.modulator_type_case(), Modulator::kAnalogAdsr);
    EXPECT_FALSE(parsed.has_adsr());
    EXPECT_FLOAT_EQ(parsed.analog_adsr().attack_curve().value(), 3.0f);
}

TEST(SubRateOneof, SettingAMemberClearsThePreviousOne)
{
    Modulator slot;
    slot.mutable_lfo()->mutable_frequency_hz()->set_value(2.0f);
    // Creating note_table switches the case and drops lfo along with its frequency value.
    slot.mutable_note_table();
    EXPECT_EQ(slot.modulator_type_case(), Modulator::kNoteTable);
    EXPECT_FALSE(slot.has_lfo());
    // Only note_table is written: field 31 as the tag 0xFA 0x01, followed by length 0.
    EXPECT_EQ(Wire(slot), Bytes({0xFA, 0x01, 0x00}));

    ModulationProcess process;
    process.mutable_gate();
    // off replaces gate in the same way, so only 0x12 0x00 remains.
    process.mutable_off();
    EXPECT_EQ(Wire(process), Bytes({0x12, 0x00}));
}

TEST(SubRateOneof, ParsedSlotWithTwoMembersKeepsTheLast)
{
    // lfo (10) with a waveform, then eg (20) empty.
    const std::string wire = Bytes({0x52, 0x04, 0x0A, 0x02, 0x08, 0x02, 0xA2, 0x01, 0x00});
    Modulator slot;
    ASSERT_TRUE(slot.ParseFromString(wire));
    EXPECT_EQ(slot.modulator_type_case(), Modulator::kEg);
    // The earlier lfo is discarded entirely, so writing the message back gives only the eg bytes.
    EXPECT_EQ(Wire(slot), Bytes({0xA2, 0x01, 0x00}));

    // gate (5), then quantize (11) with steps 4.
    ModulationProcess process;
    // 0x2A 0x00 is an empty gate, and 0x5A 0x02 is quantize holding steps as field 2 with value 4.
    ASSERT_TRUE(process.ParseFromString(Bytes({0x2A, 0x00, 0x5A, 0x02, 0x10, 0x04})));
    EXPECT_EQ(process.modulation_process_type_case(), ModulationProcess::kQuantize);
    EXPECT_EQ(process.quantize().steps(), 4);
}

TEST(SubRateOneof, LaneCaseRepeatedOnTheWireMergesAnotherCaseReplaces)
{
    // Both pitch lanes use tag 0xC2 0x03 (field 56) with length 4. One holds use_shape (field 2,
    // 0x12) and the other holds use_scale (field 3, 0x1A), each wrapping value 1.
    const std::string pitchUseShape = Bytes({0xC2, 0x03, 0x04, 0x12, 0x02, 0x08, 0x01});
    const std::string pitchUseScale = Bytes({0xC2, 0x03, 0x04, 0x1A, 0x02, 0x08, 0x01});
    const std::string stepSeqEmpty = Bytes({0xCA, 0x03, 0x00});

    RhythmicStepGeneratorLane merged;
    // The same member appearing twice is merged as a sub-message, so both flags survive.
    ASSERT_TRUE(merged.ParseFromString(pitchUseShape + pitchUseScale));
    ASSERT_EQ(merged.lane_case(), RhythmicStepGeneratorLane::kPitch);
    EXPECT_TRUE(merged.pitch().use_shape().value());
    EXPECT_TRUE(merged.pitch().use_scale().value());

    RhythmicStepGeneratorLane replaced;
    // A different member replaces the pitch lane entirely, so none of its bytes are written back.
    ASSERT_TRUE(replaced.ParseFromString(pitchUseShape + stepSeqEmpty));
    EXPECT_EQ(replaced.lane_case(), RhythmicStepGeneratorLane::kStepSeq);
    EXPECT_EQ(Wire(replaced), stepSeqEmpty);
}

TEST(SubRateOneof, LaneWritesItsHeadFieldsBeforeTheCase)
{
    RhythmicStepGeneratorLane lane;
    lane.mutable_shape();
    lane.set_name("L");
    lane.mutable_sequence_control();
    // shape is set first but is field 61 (0xEA 0x03), so it follows sequence_control (field 1) and
    // name (field 2).
    EXPECT_EQ(Wire(lane), Bytes({0x0A, 0x00, 0x12, 0x01, 'L', 0xEA, 0x03, 0x00}));
}

TEST(SubRateOneof, UnusedCasesSurviveParseAndSerialise)
{
    // tz5 with one empty step, and a modulator slot holding vector_eg with an empty trigger.
    const std::string tz5 = Bytes({0x92, 0x03, 0x02, 0x0A, 0x00});
    RhythmicStepGeneratorLane lane;
    ASSERT_TRUE(lane.ParseFromString(tz5));
    EXPECT_EQ(lane.lane_case(), RhythmicStepGeneratorLane::kTz5);
    EXPECT_EQ(Wire(lane), tz5);

    // 0xB2 0x04 is vector_eg (field 70) with length 2, holding an empty trigger as field 3 (0x1A).
    const std::string vectorEg = Bytes({0xB2, 0x04, 0x02, 0x1A, 0x00});
    Modulator slot;
    ASSERT_TRUE(slot.ParseFromString(vectorEg));
    EXPECT_EQ(slot.modulator_type_case(), Modulator::kVectorEg);
    EXPECT_TRUE(slot.vector_eg().has_trigger());
    EXPECT_EQ(Wire(slot), vectorEg);
}

TEST(SubRateOneof, ProcessorChainKeepsItsOrder)
{
    ModulationProcessor processor;
    processor.mutable_source();
    processor.add_process()->mutable_smooth();
    processor.add_process()->mutable_off();
    // source is field 1 (0x0A). Each process is an element of repeated field 2 with length 2,
    // holding smooth (0x4A, field 9) and then off (0x12, field 2).
    EXPECT_EQ(Wire(processor), Bytes({0x0A, 0x00, 0x12, 0x02, 0x4A, 0x00, 0x12, 0x02, 0x12, 0x00}));

    ModulationProcessor parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(processor)));
    ASSERT_EQ(parsed.process_size(), 2);
    EXPECT_EQ(parsed.process(0).modulation_process_type_case(), ModulationProcess::kSmooth);
    // Repeated elements keep their order through a round trip, so the chain reads back as smooth
    // followed by off.
    EXPECT_EQ(parsed.process(1).modulation_process_type_case(), ModulationProcess::kOff);
}
