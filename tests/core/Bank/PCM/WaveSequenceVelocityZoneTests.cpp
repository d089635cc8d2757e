/*
 * Tests a wave-sequence velocity zone, which stores only its wave sequencer and hands sample-start
 * work to the steps of the sequencer's sample lane. The fixture attaches a zone built with index 2
 * to a root over an engine context whose bank manager has the test bank open. PlayStep reads a
 * step message that refers to one of the bank's multisamples into a given step of the sample lane.
 * Bank reference counts check that acquisitions made through the zone are released again.
 */
#include "Bank/PCM/WaveSequenceVelocityZone.h"

#include "../../Sample/MultiSampleBankTesting.h"
#include "ModelTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include <gtest/gtest.h>

using namespace Corvane;
using SampleTesting::EngineBank;

namespace
{

using StoredZone = ZelmProtocolMessage::MultiSampleSet_VelocityZone;

/** A wave-sequence zone in an engine whose bank manager has the test bank open. */
class WaveSequenceZoneTest : public ::testing::Test
{
protected:
    WaveSequenceZoneTest() { root.AddChild(&zone); }

    // The sequencer's sample lane, whose steps carry the multisamples.
    WQ6Lane& SampleLane() { return *zone.GetWaveSequencer().GetSampleLane(); }

    // Uses ASSERT inside a void helper, so a failed read ends only this helper and the calling
    // test goes on.
    void PlayStep(int32_t index, uint32_t multiSample)
    {
        ZelmProtocolMessage::WQ6Step message;
        Uuid::ToBytes(EngineBank::Uuid(multiSample), *message.mutable_multisample()->mutable_uuid());
        ASSERT_TRUE(SampleLane().GetStep(index)->ReadFromBuffer(message.SerializeAsString()));
    }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    WaveSequenceVelocityZone zone{"Wave Sequence", 2};
};

} // namespace

TEST_F(WaveSequenceZoneTest, OnlyTheSequenceIsStored)
{
    EXPECT_EQ(zone.GetNamePrefix(), "Wave Sequence Zone ");
    // Index 2 shows as 3 in the modulation source name.
    EXPECT_EQ(zone.GetWaveSequencer().GetModulationSourceName(), "Wave Sequence 3");
    zone.GetLevel().SetValue(Value(40), ServerObject::directChangeMode);
    zone.GetDetune().SetValue(Value(-30), ServerObject::directChangeMode);
    zone.GetVelocityRange().GetMinimum().SetValue(Value(50), ServerObject::directChangeMode);
    zone.GetWaveSequencer().GetNameParameter().SetValue(Value(std::string("Steps")),
                                                        ServerObject::directChangeMode);

    // Level, detune and velocity range were all changed, but none of them is written; only the
    // sequencer is.
    StoredZone written;
    zone.WriteToMessage(written);
    EXPECT_TRUE(written.has_wave_sequencer());
    EXPECT_FALSE(written.has_multisample_reference());
    EXPECT_FALSE(written.has_velocity_zone());
    EXPECT_EQ(written.level_percent(), 0.0f);
    EXPECT_EQ(written.detune_cents(), 0.0f);

    WaveSequenceVelocityZone copy("Wave Sequence", 0);
    root.AddChild(&copy);
    ASSERT_TRUE(copy.ReadFromBuffer(written.SerializeAsString()));
    // A copy reads defaults for those fields: level 100, detune 0 and a lowest velocity of 1.
    EXPECT_EQ(copy.GetLevel().GetValue().GetInt(), 100);
    EXPECT_EQ(copy.GetDetune().GetValue().GetInt(), 0);
    EXPECT_EQ(copy.GetVelocityRange().GetMinimum().GetValue().GetInt(), 1);
    EXPECT_STREQ(copy.GetWaveSequencer().GetNameParameter().GetValue().GetText(), "Steps");

    // A multisample layer's message reads as the default sequence.
    StoredZone multiSample;
    multiSample.mutable_multisample_reference()->set_uuid(std::string(16, '\x01'));
    // A message with only a multisample reference still reads, leaving the default sequence with
    // an empty name.
    ASSERT_TRUE(copy.ReadFromBuffer(multiSample.SerializeAsString()));
    EXPECT_STREQ(copy.GetWaveSequencer().GetNameParameter().GetValue().GetText(), "");
    root.RemoveChildren(root.IndexOfChild(&copy), 1, false);
}

TEST_F(WaveSequenceZoneTest, TheSampleWorkGoesToTheSequenceSteps)
{
    // A zone whose lane has no steps needs no starts and has no reverse sample.
    EXPECT_FALSE(zone.NeedsSampleStarts());
    EXPECT_FALSE(zone.HasReverseSample());
    SampleLane().GetSteps().CreateChild(-1, 2, ServerObject::directChangeMode);
    PlayStep(0, EngineBank::forward);
    PlayStep(1, EngineBank::reverse);
    // Once a step refers to a multisample, the zone needs starts, and the reversed multisample
    // makes it report a reverse sample.
    EXPECT_TRUE(zone.NeedsSampleStarts());
    EXPECT_TRUE(zone.HasReverseSample());

    zone.AcquireSampleStarts(nullptr, false);
    // The forward step holds one reference to its cache at offset 0.
    EXPECT_EQ(bank.ForwardReferences(0), 1);
    zone.ReleaseSampleStarts();
    EXPECT_EQ(bank.AllReferences(), 0);

    // Detaching step 0's multisample clears its resolution, which a forced acquisition restores
    // without taking references.
    SampleLane().GetStep(0)->DetachMultiSample(0, false, false);
    ASSERT_EQ(SampleLane().GetStep(0)->GetResolvedMultiSample(), nullptr);
    zone.AcquireSampleStarts(nullptr, true);
    EXPECT_NE(SampleLane().GetStep(0)->GetResolvedMultiSample(), nullptr)
        << "a forced acquisition resolves anew";
    EXPECT_EQ(bank.AllReferences(), 0);
}

TEST_F(WaveSequenceZoneTest, ReleasingGivesBackTheCachesEachStepAcquired)
{
    SampleLane().GetSteps().CreateChild(-1, 1, ServerObject::directChangeMode);
    PlayStep(0, EngineBank::forward);
    WQ6Step& step = *SampleLane().GetStep(0);
    // The test bank caches no start of a reversed one-shot, so the reverse setting has no case here.
    for (const int32_t startOffset : {0, 1})
    {
        SCOPED_TRACE(startOffset);
        // Each start offset is set and read back before acquiring, so the reference checked is the
        // one for the offset in use.
        step.GetStartOffset().SetValue(Value(startOffset), ServerObject::directChangeMode);
        ASSERT_EQ(step.GetStartOffset().GetValue().GetInt(), startOffset);
        zone.AcquireSampleStarts(nullptr, false);
        ASSERT_EQ(bank.ForwardReferences(startOffset), 1);
        zone.ReleaseSampleStarts();
        EXPECT_EQ(bank.AllReferences(), 0) << "the caches the step acquired are held, or others dropped";
        EXPECT_EQ(step.GetSampleStartRefs(), 0);
    }
}
