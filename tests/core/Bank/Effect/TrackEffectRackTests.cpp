/*
 * Tests TrackEffectRack, which pairs a track's insert-effect list with its three-band EQ. The
 * tests cover its child layout, its stored protobuf form and its behaviour while sounding. Each
 * test shares one fixture whose RackTrack plays the owning track: it collects resource warnings
 * and lends a CountingPerformance, and setting that performance's effectsInUse changes how many
 * stored effects a read keeps. The engine's per-block callback calls the rack's ProcessBlock, so
 * RunBlocks after Activate is what writes slot indices and EQ state into the RackSoundingData
 * channel. Storage tests build messages by hand to check limits, clamping and that a failed parse
 * changes nothing.
 */
#include "Bank/Effect/TrackEffectRack.h"

#include "Bank/Effect/EffectBypass.h"
#include "EffectTesting.h"
#include "ModelTesting.h"
#include "Object/Storable/Uuid.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/EQ/ThreeBandEQTrack.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using namespace EffectTesting;
using ObjectTesting::Set;

namespace
{

// Channel entry for an insert position that no rack slot fills; the active-rack test expects it in
// the fourth of four positions when three slots exist.
constexpr uint8_t noInsertEffect = DynamicInsertEffect::none;

/** A track that owns the rack: it keeps the warnings of effects and EQ, and can always play. */
class RackTrack : public EffectRackOwner, public ThreeBandEQTrack
{
public:
    void ReportResourceWarning(const std::string& text) override { warnings.push_back(text); }
    InsertEffectPerformance* GetEffectRackPerformance() override { return &performance; }
    bool CanPlay() override { return true; }
    bool IsTrackEnabled() override { return true; }

    // Every warning text reported, in order; the short-cost test compares the whole vector.
    std::vector<std::string> warnings;
    // Returned by GetEffectRackPerformance, so a test steers the per-performance effect limit by
    // setting its effectsInUse.
    CountingPerformance performance;
};

/** "E" and the effect's index. */
std::string EffectName(int32_t index)
{
    std::string name = "E";
    name += std::to_string(index);
    return name;
}

// Turns UUID text into the byte form carried in a stored effect's type_uuid field, through Poco's
// parser and Uuid::ToBytes.
std::string RackTypeUuidBytes(const char* text)
{
    std::string bytes;
    Uuid::ToBytes(Poco::UUID(text), bytes);
    return bytes;
}

// The expectations in these tests pair this type UUID with effect type 1 and the next one with
// type 2.
const std::string delayUuid = RackTypeUuidBytes("5a656c6d-0000-0000-0008-000001000000");
const std::string chorusUuid = RackTypeUuidBytes("5a656c6d-0000-0000-0008-000002000000");

// Builds one stored effect entry with only its type bytes and its name set.
ZelmProtocolMessage::Effect StoredEffect(const std::string& typeUuid, const std::string& name)
{
    ZelmProtocolMessage::Effect effect;
    effect.set_type_uuid(typeUuid);
    effect.set_name(name);
    return effect;
}

// The rack is declared last, so it is destroyed first, before the track, sounding data and engine
// it points at.
class TrackEffectRackTest : public ::testing::Test
{
protected:
    TrackEffectRackTest()
    {
        // Every engine block processes the rack; this is how an active rack writes its sounding
        // data.
        engine.eachBlock = [this] { rack.ProcessBlock(nullptr); };
    }

    ~TrackEffectRackTest() override
    {
        // The callback is cleared before deactivating, so no later block reaches a rack being torn
        // down; Deactivate returns effect slots and mixer cost while the engine still exists.
        engine.eachBlock = nullptr;
        rack.Deactivate();
    }

    DynamicInsertEffect& Slot(int32_t index) { return *rack.GetInsertEffects().GetSlot(index); }
    int32_t NumSlots() { return rack.GetInsertEffects().GetNumChildren(); }

    int32_t HeldMixerCost()
    {
        // The engine's cost counters are shared, so they are read under the global mutex the cost
        // trackers use; reserved plus allocated is everything still held.
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        return engine.cost.mixer.reserved + engine.cost.mixer.allocated;
    }

