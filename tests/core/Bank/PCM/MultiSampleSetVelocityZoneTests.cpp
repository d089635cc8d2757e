/*
 * Tests a multisample velocity zone: its parameters and defaults, when a velocity falls in the
 * zone, the gains it gives, and which of its choices are enabled for a given multisample. It also
 * covers how stored messages from outside are held within range and how the zone takes and gives
 * back references to the bank's sample-start caches. Each test reads a message built by Playing
 * into the zone, which the fixture attached to a root over an engine context whose bank manager
 * has the test bank open. Reference counts read from the test bank check that acquisitions and
 * releases pair up.
 */
#include "Bank/PCM/MultiSampleSetVelocityZone.h"

#include "../../Sample/MultiSampleBankTesting.h"
#include "ModelTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using SampleTesting::EngineBank;

namespace
{

using StoredZone = ZelmProtocolMessage::MultiSampleSet_VelocityZone;

// Builds a zone message for one of the test bank's multisamples at full level, with the given
// start offsets and reverse one-shot flag.
StoredZone Playing(uint32_t multiSample, int32_t offset = 0, int32_t alternate = 0, bool reverse = false)
{
    StoredZone message;
    Uuid::ToBytes(EngineBank::Uuid(multiSample), *message.mutable_multisample_reference()->mutable_uuid());
    message.set_level_percent(100.0f);
    message.set_sample_start_offset(offset);
    message.set_alternate_sample_start_offset(alternate);
    message.set_reverse_one_shot(reverse);
    return message;
}

// Wraps a UUID in a Value so it can be set on the multisample parameter.
Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

/** A multisample zone in an engine whose bank manager has the test bank open. */
class MultiSampleZoneTest : public ::testing::Test
{
protected:
    // Attaches the zone under the root before any test reads into it.
    MultiSampleZoneTest() { root.AddChild(&zone); }

    bool Read(const StoredZone& message) { return zone.ReadFromBuffer(message.SerializeAsString()); }

    StoredZone Written()
    {
        StoredZone message;
        zone.WriteToMessage(message);
        return message;
    }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    // Declared after context, which it is built from, and before root and zone, so it is destroyed
    // after the zone.
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    MultiSampleSetVelocityZone zone{"Object"};
};

} // namespace

TEST_F(MultiSampleZoneTest, ANewZoneHasNoMultisampleAndTakesNoVelocity)
{
    const char* const names[] = {
        "Level",          "Detune",       "Velocity Zone",          "MultiSample",     "Has Reverse Sample",
        "Channel Select", "Start Offset", "Alternate Start Offset", "Reverse One-Shot"};
    // The nine children are checked by name, in this order.
    ASSERT_EQ(zone.GetNumChildren(), 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(zone.GetChild(i)->GetName(), names[i]);
    EXPECT_EQ(zone.GetNamePrefix(), "MultiSample Zone ");
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
    // With no multisample, even a middle velocity is not in the zone, and both reverse choices are
    // disabled.
    EXPECT_FALSE(zone.IsVelocityInZone(64));
    EXPECT_FALSE(zone.GetReverseOneShotParameter().IsEnabled());
    EXPECT_FALSE(zone.GetHasReverseSample().IsEnabled());
    EXPECT_EQ(Written().multisample_reference().uuid(), std::string(16, '\0'));
}

TEST_F(MultiSampleZoneTest, VelocitiesAreInTheZoneUpToTheTopOneWhileItsLevelIsNotZero)
{
    ASSERT_TRUE(Read(Playing(EngineBank::forward)));
    // Sets the zone's range to 20 through 100, with both ends included.
    zone.GetVelocityRange().GetMinimum().SetValue(Value(20), ServerObject::directChangeMode);
    zone.GetVelocityRange().GetMaximum().SetValue(Value(100), ServerObject::directChangeMode);
    const struct
    {
        int32_t velocity;
        int32_t level;
        bool in;
    } cases[] = {{19, 100, false},  {20, 100, true}, {100, 100, true}, {101, 100, false},
                 {127, 100, false}, {64, 0, false},  {64, 1, true}};
    // Each case sets Level first: 19 and 101 fall outside and 20 and 100 inside, while a level of
    // 0 takes no velocity and a level of 1 does.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.velocity << " at level " << c.level);
        zone.GetLevel().SetValue(Value(c.level), ServerObject::directChangeMode);
        EXPECT_EQ(zone.IsVelocityInZone(c.velocity), c.in);
    }

    // The gains of a key zone's level offsets scale with "Level".
    zone.GetLevel().SetValue(Value(50), ServerObject::directChangeMode);
    // At Level 50, offsets 0, 1, -1 and 0.5 give gains 0.5, 1, 0 and 0.75, so an offset of 1
    // reaches full gain and -1 reaches silence.
    const auto gains = zone.GetGainVector(64, {0.0f, 1.0f, -1.0f, 0.5f});
    EXPECT_FLOAT_EQ(gains[0], 0.5f);
    EXPECT_FLOAT_EQ(gains[1], 1.0f);
    EXPECT_FLOAT_EQ(gains[2], 0.0f);
    EXPECT_FLOAT_EQ(gains[3], 0.75f);
    // Velocity 10 is below the range's 20, so even a zero offset gives no gain.
    EXPECT_FLOAT_EQ(zone.GetGainVector(10, {0.0f, 0.0f, 0.0f, 0.0f})[0], 0.0f);
}

