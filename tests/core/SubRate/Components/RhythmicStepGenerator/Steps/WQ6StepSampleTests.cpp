/*
 * Tests a WQ6Step inside an engine whose bank has the EngineBank test bank open, so stored
 * multisample UUIDs resolve to real multisamples. The tests cover resolving, and the choices the
 * resolved multisample enables. They also cover the start offsets it allows, and the pairing of
 * AcquireSampleStarts with ReleaseSampleStarts against the bank's reference counts. Changing the
 * start or multisample, reading a new message, or destroying the step gives those references back.
 * A preloaded bank needs no start caches at all.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include "../../../../Sample/MultiSampleBankTesting.h"
#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Database/Selector/MultiSampleSelectorParameterDescriptor.h"
#include "ModelTesting.h"
#include "StepTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StepTesting;
using SampleTesting::EngineBank;

namespace
{

using StoredOffset = ZelmProtocolMessage::MultiSampleSet_VelocityZone;

// Builds a message that names a multisample of the test bank by index. It always sets the start
// offset and the reverse one-shot too, so a read never keeps their earlier values.
ZelmProtocolMessage::WQ6Step Playing(uint32_t multiSample, int32_t storedOffset = 0, bool reverse = false)
{
    ZelmProtocolMessage::WQ6Step message;
    Uuid::ToBytes(EngineBank::Uuid(multiSample), *message.mutable_multisample()->mutable_uuid());
    *message.mutable_start_offset() = Int(storedOffset);
    *message.mutable_reverse() = Bool(reverse);
    return message;
}

// Wraps a UUID in a Value so that the multisample parameter can be changed through SetValue
// instead of a read.
Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

/** A step in an engine whose bank manager has the test bank open. */
class SampleStepTest : public ::testing::Test
{
protected:
    // Every test's step sits under the engine root from the start.
    SampleStepTest() { root.AddChild(&step); }

    bool Read(const ZelmProtocolMessage::WQ6Step& message) { return ReadBytes(step, message); }

    // The context is declared first because members are built in declaration order and both bank
    // and root are made from it.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    WQ6Step step{"0"};
};

} // namespace

TEST_F(SampleStepTest, ANilMultisampleResolvesToNothing)
{
    EXPECT_NE(
        dynamic_cast<MultiSampleSelectorParameterDescriptor*>(step.GetMultiSample().GetParameterDescriptor()),
        nullptr);
    // A resolvable multisample is read first, so the later null result can only come from the
    // empty message.
    ASSERT_TRUE(Read(Playing(EngineBank::forward)));
    ASSERT_NE(step.GetResolvedMultiSample(), nullptr);

    ZelmProtocolMessage::WQ6Step none;
    ASSERT_TRUE(Read(none));
    EXPECT_EQ(step.GetResolvedMultiSample(), nullptr);
    EXPECT_EQ(IntOf(step.GetHasReverseSample()), 0);
    // With nothing resolved, acquiring takes no reference.
    step.AcquireSampleStarts(nullptr);
    EXPECT_EQ(step.GetSampleStartRefs(), 0);
    EXPECT_EQ(Written<ZelmProtocolMessage::WQ6Step>(step).multisample().uuid(), std::string(16, '\0'));
}

TEST_F(SampleStepTest, AStepFindsItsMultisampleInTheOpenBank)
{
    ASSERT_TRUE(Read(Playing(EngineBank::stereo)));
    ASSERT_NE(step.GetResolvedMultiSample(), nullptr);
    // The resolved pointer is the bank's own multisample object, and its text is the multisample's
    // name.
    EXPECT_EQ(step.GetResolvedMultiSample(), bank.bank->GetMultiSample(EngineBank::stereo));
    EXPECT_EQ(
        step.GetMultiSample().GetParameterDescriptor()->ConvertValueToText(step.GetMultiSample().GetValue()),
        "Stereo");

    // An index beyond the bank's multisamples, and a bank that is not open, resolve to nothing.
    const Poco::UUID missing[] = {SampleObjectId::MakeMultiSampleId(0, 7, 5).ToUuid(),
                                  SampleObjectId::MakeMultiSampleId(0, 8, 0).ToUuid()};
    for (const Poco::UUID& uuid : missing)
    {
        SCOPED_TRACE(uuid.toString());
        ZelmProtocolMessage::WQ6Step message;
        Uuid::ToBytes(uuid, *message.mutable_multisample()->mutable_uuid());
        // The read still reports success when the UUID resolves to nothing; only the resolved
        // pointer and has-reverse show it.
        ASSERT_TRUE(Read(message));
        EXPECT_EQ(step.GetResolvedMultiSample(), nullptr);
        EXPECT_EQ(IntOf(step.GetHasReverseSample()), 0);
    }
}

