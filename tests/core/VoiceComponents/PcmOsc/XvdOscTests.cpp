/*
 * Checks that XvdOsc reads and writes a PcmOsc message whose alternate multisample set serves as
 * its una corda set. It also checks that XvdOsc picks each lane's velocity zone from the main or
 * una corda set by that lane's flag, and that it holds sample starts for both sets. The fixture
 * puts an XvdOsc and a plain PcmOsc under one test root over an engine bank. The plain
 * oscillator's reference count for one set then measures what the XvdOsc should hold for two. The
 * fixture's destructor releases sample starts, so any test may end with them acquired.
 */
#include "VoiceComponents/PcmOsc/XvdOsc.h"

#include "../../Sample/MultiSampleBankTesting.h"
#include "ChildNames.h"
#include "ModelTesting.h"

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using ObjectTesting::ChildNames;
using SampleTesting::EngineBank;

namespace
{

// Builds a set with one velocity zone per listed bank multisample, in list order, each at full
// level and with no velocity range set.
ZelmProtocolMessage::MultiSampleSet Set(std::vector<uint32_t> multiSamples, const char* name)
{
    ZelmProtocolMessage::MultiSampleSet set;
    set.set_name(name);
    for (uint32_t multiSample : multiSamples)
    {
        auto& zone = *set.add_velocity_zone();
        Uuid::ToBytes(EngineBank::Uuid(multiSample), *zone.mutable_multisample_reference()->mutable_uuid());
        zone.set_level_percent(100.0f);
    }
    return set;
}

class XvdOscTest : public ::testing::Test
{
protected:
    XvdOscTest()
    {
        root.AddChild(&osc);
        root.AddChild(&plain);
    }

    ~XvdOscTest() override
    {
        osc.ReleaseSampleStarts();
        plain.ReleaseSampleStarts();
    }

    // Declaration order matters here: the context is made before the bank and the root that take
    // it.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    XvdOsc osc{"Piano Osc"};
    PcmOsc plain{"Oscillator"};
    PcmOscLaneState laneState;
};

} // namespace

TEST_F(XvdOscTest, TheUnaCordaSetFollowsTheOscillatorsChildrenAndIsStoredAsTheAlternateSet)
{
    EXPECT_STREQ(osc.GetName(), "Piano Osc");
    EXPECT_EQ(ChildNames(osc),
              (std::vector<std::string>{"MultiSample Set", "Frequency Offset", "Use Alternate Offset",
                                        "Una Corda MultiSample Set"}));
    EXPECT_STREQ(osc.GetStorageTypeName(), "PcmOsc");

    ZelmProtocolMessage::PcmOsc message;
    *message.mutable_multi_sample_set() = Set({EngineBank::forward}, "Main");
    *message.mutable_alternate_multi_sample_set() = Set({EngineBank::stereo, EngineBank::forward}, "Soft");
    message.mutable_frequency_offset_hz()->set_value(2.5f);
    ASSERT_TRUE(osc.ReadFromBuffer(message.SerializeAsString()));
    // The parameter holds the offset in tenths of a hertz, so 2.5 Hz reads back as 25.
    EXPECT_EQ(osc.GetFrequencyOffsetParameter().GetIntValue(), 25);
    EXPECT_EQ(osc.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), 1);
    EXPECT_EQ(osc.GetUnaCordaMultiSampleSet().GetVelocityLayers().GetNumChildren(), 2);
    EXPECT_EQ(osc.GetUnaCordaMultiSampleSet().GetNameParameter().GetValue().GetText(), std::string("Soft"));

    ZelmProtocolMessage::PcmOsc written;
    osc.WriteToMessage(written);
    EXPECT_EQ(written.multi_sample_set().name(), "Main");
    EXPECT_EQ(written.alternate_multi_sample_set().name(), "Soft");
    EXPECT_EQ(written.alternate_multi_sample_set().velocity_zone_size(), 2);

    // An absent una corda set reads as the empty set.
    message.clear_alternate_multi_sample_set();
    // Reading the same message without the alternate set must empty the una corda set, while the
    // main set keeps its single layer.
    osc.ReadFromMessage(message);
    EXPECT_EQ(osc.GetUnaCordaMultiSampleSet().GetVelocityLayers().GetNumChildren(), 0);
    EXPECT_EQ(osc.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), 1);
}