TEST_F(MultiSampleZoneTest, TheChoicesFollowTheMultisample)
{
    const struct
    {
        const char* what;
        uint32_t multiSample;
        bool reverseOneShot;
        bool offsetsEnabled, channelEnabled, hasReverse, takesVelocity;
    } cases[] = {
        {"a forward mono sample", EngineBank::forward, false, true, false, false, true},
        {"reverse one-shot on", EngineBank::forward, true, false, false, false, false},
        {"every sample reversed", EngineBank::reverse, false, false, false, true, false},
        {"two channels, no start offsets", EngineBank::stereo, false, false, true, false, true},
        {"two channels on a fixed channel", EngineBank::fixedChannel, false, true, false, false, true},
    };
    // Each case reads a message asking for the left channel; the channel choice is enabled only
    // for the stereo multisample, and only then does GetChannelSelect report 1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto message = Playing(c.multiSample, 0, 0, c.reverseOneShot);
        message.mutable_multisample_reference()->set_channel_select(
            ZelmProtocolMessage::SampleReference::CHANNEL_SELECT_LEFT);
        ASSERT_TRUE(Read(message));
        ASSERT_NE(zone.GetMultiSample(), nullptr);
        // Start offsets are disabled when reverse one-shot is on, for the all-reversed
        // multisample, and for the stereo one.
        EXPECT_EQ(zone.GetStartOffsetParameter().IsEnabled(), c.offsetsEnabled);
        EXPECT_EQ(zone.GetAlternateStartOffsetParameter().IsEnabled(), c.offsetsEnabled);
        EXPECT_EQ(zone.GetChannelSelectParameter().IsEnabled(), c.channelEnabled);
        EXPECT_EQ(zone.HasReverseSample(), c.hasReverse);
        // Reverse one-shot on, or an all-reversed multisample, keeps the zone from taking velocity
        // 64.
        EXPECT_EQ(zone.IsVelocityInZone(64), c.takesVelocity);
        EXPECT_EQ(zone.GetChannelSelect(), c.channelEnabled ? 1 : 0);
        // No case plays the original stereo, not even the stereo multisample with a channel
        // chosen.
        EXPECT_FALSE(zone.PlaysOriginalStereo());
    }
}