TEST_F(SampleStepTest, TheChoicesFollowWhatTheMultisampleOffers)
{
    const struct
    {
        const char* what;
        uint32_t multiSample;
        bool reverseOneShot;
        bool startOffsetEnabled, channelEnabled, hasReverse;
    } cases[] = {
        {"a forward mono sample", EngineBank::forward, false, true, false, false},
        {"reverse one-shot on", EngineBank::forward, true, false, false, false},
        {"only a reverse sample", EngineBank::reverse, false, false, false, true},
        {"a forward and a reverse sample", EngineBank::mixed, false, true, false, true},
        {"two channels without start offsets", EngineBank::stereo, false, false, true, false},
        {"two channels on a fixed channel", EngineBank::fixedChannel, false, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto message = Playing(c.multiSample, 0, c.reverseOneShot);
        // Every case stores the right channel, which reads as 2, so the channel value can be
        // compared across cases.
        message.mutable_multisample()->set_channel_select(
            ZelmProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
        ASSERT_TRUE(Read(message));
        EXPECT_EQ(step.GetStartOffset().IsEnabled(), c.startOffsetEnabled);
        EXPECT_EQ(step.GetChannelSelect().IsEnabled(), c.channelEnabled);
        EXPECT_EQ(IntOf(step.GetHasReverseSample()), c.hasReverse ? 1 : 0);
        // The stored channel is kept; the lane hears it only while the choice applies.
        EXPECT_EQ(IntOf(step.GetChannelSelect()), 2);
        EXPECT_EQ(step.GetEffectiveChannelSelect(), c.channelEnabled ? 2 : 0);
    }
}

TEST_F(SampleStepTest, StoredStartOffsetsTheMultisampleLacksReadAsOff)
{
    // The forward multisample offers three: one additional offset, the legato and the loop-only start.
    const struct
    {
        int32_t stored;
        int32_t read;
    } cases[] = {
        {StoredOffset::START_OFFSET_FIRST_ADDITIONAL, 1},
        {StoredOffset::START_OFFSET_FIRST_ADDITIONAL + 1, 0},
        {StoredOffset::START_OFFSET_LEGATO, 7},
        {StoredOffset::START_OFFSET_LOOP_ONLY, 8},
        {StoredOffset::START_OFFSET_LAST_ADDITIONAL, 0},
        {-3, 0},
        {1 << 30, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // Loop-only, position 8, is read first, so a read of 0 cannot be a leftover.
        ASSERT_TRUE(Read(Playing(EngineBank::forward, StoredOffset::START_OFFSET_LOOP_ONLY)));
        ASSERT_TRUE(Read(Playing(EngineBank::forward, c.stored)));
        EXPECT_EQ(IntOf(step.GetStartOffset()), c.read);
        EXPECT_EQ(Written<ZelmProtocolMessage::WQ6Step>(step).start_offset().value(),
                  c.read == 0 ? 0 : c.stored);
    }

    // A multisample without the offset takes it back to "Off".
    ASSERT_TRUE(Read(Playing(EngineBank::forward, StoredOffset::START_OFFSET_LEGATO)));
    // The multisample changes through SetValue, not a read, yet the start offset of 7 still drops
    // to Off.
    step.GetMultiSample().SetValue(UuidValue(EngineBank::Uuid(EngineBank::fixedChannel)),
                                   ServerObject::directChangeMode);
    EXPECT_EQ(IntOf(step.GetStartOffset()), 0);
}

TEST_F(SampleStepTest, AcquisitionsHoldTheCachesOfTheChosenStartAndArePaired)
{
    ASSERT_TRUE(Read(Playing(EngineBank::forward, StoredOffset::START_OFFSET_FIRST_ADDITIONAL)));
    ASSERT_TRUE(step.NeedsSampleStarts());
    // Two acquisitions count twice on both the step and the bank. ForwardReferences(1) counts the
    // cache of start position 1.
    step.AcquireSampleStarts(nullptr);
    step.AcquireSampleStarts(nullptr);
    EXPECT_EQ(step.GetSampleStartRefs(), 2);
    EXPECT_EQ(bank.ForwardReferences(1), 2);
    EXPECT_EQ(bank.AllReferences(), 2);

    // Releasing with the same start position, 1, removes exactly one of the two references.
    step.ReleaseSampleStarts(1, false, false);
    EXPECT_EQ(step.GetSampleStartRefs(), 1);
    EXPECT_EQ(bank.ForwardReferences(1), 1);

    // An edit of the start gives back what was taken for the old one, before the new one is used.
    step.GetStartOffset().SetValue(Value(8), ServerObject::directChangeMode);
    EXPECT_EQ(step.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), 0);
    ASSERT_NE(step.GetResolvedMultiSample(), nullptr);
    step.AcquireSampleStarts(nullptr);
    EXPECT_EQ(bank.ForwardReferences(8), 1);

    // More releases than acquisitions change nothing.
    step.ReleaseSampleStarts(8, false, false);
    step.ReleaseSampleStarts(8, false, false);
    EXPECT_EQ(step.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), 0);

    // Reverse one-shot and reverse samples start from the end, where no forward cache serves.
    ASSERT_TRUE(Read(Playing(EngineBank::reverse)));
    // The step counts the acquisition, so a later release still pairs with it, but the bank gains
    // no forward reference.
    step.AcquireSampleStarts(nullptr);
    EXPECT_EQ(step.GetSampleStartRefs(), 1);
    EXPECT_EQ(bank.AllReferences(), 0);
}

TEST_F(SampleStepTest, AReadThatChangesTheStartGivesBackTheOldReferences)
{
    // Legato start 7 is acquired, then loop-only start 8 is read, and the reference to cache 7 is
    // returned by the read itself.
    ASSERT_TRUE(Read(Playing(EngineBank::forward, StoredOffset::START_OFFSET_LEGATO)));
    step.AcquireSampleStarts(nullptr);
    ASSERT_EQ(bank.ForwardReferences(7), 1);

    ASSERT_TRUE(Read(Playing(EngineBank::forward, StoredOffset::START_OFFSET_LOOP_ONLY)));
    EXPECT_EQ(step.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), 0);
    EXPECT_NE(step.GetResolvedMultiSample(), nullptr);

    // Reading another multisample also drops the references taken for the old one.
    step.AcquireSampleStarts(nullptr);
    ASSERT_TRUE(Read(Playing(EngineBank::stereo)));
    EXPECT_EQ(bank.AllReferences(), 0) << "a new multisample gives back the old one's";
}