    ScopedTestAlgorithms algorithms;
    EngineTesting::TestEngine engine;
    RackTrack track;
    RackSoundingData sounding;
    // The track is passed twice: once as the effect-rack owner and once as the EQ's track.
    TrackEffectRack rack{engine.GetContextPointer(), "Effect Rack", &track, &track};
};

} // namespace

TEST_F(TrackEffectRackTest, ItsChildrenAreTheInsertEffectsThenTheTrackEQ)
{
    // Exactly two children in fixed order, the insert-effect list first.
    ASSERT_EQ(rack.GetNumChildren(), 2);
    EXPECT_EQ(rack.GetChild(0), &rack.GetInsertEffects());
    EXPECT_STREQ(rack.GetChild(0)->GetName(), "Insert Effects");
    EXPECT_EQ(rack.GetChild(1), &rack.GetEQ());
    EXPECT_STREQ(rack.GetChild(1)->GetName(), "EQ");
    EXPECT_STREQ(rack.GetStorageTypeName(), "TrackEffectRack");
    EXPECT_TRUE(rack.IsStorable());

    EXPECT_TRUE(rack.GetEQ().IsTrackEq());
    // A track EQ starts its mid frequency at 3200, and its children include a Mid Freq parameter.
    EXPECT_EQ(rack.GetEQ().GetMidFreqDefault(), 3200);
    EXPECT_NE(rack.GetEQ().FindChild("Mid Freq"), nullptr);
    // A track rack warns its owner when an effect lacks cost, and it counts effects against the
    // track's performance.
    EXPECT_TRUE(rack.GetInsertEffects().WarnsOnShortCost());
    EXPECT_EQ(rack.GetInsertEffects().GetReportingObject(), &track);
    EXPECT_EQ(rack.GetInsertEffects().GetPerformance(), &track.performance);
}

TEST_F(TrackEffectRackTest, TheStoredFormReadsBackIntoAnotherRack)
{
    // Slot 0 gets type 2 and slot 1 type 1, so the stored entries can be matched against the two
    // type UUIDs.
    rack.GetInsertEffects().SetNumChildren(2);
    Set(Slot(0).GetTypeParameter(), 2);
    Set(Slot(1).GetTypeParameter(), 1);
    Slot(1).GetNameParameter().SetValue(Value(std::string("Echo")), ServerObject::directChangeMode);
    Set(rack.GetEQ().GetEnableParameter(), 1);
    Set(rack.GetEQ().GetLowGainParameter(), -60);
    Set(rack.GetEQ().GetMidFreqParameter(), 1000);
    std::string buffer;
    ASSERT_TRUE(rack.WriteToBuffer(buffer));

    ZelmProtocolMessage::TrackEffectRack message;
    ASSERT_TRUE(message.ParseFromString(buffer));
    ASSERT_EQ(message.effect_size(), 2);
    // The first entry carries the type-2 UUID, so the stored type follows the slot's type, not its
    // position.
    EXPECT_EQ(message.effect(0).type_uuid(), chorusUuid);
    EXPECT_EQ(message.effect(1).name(), "Echo");
    EXPECT_TRUE(message.has_eq());

    RackTrack otherTrack;
    TrackEffectRack other(engine.GetContextPointer(), "Effect Rack", &otherTrack, &otherTrack);
    // The reading rack starts with three slots, so a correct read must also shrink it to the
    // stored two.
    other.GetInsertEffects().SetNumChildren(3);
    ASSERT_TRUE(other.ReadFromBuffer(buffer));
    ASSERT_EQ(other.GetInsertEffects().GetNumChildren(), 2);
    EXPECT_EQ(other.GetInsertEffects().GetSlot(0)->GetEffectType(), 2);
    EXPECT_EQ(other.GetInsertEffects().GetSlot(1)->GetEffectType(), 1);
    EXPECT_STREQ(other.GetInsertEffects().GetSlot(1)->GetNameParameter().GetValue().GetText(), "Echo");
    EXPECT_EQ(other.GetEQ().GetLowGainParameter().GetValue().GetInt(), -60);
    EXPECT_EQ(other.GetEQ().GetMidFreqParameter().GetValue().GetInt(), 1000);

    std::string again;
    ASSERT_TRUE(other.WriteToBuffer(again));
    // Writing the read rack again gives identical bytes, so a round trip loses and reorders
    // nothing.
    EXPECT_EQ(again, buffer);
}