TEST_F(MultiSampleZoneTest, AMultisampleWithoutStartOffsetsTakesTheStartBackToNormal)
{
    // The legato start is the second of the forward multisample's three.
    ASSERT_TRUE(Read(Playing(EngineBank::forward, StoredZone::START_OFFSET_LEGATO,
                             StoredZone::START_OFFSET_FIRST_ADDITIONAL)));
    // For the forward multisample these two stored choices read as offsets 7 and 1.
    EXPECT_EQ(zone.GetStartOffset(), 7);
    EXPECT_EQ(zone.GetAlternateStartOffset(), 1);

    // The stereo multisample has no start offsets, so both offsets drop to 0 and their parameters
    // turn off.
    zone.GetMultiSampleParameter().SetValue(UuidValue(EngineBank::Uuid(EngineBank::stereo)),
                                            ServerObject::directChangeMode);
    EXPECT_EQ(zone.GetStartOffset(), 0);
    EXPECT_EQ(zone.GetAlternateStartOffset(), 0);
    EXPECT_FALSE(zone.GetStartOffsetParameter().IsEnabled());
    EXPECT_FALSE(zone.GetAlternateStartOffsetParameter().IsEnabled());
}

TEST_F(MultiSampleZoneTest, StoredZonesFromOutsideReadWithinTheirRanges)
{
    const struct
    {
        const char* what;
        size_t uuidLength;
        int32_t offset, channel;
        float level;
        bool resolved;
        int32_t readOffset, readChannel, readLevel;
    } cases[] = {
        {"a whole zone", 16, StoredZone::START_OFFSET_LOOP_ONLY, 2, 40.0f, true, 8, 2, 40},
        {"a truncated UUID", 15, StoredZone::START_OFFSET_LOOP_ONLY, 1, 100.0f, false, 0, 1, 100},
        {"an offset the multisample lacks", 16, StoredZone::START_OFFSET_FIRST_ADDITIONAL + 3, 0, 100.0f,
         true, 0, 0, 100},
        {"numbers out of range", 16, -7, 9, 250.0f, true, 0, 0, 100},
        {"a negative level", 16, 1 << 30, -1, -20.0f, true, 0, 0, 0},
    };
    // Each case stores the forward multisample's UUID cut to the given length, plus a channel, a
    // start offset and a level, and the read must still succeed.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoredZone message;
        std::string bytes;
        Uuid::ToBytes(EngineBank::Uuid(EngineBank::forward), bytes);
        bytes.resize(c.uuidLength);
        message.mutable_multisample_reference()->set_uuid(bytes);
        message.mutable_multisample_reference()->set_channel_select(
            static_cast<ZelmProtocolMessage::SampleReference::ChannelSelect>(c.channel));
        message.set_sample_start_offset(c.offset);
        message.set_level_percent(c.level);
        ASSERT_TRUE(Read(message));
        // A 15-byte UUID does not resolve, but the other fields are still read.
        EXPECT_EQ(zone.GetMultiSample() != nullptr, c.resolved);
        // An offset the multisample lacks, or one that is negative or huge, reads as 0; channel 9
        // or -1 reads as 0; a level of 250 reads as 100 and -20 as 0.
        EXPECT_EQ(zone.GetStartOffset(), c.readOffset);
        EXPECT_EQ(zone.GetChannelSelectParameter().GetValue().GetInt(), c.readChannel);
        EXPECT_EQ(zone.GetLevel().GetValue().GetInt(), c.readLevel);

        // What is read writes back the same.
        MultiSampleSetVelocityZone copy("Copy");
        root.AddChild(&copy);
        ASSERT_TRUE(copy.ReadFromBuffer(Written().SerializeAsString()));
        EXPECT_EQ(copy.DebugString(), zone.DebugString());
        root.RemoveChildren(root.IndexOfChild(&copy), 1, false);
    }
    // A short buffer that does not parse makes the read fail.
    EXPECT_FALSE(zone.ReadFromBuffer(std::string("\x0a\x05\x0a", 3)));
}

