/*
 * Checks a step sequencer modulator built on the rhythmic step generator: its fixed type
 * constants, which lane kinds it admits and how a lane's type may change, the note-on trigger
 * switch, and how its name, lanes and trigger come back after a message or buffer round trip. The
 * read tests show that an empty message clears the name and lanes, while a truncated or unparsable
 * buffer is refused and the target is left as it was. The last test uses SeededRun to drive one
 * seeded voice through sixty blocks. SeededRun must set up the timing and step lanes before it
 * resets the state and the lane. The test then checks the step order, that the same seed repeats
 * the run, the output values, and that the row pool is fully returned.
 */
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"

#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/StepSeqStep.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

using namespace Corvane;
using namespace ModulationDataTesting;

namespace
{

/** A step sequencer as a voice or a performance modulator makes it. */
class TestSequencer : public StepSequencer
{
public:
    // Channel count 1 and empty trigger descriptors are fixed here; only the note-on flag varies,
    // and the trigger test shows it decides whether a note-on switch is offered.
    explicit TestSequencer(bool triggerAtNoteOn = true)
        : StepSequencer(1, triggerAtNoteOn, TriggerDescriptors())
    {
    }
};

// Lists each value lane's kind in slot order, so a test can compare a whole layout such as {5, 8,
// 9} in one check.
std::vector<int32_t> KindsOf(StepSequencer& sequencer)
{
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < sequencer.GetNumValueLanes(); ++i)
        kinds.push_back(sequencer.GetValueLaneKind(i));
    return kinds;
}

// Maps a value with no text to an empty string, so comparisons never dereference a null pointer.
std::string NameOf(StepSequencer& sequencer)
{
    const Value value = sequencer.GetNameParameter().GetValue();
    return value.GetText() != nullptr ? value.GetText() : "";
}

} // namespace

TEST(StepSequencer, TypeConstants)
{
    TestSequencer sequencer;
    EXPECT_EQ(sequencer.GetTypeName(), "Step Sequencer");
    EXPECT_EQ(sequencer.GetDefaultNameStem(), "Step Sequencer");
    EXPECT_EQ(sequencer.GetCategory(), 2);
    EXPECT_EQ(sequencer.GetFixedCost(), 1000);
    EXPECT_EQ(sequencer.GetOutputName(0), " Output");
    EXPECT_TRUE(sequencer.IsValidOutput(0));
    EXPECT_FALSE(sequencer.IsValidOutput(1));
    EXPECT_EQ(sequencer.GetDataType(), 10);
    EXPECT_EQ(sequencer.GetGeneratorKind(), 2);
    EXPECT_STREQ(sequencer.GetStorageTypeName(), "StepSequencer");
    EXPECT_EQ(sequencer.GetStorageVersion(), 0);

    const int32_t* types = sequencer.GetDatabaseTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], 10);
    EXPECT_EQ(types[1], 0);
    EXPECT_EQ(types, TestSequencer().GetDatabaseTypes()); // one list for the process
}

