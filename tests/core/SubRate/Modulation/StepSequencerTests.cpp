/*
 * Tests the StepSequencer modulator: its fixed type constants, the lane kinds it allows, its
 * trigger, and its stored form through messages and buffers. SequencerWithLaneDouble replaces the
 * generator's lane handling with a plain vector of kinds and a table of per-kind limits, so a test
 * can see which limits StepSequencer sets and which lanes it gets. Its write and read hooks store
 * each lane kind as a lane name and put the trigger inside the generator message. They also count
 * reads and writes, so tests can tell whether the generator part was reached.
 */
#include "SubRate/Modulation/StepSequencer.h"

#include "ModulationDataTesting.h"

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

/** Stands in for the generator's lane list and stepping: it keeps the kind limits and the lane
    kinds, grants lanes as the generator's list does (at most six, and no more than the limits add
    up to), and stores each lane as a message named after its kind.
*/
class SequencerWithLaneDouble : public StepSequencer
{
public:
    explicit SequencerWithLaneDouble(bool triggerAtNoteOn = true)
        : StepSequencer(1, triggerAtNoteOn, TriggerDescriptors())
    {
        // Called once the double is fully built, so the virtual SetLaneKindLimit and AddValueLane
        // calls reach the overrides below and fill limits and lanes.
        ConfigureValueLanes();
    }

    void Process(const ModulationSourceData*, ModulatorBaseSubRateParams*, const IntLanes&) override {}
    void OnTrigger(const ModulationSourceData*, RhythmicStepGeneratorSubRateParams*, int32_t) override {}

    // at() throws on a kind outside the table instead of writing past it.
    void SetLaneKindLimit(int32_t kind, int32_t limit) override
    {
        limits.at(static_cast<size_t>(kind)) = limit;
    }

    void AddValueLane(int32_t kind) override
    {
        // Kind 0 is left out of the sum. All limits count toward one total, so the double caps how
        // many lanes there are in all, but not how many of one kind.
        const int32_t offered = std::accumulate(limits.begin() + 1, limits.end(), 0);
        const auto count = static_cast<int32_t>(lanes.size());
        // Kinds outside 3..13 are refused, as is any lane past maxValueLanes or past the total the
        // limits offer.
        if (kind < 3 || kind > 13 || count >= maxValueLanes || count >= offered)
            return;
        lanes.push_back(kind);
    }

    int32_t GetNumValueLanes() override { return static_cast<int32_t>(lanes.size()); }
    int32_t GetValueLaneKind(int32_t index) override { return lanes.at(static_cast<size_t>(index)); }

    void WriteGeneratorToMessage(ZelmProtocolMessage::RhythmicStepGenerator& message) override
    {
        // Each kind becomes a lane named by its decimal number, which ReadGeneratorFromMessage
        // parses back with stoi.
        for (const int32_t kind : lanes)
            message.add_value_lanes()->set_name(std::to_string(kind));
        GetTrigger().WriteToMessage(*message.mutable_trigger());
        ++generatorWrites;
    }

    void ReadGeneratorFromMessage(const ZelmProtocolMessage::RhythmicStepGenerator& message) override
    {
        // Clearing first makes a read replace the lanes, so an empty generator leaves none.
        lanes.clear();
        for (const auto& lane : message.value_lanes())
            lanes.push_back(std::stoi(lane.name()));
        GetTrigger().ReadFromMessage(message.trigger());
        ++generatorReads;
    }

    // -1 marks a kind whose limit was never set, which lets the test tell set zeros apart from
    // untouched entries.
    std::array<int32_t, numLaneKinds> limits{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<int32_t> lanes;
    int generatorWrites = 0;
    int generatorReads = 0;
};

std::string NameOf(StepSequencer& sequencer)
{
    const Value value = sequencer.GetNameParameter().GetValue();
    // GetText may be null, which is read as an empty name.
    return value.GetText() != nullptr ? value.GetText() : "";
}

} // namespace

TEST(StepSequencer, TypeConstants)
{
    SequencerWithLaneDouble sequencer;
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
    // A second instance returns the same pointer, so the type list is shared rather than built per
    // object.
    EXPECT_EQ(types, SequencerWithLaneDouble().GetDatabaseTypes()); // one list for the process
}

TEST(StepSequencer, OffersOnlyStepSequencingLanesAndStartsWithOneStepSeqLane)
{
    SequencerWithLaneDouble sequencer;
    ASSERT_EQ(sequencer.GetNumValueLanes(), 1);
    EXPECT_EQ(sequencer.GetValueLaneKind(0), StepSequencer::stepSequencerLane);

    for (int32_t kind = 1; kind < RhythmicStepGenerator::numLaneKinds; ++kind)
    {
        // Only the step, gate and shape kinds (5, 8 and 9) get a limit of 1. Every other kind gets
        // 0.
        const bool allowed = kind == 5 || kind == 8 || kind == 9;
        EXPECT_EQ(sequencer.limits[static_cast<size_t>(kind)], allowed ? 1 : 0) << "kind " << kind;
    }

    // The limits add up to three lanes: the step lane, a gate lane and a shape lane.
    sequencer.AddValueLane(StepSequencer::gateLane);
    sequencer.AddValueLane(StepSequencer::shapeLane);
    // The second shape lane is refused because three lanes already use the total of 3.
    sequencer.AddValueLane(StepSequencer::shapeLane);
    EXPECT_EQ(sequencer.lanes, (std::vector<int32_t>{5, 8, 9}));
}