TEST_F(MultiSampleZoneTest, AWaveSequenceInTheMessageClearsTheMultisample)
{
    ASSERT_TRUE(Read(Playing(EngineBank::forward)));
    ASSERT_NE(zone.GetMultiSample(), nullptr);
    // The same multisample as before, now with a wave sequencer set as well.
    StoredZone message = Playing(EngineBank::forward);
    message.mutable_wave_sequencer()->set_name("Sequence");
    ASSERT_TRUE(Read(message));
    // The reference is dropped in favour of the sequence, and the reverse sample goes with it.
    EXPECT_TRUE(zone.GetMultiSampleParameter().GetValue().GetUuid().isNull());
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
    EXPECT_FALSE(zone.HasReverseSample());
}

TEST_F(MultiSampleZoneTest, AcquisitionsHoldOneCachePerStartAndArePaired)
{
    // Both starts are the legato one, which reads as offset 7.
    ASSERT_TRUE(
        Read(Playing(EngineBank::forward, StoredZone::START_OFFSET_LEGATO, StoredZone::START_OFFSET_LEGATO)));
    ASSERT_TRUE(zone.NeedsSampleStarts());
    zone.AcquireSampleStarts(nullptr, false);
    EXPECT_EQ(bank.ForwardReferences(7), 1) << "equal starts take one cache";
    EXPECT_EQ(bank.AllReferences(), 1);

    // An edit gives back what was taken for the old starts.
    zone.GetAlternateStartOffsetParameter().SetValue(Value(8), ServerObject::directChangeMode);
    // The edit released the one reference, so the count is back to 0 before new starts are taken.
    EXPECT_EQ(zone.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), 0);
    zone.AcquireSampleStarts(nullptr, false);
    zone.AcquireSampleStarts(nullptr, false);
    // Two acquisitions with starts 7 and 8 hold two references to each cache.
    EXPECT_EQ(bank.ForwardReferences(7), 2);
    EXPECT_EQ(bank.ForwardReferences(8), 2);
    // Three releases against two acquisitions: the extra one leaves the counts at 0 with no
    // reference held.
    zone.ReleaseSampleStarts();
    zone.ReleaseSampleStarts();
    zone.ReleaseSampleStarts();
    EXPECT_EQ(zone.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), 0);

    // A forced acquisition resolves again and takes nothing for an owner that does not play.
    zone.AcquireSampleStarts(nullptr, true);
    EXPECT_NE(zone.GetMultiSample(), nullptr);
    EXPECT_EQ(bank.AllReferences(), 0);

    // A suggested value keeps the current caches loaded without holding them.
    zone.GetStartOffsetParameter().SuggestValue(Value(1));
    // The test waits for the cache for offset 7 to report Loaded; the suggestion itself takes no
    // reference.
    EXPECT_TRUE(
        ModelTesting::WaitUntil([&] { return bank.ForwardCache(7).GetLoadStatus() == PoolObject::Loaded; }));
    EXPECT_EQ(bank.AllReferences(), 0);

    // A zone that goes gives back what it still holds.
    {
        MultiSampleSetVelocityZone other("Other");
        root.AddChild(&other);
        // A zone at default offsets, acquired twice, holds two references to the cache for offset
        // 0.
        ASSERT_TRUE(other.ReadFromBuffer(Playing(EngineBank::forward).SerializeAsString()));
        other.AcquireSampleStarts(nullptr, false);
        other.AcquireSampleStarts(nullptr, false);
        EXPECT_EQ(bank.ForwardReferences(0), 2);
        root.RemoveChildren(root.IndexOfChild(&other), 1, false);
    }
    EXPECT_EQ(bank.AllReferences(), 0);
}

TEST_F(MultiSampleZoneTest, ABankWithItsDataInMemoryNeedsNoStarts)
{
    // With the bank preloaded, the zone needs no starts, and acquiring takes no reference.
    ASSERT_TRUE(bank.bank->Preload(nullptr, nullptr));
    ASSERT_TRUE(Read(Playing(EngineBank::forward)));
    EXPECT_FALSE(zone.NeedsSampleStarts());
    const int32_t before = bank.AllReferences();
    zone.AcquireSampleStarts(nullptr, false);
    EXPECT_EQ(zone.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), before);
}
