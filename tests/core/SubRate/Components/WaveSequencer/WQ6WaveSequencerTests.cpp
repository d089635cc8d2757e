/*
 * Checks WQ6WaveSequencer outside the pool: it has exactly six fixed value lanes, each of whose
 * type parameter refuses kind 6 and every kind from 10 up, plus a fixed data type, database types
 * and storage name. It also checks how the modulation source is named, that a written message
 * reads back to an identical object, and what empty or truncated buffers do. The last test
 * attaches the sequencer to a root with an engine bank, then acquires, releases, detaches and
 * reloads the sample lane's multisamples, counting bank references along the way.
 */
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include "../../../Sample/MultiSampleBankTesting.h"
#include "ModelTesting.h"
#include "Parameter/Descriptors/Sequencing/ValueLaneTypeParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include <gtest/gtest.h>

using namespace Corvane;
using SampleTesting::EngineBank;

namespace
{

// Points a step at one of the engine bank's multisamples by reading a message that carries only
// that multisample's uuid.
void Play(WQ6Step& step, uint32_t multiSample)
{
    ZelmProtocolMessage::WQ6Step message;
    Uuid::ToBytes(EngineBank::Uuid(multiSample), *message.mutable_multisample()->mutable_uuid());
    ASSERT_TRUE(step.ReadFromBuffer(message.SerializeAsString()));
}

} // namespace

TEST(WQ6WaveSequencer, ItsLanesAreFixedAndOfferNoVectorEnvelope)
{
    WQ6WaveSequencer sequencer("Wave Sequence", 0);
    // Expected kind of each value lane slot, in slot order; each slot must allow its own kind.
    const int32_t kinds[] = {3, 4, 9, 8, 5, 7};
    ASSERT_EQ(sequencer.GetNumValueLanes(), 6);
    for (int32_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(sequencer.GetValueLaneKind(i), kinds[i]);
        DynamicRhythmicStepGeneratorLane* slot = sequencer.GetValueLanes().GetSlot(i);
        ASSERT_NE(slot, nullptr);
        auto* types = dynamic_cast<ValueLaneTypeParameterDescriptor*>(
            slot->GetTypeParameter().GetParameterDescriptor());
        ASSERT_NE(types, nullptr);
        EXPECT_FALSE(types->IsAllowed(6)) << "no vector envelope lane";
        // Every kind from 10 up to the descriptor's type count is refused as well.
        for (int32_t kind = 10; kind < ValueLaneTypeParameterDescriptor::numTypes; ++kind)
            EXPECT_FALSE(types->IsAllowed(kind)) << kind;
        EXPECT_TRUE(types->IsAllowed(kinds[i]));
    }
    EXPECT_NE(sequencer.GetSampleLane(), nullptr);
    EXPECT_EQ(sequencer.GetDataType(), 9);
    EXPECT_EQ(sequencer.GetDatabaseTypes()[0], 9);
    EXPECT_EQ(sequencer.GetDatabaseTypes()[1], 0);
    EXPECT_EQ(sequencer.GetGeneratorKind(), 0);
    EXPECT_STREQ(sequencer.GetStorageTypeName(), "WaveSequencer");
}

TEST(WQ6WaveSequencer, ItsSourceNameIsItsOwnNameOrItsPlaceAmongItsKind)
{
    WQ6WaveSequencer sequencer("Wave Sequence", 1);
    // With an empty name the source name is the base name followed by the index plus one, so index
    // 1 gives "Wave Sequence 2". A set name replaces it entirely.
    EXPECT_EQ(sequencer.GetModulationSourceName(), "Wave Sequence 2");
    sequencer.GetNameParameter().SetValue(Value(std::string("Pad Steps")), ServerObject::directChangeMode);
    EXPECT_EQ(sequencer.GetModulationSourceName(), "Pad Steps");
}

