// The value and fixed-modulation lanes as their slots store and read them.

#include "LaneTesting.h"
#include "ObjectValueTesting.h"
#include "Steps/StepTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoPitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModPitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModStepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ShapeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/StepSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VectorEGLane.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;
using LaneMessage = ZelmProtocolMessage::RhythmicStepGeneratorLane;
using ObjectTesting::direct;

/** Each value and fixed-modulation kind, with an edit of its own settings and steps. */
struct Kind
{
    // The lane type given to AddSlot, which picks the lane class.
    int32_t type;
    // The oneof case the slot's written message has to carry for this type.
    LaneMessage::LaneCase stored;
    // Sets non-default settings and steps, so that a lost or altered field shows up in the round
    // trip.
    std::function<void(RhythmicStepGeneratorLaneBase&)> edit;
};

// A reference dynamic_cast throws std::bad_cast on a mismatch, so a table entry whose type and
// class disagree fails loudly.
template <typename Lane> Lane& As(RhythmicStepGeneratorLaneBase& lane)
{
    return dynamic_cast<Lane&>(lane);
}

// Only resizes the step list. Unlike ValueLaneFixture::Steps, it leaves the sequence control's
// range alone.
template <typename Lane> void AddSteps(Lane& lane, int32_t count)
{
    lane.GetSteps().SetNumChildren(count);
}

// One entry per kind. Every edit adds at least one step and touches only indices below its count.
// The oversize test relies on the first step existing.
const Kind laneKinds[] = {
    {Slot::pitch, LaneMessage::kPitch,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<PitchLane>(base);
         AddSteps(lane, 3);
         Set(lane.GetStep(2)->GetTranspose(), -12);
         Set(lane.GetStep(1)->GetTune(), 37);
         Set(lane.GetUseShapeParameter(), 1);
         Set(lane.GetUseScaleParameter(), 1);
         Set(lane.GetBaseKeyParameter(), 10);
         // The out-of-range test bounds the scale type below 26, so 25 is the top of its range.
         Set(lane.GetScaleTypeParameter(), 25);
     }},
    {Slot::stepSequencer, LaneMessage::kStepSeq,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<StepSeqLane>(base);
         AddSteps(lane, 2);
         Set(lane.GetStep(1)->GetValueMode(), 2);
         Set(lane.GetStep(1)->GetStepValue(), -45);
         Set(lane.GetUseShapeParameter(), 1);
     }},
    {Slot::vectorEG, LaneMessage::kVectorEg,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<VectorEGLane>(base);
         AddSteps(lane, 7);
         Set(lane.GetStep(6)->GetXPosition(), -90);
         Set(lane.GetStep(6)->GetYPosition(), 33);
     }},
    {Slot::shape, LaneMessage::kShape,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<ShapeLane>(base);
         AddSteps(lane, 2);
         Set(lane.GetStep(0)->GetShape(), 17);
         // -150 is negative, unlike the defaults, so the round trip catches a lost sign.
         Set(lane.GetStep(0)->GetLevel(), -150);
     }},
    {Slot::fixedModPitch, LaneMessage::kFixedModPitch,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<FixedModPitchLane>(base);
         AddSteps(lane, 2);
         Set(lane.GetStep(1)->GetTranspose(), 7);
         Set(lane.GetStep(1)->GetStepTransitionType(), 3);
         Set(lane.GetStepSmoothingParameter(), 2);
         Set(lane.GetScaleTypeParameter(), 12);
     }},
    {Slot::fixedModStepSequencer, LaneMessage::kFixedModStepSeq,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<FixedModStepSeqLane>(base);
         AddSteps(lane, 4);
         Set(lane.GetStep(3)->GetStepValue(), 12);
         Set(lane.GetUseShapeParameter(), 1);
         Set(lane.GetStepSmoothingParameter(), 1);
     }},
    {Slot::fixedModDravoSequencer, LaneMessage::kFixedModDravoSeq,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<FixedModDravoSeqLane>(base);
         AddSteps(lane, 1);
         Set(lane.GetStep(0)->GetValueMode(), 3);
         Set(lane.GetStepSmoothingParameter(), 3);
     }},
    {Slot::fixedModPitchDravo, LaneMessage::kFixedModDravoPitch,
     [](RhythmicStepGeneratorLaneBase& base)
     {
         auto& lane = As<FixedModDravoPitchLane>(base);
         AddSteps(lane, 2);
         // -1200 sits inside the tune floor of -7200 that the out-of-range test checks.
         Set(lane.GetStep(0)->GetTune(), -1200);
         Set(lane.GetUseScaleParameter(), 1);
         Set(lane.GetBaseKeyParameter(), 3);
     }},
};

