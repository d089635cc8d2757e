/*
 * Tests VoiceAmp, the per-voice amplifier, in isolation: the static velocity-gain curve, its child
 * parameters and message storage, and the per-lane amplitude and ramp arithmetic kept in an
 * AmpVoiceState. The fixture builds a four-lane AmpVoices vector in which only lane 1 holds a
 * voice, so other lanes exercise the no-voice path. Tests either call StartLane or
 * StartLaneWithCrossfade to seed the state, or fill the state fields directly and then call
 * ComputeAmplitude, StartRelease, UpdateRamp or the UpdateRamp*Amplitude helpers, comparing the
 * resulting lanes against hand-computed values.
 */
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

#include "ChildNames.h"
#include "ParameterTesting.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace ParameterTesting;
using ObjectTesting::ChildNames;

namespace
{

// Gain the curve is expected to give at its softest end; cases below expect it for velocity 0 at
// full intensity, for velocity 127 at full negative intensity, and for inputs beyond either range.
constexpr float softest = 0.003662165f;

class AmpVoices;

// Minimal Voice for the amp to query: it reports its lane and its note record, and hands back its
// owning vector as the modulation source.
class AmpVoice : public Voice
{
public:
    AmpVoice(AmpVoices& owner, int32_t voiceLane);
    ModulationSourceData* GetVoiceVector() override;
    int32_t GetLane() const override { return lane; }
    // The const_cast lets a const getter return a writable record; the tests set fields such as
    // zoneGain on it before calling StartLane.
    VoiceNoteRecord* GetNoteRecord() const override { return const_cast<VoiceNoteRecord*>(&record); }

    AmpVoices& vector;
    int32_t lane;
    VoiceNoteRecord record;
};

// Four-lane voice vector whose voices table starts all null, so GetVoice gives nullptr for any
// lane that no AmpVoice registered; every velocity starts at 127 unless a test lowers one lane.
class AmpVoices : public SoundingVoiceVector
{
public:
    Voice* GetVoice(int32_t lane) const override { return voices[LaneIndex(lane)]; }
    IntLanes GetVelocities() const override { return velocities; }

    std::array<AmpVoice*, 4> voices{};
    IntLanes velocities{127, 127, 127, 127};
};

AmpVoice::AmpVoice(AmpVoices& owner, int32_t voiceLane)
    : vector(owner)
    , lane(voiceLane)
{
    // Registering in the constructor makes the voice findable by its lane as soon as it exists.
    owner.voices[LaneIndex(voiceLane)] = this;
}

ModulationSourceData* AmpVoice::GetVoiceVector()
{
    return &vector;
}

class VoiceAmpTest : public ::testing::Test
{
protected:
    VoiceAmpTest() { fixture.performance.AddChild(&amp); }

    static void Set(ParameterBase& parameter, int32_t value)
    {
        parameter.SetValue(Value(value), ServerObject::directChangeMode);
    }

    ParameterFixture fixture;
    // 100.0f is the initial level percent (79.6 reads back as 80 in the test without velocity),
    // and true gives the amp its Velocity Intensity child.
    VoiceAmp amp{&fixture.performance, "Amp", 100.0f, true};
    AmpVoices voices;
    // Only lane 1 gets a voice, so StartLane on lane 2 takes the path without a note record.
    AmpVoice voice{voices, 1};
    // Shared per-lane state that each test seeds before the call it checks; amplitude and ramp
    // receive StartLane's output lanes.
    AmpVoiceState state;
    FloatLanes amplitude{};
    FloatLanes ramp{};
};

} // namespace

// Intensity 0 leaves every velocity at gain 1; intensity 1 follows the curve up to 1 at velocity
// 127; intensity -1 mirrors it, so 127 becomes softest and 0 becomes 1. The 0.5-intensity case
// expects a value halfway between two curve gains. Velocities below 0 or above 127, and
// intensities beyond ±1, act like the nearest end, and a NaN intensity gives 1.
TEST(VoiceAmpVelocityGain, FollowsTheCurveAtItsPointsAndBetweenThem)
{
    const struct
    {
        int32_t velocity;
        float intensity, gain;
    } cases[] = {
        {0, 0.0f, 1.0f},
        {64, 0.0f, 1.0f},
        {127, 0.0f, 1.0f},
        {127, 1.0f, 1.0f},
        {0, 1.0f, softest},
        {64, 1.0f, 0.13264668f},
        {127, -1.0f, softest},
        {0, -1.0f, 1.0f},
        {1, 1.0f, softest},
        {3, 1.0f, 0.003677424f},
        {0, 0.5f, 0.12674144f + (0.13264668f - 0.12674144f) * 0.5f},
        {-5, 1.0f, softest},
        {300, 1.0f, 1.0f},
        {0, 4.0f, softest},
        {127, -4.0f, softest},
        {64, std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const auto& c : cases)
    {
        // The trace names the failing velocity and intensity, because all cases share one EXPECT
        // line.
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity << ", intensity " << c.intensity);
        EXPECT_FLOAT_EQ(VoiceAmp::VelocityGain(c.velocity, c.intensity), c.gain);
    }
}