TEST(StepSequencer, OffersOnlyStepSequencingLanesAndStartsWithOneStepSeqLane)
{
    TestSequencer sequencer;
    ASSERT_EQ(sequencer.GetNumValueLanes(), 1);
    EXPECT_EQ(sequencer.GetValueLaneKind(0), StepSequencer::stepSequencerLane);

    // Kind 0 is skipped because it is the "Off" type used below; of the rest, only kinds 5, 8 and
    // 9 may appear, each at most once.
    for (int32_t kind = 1; kind < RhythmicStepGenerator::numLaneKinds; ++kind)
    {
        const bool allowed = kind == 5 || kind == 8 || kind == 9;
        EXPECT_EQ(sequencer.GetValueLanes().GetMaxLaneCount(kind), allowed ? 1 : 0) << "kind " << kind;
    }

    // The limits add up to three lanes: the step lane, a gate lane and a shape lane.
    sequencer.AddValueLane(StepSequencer::gateLane);
    // A second step lane, the disallowed kind 3 and a second shape lane are all refused, which
    // leaves one lane of each allowed kind in the order added.
    sequencer.AddValueLane(StepSequencer::stepSequencerLane);
    sequencer.AddValueLane(3);
    sequencer.AddValueLane(StepSequencer::shapeLane);
    sequencer.AddValueLane(StepSequencer::shapeLane);
    EXPECT_EQ(KindsOf(sequencer), (std::vector<int32_t>{5, 8, 9}));

    // A lane keeps its kind and may always be "Off"; the kinds the others hold are refused.
    DynamicRhythmicStepGeneratorLane& gate = *sequencer.GetValueLanes().GetSlot(1);
    // Switching the gate lane to shape fails because another slot already holds the one allowed
    // shape lane; switching to 0 and then back to gate succeeds because no other lane holds gate.
    gate.GetTypeParameter().SetValue(Value(StepSequencer::shapeLane), ServerObject::directChangeMode);
    EXPECT_EQ(gate.GetLaneType(), StepSequencer::gateLane);
    gate.GetTypeParameter().SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_EQ(gate.GetLaneType(), 0);
    gate.GetTypeParameter().SetValue(Value(StepSequencer::gateLane), ServerObject::directChangeMode);
    EXPECT_EQ(gate.GetLaneType(), StepSequencer::gateLane);
}

TEST(StepSequencer, TriggerOffersNoteOnOnlyForVoiceModulators)
{
    TestSequencer voiceSequencer(true);
    TestSequencer performanceSequencer(false);
    EXPECT_TRUE(voiceSequencer.GetTrigger().HasNoteOnSwitch());
    EXPECT_FALSE(performanceSequencer.GetTrigger().HasNoteOnSwitch());
    // The pointer comparisons show that lookup by name returns the sequencer's own trigger and
    // name objects.
    EXPECT_EQ(voiceSequencer.FindChild("Trigger"), &voiceSequencer.GetTrigger());
    EXPECT_EQ(voiceSequencer.FindChild("Name"), &voiceSequencer.GetNameParameter());
}

TEST(StepSequencer, StoresNameAndGeneratorAndReadsThemBack)
{
    TestSequencer original;
    original.GetNameParameter().SetValue(Value(std::string("Bassline")), ServerObject::directChangeMode);
    // With the shape lane there are two lanes, which the message counts and the copy rebuilds as
    // {5, 9}.
    original.AddValueLane(StepSequencer::shapeLane);
    original.GetTrigger().GetThresholdParameter().SetValue(Value(40), ServerObject::directChangeMode);

    ZelmProtocolMessage::StepSequencer message;
    original.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Bassline");
    EXPECT_EQ(message.rhythmic_step_generator().value_lanes_size(), 2);
    EXPECT_TRUE(message.copied_from_uuid().empty()); // copied from nothing
    // The written message leaves both trigger fields unset, and the next test shows that reading
    // ignores them, so the threshold of 40 restored below does not come from those fields.
    EXPECT_FALSE(message.has_trigger_at_note_on());
    EXPECT_FALSE(message.has_threshold_signed_percent());

    std::string buffer;
    ASSERT_TRUE(original.WriteToBuffer(buffer));
    TestSequencer copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(NameOf(copy), "Bassline");
    EXPECT_EQ(KindsOf(copy), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetValue(), Value(40));

    // The name reaches the database record too.
    EXPECT_EQ(copy.GetObjectInfo()->name(), "Bassline");
}

TEST(StepSequencer, IgnoresTheMessagesOwnTriggerFields)
{
    TestSequencer sequencer;
    sequencer.GetTrigger().GetThresholdParameter().SetValue(Value(25), ServerObject::directChangeMode);
    ZelmProtocolMessage::StepSequencer message;
    sequencer.WriteToMessage(message);

    // Setting note-on and a threshold of -90 in the message must leave the live trigger unchanged:
    // threshold 25 and the note-on value captured before the read.
    message.mutable_trigger_at_note_on()->set_value(true);
    message.mutable_threshold_signed_percent()->set_value(-90.0f);
    const Value noteOnBefore = sequencer.GetTrigger().GetNoteOnParameter().GetValue();
    sequencer.ReadFromMessage(message);

    EXPECT_EQ(sequencer.GetTrigger().GetThresholdParameter().GetValue(), Value(25));
    EXPECT_EQ(sequencer.GetTrigger().GetNoteOnParameter().GetValue(), noteOnBefore);
}

