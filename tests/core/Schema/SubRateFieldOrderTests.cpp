// Messages that declare fields out of number order: the declared order is part of the schema (it is
// in the registered descriptor), while the wire carries the fields by number.

#include "DescriptorShape.h"
#include "WireBytes.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ZelmProtocolMessage;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using SchemaTest::Bytes;
using SchemaTest::Wire;

namespace
{

// Sixteen distinct bytes make a misplaced or truncated copy visible in the compared wire, and the
// length of 16 gives the 0x10 prefix in the expected bytes.
const std::string Uuid =
    Bytes({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F});

} // namespace

TEST(SubRateFieldOrder, DeclaredOrderIsKept)
{
    struct Case
    {
        const char* message;
        std::vector<int> declared;
    };
    // Each list is the field numbers in the order the descriptor declares them, for example
    // Modulator declares 3 before 2.
    const Case cases[] = {
        {"ZelmProtocolMessage.Modulator", {1, 3, 2, 10, 20, 21, 23, 30, 31, 42, 50, 60, 70, 71}},
        {"ZelmProtocolMessage.ClassicVectorEG", {1, 9, 2, 3, 4, 5, 6, 7, 8, 10}},
        {"ZelmProtocolMessage.StepSequencer", {1, 5, 2, 3, 4}},
        {"ZelmProtocolMessage.TimingStep", {1, 2, 3, 4, 13, 11, 6, 7, 8, 10, 12, 5, 9}},
        {"ZelmProtocolMessage.RhythmicStepGeneratorMasterControl", {1, 8, 2, 7, 4, 5, 6, 3}},
        {"ZelmProtocolMessage.RhythmicStepGenerator", {6, 7, 3, 21, 22}},
        {"ZelmProtocolMessage.ModulationProcessGate", {1, 2, 3, 6, 4, 5}},
        {"ZelmProtocolMessage.WaveSequencer", {1, 4, 2, 3}},
        {"ZelmProtocolMessage.MultiLaneStepSequencer", {1, 5, 2, 3, 4, 6, 7, 8, 9}},
        // In number order, with gaps that stay unassigned.
        {"ZelmProtocolMessage.StepSeqStep", {2, 4, 5, 6}},
        {"ZelmProtocolMessage.ADSR", {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}},
        {"ZelmProtocolMessage.RhythmicStepGeneratorLane",
         {1, 2, 3, 50, 51, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65}},
        {"ZelmProtocolMessage.XvdPianoType",
         {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 30}},
    };
    for (const Case& c : cases)
    {
        const Descriptor* type = DescriptorPool::generated_pool()->FindMessageTypeByName(c.message);
        ASSERT_NE(type, nullptr) << c.message;
        // DeclaredFieldNumbers follows the descriptor's own order, so moving a declaration in the
        // schema fails this test even though the wire would not change.
        EXPECT_EQ(SchemaTest::DeclaredFieldNumbers(*type), c.declared) << c.message;
    }
}