TEST_F(VoiceAmpTest, HasItsChildrenInOrderAndStoresThem)
{
    // With velocity enabled there are four children, and their order is part of the contract.
    EXPECT_EQ(ChildNames(amp),
              (std::vector<std::string>{"Level", "Velocity Intensity", "Level Key Track Modulation",
                                        "Level LFO Modulation"}));
    Set(amp.GetLevelParameter(), 64);
    Set(amp.GetVelocityIntensityParameter(), -40);
    // Two intensity modulations show that the child count survives a write and a read.
    amp.GetLfoModulation().GetIntensityModulations().SetNumChildren(2);
    ZelmProtocolMessage::VoiceAmp message;
    amp.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.level_percent().value(), 64.0f);
    EXPECT_FLOAT_EQ(message.velocity_intensity_percent().value(), -40.0f);
    EXPECT_EQ(message.level_lfo_modulation().intensity_modulation().modulation_size(), 2);
    // Nothing here sets a gain curve, so WriteToMessage leaves that field absent.
    EXPECT_FALSE(message.has_gain_curve());

    // The copy starts at level 50, so reading 64 back shows that ReadFromMessage overwrote it.
    VoiceAmp copy(&fixture.performance, "Copy", 50.0f, true);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetLevelParameter().GetIntValue(), 64);
    EXPECT_EQ(copy.GetVelocityIntensityParameter().GetIntValue(), -40);
    EXPECT_EQ(copy.GetLfoModulation().GetIntensityModulations().GetNumChildren(), 2);

    // The stored form goes under the bare message name; a cut-off buffer is refused.
    EXPECT_STREQ(amp.GetStorageTypeName(), "VoiceAmp");
    std::string buffer;
    ASSERT_TRUE(message.SerializeToString(&buffer));
    // Dropping the last byte makes the buffer unparsable, and ReadFromBuffer returns false; the
    // full buffer then reads back.
    EXPECT_FALSE(copy.ReadFromBuffer(buffer.substr(0, buffer.size() - 1)));
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetVelocityIntensityParameter().GetIntValue(), -40);

    // Absent fields read as 0; stored values beyond the ranges are limited.
    copy.ReadFromMessage(ZelmProtocolMessage::VoiceAmp::default_instance());
    EXPECT_EQ(copy.GetLevelParameter().GetIntValue(), 0);
    EXPECT_EQ(copy.GetLfoModulation().GetIntensityModulations().GetNumChildren(), 0);
    // Out-of-range stored values are clamped on read: 1e6 becomes 100 and -1e6 becomes -100.
    message.mutable_level_percent()->set_value(1.0e6f);
    message.mutable_velocity_intensity_percent()->set_value(-1.0e6f);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetLevelParameter().GetIntValue(), 100);
    EXPECT_EQ(copy.GetVelocityIntensityParameter().GetIntValue(), -100);
}

TEST(VoiceAmpWithoutVelocity, HasThreeChildrenAndStoresNoVelocityIntensity)
{
    ParameterFixture fixture;
    // false leaves out the Velocity Intensity child, and the 79.6 level rounds to 80.
    VoiceAmp amp(&fixture.performance, "Amp", 79.6f, false);
    EXPECT_EQ(ChildNames(amp),
              (std::vector<std::string>{"Level", "Level Key Track Modulation", "Level LFO Modulation"}));
    EXPECT_EQ(amp.GetLevelParameter().GetIntValue(), 80);
    ZelmProtocolMessage::VoiceAmp message;
    amp.WriteToMessage(message);
    EXPECT_FALSE(message.has_velocity_intensity_percent());
    // Even a message that carries a velocity intensity does not give this amp one.
    message.mutable_velocity_intensity_percent()->set_value(50.0f);
    amp.ReadFromMessage(message);
    EXPECT_FALSE(amp.HasVelocityIntensity());
}