TEST(StepSequencer, AbsentGeneratorReadsAsTheDefaultMessage)
{
    TestSequencer sequencer;
    sequencer.GetNameParameter().SetValue(Value(std::string("Old")), ServerObject::directChangeMode);
    // A default message has no generator and reads as an empty one: the name "Old" is cleared and
    // even the starting step lane is removed.
    sequencer.ReadFromMessage(ZelmProtocolMessage::StepSequencer());
    EXPECT_EQ(NameOf(sequencer), "");
    EXPECT_TRUE(KindsOf(sequencer).empty());
}

TEST(StepSequencer, HostileStoredFormsChangeNothingOrReadAsNothing)
{
    TestSequencer sequencer;
    sequencer.GetNameParameter().SetValue(Value(std::string("Kept")), ServerObject::directChangeMode);
    std::string buffer;
    ASSERT_TRUE(sequencer.WriteToBuffer(buffer));

    // Truncated: nothing is read.
    TestSequencer target;
    target.AddValueLane(StepSequencer::gateLane);
    // Dropping the last byte makes the read fail; the target keeps its step and gate lanes and
    // takes no name from the buffer.
    EXPECT_FALSE(target.ReadFromBuffer(buffer.substr(0, buffer.size() - 1)));
    EXPECT_EQ(KindsOf(target), (std::vector<int32_t>{5, 8}));
    EXPECT_EQ(NameOf(target), "");
    // Bytes that do not parse are refused in the same way, and lanes 5 and 8 remain.
    EXPECT_FALSE(target.ReadFromBuffer(std::string("\xff\xff\xff\xff\xff\xff", 6)));
    EXPECT_EQ(KindsOf(target), (std::vector<int32_t>{5, 8}));

    // A copied-from UUID of the wrong length names no source.
    for (const std::string& bytes : {std::string(15, '\x01'), std::string(17, '\x01'), std::string()})
    {
        // None of these lengths is the 16 bytes a UUID holds, so each read must leave the null
        // UUID and a row id of 0.
        ZelmProtocolMessage::StepSequencer message;
        message.set_copied_from_uuid(bytes);
        target.ReadFromMessage(message);
        EXPECT_EQ(target.GetCopiedFromDatabaseUuid(), Poco::UUID::null()) << bytes.size();
        EXPECT_EQ(target.GetCopiedFromDatabaseRowId(), 0);
    }
}

