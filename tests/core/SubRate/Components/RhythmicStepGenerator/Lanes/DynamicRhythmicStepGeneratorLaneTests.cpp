/*
 * Checks the slot that holds one rhythmic step lane chosen by its type. The tests cover which lane
 * class each type creates, which member of the lane message it writes, and how reading a message
 * picks the type back. Off, tz5 and bv7 hold a volume lane and write no member, and tz5 and bv7
 * are only recognised when read. Further tests cover members that do not match the slot's type,
 * unknown members, over-long step lists, out-of-range step indexes, cut buffers, round trips and
 * type changes. Written serialises a slot, and LaneOf casts its lane to an expected class.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"

#include "LaneTesting.h"
#include "ObjectValueTesting.h"
#include "Steps/StepTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VolumeLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;
using LaneMessage = ZelmProtocolMessage::RhythmicStepGeneratorLane;
using ObjectTesting::direct;

LaneMessage Written(Slot& slot)
{
    // Serialises the slot's whole state, lane member included, into a lane message.
    return StepTesting::Written<LaneMessage>(slot);
}

template <typename Lane> Lane& LaneOf(Slot& slot)
{
    // The cast fails for a slot holding another kind. The throw then makes the test fail with a
    // message instead of returning a reference through null.
    auto* lane = dynamic_cast<Lane*>(slot.GetLane());
    if (lane == nullptr)
        throw std::runtime_error("the slot holds another lane");
    return *lane;
}

} // namespace

TEST(DynamicRhythmicStepGeneratorLane, EachKindHoldsItsLaneAndStoresItsMember)
{
    // Lane names end in a space, and several types share one. Off, tz5 and bv7 all give the volume
    // lane's name, and both fixed mod pitch types give the same name.
    const struct
    {
        int32_t type;
        LaneMessage::LaneCase stored;
        const char* laneName;
    } kinds[] = {
        {Slot::off, LaneMessage::LANE_NOT_SET, "Volume Lane "},
        {Slot::tz5, LaneMessage::LANE_NOT_SET, "Volume Lane "},
        {Slot::bv7, LaneMessage::LANE_NOT_SET, "Volume Lane "},
        {Slot::sample, LaneMessage::kWq6, "Sample Lane "},
        {Slot::pitch, LaneMessage::kPitch, "Pitch Lane "},
        {Slot::stepSequencer, LaneMessage::kStepSeq, "Step Sequence Lane "},
        {Slot::vectorEG, LaneMessage::kVectorEg, "Vector EG Lane "},
        {Slot::volume, LaneMessage::kVolume, "Volume Lane "},
        {Slot::gate, LaneMessage::kPulseWidth, "Gate Lane "},
        {Slot::shape, LaneMessage::kShape, "Shape Lane "},
        {Slot::fixedModPitch, LaneMessage::kFixedModPitch, "Fixed Mod Pitch Lane "},
        {Slot::fixedModStepSequencer, LaneMessage::kFixedModStepSeq, "Fixed Mod Step Sequence Lane "},
        {Slot::fixedModDravoSequencer, LaneMessage::kFixedModDravoSeq, "Dravo Sequence Lane "},
        {Slot::fixedModPitchDravo, LaneMessage::kFixedModDravoPitch, "Fixed Mod Pitch Lane "},
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.type);
        LaneFixture fixture(2);
        Slot& slot = fixture.AddSlot(kind.type);
        ASSERT_EQ(slot.GetLaneType(), kind.type);
        EXPECT_EQ(slot.GetLane()->GetLaneName(), kind.laneName);
        // Whatever the kind, the lane object itself is named Object.
        EXPECT_STREQ(slot.GetLane()->GetName(), "Object");
        EXPECT_EQ(Written(slot).lane_case(), kind.stored);

        // Kinds that store a member come back from it; the others read as "Off".
        Slot& copy = fixture.AddSlot(Slot::off);
        // The copy starts as Off, so a read that selects no type leaves it there.
        ASSERT_TRUE(ReadBytes(copy, Written(slot)));
        EXPECT_EQ(copy.GetLaneType(), kind.stored != LaneMessage::LANE_NOT_SET ? kind.type : Slot::off);
    }
}

TEST(DynamicRhythmicStepGeneratorLane, TZ5AndBV7ReadAsTheirKindsWithOnlyTheSequenceControl)
{
    const struct
    {
        int32_t type;
        bool bv7;
    } cases[] = {{Slot::tz5, false}, {Slot::bv7, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        LaneFixture fixture;
        Slot& slot = fixture.AddSlot(Slot::off);
        LaneMessage message;
        // The tz5 or bv7 member gets one step, which is not kept, as the step count of 0 shows.
        if (c.bv7)
            message.mutable_bv7()->add_steps();
        else
            message.mutable_tz5()->add_steps();
        *message.mutable_sequence_control()->mutable_loop_repeat_count() = Int(3);
        message.set_name("Old Organ");
        ASSERT_TRUE(ReadBytes(slot, message));
        // Reading either member selects the old kind and still reads the sequence control and the
        // slot's name.
        EXPECT_EQ(slot.GetLaneType(), c.type);
        EXPECT_EQ(IntOf(slot.GetLane()->GetSequenceControl().GetLoopRepeatCountParameter()), 3);
        EXPECT_EQ(slot.GetLane()->GetNumSteps(), 0);
        EXPECT_STREQ(slot.GetNameParameter().GetValue().GetText(), "Old Organ");

        // Writing drops the tz5 or bv7 member but keeps the sequence control and name, so the
        // written message no longer names the old kind.
        const LaneMessage written = Written(slot);
        EXPECT_EQ(written.lane_case(), LaneMessage::LANE_NOT_SET) << "never written";
        EXPECT_EQ(written.sequence_control().loop_repeat_count().value(), 3);
        EXPECT_EQ(written.name(), "Old Organ");
    }
}

TEST(DynamicRhythmicStepGeneratorLane, AMemberOfAnotherKindReadsAsTheLanesDefaults)
{
    // Written by hand: a case the slot may not take keeps the slot's kind, whose lane then reads
    // its defaults.
    LaneFixture fixture;
    // A separate sample slot shows that reading into the gate slot touches no other slot.
    Slot& sampleHolder = fixture.AddSlot(Slot::sample);
    Slot& slot = fixture.AddSlot(Slot::gate);
    // Three steps on the gate lane, to see them cleared by the read.
    ASSERT_EQ(LaneOf<PulseWidthLane>(slot).GetSteps().CreateChild(-1, 3, direct), 3);

    LaneMessage message;
    message.mutable_wq6()->add_steps();
    message.mutable_wq6()->add_steps();
    // The wq6 member does not change the slot's gate type. The gate lane finds no member of its
    // own, so its three steps go to 0.
    ASSERT_TRUE(ReadBytes(slot, message));
    EXPECT_EQ(slot.GetLaneType(), Slot::gate);
    EXPECT_EQ(slot.GetLane()->GetNumSteps(), 0);
    EXPECT_EQ(sampleHolder.GetLaneType(), Slot::sample);
}

TEST(DynamicRhythmicStepGeneratorLane, AnUnknownCaseReadsAsOff)
{
    LaneFixture fixture;
    Slot& slot = fixture.AddSlot(Slot::gate);
    LaneMessage message;
    message.set_name("Future");
    // Serialised first, so the unknown member can be appended after the known fields.
    std::string bytes = message.SerializeAsString();
    // Field 70, length-delimited, two bytes: a member this system does not know.
    bytes += std::string("\xB2\x04\x02\x08\x01", 5);
    // The read still succeeds; the unknown member sets the type to off, dropping the gate lane.
    ASSERT_TRUE(slot.ReadFromBuffer(bytes));
    EXPECT_EQ(slot.GetLaneType(), Slot::off);
    // The unknown member is not written back.
    EXPECT_EQ(Written(slot).lane_case(), LaneMessage::LANE_NOT_SET);
}

TEST(DynamicRhythmicStepGeneratorLane, HostileStoredLanesAreReadWithinTheirLimits)
{
    LaneFixture fixture;
    Slot& sample = fixture.AddSlot(Slot::sample);
    Slot& gate = fixture.AddSlot(Slot::gate);

    LaneMessage sampleMessage;
    LaneMessage gateMessage;
    // 70 steps per lane exceed what a lane keeps. Values equal to the index, and octaves
    // alternating 1 and -1, make the kept steps identifiable.
    for (int i = 0; i < 70; ++i)
    {
        *sampleMessage.mutable_wq6()->add_steps()->mutable_octave() = Int(i % 2 == 0 ? 1 : -1);
        *gateMessage.mutable_pulse_width()->add_steps()->mutable_value_unsigned_percent() = Float(i);
    }
    // Step indexes beyond the steps and beyond any list.
    *sampleMessage.mutable_sequence_control()->mutable_end_step() = Int(500);
    *sampleMessage.mutable_sequence_control()->mutable_loop_start_step() = Int(-40);
    ASSERT_TRUE(ReadBytes(sample, sampleMessage));
    ASSERT_TRUE(ReadBytes(gate, gateMessage));
    // Only the first 64 steps are kept: step 63 holds value 63 and, being odd, octave -1.
    EXPECT_EQ(sample.GetLane()->GetNumSteps(), 64);
    EXPECT_EQ(gate.GetLane()->GetNumSteps(), 64);
    EXPECT_EQ(IntOf(LaneOf<PulseWidthLane>(gate).GetStep(63)->GetStepValue()), 63);
    EXPECT_EQ(IntOf(LaneOf<WQ6Lane>(sample).GetStep(63)->GetOctave()), -1);
    SequenceControl& control = sample.GetLane()->GetSequenceControl();
    // End step 500 comes down to at most the last step, 63, and loop start -40 comes up to at
    // least -1.
    EXPECT_LE(IntOf(*control.GetEndStepParameter()), 63);
    EXPECT_GE(IntOf(control.GetLoopStartStepParameter()), -1);
    // Writing emits the 64 kept steps, not the 70 read.
    EXPECT_EQ(Written(sample).wq6().steps_size(), 64);

    // A buffer cut short reads nothing.
    const std::string bytes = sampleMessage.SerializeAsString();
    ASSERT_FALSE(sample.ReadFromBuffer(bytes.substr(0, bytes.size() / 2)));
    // The failed read leaves the slot with its sample type and the 64 steps of the previous read.
    EXPECT_EQ(sample.GetLaneType(), Slot::sample);
    EXPECT_EQ(sample.GetLane()->GetNumSteps(), 64);
}

TEST(DynamicRhythmicStepGeneratorLane, ASampleLaneRoundTripsWithItsStepsAndSettings)
{
    LaneFixture fixture;
    Slot& slot = fixture.AddSlot(Slot::sample);
    auto& lane = LaneOf<WQ6Lane>(slot);
    ASSERT_EQ(lane.GetSteps().CreateChild(-1, 3, direct), 3);
    // Steps 1 and 2, a lane setting, the sequence control and the slot name each get non-default
    // values, so every part of the message is checked after the round trip.
    Set(lane.GetStep(1)->GetTranspose(), 5);
    Set(lane.GetStep(2)->GetFixedPitch(), WQ6Lane::fixedPitchOn);
    Set(lane.GetUsePitchLaneForSampleSelectParameter(), 1);
    Set(lane.GetSequenceControl().GetLoopRepeatCountParameter(), 4);
    slot.GetNameParameter().SetValue(Value(std::string("Drums")), direct);
    const LaneMessage written = Written(slot);
    ASSERT_EQ(written.lane_case(), LaneMessage::kWq6);
    EXPECT_EQ(written.wq6().steps_size(), 3);
    EXPECT_TRUE(written.wq6().use_pitch_lane_for_sample_select().value());

    LaneFixture other;
    // A separate fixture and an Off slot show that the type comes from the message alone.
    Slot& copy = other.AddSlot(Slot::off);
    ASSERT_TRUE(ReadBytes(copy, written));
    ASSERT_EQ(copy.GetLaneType(), Slot::sample);
    auto& read = LaneOf<WQ6Lane>(copy);
    EXPECT_EQ(read.GetNumSteps(), 3);
    EXPECT_EQ(IntOf(read.GetStep(1)->GetTranspose()), 5);
    EXPECT_EQ(IntOf(read.GetStep(2)->GetFixedPitch()), WQ6Lane::fixedPitchOn);
    EXPECT_EQ(IntOf(read.GetUsePitchLaneForSampleSelectParameter()), 1);
    EXPECT_EQ(IntOf(read.GetSequenceControl().GetLoopRepeatCountParameter()), 4);
    EXPECT_STREQ(copy.GetNameParameter().GetValue().GetText(), "Drums");
    // Writing the copy gives the same bytes as the original, so the round trip neither loses nor
    // adds anything.
    EXPECT_EQ(Written(copy).SerializeAsString(), written.SerializeAsString());
}

TEST(DynamicRhythmicStepGeneratorLane, AVolumeLaneKeepsItsStepsAndShapeSwitch)
{
    LaneFixture fixture;
    Slot& slot = fixture.AddSlot(Slot::volume);
    LaneMessage message;
    // The first step gets -6 dB, the second keeps its defaults, and use_shape is set true.
    message.mutable_volume()->add_steps()->mutable_volume_db()->set_value(-6.0f);
    message.mutable_volume()->add_steps();
    message.mutable_volume()->mutable_use_shape()->set_value(true);
    ASSERT_TRUE(ReadBytes(slot, message));
    auto& lane = LaneOf<VolumeLane>(slot);
    EXPECT_EQ(lane.GetNumSteps(), 2);
    EXPECT_EQ(IntOf(lane.GetUseShapeParameter()), 1);
    const LaneMessage written = Written(slot);
    ASSERT_EQ(written.lane_case(), LaneMessage::kVolume);
    EXPECT_EQ(written.volume().steps_size(), 2);
    EXPECT_FLOAT_EQ(written.volume().steps(0).volume_db().value(), -6.0f);
    EXPECT_TRUE(written.volume().use_shape().value());
}

TEST(DynamicRhythmicStepGeneratorLane, AChangedTypeStartsTheNewLaneFromItsDefaults)
{
    LaneFixture fixture;
    Slot& slot = fixture.AddSlot(Slot::gate);
    // A new gate lane has no steps.
    ASSERT_EQ(slot.GetLane()->GetNumSteps(), 0);
    ASSERT_EQ(LaneOf<PulseWidthLane>(slot).GetSteps().CreateChild(-1, 2, direct), 2);
    // Switching to sample builds a new lane with no steps and lane index 0 in its sequence
    // control.
    LaneFixture::SetType(slot, Slot::sample);
    EXPECT_EQ(slot.GetLane()->GetNumSteps(), 0);
    EXPECT_EQ(slot.GetLane()->GetSequenceControl().GetLaneIndex(), 0);
    // Switching back builds a new gate lane, so the two steps added before are gone.
    LaneFixture::SetType(slot, Slot::gate);
    EXPECT_EQ(slot.GetLane()->GetNumSteps(), 0);
    EXPECT_EQ(slot.GetNumChildren(), 3) << "Name, Type and the lane";
}
