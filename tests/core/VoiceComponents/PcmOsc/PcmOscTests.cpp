/*
 * Tests the PCM oscillator component: its child parameters and message storage, the acquire and
 * release of sample starts, the static pitch arithmetic, and the per-lane pitch update and
 * streaming. The fixture hangs the oscillator under a test root built on an engine context, and
 * points the lane state at its own pitch state. Tests drive UpdatePitch by writing that pitch
 * state for lane 2, the lane the fixture's voice reports. The expectations treat pitch offsets as
 * 65536ths of a semitone, and increments as fixed point where 1 << 26 is the sample's own speed.
 */
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include "../../SubRate/Components/Modulator/EG/EnvelopeTesting.h"
#include "ChildNames.h"
#include "ModelTesting.h"
#include "ParameterTesting.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using ObjectTesting::ChildNames;

namespace
{

// Increment for playing at the sample's own speed; the cases map offset 0 to unity and twelve
// semitones up to twice unity.
constexpr uint32_t unity = 1u << 26;
// One semitone in pitch-offset units, so 12 * semitone is an octave.
constexpr int32_t semitone = 65536;

// Voice vector that holds no voices: GetVoice returns nullptr for every index.
class OscVoices : public SoundingVoiceVector
{
public:
    Voice* GetVoice(int32_t) const override { return nullptr; }
};

// Voice that always sits on lane 2 with a settable note, so tests read and write index 2 of the
// lane arrays.
class OscVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override { return &vector; }
    int32_t GetLane() const override { return 2; }
    int32_t GetNoteNumber() const override { return note; }

    OscVoices vector;
    int32_t note = 60;
};

/** The envelope tests' four voices in one vector, counting how often a modulation reads its lanes'
    random values.
*/
class CountingVoices : public EnvelopeTesting::TestVoiceVector
{
public:
    // Counts each call before delegating; the counter is mutable because this method is const.
    const LaneBlock* GetLaneBlock() const override
    {
        ++reads;
        return TestVoiceVector::GetLaneBlock();
    }

    mutable int32_t reads = 0;
};

class PcmOscTest : public ::testing::Test
{
protected:
    // The lane state reads pitch through this pointer, so writing pitch.currentPitch and
    // currentSlope steers UpdatePitch.
    PcmOscTest()
    {
        root.AddChild(&osc);
        laneState.pitch = &pitch;
    }

    // Changes a parameter at once through directChangeMode.
    static void Set(ParameterBase& parameter, int32_t value)
    {
        parameter.SetValue(Value(value), ServerObject::directChangeMode);
    }

    // Declared before root, which takes context.get() and is initialised after it in member order.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    ModelTesting::TestRoot root{context.get()};
    PcmOsc osc{"Oscillator"};
    OscVoice voice;
    VoicePitchState pitch;
    PcmOscLaneState laneState;
};

} // namespace

TEST_F(PcmOscTest, HasItsChildrenInOrderAndStoresThem)
{
    EXPECT_EQ(ChildNames(osc),
              (std::vector<std::string>{"MultiSample Set", "Frequency Offset", "Use Alternate Offset"}));
    EXPECT_STREQ(osc.GetStorageTypeName(), "PcmOsc");
    EXPECT_EQ(osc.GetMultiSampleSet().GetNameParameter().GetValue().GetText(), std::string("Unnamed"));

    // The offset parameter holds tenths of a hertz: 55 is written as 5.5 Hz below.
    Set(osc.GetFrequencyOffsetParameter(), 55);
    Set(osc.GetUseAlternateOffsetParameter(), 1);
    osc.GetMultiSampleSet().GetNameParameter().SetValue(Value(std::string("Strings")),
                                                        ServerObject::directChangeMode);
    ZelmProtocolMessage::PcmOsc message;
    osc.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.frequency_offset_hz().value(), 5.5f);
    EXPECT_TRUE(message.use_alternate_offset().value());
    // No alternate multi-sample set is written when none was given.
    EXPECT_FALSE(message.has_alternate_multi_sample_set());

    PcmOsc copy("Copy");
    std::string buffer;
    ASSERT_TRUE(message.SerializeToString(&buffer));
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(copy.GetFrequencyOffsetParameter().GetIntValue(), 55);
    EXPECT_EQ(copy.GetUseAlternateOffsetParameter().GetIntValue(), 1);
    EXPECT_EQ(copy.GetMultiSampleSet().GetNameParameter().GetValue().GetText(), std::string("Strings"));

    // Absent parts read as defaults, and stored offsets beyond the range are limited.
    copy.ReadFromMessage(ZelmProtocolMessage::PcmOsc::default_instance());
    EXPECT_EQ(copy.GetFrequencyOffsetParameter().GetIntValue(), 0);
    EXPECT_EQ(copy.GetUseAlternateOffsetParameter().GetIntValue(), 0);
    // -1.0e9 Hz is clamped to the parameter's lowest value, -100, that is -10 Hz.
    message.mutable_frequency_offset_hz()->set_value(-1.0e9f);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetFrequencyOffsetParameter().GetIntValue(), -100);
}

