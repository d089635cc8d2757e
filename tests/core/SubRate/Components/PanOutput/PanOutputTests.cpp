/*
 * Exercises PanOutput, which turns level, pan, random pan, mute and solo parameters into per-lane
 * voice gains and stereo gain matrices. Small fakes stand in for the voice vector, a single voice
 * and the routing. TestVoiceVector supplies random pan positions, voice gains and a spread factor;
 * TestVoice reports a lane and a spread side; TestRouting reports a mixer slot. The tests cover
 * the child parameter layout, pan laws, silencing rules, spread and clamping, lane masking,
 * routing, and the protobuf stored form, including out-of-range stored values read back into
 * range.
 */
#include "SubRate/Components/PanOutput/PanOutput.h"

#include "ObjectValueTesting.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Parameter/ParameterDescriptor.h"
#include "SubRate/Components/PanOutput/PanGains.h"
#include "SubRate/Components/PanOutput/PanOutputRouting.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <string>

using namespace Corvane;
using ObjectTesting::Set;

namespace
{

// These are source codes for ProcessVoices. Only 1 selects the stereo balance law, and any other
// value is handled as mono.
constexpr int32_t stereo = 1;
constexpr int32_t mono = 0;
// A mask value of -1 marks a lane to be written. OnlyTheMaskedLanesAreWritten shows that lanes
// holding 0 are left untouched.
const IntLanes allLanes{-1, -1, -1, -1};

/** A vector whose random positions, voice gains and spread factor the test sets. */
class TestVoiceVector : public SoundingVoiceVector
{
public:
    // Returns null because the ProcessVoices tests use only the lane-wide values below.
    Voice* GetVoice(int32_t) const override { return nullptr; }
    FloatLanes GetRandomPanValues() const override { return randomPan; }
    FloatLanes GetVoiceOutputGains() const override { return voiceGains; }
    float GetSpreadFactor() const override { return spread; }

    FloatLanes randomPan{};
    // Gains default to unity, so expected matrices come out at the level parameter's gain alone.
    FloatLanes voiceGains = AllLanes(1.0f);
    float spread = 0.0f;
};

class TestVoice : public Voice
{
public:
    // Holds a reference to its vector, so the vector must outlive the voice.
    TestVoice(TestVoiceVector& owner, int32_t voiceLane, int8_t voiceSide)
        : vector(owner)
        , lane(voiceLane)
        , side(voiceSide)
    {
    }

    ModulationSourceData* GetVoiceVector() override { return &vector; }
    int32_t GetLane() const override { return lane; }
    int8_t GetSpreadSide() const override { return side; }

private:
    TestVoiceVector& vector;
    int32_t lane;
    int8_t side;
};

class TestRouting : public PanOutputRouting
{
public:
    int32_t GetMixerChannelSlot() const override { return slot; }
    int32_t slot = 0;
};

class PanOutputTest : public ::testing::Test
{
protected:
    /** All four lanes with no spread. */
    void Process(int32_t stereoSource, bool enabled = true, bool soloActive = false)
    {
        // Passes all-zero spread positions, so spread adds nothing whatever vector.spread holds.
        output.ProcessVoices(&vector, FloatLanes{}, gains, matrix, stereoSource, enabled, soloActive,
                             allLanes);
    }

    /** The matrix of one lane. */
    StereoGainMatrix Lane(size_t lane) const
    {
        // The matrix is indexed [entry][lane]; this gathers the four entries of one lane.
        return {matrix[0][lane], matrix[1][lane], matrix[2][lane], matrix[3][lane]};
    }

    void ExpectLane(size_t lane, const StereoGainMatrix& expected)
    {
        const StereoGainMatrix actual = Lane(lane);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1.2e-4) << "lane " << lane << " entry " << i;
    }

    // The second constructor argument builds the output with the random pan child, so the
    // fixture's output has five children.
    PanOutput output{"Output", true};
    TestVoiceVector vector;
    FloatLanes gains{};
    PanMatrixLanes matrix{};
};

} // namespace