namespace
{

/** One voice of a sequencer whose timing steps last 5 blocks and whose step lane of 6 steps plays
    in random order, from a seeded start; the step lane's step after each block.
*/
struct SeededRun
{
    // Builds the sequencer, binds the state to the pool, resets lane 0, then processes 60 blocks,
    // recording after each one the step that the step lane's record points at and the first output
    // value.
    explicit SeededRun(uint32_t seed)
    {
        using ObjectTesting::direct;
        // The timing lane has two steps of duration 5 in time mode with no crossfade; its end and
        // loop end are at step 1 with 101 repeats.
        TimingLane& timing = sequencer.GetTimingLane();
        timing.GetModeParameter().SetValue(Value(TimingLane::timeMode), direct);
        timing.GetXFadeTypeParameter().SetValue(Value(TimingLane::xfadeOff), direct);
        timing.GetSteps().CreateChild(-1, 2, direct);
        for (int32_t i = 0; i < 2; ++i)
            timing.GetStep(i)->GetDurationTimeParameter().SetValue(Value(5), direct);
        timing.GetSequenceControl().GetEndStepParameter()->SetValue(Value(1), direct);
        timing.GetSequenceControl().GetLoopEndStepParameter().SetValue(Value(1), direct);
        timing.GetSequenceControl().GetLoopRepeatCountParameter().SetValue(Value(101), direct);

        RhythmicStepGeneratorLaneBase& steps = *sequencer.FindLaneByType(StepSequencer::stepSequencerLane);
        // Six steps with values 10 to 60: step i holds 10 × (i + 1), which the test later sees as
        // the output 0.1 × (i + 1).
        steps.GetStepListObject()->CreateChild(-1, 6, direct);
        for (int32_t i = 0; i < 6; ++i)
            dynamic_cast<StepSeqStep&>(*steps.GetStepListObject()->GetChild(i))
                .GetStepValue()
                .SetValue(Value(10 * (i + 1)), direct);
        SequenceControl& control = steps.GetSequenceControl();
        control.GetEndStepParameter()->SetValue(Value(5), direct);
        control.GetLoopEndStepParameter().SetValue(Value(5), direct);
        control.GetLoopRepeatCountParameter().SetValue(Value(101), direct);
        // Randomization 1 makes each pass over steps 0 to 5 play in an order drawn from the lane
        // seeds.
        control.GetRandomizationParameter().SetValue(Value(1), direct);

        // Reset binds the state to the pool before the seeds are set; all four lane seeds follow
        // from one seed, so equal seeds give equal runs.
        state.Reset(&pool);
        state.laneSeeds = {seed, seed + 1, seed + 2, seed + 3};
        sequencer.ResetLane(&voices, &state, 0);
        const IntLanes laneZero{-1, 0, 0, 0};
        // The record is a reference taken once, so each block reads the sequence's current
        // position and permutation row.
        const SequenceRecord& record = state.GetSequence(0);
        for (int32_t block = 0; block < 60; ++block)
        {
            sequencer.Process(&voices, &state, laneZero);
            played.push_back(control.GetStepForRow(record.position, record.permutationRow, state));
            outputs.push_back(state.outputs[0].values[0]);
        }
    }

    TestSequencer sequencer;
    ModulationDataTesting::FakeVoices voices;
    // Eight rows; the test checks that every one is free again after the final Reset.
    SequenceRowPool pool{8};
    RhythmicStepGeneratorSubRateParams state;
    std::vector<int32_t> played;
    std::vector<float> outputs;
};

} // namespace

TEST(StepSequencer, FromASeededStartItsStepLaneMovesWithEachTimingStep)
{
    SeededRun run(4242u);
    ASSERT_TRUE(run.state.started) << "the trigger fires at note-on";
    ASSERT_EQ(run.played.size(), 60u);
    // A step lasts 5 blocks: the lane moves on at blocks 5, 10, ...
    for (size_t block = 0; block + 1 < run.played.size(); ++block)
    {
        // Only the pairs at indices (3, 4), (8, 9) and so on may differ; every other neighbouring
        // pair must match, so for example played[0] to played[3] are all the same step.
        if (block % 5 != 3)
        {
            EXPECT_EQ(run.played[block], run.played[block + 1]) << "block " << block + 2;
        }
    }

    // Each pass of 6 steps plays every step once, in the voice's random order.
    std::vector<int32_t> pass;
    pass.push_back(run.played[0]);
    // played[0] together with indices 4, 9, 14, 19 and 24 samples the first six timing steps,
    // which is one pass of the six-step lane.
    for (size_t block = 4; block < 29; block += 5)
        pass.push_back(run.played[block]);
    std::vector<int32_t> sorted = pass;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3, 4, 5})) << ::testing::PrintToString(pass);

    // The same seed plays the same order, and the output is the value of the step being played.
    EXPECT_EQ(SeededRun(4242u).played, run.played);
    for (size_t block = 0; block < run.played.size(); ++block)
        EXPECT_FLOAT_EQ(run.outputs[block], 0.1f * static_cast<float>(run.played[block] + 1))
            << "block " << block << ", step " << run.played[block];
    // Resetting again must give back every row the run took from the pool.
    run.state.Reset(&run.pool);
    EXPECT_EQ(run.pool.GetNumFreeRows(), run.pool.GetNumRows());
}