TEST(StepSequencer, TriggerOffersNoteOnOnlyForVoiceModulators)
{
    SequencerWithLaneDouble voiceSequencer(true);
    SequencerWithLaneDouble performanceSequencer(false);
    // Only a sequencer built with triggerAtNoteOn true gets a note-on switch on its trigger.
    EXPECT_TRUE(voiceSequencer.GetTrigger().HasNoteOnSwitch());
    EXPECT_FALSE(performanceSequencer.GetTrigger().HasNoteOnSwitch());
    EXPECT_EQ(voiceSequencer.FindChild("Trigger"), &voiceSequencer.GetTrigger());
    EXPECT_EQ(voiceSequencer.FindChild("Name"), &voiceSequencer.GetNameParameter());
}

TEST(StepSequencer, StoresNameAndGeneratorAndReadsThemBack)
{
    SequencerWithLaneDouble original;
    original.GetNameParameter().SetValue(Value(std::string("Bassline")), ServerObject::directChangeMode);
    original.AddValueLane(StepSequencer::shapeLane);
    original.GetTrigger().GetThresholdParameter().SetValue(Value(40), ServerObject::directChangeMode);

    ZelmProtocolMessage::StepSequencer message;
    original.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Bassline");
    // Two lanes: the step lane from construction and the added shape lane.
    EXPECT_EQ(message.rhythmic_step_generator().value_lanes_size(), 2);
    EXPECT_TRUE(message.copied_from_uuid().empty()); // copied from nothing
    // The trigger travels inside the generator message, so the top-level trigger fields stay
    // unset.
    EXPECT_FALSE(message.has_trigger_at_note_on());
    EXPECT_FALSE(message.has_threshold_signed_percent());

    std::string buffer;
    // A round trip through the serialised buffer restores the name, lanes and threshold in a fresh
    // object, with one generator read.
    ASSERT_TRUE(original.WriteToBuffer(buffer));
    SequencerWithLaneDouble copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(NameOf(copy), "Bassline");
    EXPECT_EQ(copy.lanes, (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetValue(), Value(40));
    EXPECT_EQ(copy.generatorReads, 1);

    // The name reaches the database record too.
    EXPECT_EQ(copy.GetObjectInfo()->name(), "Bassline");
}

TEST(StepSequencer, IgnoresTheMessagesOwnTriggerFields)
{
    SequencerWithLaneDouble sequencer;
    sequencer.GetTrigger().GetThresholdParameter().SetValue(Value(25), ServerObject::directChangeMode);
    ZelmProtocolMessage::StepSequencer message;
    sequencer.WriteToMessage(message);

    message.mutable_trigger_at_note_on()->set_value(true);
    message.mutable_threshold_signed_percent()->set_value(-90.0f);
    const Value noteOnBefore = sequencer.GetTrigger().GetNoteOnParameter().GetValue();
    // Reading takes the trigger from the generator part only. The top-level note-on and threshold
    // fields are ignored.
    sequencer.ReadFromMessage(message);

    EXPECT_EQ(sequencer.GetTrigger().GetThresholdParameter().GetValue(), Value(25));
    EXPECT_EQ(sequencer.GetTrigger().GetNoteOnParameter().GetValue(), noteOnBefore);
}

TEST(StepSequencer, AbsentGeneratorReadsAsTheDefaultMessage)
{
    SequencerWithLaneDouble sequencer;
    sequencer.GetNameParameter().SetValue(Value(std::string("Old")), ServerObject::directChangeMode);
    // An empty message clears the name and still reads the generator once, as an empty one, which
    // empties the lanes.
    sequencer.ReadFromMessage(ZelmProtocolMessage::StepSequencer());
    EXPECT_EQ(NameOf(sequencer), "");
    EXPECT_EQ(sequencer.generatorReads, 1);
    EXPECT_TRUE(sequencer.lanes.empty());
}

TEST(StepSequencer, HostileStoredFormsChangeNothingOrReadAsNothing)
{
    SequencerWithLaneDouble sequencer;
    sequencer.GetNameParameter().SetValue(Value(std::string("Kept")), ServerObject::directChangeMode);
    std::string buffer;
    ASSERT_TRUE(sequencer.WriteToBuffer(buffer));

    // Truncated: nothing is read.
    SequencerWithLaneDouble target;
    // Dropping the last byte makes the read fail before the generator is reached, so lanes keep
    // the single step lane from construction.
    EXPECT_FALSE(target.ReadFromBuffer(buffer.substr(0, buffer.size() - 1)));
    EXPECT_EQ(target.generatorReads, 0);
    EXPECT_EQ(target.lanes, (std::vector<int32_t>{5}));
    // Bytes that do not parse as a message fail the same way.
    EXPECT_FALSE(target.ReadFromBuffer(std::string("\xff\xff\xff\xff\xff\xff", 6)));
    EXPECT_EQ(target.generatorReads, 0);

    // A copied-from UUID of the wrong length names no source.
    for (const std::string& bytes : {std::string(15, '\x01'), std::string(17, '\x01'), std::string()})
    {
        ZelmProtocolMessage::StepSequencer message;
        // Copied-from UUIDs of 15, 17 or 0 bytes read as the null UUID and row id 0.
        message.set_copied_from_uuid(bytes);
        target.ReadFromMessage(message);
        EXPECT_EQ(target.GetCopiedFromDatabaseUuid(), Poco::UUID::null()) << bytes.size();
        EXPECT_EQ(target.GetCopiedFromDatabaseRowId(), 0);
    }
}