TEST_F(XvdOscTest, ALanesUnaCordaFlagPicksTheSetItsZoneComesFrom)
{
    ZelmProtocolMessage::PcmOsc message;
    *message.mutable_multi_sample_set() = Set({EngineBank::forward}, "Main");
    *message.mutable_alternate_multi_sample_set() = Set({EngineBank::stereo, EngineBank::forward}, "Soft");
    osc.ReadFromMessage(message);
    MultiSampleBase* forward = bank.bank->GetMultiSample(EngineBank::forward);
    MultiSampleBase* stereo = bank.bank->GetMultiSample(EngineBank::stereo);

    // The main set holds only forward, and the una corda set holds stereo then forward. So una
    // corda index 1 is forward, and una corda index 2, like main index 1, lies past the last layer
    // and yields no zone.
    const struct
    {
        bool unaCorda;
        uint8_t zoneIndex;
        MultiSampleBase* multiSample;
    } cases[] = {
        {false, 0, forward}, {true, 0, stereo},
        {true, 1, forward},  {false, 1, nullptr}, // beyond the main set's layers
        {true, 2, nullptr},
    };
    // Every case runs on each of the eight lanes, and the lane state is rebuilt for each case, so
    // only the lane under test carries a flag or zone index.
    for (int32_t lane = 0; lane < 8; ++lane)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << lane << " " << c.unaCorda << " " << int{c.zoneIndex});
            laneState = PcmOscLaneState();
            laneState.unaCorda[LaneIndex(lane)] = c.unaCorda;
            laneState.zoneIndex[LaneIndex(lane)] = c.zoneIndex;
            MultiSampleSetVelocityZoneBase* zone = osc.GetLaneZone(laneState, lane);
            // A missing zone counts as a null multisample, so cases past the last layer compare
            // with nullptr.
            EXPECT_EQ(zone != nullptr ? zone->GetMultiSample() : nullptr, c.multiSample);
        }
}

TEST_F(XvdOscTest, BothSetsTakeTheirSampleStartsOnceAndGiveThemBack)
{
    ZelmProtocolMessage::PcmOsc message;
    *message.mutable_multi_sample_set() = Set({EngineBank::forward}, "Main");
    *message.mutable_alternate_multi_sample_set() = Set({EngineBank::forward}, "Soft");
    osc.ReadFromMessage(message);
    message.clear_alternate_multi_sample_set();
    plain.ReadFromMessage(message);

    const int32_t before = bank.AllReferences();
    plain.AcquireSampleStarts(nullptr, false);
    // The plain oscillator has only the main set, so this difference is what one set holding
    // forward takes. Both XvdOsc sets hold forward, so twice this is expected below.
    const int32_t onePerSet = bank.AllReferences() - before;
    ASSERT_GT(onePerSet, 0);
    plain.ReleaseSampleStarts();
    ASSERT_EQ(bank.AllReferences(), before);

    // A forced acquisition resolves the layers anew and holds nothing more.
    for (bool force : {false, true})
    {
        SCOPED_TRACE(force);
        // An unforced acquisition is expected to hold two sets' worth of references, and a forced
        // one nothing beyond the baseline.
        const int32_t held = force ? 0 : 2 * onePerSet;
        osc.AcquireSampleStarts(nullptr, force);
        EXPECT_TRUE(osc.HasSampleStartsAcquired());
        EXPECT_EQ(bank.AllReferences() - before, held);
        // A second unforced acquisition must add no references, and the second release below must
        // drop none below the baseline.
        osc.AcquireSampleStarts(nullptr, false);
        EXPECT_EQ(bank.AllReferences() - before, held);
        osc.ReleaseSampleStarts();
        EXPECT_FALSE(osc.HasSampleStartsAcquired());
        EXPECT_EQ(bank.AllReferences(), before);
        osc.ReleaseSampleStarts();
        EXPECT_EQ(bank.AllReferences(), before);
    }
}