TEST_F(SampleStepTest, ABankWithItsDataInMemoryNeedsNoStarts)
{
    // Once the bank is preloaded, NeedsSampleStarts is false. Neither acquiring nor changing the
    // start alters any count, and the step's count stays 0.
    ASSERT_TRUE(bank.bank->Preload(nullptr, nullptr));
    ASSERT_TRUE(Read(Playing(EngineBank::forward)));
    EXPECT_FALSE(step.NeedsSampleStarts());
    const int32_t before = bank.AllReferences();
    step.AcquireSampleStarts(nullptr);
    step.GetStartOffset().SetValue(Value(7), ServerObject::directChangeMode);
    step.AcquireSampleStarts(nullptr);
    EXPECT_EQ(step.GetSampleStartRefs(), 0);
    EXPECT_EQ(bank.AllReferences(), before);
}

TEST_F(SampleStepTest, ASuggestedStartKeepsTheCurrentCacheLoaded)
{
    ASSERT_TRUE(Read(Playing(EngineBank::forward)));
    ASSERT_EQ(bank.ForwardCache(0).GetLoadStatus(), PoolObject::NotLoaded);
    // Suggesting 7 does not change the start. The cache of the current start 0 loads
    // asynchronously, hence the wait, while cache 7 stays unloaded and no counted reference is
    // taken.
    step.GetStartOffset().SuggestValue(Value(7));
    EXPECT_TRUE(
        ModelTesting::WaitUntil([&] { return bank.ForwardCache(0).GetLoadStatus() == PoolObject::Loaded; }));
    EXPECT_EQ(bank.ForwardCache(7).GetLoadStatus(), PoolObject::NotLoaded);
    EXPECT_EQ(bank.AllReferences(), 0);
}

TEST_F(SampleStepTest, AStepThatGoesFreesWhatItHolds)
{
    {
        // The step lives only inside this scope. Its reference to cache 0 is gone once the step is
        // destroyed.
        WQ6Step other("1");
        root.AddChild(&other);
        ASSERT_TRUE(ReadBytes(other, Playing(EngineBank::forward)));
        other.AcquireSampleStarts(nullptr);
        ASSERT_EQ(bank.ForwardReferences(0), 1);
    }
    EXPECT_EQ(bank.AllReferences(), 0);
}