TEST(WQ6WaveSequencer, AStoredSequenceReadsBackTheSame)
{
    WQ6WaveSequencer sequencer("Wave Sequence", 0);
    sequencer.GetNameParameter().SetValue(Value(std::string("Steps")), ServerObject::directChangeMode);
    sequencer.GetSyncAllNotes().SetValue(Value(1), ServerObject::directChangeMode);
    sequencer.GetSampleLane()->GetSteps().CreateChild(-1, 3, ServerObject::directChangeMode);

    ZelmProtocolMessage::WaveSequencer written;
    sequencer.WriteToMessage(written);
    EXPECT_EQ(written.name(), "Steps");
    EXPECT_TRUE(written.sync_all_notes().value());
    // Nothing set the copied-from uuid, so it is written empty.
    EXPECT_TRUE(written.copied_from_uuid().empty());
    EXPECT_EQ(written.rhythmic_step_generator().value_lanes_size(), 6);

    WQ6WaveSequencer copy("Wave Sequence", 0);
    ASSERT_TRUE(copy.ReadFromBuffer(written.SerializeAsString()));
    // Matching debug strings show the whole object, not just the checked fields, survived the
    // round trip.
    EXPECT_EQ(copy.DebugString(), sequencer.DebugString());
    EXPECT_EQ(copy.GetSampleLane()->GetNumSteps(), 3);

    // An empty message reads as a sequence without a name that does not sync.
    ASSERT_TRUE(copy.ReadFromBuffer(std::string()));
    EXPECT_STREQ(copy.GetNameParameter().GetValue().GetText(), "");
    EXPECT_EQ(copy.GetSyncAllNotes().GetValue().GetInt(), 0);
    const std::string bytes = written.SerializeAsString();
    // Half of a valid message does not parse, so ReadFromBuffer returns false.
    EXPECT_FALSE(copy.ReadFromBuffer(bytes.substr(0, bytes.size() / 2)));
}

TEST(WQ6WaveSequencer, TheSampleWorkReachesEveryStepOfTheSampleLane)
{
    auto context = ModelTesting::MakeEngineContext();
    EngineBank bank(*context);
    ModelTesting::TestRoot root(context.get());
    WQ6WaveSequencer sequencer("Wave Sequence", 0);
    // The sequencer joins a root that shares the bank's engine context, and its steps resolve
    // multisamples through that context.
    root.AddChild(&sequencer);
    WQ6Lane& lane = *sequencer.GetSampleLane();
    lane.GetSteps().CreateChild(-1, 2, ServerObject::directChangeMode);
    Play(*lane.GetStep(0), EngineBank::forward);
    Play(*lane.GetStep(1), EngineBank::forward);

    EXPECT_TRUE(sequencer.AnyStepNeedsSampleStarts());
    EXPECT_FALSE(sequencer.AnyStepHasReverseSample());
    sequencer.AcquireAllSampleStarts(nullptr);
    // Each of the two steps holds one forward reference to bank sample 0.
    EXPECT_EQ(bank.ForwardReferences(0), 2);
    sequencer.ReleaseAllSampleStarts(0, false, false);
    EXPECT_EQ(bank.AllReferences(), 0);

    // With step 1 switched to the reverse sample, the reverse check turns true.
    Play(*lane.GetStep(1), EngineBank::reverse);
    EXPECT_TRUE(sequencer.AnyStepHasReverseSample());
    sequencer.AcquireAllSampleStarts(nullptr);
    // Detaching drops every reference and leaves both steps without a resolved multisample.
    sequencer.DetachAllMultiSamples(0, false, false);
    EXPECT_EQ(bank.AllReferences(), 0);
    EXPECT_EQ(lane.GetStep(0)->GetResolvedMultiSample(), nullptr);
    EXPECT_EQ(lane.GetStep(1)->GetResolvedMultiSample(), nullptr);

    sequencer.ReloadAllMultiSamples();
    EXPECT_NE(lane.GetStep(0)->GetResolvedMultiSample(), nullptr);
    EXPECT_NE(lane.GetStep(1)->GetResolvedMultiSample(), nullptr);
    // The sequencer is removed from the root first, because it was declared after the root and is
    // destroyed before it.
    root.RemoveChildren(root.IndexOfChild(&sequencer), 1, false);
}