TEST_F(TrackEffectRackTest, AStoredRackGetsNoMoreEffectsThanTheLimitsAllow)
{
    // Each row gives the per-rack and per-performance limits, effects the performance already
    // uses, entries stored, slots before reading and slots expected after.
    struct Case
    {
        const char* what;
        int32_t perRack;
        int32_t perPerformance;
        int32_t inUse;
        int32_t stored;
        int32_t existing;
        int32_t read;
    };
    // The rows fit read = min(stored, perRack, max(0, perPerformance − inUse)). With room for two,
    // 14 − 12 = 2 is below both 3 and 5. When fewer are stored than exist, the rack shrinks, so
    // reading replaces rather than merges.
    const Case cases[] = {
        {"five stored, three per rack", 3, 14, 0, 5, 0, 3},
        {"five stored, four per rack", 4, 14, 0, 5, 0, 4},
        {"a thousand stored", 4, 68, 0, 1000, 0, 4},
        {"fewer stored than there are", 3, 14, 0, 1, 3, 1},
        {"none stored", 3, 14, 0, 0, 3, 0},
        {"the performance has room for two", 3, 14, 12, 5, 0, 2},
        {"the performance is full", 3, 14, 14, 5, 0, 0},
        {"the performance is over its limit", 3, 14, 40, 5, 0, 0},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        ScopedEffectLimits limits(row.perRack, row.perPerformance);
        // Zeroed before sizing the rack so the previous row's usage cannot limit the setup; the
        // row's own usage is applied only afterwards.
        track.performance.effectsInUse = 0;
        rack.GetInsertEffects().SetNumChildren(row.existing);
        ASSERT_EQ(NumSlots(), row.existing);
        track.performance.effectsInUse = row.inUse;

        ZelmProtocolMessage::TrackEffectRack message;
        // Even entries use the type-1 UUID and odd ones the type-2 UUID, each named E plus its
        // index.
        for (int32_t i = 0; i < row.stored; ++i)
            *message.add_effect() = StoredEffect(i % 2 == 0 ? delayUuid : chorusUuid, EffectName(i));
        ASSERT_TRUE(rack.ReadFromBuffer(message.SerializeAsString()));

        ASSERT_EQ(NumSlots(), row.read);
        for (int32_t i = 0; i < row.read; ++i)
        {
            // Slots read back in stored order, so the type parity and the names must match index
            // by index.
            EXPECT_EQ(Slot(i).GetEffectType(), i % 2 == 0 ? 1 : 2);
            EXPECT_EQ(Slot(i).GetNameParameter().GetValue().ToText(), EffectName(i));
        }
    }
}