TEST_F(PcmOscTest, SampleStartsAreAcquiredAndReleasedOnce)
{
    EXPECT_FALSE(osc.HasSampleStartsAcquired());
    // Releasing before any acquire leaves the state unacquired.
    osc.ReleaseSampleStarts();
    EXPECT_FALSE(osc.HasSampleStartsAcquired());
    osc.AcquireSampleStarts(nullptr, false);
    EXPECT_TRUE(osc.HasSampleStartsAcquired());
    // A second acquire is not counted: the single release below ends it.
    osc.AcquireSampleStarts(nullptr, true);
    EXPECT_TRUE(osc.HasSampleStartsAcquired());
    osc.ReleaseSampleStarts();
    EXPECT_FALSE(osc.HasSampleStartsAcquired());

    // A lane whose zone index names no layer has no zone.
    laneState.zoneIndex[1] = 200;
    EXPECT_EQ(osc.GetLaneZone(laneState, 1), nullptr);
    // Lane 0, at its default zone index, has no zone either.
    EXPECT_EQ(osc.GetLaneZone(laneState, 0), nullptr);
}

// Key is the floor of pitch plus overrides; with overrides, 60 + 0.5 lane offset + 0.5 (50 cents)
// + 12 (one octave) - 2 gives 71.
TEST(PcmOscLookupKey, IsTheFloorOfThePitchWithAndWithoutOverrides)
{
    PcmOscInitOverrides overrides;
    overrides.pitchLaneOffset = 0.5f;
    overrides.tune = 50.0f;
    overrides.octave = 1;
    overrides.transpose = -2;
    PcmOscInitOverrides lowering;
    lowering.tune = -25.0f;
    // Lowering by 25 cents turns 0 into -0.25 and floors it to -1, and turns 127.9 into 127.65 and
    // floors it to 127; NaN gives -1 and a huge pitch saturates at the int32 maximum.
    const struct
    {
        float pitch;
        const PcmOscInitOverrides* overrides;
        int32_t key;
    } cases[] = {
        {60.0f, nullptr, 60},         {60.99f, nullptr, 60},
        {-0.01f, nullptr, -1},        {-1.5f, nullptr, -2},
        {60.0f, &overrides, 71},      {0.0f, &lowering, -1},
        {-0.5f, &lowering, -1},       {127.9f, &lowering, 127},
        {std::nanf(""), nullptr, -1}, {1.0e12f, nullptr, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "pitch " << c.pitch << (c.overrides != nullptr ? " with overrides" : ""));
        EXPECT_EQ(PcmOsc::GetLookupKey(c.pitch, c.overrides), c.key);
    }
}