TEST_F(VoiceAmpTest, EveryStepKeepsTheAmplitudeBetweenZeroAndTwo)
{
    // The state keeps a pointer into this local array, so the array must outlive every
    // ComputeAmplitude call below.
    const std::array<float, 4> laneGains{3.0f, 0.5f, 1.0f, 1.0f};
    state.laneGains = laneGains.data();
    state.noteGain = AllLanes(1.0f);
    state.ramp = AllLanes(1.0f);
    state.velocityIntensity = AllLanes(0.0f);
    // Expected lanes fit laneGain × ramp × (1 + q), limited to [0, 2]. For q = 0, lane 0 gives 3 →
    // 2. For q = 1, 0.5 × 2 = 1. For q = -3 every lane is negative and becomes 0. For q = -0.5, 3
    // × 0.5 = 1.5.
    const struct
    {
        float q;
        FloatLanes expected;
    } cases[] = {
        {0.0f, {2.0f, 0.5f, 1.0f, 1.0f}},
        {1.0f, {2.0f, 1.0f, 2.0f, 2.0f}},
        {-3.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {-0.5f, {1.5f, 0.25f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(amp.ComputeAmplitude(&voices, state, true, AllLanes(c.q)), c.expected);
    }
    // With ramp 0.5 and the flag true, lane 0 gives 3 × 0.5 = 1.5. With the flag false the ramp is
    // ignored, and lane 0 again clamps to 2.
    state.ramp = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(amp.ComputeAmplitude(&voices, state, true, FloatLanes{}),
              (FloatLanes{1.5f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ(amp.ComputeAmplitude(&voices, state, false, FloatLanes{}),
              (FloatLanes{2.0f, 0.5f, 1.0f, 1.0f}));
}

TEST_F(VoiceAmpTest, AStartTakesTheNoteGainAndTheVelocityIntensity)
{
    // Level 80 and intensity 100 give 0.8 and 1.0. A zone gain of 0.5 at velocity 0 then yields an
    // amplitude of 0.8 × 0.5 × softest = 0.4 × softest, while the ramp starts at 1 and holds at
    // its floor of 1.
    Set(amp.GetLevelParameter(), 80);
    Set(amp.GetVelocityIntensityParameter(), 100);
    voice.record.zoneGain = 0.5f;
    voices.velocities[1] = 0;
    amp.StartLane(&voices, state, 1, amplitude, ramp);
    EXPECT_FLOAT_EQ(state.noteGain[1], 0.5f);
    EXPECT_FLOAT_EQ(state.velocityIntensity[1], 1.0f);
    EXPECT_FLOAT_EQ(amplitude[1], 0.4f * softest);
    EXPECT_FLOAT_EQ(ramp[1], 0.0f);
    EXPECT_FLOAT_EQ(state.ramp[1], 1.0f);
    EXPECT_FLOAT_EQ(state.rampFloor[1], 1.0f);

    // A lane without a voice has no note record and takes the gain of 1.
    amp.StartLane(&voices, state, 2, amplitude, ramp);
    EXPECT_FLOAT_EQ(state.noteGain[2], 1.0f);
    EXPECT_FLOAT_EQ(amplitude[2], 0.8f);
}

TEST_F(VoiceAmpTest, ACrossfadedStartMovesTheVelocityIntensity)
{
    Set(amp.GetVelocityIntensityParameter(), 50);
    const struct
    {
        float crossfade, intensity;
    } cases[] = {{0.5f, 0.75f}, {-0.5f, 0.25f}, {0.0f, 0.5f}, {1.0f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.crossfade);
        const float start = amp.StartLaneWithCrossfade(&voices, state, 1, 0.0f, c.crossfade, amplitude, ramp);
        EXPECT_FLOAT_EQ(state.velocityIntensity[1], c.intensity);
        EXPECT_FLOAT_EQ(ramp[1], 1.0f);
        EXPECT_FLOAT_EQ(start, state.startAmplitude[1]);
        EXPECT_FLOAT_EQ(start, 1.0f); // velocity 127 sounds fully at any intensity
    }
}

TEST(XvdVoiceAmp, TakesTheNoteAndSecondaryGainsOfTheRecord)
{
    ParameterFixture fixture;
    XvdVoiceAmp amp(&fixture.performance, "Amp", 100.0f, false);
    VoiceNoteRecord record;
    record.zoneGain = 0.5f;
    record.noteGains = {0.0f, 0.5f, 0.25f, 0.0f};
    // The Xvd amp takes its gain from the record's noteGains (0.25) rather than the zone gain. A
    // secondary record gets 0.0625, a quarter of that. Calling the base method explicitly still
    // returns the zone gain of 0.5.
    EXPECT_FLOAT_EQ(amp.GetNoteGain(record), 0.25f);
    record.secondary = true;
    EXPECT_FLOAT_EQ(amp.GetNoteGain(record), 0.0625f);
    EXPECT_FLOAT_EQ(static_cast<VoiceAmp&>(amp).VoiceAmp::GetNoteGain(record), 0.5f);
}

TEST_F(VoiceAmpTest, AReleaseFallsTowardAFloorSetByItsVelocity)
{
    const struct
    {
        int32_t velocity;
        float floor, step;
    } cases[] = {
        {127, 0.8f, 1.0f / 16777216.0f},
        {0, 0.666f * 0.8f, (0.8f - 0.666f * 0.8f) * 0.5f},
        {-20, 0.666f * 0.8f, (0.8f - 0.666f * 0.8f) * 0.5f},
        {500, 0.8f, 1.0f / 16777216.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.velocity);
        state.releaseRate = 0.5f;
        state.ramp[0] = 0.8f;
        state.rampFloor[0] = 1.0f;
        amp.StartRelease(state, 0, c.velocity);
        EXPECT_FLOAT_EQ(state.rampFloor[0], c.floor);
        EXPECT_FLOAT_EQ(state.rampStep[0], c.step);
    }
    // A lower floor stays.
    state.rampFloor[0] = 0.1f;
    amp.StartRelease(state, 0, 127);
    EXPECT_FLOAT_EQ(state.rampFloor[0], 0.1f);
}

TEST_F(VoiceAmpTest, ALaneWhoseRampReachesZeroIsFinishedFromTheNextFrameOn)
{
    const struct
    {
        int32_t frame, offset;
    } cases[] = {{1000, 0}, {1000, 64}, {std::numeric_limits<int32_t>::max(), 0}, {-5, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", offset " << c.offset);
        state.finishOffset = c.offset;
        state.ramp = {0.25f, 1.0f, 0.0f, 0.5f};
        state.rampFloor = {0.0f, 1.0f, 0.0f, 0.0f};
        state.rampStep = {0.25f, 0.0f, 0.5f, 0.125f};
        state.finishTime = {7, 7, 7, 7};
        amp.UpdateRamp(&voices, state, c.frame, false);
        // Lane 0 steps 0.25 down to 0, lane 1 sits at its floor of 1 with step 0, lane 2 was
        // already 0, and lane 3 drops 0.125 to 0.375.
        EXPECT_EQ(state.ramp, (FloatLanes{0.0f, 1.0f, 0.0f, 0.375f}));
        // The expected finish time is built with unsigned addition, so frame + offset wraps rather
        // than overflowing the signed type.
        const int32_t finish =
            static_cast<int32_t>(static_cast<uint32_t>(c.frame) + static_cast<uint32_t>(c.offset));
        // Only lane 0 reached zero in this update, so only its finish time changes; lane 2,
        // already silent, keeps 7.
        EXPECT_EQ(state.finishTime, (IntLanes{finish, 7, 7, 7}));
        const auto next = static_cast<int32_t>(static_cast<uint32_t>(finish) + 1u);
        // A lane counts as finished only after its finish frame, not on it; lane 3 never reached
        // zero and is not finished.
        EXPECT_FALSE(VoiceAmp::IsLaneFinished(state, 0, finish));
        EXPECT_TRUE(VoiceAmp::IsLaneFinished(state, 0, next));
        EXPECT_FALSE(VoiceAmp::IsLaneFinished(state, 3, next));
    }
}

TEST_F(VoiceAmpTest, TheRampUpdatesReportAmplitudesWithinOne)
{
    state.noteGain = AllLanes(1.0f);
    state.ramp = AllLanes(0.5f);
    state.rampFloor = AllLanes(0.0f);
    state.rampStep = AllLanes(0.25f);
    // Each ramp steps 0.5 → 0.25 and is returned. The stored current amplitude is 1, the 1.0 input
    // times note gain 1.
    const FloatLanes ramps = amp.UpdateRampAndAmplitude(&voices, state, 10, AllLanes(1.0f));
    EXPECT_EQ(ramps, AllLanes(0.25f));
    EXPECT_EQ(state.currentAmplitude, AllLanes(1.0f));
    // A second step from 0.25 reaches 0 on every lane, so every finish time becomes frame 11.
    EXPECT_EQ(amp.UpdateRampWithAmplitude(&voices, state, 11, true), AllLanes(0.0f));
    EXPECT_EQ(state.finishTime, (IntLanes{11, 11, 11, 11}));
}