// Writes the slot rather than its lane, so the message holds the oneof member and the sequence
// control.
LaneMessage WrittenLane(Slot& slot)
{
    return StepTesting::Written<LaneMessage>(slot);
}

} // namespace

// Each kind is edited, written, read into a fresh slot and written again. The two messages have to
// serialise to the same bytes.
TEST(ValueLaneStorage, EachKindComesBackFromItsStoredSlotUnchanged)
{
    for (const Kind& kind : laneKinds)
    {
        SCOPED_TRACE(kind.type);
        LaneFixture fixture;
        Slot& slot = fixture.AddSlot(kind.type);
        kind.edit(*slot.GetLane());
        // The loop repeat count belongs to the sequence control that every kind carries.
        Set(slot.GetLane()->GetSequenceControl().GetLoopRepeatCountParameter(), 5);
        const LaneMessage written = WrittenLane(slot);
        ASSERT_EQ(written.lane_case(), kind.stored);

        LaneFixture other;
        // The copy starts as an off slot, so only the stored case can make it the right kind.
        Slot& copy = other.AddSlot(Slot::off);
        ASSERT_TRUE(ReadBytes(copy, written));
        ASSERT_EQ(copy.GetLaneType(), kind.type);
        EXPECT_EQ(copy.GetLane()->GetNumSteps(), slot.GetLane()->GetNumSteps());
        // The sequence control's step count has to follow the lane's step count after reading.
        EXPECT_EQ(copy.GetLane()->GetSequenceControl().GetNumSteps(), slot.GetLane()->GetNumSteps());
        EXPECT_EQ(IntOf(copy.GetLane()->GetSequenceControl().GetLoopRepeatCountParameter()), 5);
        // Comparing the whole rewritten message catches any setting the read drops or changes.
        EXPECT_EQ(WrittenLane(copy).SerializeAsString(), written.SerializeAsString());
    }
}

// Every kind caps its stored steps at 64 and pulls an out-of-range end step inside them.
TEST(ValueLaneStorage, OversizedStepCountsAreCutTo64)
{
    for (const Kind& kind : laneKinds)
    {
        SCOPED_TRACE(kind.type);
        LaneFixture fixture;
        Slot& slot = fixture.AddSlot(kind.type);
        kind.edit(*slot.GetLane());
        LaneMessage message = WrittenLane(slot);
        // The lane's stored steps, repeated far beyond the list's size.
        google::protobuf::Message& member = *message.GetReflection()->MutableMessage(
            &message, LaneMessage::descriptor()->FindFieldByNumber(static_cast<int32_t>(kind.stored)));
        const google::protobuf::FieldDescriptor* steps = member.GetDescriptor()->FindFieldByName("steps");
        ASSERT_NE(steps, nullptr);
        const google::protobuf::Reflection& reflection = *member.GetReflection();
        // Step 0 exists because every edit adds at least one step; it is cloned until the list
        // holds 1000 steps.
        const std::string first = reflection.GetRepeatedMessage(member, steps, 0).SerializeAsString();
        while (reflection.FieldSize(member, steps) < 1000)
            reflection.AddMessage(&member, steps)->ParseFromString(first);
        *message.mutable_sequence_control()->mutable_end_step() = Int(999);

        LaneFixture other;
        Slot& copy = other.AddSlot(Slot::off);
        ASSERT_TRUE(ReadBytes(copy, message));
        ASSERT_EQ(copy.GetLaneType(), kind.type);
        EXPECT_EQ(copy.GetLane()->GetNumSteps(), 64);
        EXPECT_LE(IntOf(*copy.GetLane()->GetSequenceControl().GetEndStepParameter()), 63);
        const LaneMessage written = WrittenLane(copy);
        // The steps descriptor from the source member is reused, since the member has the same
        // message type in both messages. The rewrite shows that the cut list is what gets stored
        // again.
        const google::protobuf::Message& writtenMember = written.GetReflection()->GetMessage(
            written, LaneMessage::descriptor()->FindFieldByNumber(static_cast<int32_t>(kind.stored)));
        EXPECT_EQ(writtenMember.GetReflection()->FieldSize(writtenMember, steps), 64);
    }
}