TEST(PcmOscPitch, OffsetsAreInSixtyFifthousandthsOfASemitoneAndSaturate)
{
    // One octave, two semitones and 50 cents add up to 14.5 semitones.
    EXPECT_EQ(PcmOsc::GetOverridePitchOffset(1, 2, 50.0f), 14 * semitone + semitone / 2);
    EXPECT_EQ(PcmOsc::GetOverridePitchOffset(-1, 0, -100.0f), -13 * semitone);
    EXPECT_EQ(PcmOsc::GetOverridePitchOffset(2, 12, 1.0e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(PcmOsc::GetOverridePitchOffset(std::numeric_limits<int32_t>::max(), 0, 0.0f),
              std::numeric_limits<int32_t>::max());
    // Large tunes and octaves saturate at the int32 limits instead of wrapping.
    EXPECT_EQ(PcmOsc::GetOverridePitchOffset(0, 0, -1.0e9f), std::numeric_limits<int32_t>::min());

    // Key 69 is the reference, so zero inputs give 0; key 60 adds 9 semitones, 500 adds half a
    // semitone and 100 is added as it stands.
    EXPECT_EQ(PcmOsc::GetSampleBasePitch(0, 0, 69), 0);
    EXPECT_EQ(PcmOsc::GetSampleBasePitch(100, 500, 60), 100 + semitone / 2 + 9 * semitone);
    // Detune is in cents: 50 gives half a semitone, and 1 gives 65536 / 100 truncated to 655, with
    // the same size for -1.
    EXPECT_EQ(PcmOsc::GetDetuneOffset(50), semitone / 2);
    EXPECT_EQ(PcmOsc::GetDetuneOffset(1), 655);
    EXPECT_EQ(PcmOsc::GetDetuneOffset(-1), -655);
}

// Increments follow 2^(offset / 12 semitones) * unity within a tolerance of 8; 47 semitones is
// about 15.1 times unity, while 50 semitones is capped.
TEST(PcmOscPitch, IncrementsFollowThePitchUpToTheirCap)
{
    const struct
    {
        int32_t offset;
        uint32_t increment;
    } cases[] = {
        {0, unity},
        {12 * semitone, 2 * unity},
        {-12 * semitone, unity / 2},
        {24 * semitone, 4 * unity},
        {47 * semitone, 1013477324u},
        {50 * semitone, PcmOsc::maxRatio * 4u}, // beyond 16 times unity speed
        {std::numeric_limits<int32_t>::max(), PcmOsc::maxRatio * 4u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset);
        EXPECT_NEAR(static_cast<double>(PcmOsc::PitchToIncrement(c.offset)), static_cast<double>(c.increment),
                    8.0);
    }
    // The slope conversion is odd in its sign, and a slope of one semitone already saturates at
    // the int32 maximum.
    EXPECT_EQ(PcmOsc::PitchSlopeToIncrementSlope(0, 0), 0);
    EXPECT_EQ(PcmOsc::PitchSlopeToIncrementSlope(0, 1), 3876359);
    EXPECT_EQ(PcmOsc::PitchSlopeToIncrementSlope(0, -1), -3876359);
    EXPECT_EQ(PcmOsc::PitchSlopeToIncrementSlope(0, semitone), std::numeric_limits<int32_t>::max());
}

// The offset is in tenths of a hertz against 440 Hz: 100 adds 10/440 of the increment at base
// pitch 0, and -100 at a base pitch of 12 semitones takes away 20/440.
TEST(PcmOscPitch, AFrequencyOffsetAddsItsShareOf440HzAtTheBasePitch)
{
    EXPECT_EQ(PcmOsc::AddFrequencyOffset(unity, 0, 0.0f), unity);
    EXPECT_NEAR(static_cast<double>(PcmOsc::AddFrequencyOffset(unity, 0, 100.0f)),
                unity * (1.0 + 10.0 / 440.0), 1.0);
    EXPECT_NEAR(static_cast<double>(PcmOsc::AddFrequencyOffset(unity, 12 * semitone, -100.0f)),
                unity * (1.0 - 20.0 / 440.0), 1.0);
    // Results clamp to the uint32 range at both ends, and a NaN offset leaves the increment
    // unchanged.
    EXPECT_EQ(PcmOsc::AddFrequencyOffset(0xFFFFFFF0u, 0, 100.0f), 0xFFFFFFFFu);
    EXPECT_EQ(PcmOsc::AddFrequencyOffset(10u, 0, -100.0f), 0u);
    EXPECT_EQ(PcmOsc::AddFrequencyOffset(unity, 0, std::nanf("")), unity);
}

TEST_F(PcmOscTest, UpdatePitchFollowsTheVoiceAndCachesWhileThePitchStays)
{
    // Pitch 81 is twelve semitones above 69, so the increment doubles; a forced update without a
    // slope leaves the lane unmarked.
    pitch.currentPitch[2] = 81.0f;
    osc.UpdatePitch(voice, laneState, true);
    EXPECT_NEAR(static_cast<double>(laneState.increment[2]), 2.0 * unity, 8.0);
    EXPECT_EQ(laneState.pitchModulatedMask[2], 0);

    // A fixed-pitch zone plays its original key whatever the note.
    laneState.fixedPitch[2] = true;
    laneState.originalKey[2] = 60;
    voice.note = 72;
    osc.UpdatePitch(voice, laneState, true);
    // Unity speed although the pitch state still holds 81.
    EXPECT_NEAR(static_cast<double>(laneState.increment[2]), unity, 8.0);

    // The same pitch takes the cache; a slope marks the lane only when not forced.
    const uint32_t cached = laneState.cachedIncrement[2];
    laneState.fixedPitch[2] = false;
    // The pitch is still 81 as in the last update, so the cached increment is kept although the
    // lane is no longer fixed.
    osc.UpdatePitch(voice, laneState, false);
    EXPECT_EQ(laneState.increment[2], cached);
    pitch.currentPitch[2] = 69.0f;
    pitch.currentSlope[2] = 0.5f;
    osc.UpdatePitch(voice, laneState, false);
    EXPECT_EQ(laneState.pitchModulatedMask[2], -1);
    EXPECT_NE(laneState.cachedSlope[2], 0);
    // Repeating pitch and slope takes the cache and clears the mark again.
    osc.UpdatePitch(voice, laneState, false);
    EXPECT_EQ(laneState.pitchModulatedMask[2], 0);

    // The frequency offset adds on top of the cached increment.
    Set(osc.GetFrequencyOffsetParameter(), 100);
    osc.UpdatePitch(voice, laneState, false);
    EXPECT_NEAR(static_cast<double>(laneState.increment[2]), unity * (1.0 + 10.0 / 440.0), 8.0);
    // The cache keeps the unity increment, which pitch 69 at base pitch 0 also gives, and the
    // offset is added only to the output increment.
    EXPECT_EQ(laneState.cachedIncrement[2], cached);
}

// A lane's cached increment and slope are those of its pitch offset, at the ends of the ratio's range
// too, and without a slope the slope is 0.
TEST_F(PcmOscTest, UpdatePitchCachesTheIncrementAndSlopeOfThePitchOffset)
{
    struct Case
    {
        float pitch;
        float slope;
        int32_t basePitch;
    };
    const Case cases[] = {
        {69.0f, 0.0f, 0},
        {69.0f, 0.5f, 0},
        {81.5f, -0.25f, 3 * semitone},
        {20.0f, 1.0f, -semitone},
        {127.0f, 2.0f, 40 * semitone},
        {0.0f, -3.0f, -60 * semitone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "pitch " << c.pitch << ", slope " << c.slope << ", base " << c.basePitch);
        pitch.currentPitch[2] = c.pitch;
        pitch.currentSlope[2] = c.slope;
        laneState.sampleBasePitch[2] = c.basePitch;
        osc.UpdatePitch(voice, laneState, true);
        // The offset the cache must follow, for example base 3 semitones and pitch 81.5 give 15.5
        // semitones; a slope of -0.25 becomes -16384 units.
        const auto offset =
            static_cast<int32_t>(c.basePitch + (static_cast<double>(c.pitch) - 69.0) * semitone);
        EXPECT_EQ(laneState.cachedIncrement[2], PcmOsc::PitchToIncrement(offset));
        EXPECT_EQ(laneState.cachedSlope[2],
                  PcmOsc::PitchSlopeToIncrementSlope(offset, static_cast<int32_t>(c.slope * semitone)));
        EXPECT_EQ(laneState.cachedSlope[2] == 0, c.slope == 0.0f);
    }
}

TEST_F(PcmOscTest, StreamingAVectorEvaluatesTheFrequencyOffsetOnceForItsFourLanes)
{
    // Base offset 2 Hz, modulated per lane by the lane source at depth 40, using the random values
    // set below.
    Set(osc.GetFrequencyOffsetParameter(), 20);
    ParameterTesting::ParameterFixture::AddModulation(osc.GetFrequencyOffsetParameter(),
                                                      EnvelopeTesting::laneSourceId, 40);
    CountingVoices voices;
    voices.block.random[0] = {0.25f, 0.5f, 0.75f, 1.0f};
    PcmOscRenderBuffer buffer;
    const uint8_t frames[4] = {};
    // Lanes get pitches 57, 62, 67 and 72, base pitches -14, -7, 0 and 7 semitones, and a zeroed
    // frame buffer, which makes each lane sounding.
    for (int32_t i = 0; i < 4; ++i)
    {
        const size_t index = static_cast<size_t>(i);
        pitch.currentPitch[index] = 57.0f + 5.0f * static_cast<float>(i);
        laneState.sampleBasePitch[index] = (i - 2) * 7 * semitone;
        buffer.data[index] = frames;
    }

    // What each lane's own update gives.
    PcmOscLaneState expected = laneState;
    for (EnvelopeTesting::TestVoice& each : voices.voices)
        osc.UpdatePitch(each, expected, false);
    ASSERT_GT(voices.reads, 0) << "the offset is modulated per lane";
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_GT(expected.increment[i], expected.cachedIncrement[i]) << "the offset adds to every lane";
    }

    voices.reads = 0;
    // Every lane with data is reported with -1, while the lane modulation is read only once for
    // the whole vector, yet the results match the per-lane updates.
    EXPECT_EQ(osc.AdvanceStreaming(voices, laneState, buffer), (IntLanes{-1, -1, -1, -1}));
    EXPECT_EQ(voices.reads, 1);
    EXPECT_EQ(laneState.increment, expected.increment);
    EXPECT_EQ(laneState.cachedIncrement, expected.cachedIncrement);
    EXPECT_EQ(laneState.pitchModulatedMask, expected.pitchModulatedMask);

    // One lane on its own evaluates it once too; a vector without sounding lanes not at all.
    voices.reads = 0;
    EXPECT_TRUE(osc.AdvanceStreamingLane(voices.voices[1], laneState, buffer));
    EXPECT_EQ(voices.reads, 1);
    EXPECT_EQ(laneState.increment[1], expected.increment[1]);
    // With no data, no lane is sounding: all lanes report 0 and the modulation is not read at all.
    buffer.data = {};
    voices.reads = 0;
    EXPECT_EQ(osc.AdvanceStreaming(voices, laneState, buffer), (IntLanes{0, 0, 0, 0}));
    EXPECT_EQ(voices.reads, 0);
}