TEST(SubRateFieldOrder, WireCarriesFieldsByNumber)
{
    struct Case
    {
        const char* name;
        std::function<std::string()> write;
        std::string wire;
    };
    const Case cases[] = {
        {"Modulator: id between name and enable",
         []
         {
             Modulator slot;
             slot.set_name("A");
             slot.mutable_enable();
             // id is set through reflection by its field name. It is field 2, so it is written as
             // 0x10 0x01 between name (field 1) and enable (field 3, 0x1A).
             slot.GetReflection()->SetUInt32(&slot, slot.GetDescriptor()->FindFieldByName("id"), 1);
             slot.mutable_lfo();
             return Wire(slot);
         },
         Bytes({0x0A, 0x01, 'A', 0x10, 0x01, 0x1A, 0x00, 0x52, 0x00})},
        {"ClassicVectorEG: copied_from_uuid after the generator",
         []
         {
             ClassicVectorEG eg;
             eg.set_name("V");
             eg.set_copied_from_uuid(Uuid);
             eg.mutable_rhythmic_step_generator();
             eg.mutable_volume_mode();
             return Wire(eg);
         },
         Bytes({0x0A, 0x01, 'V', 0x42, 0x00, 0x4A, 0x10}) + Uuid + Bytes({0x52, 0x00})},
        {"StepSequencer: copied_from_uuid last",
         []
         {
             StepSequencer sequencer;
             sequencer.set_name("S");
             sequencer.set_copied_from_uuid(Uuid);
             sequencer.mutable_rhythmic_step_generator();
             return Wire(sequencer);
         },
         Bytes({0x0A, 0x01, 'S', 0x22, 0x00, 0x2A, 0x10}) + Uuid},
        {"TimingStep: 1 to 13",
         []
         {
             TimingStep step;
             step.set_step_type(static_cast<StepType>(2)); // Gate is stored as its list position
             step.mutable_step_time_duration();
             step.mutable_crossfade_time_duration();
             step.mutable_step_time_duration_seconds();
             step.mutable_crossfade_tempo_duration();
             step.mutable_probability_unsigned_percent();
             step.mutable_fade_out_shape();
             step.mutable_fade_in_shape();
             step.mutable_crossfade_duration_multiplier();
             step.mutable_crossfade_time_duration_seconds();
             step.mutable_pulse_width_unsigned_percent();
             step.mutable_step_duration_multiplier();
             step.mutable_step_tempo_duration();
             // The setters run in declared order, but the expected tags climb one field at a time
             // from 0x08 (field 1) to 0x6A (field 13).
             return Wire(step);
         },
         Bytes({0x08, 0x02, 0x12, 0x00, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x32, 0x00, 0x3A,
                0x00, 0x42, 0x00, 0x4A, 0x00, 0x52, 0x00, 0x5A, 0x00, 0x62, 0x00, 0x6A, 0x00})},
        {"RhythmicStepGeneratorMasterControl: 1 to 8",
         []
         {
             RhythmicStepGeneratorMasterControl master;
             master.set_name("M");
             master.set_copied_from_uuid(Uuid);
             // The enum value inside master_mode goes out as 0x08 0x04, so
             // GENERATOR_MODE_MASTER_LOOP_DURATION is 4.
             master.mutable_master_mode()->set_value(GENERATOR_MODE_MASTER_LOOP_DURATION);
             master.mutable_master_duration_seconds();
             master.mutable_master_duration_base_note();
             master.mutable_master_duration_multiplier();
             master.mutable_master_sequence_control();
             master.mutable_master_duration_ms();
             return Wire(master);
         },
         Bytes({0x0A, 0x01, 'M', 0x12, 0x02, 0x08, 0x04, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x32, 0x00, 0x3A,
                0x00, 0x42, 0x10}) +
             Uuid},
        {"RhythmicStepGenerator: trigger first, lanes last",
         []
         {
             RhythmicStepGenerator generator;
             generator.mutable_use_master();
             generator.mutable_master_control();
             generator.mutable_trigger();
             generator.mutable_timing_lane();
             generator.add_value_lanes();
             // Only the second lane gets a case: step_seq is field 57, so its tag is the varint
             // 458 (0xCA 0x03), which gives that lane a length of 3.
             generator.add_value_lanes()->mutable_step_seq();
             return Wire(generator);
         },
         Bytes({0x1A, 0x00, 0x32, 0x00, 0x3A, 0x00, 0xAA, 0x01, 0x00, 0xB2, 0x01, 0x00, 0xB2, 0x01, 0x03,
                0xCA, 0x03, 0x00})},
        {"ModulationProcessGate: mode after the thresholds",
         []
         {
             ModulationProcessGate gate;
             gate.mutable_control_source();
             gate.set_control_at_note_on_only(true);
             gate.set_control_threshold_signed_percent(1.0f);
             gate.set_control_source_mode(ModulationProcessGate::PROCESS_INPUT);
             gate.mutable_below_threshold();
             gate.mutable_above_threshold();
             return Wire(gate);
         },
         Bytes({0x0A, 0x00, 0x10, 0x01, 0x1D, 0x00, 0x00, 0x80, 0x3F, 0x22, 0x00, 0x2A, 0x00, 0x30, 0x01})},
        {"WaveSequencer: copied_from_uuid last",
         []
         {
             WaveSequencer sequencer;
             sequencer.set_name("W");
             sequencer.set_copied_from_uuid(Uuid);
             sequencer.mutable_sync_all_notes();
             sequencer.mutable_rhythmic_step_generator();
             return Wire(sequencer);
         },
         Bytes({0x0A, 0x01, 'W', 0x12, 0x00, 0x1A, 0x00, 0x22, 0x10}) + Uuid},
        {"MultiLaneStepSequencer: copied_from_uuid fifth",
         []
         {
             MultiLaneStepSequencer sequencer;
             sequencer.set_copied_from_uuid(Uuid);
             sequencer.mutable_trigger_at_note_on();
             sequencer.mutable_rhythmic_step_generator();
             sequencer.mutable_pitch_quantize_lane2();
             return Wire(sequencer);
         },
         Bytes({0x12, 0x00, 0x22, 0x00, 0x2A, 0x10}) + Uuid + Bytes({0x4A, 0x00})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.write(), c.wire) << c.name;
}

TEST(SubRateFieldOrder, FieldsParseInAnyOrder)
{
    // A generator whose fields arrive in declared order rather than number order reads the same.
    const std::string declaredOrder =
        Bytes({0x32, 0x02, 0x08, 0x01, 0x3A, 0x00, 0x1A, 0x00, 0xAA, 0x01, 0x00});
    RhythmicStepGenerator generator;
    ASSERT_TRUE(generator.ParseFromString(declaredOrder));
    EXPECT_TRUE(generator.use_master().value());
    EXPECT_TRUE(generator.has_master_control());
    EXPECT_TRUE(generator.has_trigger());
    EXPECT_TRUE(generator.has_timing_lane());
    // Writing the message back sorts the fields by number, which moves trigger (0x1A) to the
    // front.
    EXPECT_EQ(Wire(generator), Bytes({0x1A, 0x00, 0x32, 0x02, 0x08, 0x01, 0x3A, 0x00, 0xAA, 0x01, 0x00}));
}