// Each stored value below lies outside its parameter's range. The checks pin the bounds the read
// applies: for example, the vector position clamps exactly to 127 and -127, and value mode 77
// falls back to 0.
TEST(ValueLaneStorage, OutOfRangeStoredValuesReadWithinTheirRanges)
{
    LaneFixture fixture;
    Slot& pitchSlot = fixture.AddSlot(Slot::pitch);
    LaneMessage pitch;
    auto& pitchStep = *pitch.mutable_pitch()->add_steps();
    *pitchStep.mutable_transpose() = Int(5000);
    *pitchStep.mutable_tune_cents() = Float(-1e9f);
    *pitch.mutable_pitch()->mutable_base_key() = Int(-40);
    *pitch.mutable_pitch()->mutable_scale_type() = Int(12345);
    ASSERT_TRUE(ReadBytes(pitchSlot, pitch));
    auto& pitchLane = As<PitchLane>(*pitchSlot.GetLane());
    EXPECT_LE(IntOf(pitchLane.GetStep(0)->GetTranspose()), 24);
    EXPECT_GE(IntOf(pitchLane.GetStep(0)->GetTune()), -7200);
    EXPECT_GE(IntOf(pitchLane.GetBaseKeyParameter()), 0);
    EXPECT_LE(IntOf(pitchLane.GetBaseKeyParameter()), 11);
    EXPECT_GE(IntOf(pitchLane.GetScaleTypeParameter()), 0);
    EXPECT_LT(IntOf(pitchLane.GetScaleTypeParameter()), 26);

    Slot& vectorSlot = fixture.AddSlot(Slot::vectorEG);
    LaneMessage vector;
    *vector.mutable_vector_eg()->add_steps()->mutable_x_position() = Int(1000);
    *vector.mutable_vector_eg()->mutable_steps(0)->mutable_y_position() = Int(-1000);
    ASSERT_TRUE(ReadBytes(vectorSlot, vector));
    auto& vectorLane = As<VectorEGLane>(*vectorSlot.GetLane());
    EXPECT_EQ(IntOf(vectorLane.GetStep(0)->GetXPosition()), 127);
    EXPECT_EQ(IntOf(vectorLane.GetStep(0)->GetYPosition()), -127);

    Slot& shapeSlot = fixture.AddSlot(Slot::shape);
    LaneMessage shape;
    auto& shapeStep = *shape.mutable_shape()->add_steps();
    *shapeStep.mutable_shape() = Int(-7);
    *shapeStep.mutable_start_phase_degrees() = Float(5000.0f);
    ASSERT_TRUE(ReadBytes(shapeSlot, shape));
    auto& shapeLane = As<ShapeLane>(*shapeSlot.GetLane());
    EXPECT_GE(IntOf(shapeLane.GetStep(0)->GetShape()), 0);
    EXPECT_LT(IntOf(shapeLane.GetStep(0)->GetShape()), 56);
    EXPECT_LE(IntOf(shapeLane.GetStep(0)->GetStartPhase()), 180);

    Slot& sequenceSlot = fixture.AddSlot(Slot::fixedModDravoSequencer);
    LaneMessage sequence;
    auto& sequenceStep = *sequence.mutable_fixed_mod_dravo_seq()->add_steps();
    // 77 is cast into the enum without being one of the modes the lane reads back; the check below
    // expects mode 0.
    sequenceStep.set_value_mode(static_cast<ZelmProtocolMessage::StepSeqStep::ValueMode>(77));
    *sequenceStep.mutable_value_signed_percent() = Float(900.0f);
    *sequence.mutable_fixed_mod_dravo_seq()->mutable_lane_level_step_transition_type() = Int(-3);
    ASSERT_TRUE(ReadBytes(sequenceSlot, sequence));
    auto& sequenceLane = As<FixedModDravoSeqLane>(*sequenceSlot.GetLane());
    EXPECT_EQ(IntOf(sequenceLane.GetStep(0)->GetValueMode()), 0);
    EXPECT_LE(IntOf(sequenceLane.GetStep(0)->GetStepValue()), 100);
    EXPECT_GE(IntOf(sequenceLane.GetStepSmoothingParameter()), 0);
    EXPECT_LE(IntOf(sequenceLane.GetStepSmoothingParameter()), 4);

    // The lanes run on what they read without leaving their ranges.
    SequenceTesting::SequenceVoice voice;
    // No voice is triggered, and the lanes run with a null voices pointer.
    voice.state.trigger.triggered = {-1, -1, -1, -1};
    // Only value 0 of output 0 is checked for staying within -1..1.
    for (Slot* slot : {&pitchSlot, &vectorSlot, &shapeSlot, &sequenceSlot})
    {
        slot->GetLane()->UpdateStepOutput(nullptr, 0, voice.state);
        slot->GetLane()->UpdateVoice(nullptr, 0, voice.state);
    }
    EXPECT_LE(std::abs(voice.state.outputs[0].values[0]), 1.0f);
}