TEST_F(TrackEffectRackTest, HostileStoredEffectsAndEQValuesReadAsSafeValues)
{
    // Three entries whose type bytes the test expects to match no known effect: an unlisted UUID,
    // the type-1 bytes cut to seven, and sixty-four bytes of 0xff.
    ZelmProtocolMessage::TrackEffectRack message;
    *message.add_effect() = StoredEffect(TypeUuidBytes("5a656c6d-0000-0000-0008-00007fffffff"), "Unknown");
    *message.add_effect() = StoredEffect(delayUuid.substr(0, 7), "Truncated");
    *message.add_effect() = StoredEffect(std::string(64, '\xff'), "Oversized");
    ZelmProtocolMessage::ThreeBandEQ& eq = *message.mutable_eq();
    // EQ values far outside any range; the expectations below require each to clamp to the nearer
    // end of its parameter's range.
    eq.mutable_low_gain_db()->set_value(1.0e9f);
    eq.mutable_high_gain_db()->set_value(-1.0e9f);
    eq.mutable_mid_frequency_hz()->set_value(-48000.0f);

    ASSERT_TRUE(rack.ReadFromBuffer(message.SerializeAsString()));
    ASSERT_EQ(NumSlots(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Each bad type reads as type 0 with an EffectBypass in the slot, so the rack keeps all
        // three entries instead of dropping them.
        EXPECT_EQ(Slot(i).GetEffectType(), 0);
        EXPECT_NE(dynamic_cast<EffectBypass*>(Slot(i).GetEffect()), nullptr);
    }
    // The high gain is compared against the low gain's descriptor, so this relies on both gains
    // sharing one range.
    ParameterDescriptor* gain = rack.GetEQ().GetLowGainParameter().GetParameterDescriptor();
    EXPECT_EQ(rack.GetEQ().GetLowGainParameter().GetValue().GetInt(), gain->GetMaxInt());
    EXPECT_EQ(rack.GetEQ().GetHighGainParameter().GetValue().GetInt(), gain->GetMinInt());
    ParameterDescriptor* frequency = rack.GetEQ().GetMidFreqParameter().GetParameterDescriptor();
    EXPECT_EQ(rack.GetEQ().GetMidFreqParameter().GetValue().GetInt(), frequency->GetMinInt());
}

TEST_F(TrackEffectRackTest, AnUnparsableRackChangesNothing)
{
    rack.GetInsertEffects().SetNumChildren(2);
    Set(rack.GetEQ().GetLowGainParameter(), 30);
    ZelmProtocolMessage::TrackEffectRack message;
    *message.add_effect() = StoredEffect(delayUuid, "Stored");
    const std::string whole = message.SerializeAsString();

    // Two buffers the parser rejects: the valid message less its last byte, and a short byte
    // string.
    for (const std::string& broken :
         {whole.substr(0, whole.size() - 1), std::string("\x0a\xff\xff\xff\xff\x0f", 6)})
    {
        EXPECT_FALSE(rack.ReadFromBuffer(broken));
        // A failed read leaves the slot count and the EQ as they were; nothing from a buffer that
        // fails to parse is applied.
        EXPECT_EQ(NumSlots(), 2);
        EXPECT_EQ(rack.GetEQ().GetLowGainParameter().GetValue().GetInt(), 30);
    }
}

TEST_F(TrackEffectRackTest, AnAbsentEQReadsAsItsDefaults)
{
    Set(rack.GetEQ().GetEnableParameter(), 1);
    Set(rack.GetEQ().GetMidGainParameter(), 50);
    // An empty buffer is a valid protobuf message with every field absent, so the read succeeds
    // and resets the EQ to defaults and the effect list to empty.
    ASSERT_TRUE(rack.ReadFromBuffer(std::string()));
    EXPECT_EQ(rack.GetEQ().GetEnableParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(rack.GetEQ().GetMidGainParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(NumSlots(), 0);
}

TEST_F(TrackEffectRackTest, AnActiveRackFeedsTheTracksMixerChannelAndHoldsItsCosts)
{
    // Three slots: 0 gets type 1, 1 keeps its default type, and 2 gets type 2.
    rack.GetInsertEffects().SetNumChildren(3);
    Set(Slot(0).GetTypeParameter(), 1);
    Set(Slot(2).GetTypeParameter(), 2);
    Set(rack.GetEQ().GetEnableParameter(), 1);

    rack.Activate(&sounding);
    // One block runs the per-block callback, which writes the rack's state into the channel.
    engine.RunBlocks(1);

    EXPECT_EQ(rack.GetSoundingData(), &sounding);
    EXPECT_EQ(Slot(0).GetControlBlock()->rackId, sounding.rackId);
    // All three slots hold engine effect slots numbered 0 to 2 in order, including the untyped
    // middle one; the unused fourth position stays empty.
    EXPECT_EQ(sounding.channel.insertEffectSlots, (std::array<uint8_t, 4>{0, 1, 2, noInsertEffect}));
    EXPECT_EQ(sounding.channel.eq.enabled, 1);
    EXPECT_EQ(rack.GetInsertEffects().CountActiveEffects(), 3);
    // The fixed cost is mixer cost only: 100 and 300 for the two typed slots plus the EQ's fixed
    // cost, and the engine holds exactly that amount.
    const CostRecord cost = rack.GetFixedCost();
    EXPECT_EQ(cost.count, 0);
    EXPECT_EQ(cost.synthesisCost, 0);
    EXPECT_EQ(cost.mixerCost, 100 + 300 + ThreeBandEQ::fixedMixerCost);
    EXPECT_EQ(HeldMixerCost(), cost.mixerCost);
    EXPECT_TRUE(track.warnings.empty());

    // Deactivation detaches the sounding data and returns every slot and all mixer cost.
    rack.Deactivate();
    EXPECT_EQ(rack.GetSoundingData(), nullptr);
    EXPECT_EQ(rack.GetInsertEffects().CountActiveEffects(), 0);
    EXPECT_EQ(rack.GetEQ().GetHeldMixerCost(), 0);
    EXPECT_EQ(rack.GetFixedCost().mixerCost, 0);
    EXPECT_EQ(HeldMixerCost(), 0);

    // An inactive rack leaves the channel alone.
    sounding.channel.insertEffectSlots.fill(9);
    engine.RunBlocks(1);
    // The 9s written just above survive a block, so the inactive rack wrote nothing.
    EXPECT_EQ(sounding.channel.insertEffectSlots, (std::array<uint8_t, 4>{9, 9, 9, 9}));
}

TEST_F(TrackEffectRackTest, ATrackWithoutAMixerChannelGetsNothingWritten)
{
    rack.GetInsertEffects().SetNumChildren(1);
    // Without a channel the rack still activates its effect but has nowhere to write, and two
    // blocks must not throw.
    sounding.hasChannel = false;
    rack.Activate(&sounding);
    EXPECT_NO_THROW(engine.RunBlocks(2));
    EXPECT_EQ(rack.GetInsertEffects().CountActiveEffects(), 1);

    // A null pointer is ignored, so the earlier sounding data stays attached.
    rack.Activate(nullptr);
    EXPECT_EQ(rack.GetSoundingData(), &sounding) << "no sounding data activates nothing";
}

TEST_F(TrackEffectRackTest, EffectsShortOfCostWarnTheTrack)
{
    // A budget of 50 is below the 100 that a type-1 slot held in the earlier test, so the slot
    // cannot get its cost.
    engine.cost.mixer.budget = 50;
    rack.GetInsertEffects().SetNumChildren(1);
    Set(Slot(0).GetTypeParameter(), 1);
    rack.Activate(&sounding);
    engine.RunBlocks(1);

    // Exactly one warning reaches the track, because a track rack warns on short cost.
    EXPECT_EQ(track.warnings, std::vector<std::string>{"Insufficient Fixed Cost For Insert Effect"});
    // The channel still lists engine slot 0 at the first position even though the effect lacks
    // cost.
    EXPECT_EQ(sounding.channel.insertEffectSlots[0], 0) << "the slot passes the dry signal";
}

TEST_F(TrackEffectRackTest, ARackDestroyedWhileActiveGivesEverythingBack)
{
    {
        // A second rack on the same track, built in its own scope so its destructor runs while it
        // is still active.
        TrackEffectRack active(engine.GetContextPointer(), "Effect Rack", &track, &track);
        active.GetInsertEffects().SetNumChildren(2);
        Set(active.GetInsertEffects().GetSlot(0)->GetTypeParameter(), 1);
        Set(active.GetEQ().GetEnableParameter(), 1);
        active.Activate(&sounding);
        engine.RunBlocks(1);
        // Two engine slots are held, and the mixer cost is the typed slot's 100 plus the EQ's
        // fixed cost.
        ASSERT_EQ(engine.effectSlots.usedCount, 2);
        ASSERT_EQ(HeldMixerCost(), 100 + ThreeBandEQ::fixedMixerCost);
    }
    // Destruction alone gives back every slot and all cost, and the engine records no cost faults.
    EXPECT_EQ(engine.effectSlots.usedCount, 0);
    EXPECT_EQ(HeldMixerCost(), 0);
    EXPECT_EQ(engine.cost.faults, 0);
}