TEST_F(PanOutputTest, ChildrenInOrderWithTheirDescriptors)
{
    const char* const names[] = {"Level", "Random Pan", "Pan", "Mute", "Solo"};
    ASSERT_EQ(output.GetNumChildren(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(output.GetChild(i)->GetName(), names[i]) << i;
    // Descriptor names differ from the child names checked above.
    EXPECT_STREQ(output.GetLevelParameter().GetParameterDescriptor()->GetName(), "PanOutput Level");
    EXPECT_STREQ(output.GetPanParameter().GetParameterDescriptor()->GetName(), "Pan");
    EXPECT_STREQ(output.GetMuteParameter().GetParameterDescriptor()->GetName(), "Bool Modulatable");
    EXPECT_STREQ(output.GetSoloParameter().GetParameterDescriptor()->GetName(), "Bool Non-Modulatable");
    EXPECT_STREQ(output.GetStorageTypeName(), "PanOutput");

    // Built without random pan, the output has four children but still exposes a random pan
    // parameter, named as unused and held at 0.
    PanOutput plain("Plain", false);
    const char* const plainNames[] = {"Level", "Pan", "Mute", "Solo"};
    ASSERT_EQ(plain.GetNumChildren(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(plain.GetChild(i)->GetName(), plainNames[i]) << i;
    EXPECT_FALSE(plain.HasRandomPan());
    EXPECT_STREQ(plain.GetRandomPanParameter().GetName(), "Pan random (unused)");
    EXPECT_EQ(plain.GetRandomPanParameter().GetIntValue(), 0);
}

TEST_F(PanOutputTest, RandomPanGreysPanOut)
{
    EXPECT_TRUE(output.GetPanParameter().IsEnabled());
    // Turning random pan on disables the manual pan parameter, and turning it off enables it
    // again.
    Set(output.GetRandomPanParameter(), 1);
    EXPECT_FALSE(output.GetPanParameter().IsEnabled());
    Set(output.GetRandomPanParameter(), 0);
    EXPECT_TRUE(output.GetPanParameter().IsEnabled());
}

TEST_F(PanOutputTest, PanLawsOfStereoAndMonoSources)
{
    // Level is in tenths of a dB, so -60 is -6.0 dB, and 10^(-6/20) ≈ 0.5011872 gives g below.
    Set(output.GetLevelParameter(), -60);
    const float g = 0.5011872f;
    struct Case
    {
        int32_t pan;
        int32_t source;
        StereoGainMatrix expected;
    };
    // At centre, stereo passes left to left and right to right (entries 0 and 3), while mono
    // splits with equal power. Pan is in percent: 50 on stereo gives the left input g/sqrt2 on
    // each side, and the right input stays at full right.
    const Case cases[] = {
        {0, stereo, {g, 0.0f, 0.0f, g}},
        {0, mono, {g / std::numbers::sqrt2_v<float>, g / std::numbers::sqrt2_v<float>, 0.0f, 0.0f}},
        {100, mono, {0.0f, g, 0.0f, 0.0f}},
        {-100, mono, {g, 0.0f, 0.0f, 0.0f}},
        {100, stereo, {0.0f, g, 0.0f, g}},
        {-100, stereo, {g, 0.0f, g, 0.0f}},
        {50, stereo, {g / std::numbers::sqrt2_v<float>, g / std::numbers::sqrt2_v<float>, 0.0f, g}},
        // Any source other than 1 is a mono one.
        {0, 2, {g / std::numbers::sqrt2_v<float>, g / std::numbers::sqrt2_v<float>, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "pan " << c.pan << " source " << c.source);
        Set(output.GetPanParameter(), c.pan);
        Process(c.source);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            // Every lane gets the same gain because no voice gain or random pan differs between
            // lanes.
            EXPECT_NEAR(gains[lane], g, 1e-6);
            ExpectLane(lane, c.expected);
        }
    }
}

TEST_F(PanOutputTest, SilencingByLevelEnableMuteAndSolo)
{
    struct Case
    {
        const char* what;
        int32_t level;
        bool mute;
        bool solo;
        bool enabled;
        bool soloActive;
        bool sounds;
    };
    // Solo overrides mute, but a disabled output is always silent. While soloActive is set, an
    // output that is not soloed is silent.
    const Case cases[] = {
        {"plain", 0, false, false, true, false, true},
        {"level -INF", -850, false, false, true, false, false},
        {"muted", 0, true, false, true, false, false},
        {"not enabled", 0, false, false, false, false, false},
        {"another output soloed", 0, false, false, true, true, false},
        {"soloed, mute ignored", 0, true, true, true, true, true},
        {"soloed but not enabled", 0, false, true, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Set(output.GetLevelParameter(), c.level);
        Set(output.GetMuteParameter(), c.mute ? 1 : 0);
        Set(output.GetSoloParameter(), c.solo ? 1 : 0);
        // Gains are preset to -1 so that any lane left unwritten shows up as a mismatch.
        gains = AllLanes(-1.0f);
        Process(stereo, c.enabled, c.soloActive);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            EXPECT_FLOAT_EQ(gains[lane], c.sounds ? 1.0f : 0.0f) << lane;
            EXPECT_FLOAT_EQ(matrix[0][lane], c.sounds ? 1.0f : 0.0f) << lane;
        }
        float gain = -1.0f;
        StereoGainMatrix scalar{};
        // The scalar path must follow the same silencing rules as the per-lane path.
        output.ComputeGains(&vector, gain, scalar, stereo, c.enabled, c.soloActive);
        EXPECT_FLOAT_EQ(gain, c.sounds ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(scalar[3], c.sounds ? 1.0f : 0.0f);
    }
}

TEST_F(PanOutputTest, SpreadMovesEachVoiceAndIsClampedAtTheEnds)
{
    // Pan 80 percent is 0.8, and each lane's position is 0.8 plus 0.5 times its spread value. So
    // -1 gives 0.3, 1 gives 1.3 (clamped to 1), 0 gives 0.8, and -4 gives -1.2 (clamped to -1).
    Set(output.GetPanParameter(), 80);
    vector.spread = 0.5f;
    output.ProcessVoices(&vector, FloatLanes{-1.0f, 1.0f, 0.0f, -4.0f}, gains, matrix, stereo, true, false,
                         allLanes);
    ExpectLane(0, ComputePanGains(0.3f, 1.0f));
    ExpectLane(1, ComputePanGains(1.0f, 1.0f)); // 1.3, clamped
    ExpectLane(2, ComputePanGains(0.8f, 1.0f));
    ExpectLane(3, ComputePanGains(-1.0f, 1.0f)); // -1.2, clamped

    // Without a vector there is no spread.
    output.ProcessVoices(nullptr, FloatLanes{-1.0f, 1.0f, 0.0f, -4.0f}, gains, matrix, stereo, true, false,
                         allLanes);
    // With a null vector there is no spread factor, so lane 1 stays at 0.8.
    ExpectLane(1, ComputePanGains(0.8f, 1.0f));
}

TEST_F(PanOutputTest, RandomPanAndVoiceGainsComeFromTheVector)
{
    // Random pan replaces the manual -100 entirely: each lane is panned at the vector's random
    // value and scaled by that lane's voice gain.
    Set(output.GetPanParameter(), -100);
    Set(output.GetRandomPanParameter(), 1);
    vector.randomPan = {0.0f, 1.0f, -0.5f, 0.25f};
    vector.voiceGains = {1.0f, 0.5f, 0.0f, 2.0f};
    Process(stereo);
    for (size_t lane = 0; lane < 4; ++lane)
    {
        SCOPED_TRACE(lane);
        EXPECT_FLOAT_EQ(gains[lane], vector.voiceGains[lane]);
        ExpectLane(lane, ComputePanGains(vector.randomPan[lane], vector.voiceGains[lane]));
    }

    // An output built without random pan ignores the vector's random positions.
    PanOutput plain("Plain", false);
    plain.ProcessVoices(&vector, FloatLanes{}, gains, matrix, stereo, true, false, allLanes);
    // The plain output pans at the pan parameter's 0 and still applies lane 1's voice gain of 0.5.
    ExpectLane(1, ComputePanGains(0.0f, 0.5f));
}

TEST_F(PanOutputTest, OnlyTheMaskedLanesAreWritten)
{
    // Sevens mark untouched lanes. Lanes 1 and 3 have mask -1, so they receive unity stereo gains
    // at centre.
    gains = AllLanes(7.0f);
    matrix.fill(AllLanes(7.0f));
    output.ProcessVoices(&vector, FloatLanes{}, gains, matrix, stereo, true, false, IntLanes{0, -1, 0, -1});
    EXPECT_EQ(gains, (FloatLanes{7.0f, 1.0f, 7.0f, 1.0f}));
    EXPECT_EQ(matrix[0], (FloatLanes{7.0f, 1.0f, 7.0f, 1.0f}));
    EXPECT_EQ(matrix[1], (FloatLanes{7.0f, 0.0f, 7.0f, 0.0f}));
}

TEST_F(PanOutputTest, OneVoiceWritesItsOwnLaneWithItsOwnSide)
{
    vector.spread = 1.0f;
    Set(output.GetPanParameter(), 50);
    // The voice is on lane 2 with side -1. With spread 1 and pan 0.5, its position is 0.5 - 1 =
    // -0.5.
    TestVoice voice(vector, 2, -1);
    gains = AllLanes(7.0f);
    matrix.fill(AllLanes(7.0f));
    output.ProcessVoice(voice, gains, matrix, stereo, true, false);
    EXPECT_EQ(gains, (FloatLanes{7.0f, 7.0f, 1.0f, 7.0f}));
    ExpectLane(2, ComputePanGains(-0.5f, 1.0f));
    // Lanes other than the voice's own keep their previous values.
    EXPECT_EQ(matrix[3][0], 7.0f);

    // A silenced voice still has its lane cleared.
    TestVoice other(vector, 1, 1);
    // With enabled false the voice is silenced, but its lane's gain is still written, as zero.
    output.ProcessVoice(other, gains, matrix, stereo, false, false);
    EXPECT_EQ(gains[1], 0.0f);
}

TEST_F(PanOutputTest, ScalarGainsIgnoreRandomPanAndSpread)
{
    // The scalar path ignores random pan and spread. So a mono source at pan 100 puts the whole
    // gain on the right entry, even though the random positions say full left.
    Set(output.GetPanParameter(), 100);
    Set(output.GetRandomPanParameter(), 1);
    vector.randomPan = AllLanes(-1.0f);
    vector.spread = 1.0f;
    float gain = 0.0f;
    StereoGainMatrix scalar{};
    output.ComputeGains(&vector, gain, scalar, mono, true, false);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    EXPECT_NEAR(scalar[0], 0.0f, 1e-6);
    EXPECT_NEAR(scalar[1], 1.0f, 1e-6);
}

TEST_F(PanOutputTest, VoicesRouteToTheLowByteOfTheMixerChannelSlot)
{
    TestRouting routing;
    // Only the low byte of the slot is used: 0x1234 gives channel 0x34, and the kind is 0.
    routing.slot = 0x1234;
    int32_t kind = -1;
    int32_t channel = -1;
    output.GetOutputRouting(routing, kind, channel);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(channel, 0x34);
    routing.slot = 7;
    EXPECT_EQ(output.GetOutputChannel(routing), 7);
}

//==============================================================================
TEST_F(PanOutputTest, StoredFormRoundTrips)
{
    // Level -125 is stored as -12.5 dB, and pan is stored as a signed percent.
    Set(output.GetLevelParameter(), -125);
    Set(output.GetPanParameter(), -35);
    Set(output.GetRandomPanParameter(), 1);
    Set(output.GetMuteParameter(), 1);
    Set(output.GetSoloParameter(), 1);

    std::string buffer;
    ASSERT_TRUE(output.WriteToBuffer(buffer));
    ZelmProtocolMessage::PanOutput message;
    ASSERT_TRUE(message.ParseFromString(buffer));
    EXPECT_FLOAT_EQ(message.level_db().value(), -12.5f);
    EXPECT_FLOAT_EQ(message.pan().pan_signed_percent().value(), -35.0f);
    EXPECT_TRUE(message.pan().random().value());
    EXPECT_TRUE(message.mute().value());
    EXPECT_TRUE(message.solo().value());

    // Reading turns random pan on, which in turn disables manual pan.
    PanOutput copy("Copy", true);
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetLevelParameter().GetIntValue(), -125);
    EXPECT_EQ(copy.GetPanParameter().GetIntValue(), -35);
    EXPECT_EQ(copy.GetRandomPanParameter().GetIntValue(), 1);
    EXPECT_FALSE(copy.GetPanParameter().IsEnabled());
    EXPECT_EQ(copy.GetMuteParameter().GetIntValue(), 1);
    EXPECT_EQ(copy.GetSoloParameter().GetIntValue(), 1);

    // Without random pan the stored switch is neither written nor read.
    PanOutput plain("Plain", false);
    // Reading into a plain output leaves random pan at 0 but still loads the pan.
    ASSERT_TRUE(plain.ReadFromBuffer(buffer));
    EXPECT_EQ(plain.GetRandomPanParameter().GetIntValue(), 0);
    EXPECT_EQ(plain.GetPanParameter().GetIntValue(), -35);
    ZelmProtocolMessage::PanOutput plainMessage;
    plain.WriteToMessage(plainMessage);
    EXPECT_FALSE(plainMessage.pan().has_random());
}

TEST_F(PanOutputTest, HostileStoredValuesReadIntoRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float level;
        float pan;
        int32_t expectedLevel;
        int32_t expectedPan;
    };
    // Level is clamped to [-850, 0] tenths of a dB and pan to [-100, 100]. NaN becomes 0 for both,
    // +inf level becomes 0, and -inf pan becomes -100.
    const Case cases[] = {
        {"above the ranges", 40.0f, 500.0f, 0, 100},
        {"below the ranges", -5000.0f, -101.0f, -850, -100},
        {"not numbers", nan, nan, 0, 0},
        {"infinite", inf, -inf, 0, -100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZelmProtocolMessage::PanOutput message;
        message.mutable_level_db()->set_value(c.level);
        message.mutable_pan()->mutable_pan_signed_percent()->set_value(c.pan);
        ASSERT_TRUE(output.ReadFromBuffer(message.SerializeAsString()));
        EXPECT_EQ(output.GetLevelParameter().GetIntValue(), c.expectedLevel);
        EXPECT_EQ(output.GetPanParameter().GetIntValue(), c.expectedPan);
    }

    // Absent fields and an absent pan read as default instances; a broken buffer changes nothing.
    Set(output.GetPanParameter(), 20);
    Set(output.GetMuteParameter(), 1);
    // An empty buffer parses as an empty message, so every field takes its default and overwrites
    // the earlier values.
    ASSERT_TRUE(output.ReadFromBuffer(std::string()));
    EXPECT_EQ(output.GetLevelParameter().GetIntValue(), 0);
    EXPECT_EQ(output.GetPanParameter().GetIntValue(), 0);
    EXPECT_EQ(output.GetMuteParameter().GetIntValue(), 0);
    Set(output.GetPanParameter(), 20);
    // A buffer that fails to parse returns false and leaves the parameters as they were.
    EXPECT_FALSE(output.ReadFromBuffer(std::string("\x12\x05\x12", 3)));
    EXPECT_EQ(output.GetPanParameter().GetIntValue(), 20);
}
