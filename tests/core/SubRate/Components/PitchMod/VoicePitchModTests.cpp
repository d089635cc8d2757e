/*
 * Checks how VoicePitchMod turns a voice's note into a pitch. The slope spreads keys around note
 * 60, then octave, transpose, tune, a per-voice scale lookup and a random offset add. Pitch bend
 * and unison spread move the result, and it is held between a lower limit and the section's upper
 * limit. The fixture adds the mod to a ParameterFixture performance; Start writes a note into lane
 * 0's voice, calls StartVoice and reads lane 0 of the VoicePitchState arrays. Later tests cover
 * legato through UpdateKeyPitch and ComputePitchMasked, and writing and reading the Pitch message,
 * with clamping and defaults.
 */
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include "ChildNames.h"
#include "ParameterTesting.h"
#include "PitchTestVoices.h"

#include "SubRate/Components/PitchMod/PitchTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ParameterTesting;
using namespace PitchTesting;
using ObjectTesting::ChildNames;

namespace
{

// Lane mask for ComputePitchMasked: the lane marked -1 is updated and lanes marked 0 are left
// alone, as the legato test checks with lane 1.
const IntLanes firstLane{-1, 0, 0, 0};

class VoicePitchModTest : public ::testing::Test
{
protected:
    // Both arguments go to the VoicePitchMod constructor. 138 is the upper limit that
    // ThePitchStaysBetweenItsLimits expects the pitch to stop at, and the fixture without bend
    // passes false here.
    explicit VoicePitchModTest(bool withPitchBend = true, float upperLimit = 138.0f)
        : pitch(&fixture.performance, upperLimit, withPitchBend, "Pitch")
    {
        fixture.performance.AddChild(&pitch);
    }

    // Every test changes parameters through this helper, so each change uses the same direct
    // change mode.
    static void Set(ParameterBase& parameter, int32_t value)
    {
        parameter.SetValue(Value(value), ServerObject::directChangeMode);
    }

    /** Starts the first lane's voice on a note and answers its current pitch. */
    float Start(int32_t note)
    {
        voice.note = note;
        pitch.StartVoice(voice, state);
        // Only lane 0 is answered here; a test that needs another lane reads the state arrays
        // directly.
        return state.currentPitch[0];
    }

    ParameterFixture fixture;
    VoicePitchMod pitch;
    PitchVoices voices;
    // The voice sits in lane 0 of voices. Per-voice inputs such as note, scale, randomOffset and
    // curve are set on it, while shared inputs like tuneOffset, pitch bend, variation and spread
    // are set on voices.
    PitchVoice voice{voices, 0};
    VoicePitchState state;
};

class VoicePitchModWithoutBend : public VoicePitchModTest
{
protected:
    // The same mod without pitch bend, keeping the default upper limit of 138.
    VoicePitchModWithoutBend()
        : VoicePitchModTest(false)
    {
    }
};

} // namespace

TEST_F(VoicePitchModTest, SlopeSpreadsTheKeysAroundMiddleC)
{
    // Slope is in percent: key pitch = 60 + (note - 60) * slope / 100. So slope 0 flattens every
    // key to 60, 200 doubles the distance (72 gives 84, 48 gives 36), 150 turns 61 into 61.5 and
    // -100 mirrors 72 to 48.
    const struct
    {
        int32_t slope, note;
        float keyPitch;
    } cases[] = {{100, 48, 48.0f}, {100, 72, 72.0f}, {100, 127, 127.0f}, {0, 48, 60.0f},   {0, 72, 60.0f},
                 {200, 72, 84.0f}, {200, 48, 36.0f}, {150, 61, 61.5f},   {-100, 72, 48.0f}};
    // Octave +1 and transpose -3 add 12 - 3 = 9 semitones to every case, so the current and lookup
    // pitches sit 9 above the sloped key pitch.
    Set(pitch.GetOctaveParameter(), 1);
    Set(pitch.GetTransposeParameter(), -3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << ", note " << c.note);
        Set(pitch.GetSlopeParameter(), c.slope);
        EXPECT_FLOAT_EQ(Start(c.note), c.keyPitch + 9.0f);
        EXPECT_FLOAT_EQ(state.keyPitch[0], c.keyPitch);
        EXPECT_FLOAT_EQ(state.lookupPitch[0], c.keyPitch + 9.0f);
        // Whatever the slope, the random lane holds the random pitch table's entry for index 0.
        EXPECT_FLOAT_EQ(state.random[0], GetRandomPitchTableValue(0));
    }
}

TEST_F(VoicePitchModTest, TheScaleIsLookedUpAtTheFloorOfTheSlopedNoteAndTheRandomPitchAdds)
{
    std::vector<int32_t> asked;
    // The scale callback records each key it is asked for. Only key 61 gets a correction, so a
    // lookup at any other key would show up both in the pitch and in asked.
    voice.scale = [&asked](int32_t key)
    {
        asked.push_back(key);
        return key == 61 ? 0.25f : -1.0f;
    };
    voice.randomOffset = 0.5f;
    Set(pitch.GetSlopeParameter(), 150);
    // Note 61 at slope 150 gives 61.5. The scale is asked at its floor, 61, and adds 0.25, then
    // the voice's randomOffset adds 0.5, for 62.25.
    EXPECT_FLOAT_EQ(Start(61), 61.5f + 0.25f + 0.5f);
    // Exactly one scale lookup per StartVoice.
    EXPECT_EQ(asked, std::vector<int32_t>{61});
}

TEST_F(VoicePitchModTest, ThePitchStaysBetweenItsLimits)
{
    Set(pitch.GetOctaveParameter(), 2);
    Set(pitch.GetTransposeParameter(), 12);
    Set(pitch.GetTuneParameter(), 1200);
    // Octave 2, transpose 12 and 1200 cents add 24 + 12 + 12 = 48, so note 127 would reach 175 and
    // is held at the upper limit 138.
    EXPECT_FLOAT_EQ(Start(127), 138.0f);
    // The lookup pitch carries octave and transpose (127 + 36 = 163) but not the tune, and it is
    // not held at the limit.
    EXPECT_FLOAT_EQ(state.lookupPitch[0], 127.0f + 36.0f);

    Set(pitch.GetOctaveParameter(), -2);
    Set(pitch.GetTransposeParameter(), -12);
    Set(pitch.GetTuneParameter(), -1200);
    voices.tuneOffset = -20.0f;
    // -24 - 12 - 12 - 20 puts note 0 at -68, which is held at the lower limit -59.
    EXPECT_FLOAT_EQ(Start(0), -59.0f);

    // Stored values beyond the ranges are limited by their descriptors before they count.
    voices.tuneOffset = 0.0f;
    // Each field lies outside its parameter's range. Reading clamps octaves to 2, semitones to -12
    // and cents to 1200. The slope, stored as a factor, goes from -50 (that is -5000 %) to -100.
    ZelmProtocolMessage::Pitch message;
    message.mutable_transpose_octaves()->set_value(9);
    message.mutable_transpose_semitones()->set_value(-99);
    message.mutable_tune_cents()->set_value(1.0e9f);
    message.mutable_slope()->set_value(-50.0f);
    pitch.ReadFromMessage(message);
    EXPECT_EQ(pitch.GetOctaveParameter().GetIntValue(), 2);
    EXPECT_EQ(pitch.GetTransposeParameter().GetIntValue(), -12);
    EXPECT_EQ(pitch.GetTuneParameter().GetIntValue(), 1200);
    EXPECT_EQ(pitch.GetSlopeParameter().GetIntValue(), -100);
}

TEST(VoicePitchModLimit, ASectionMayLowerItsUpperLimit)
{
    ParameterFixture fixture;
    // Built without the fixture: upper limit 120, no pitch bend.
    VoicePitchMod pitch(&fixture.performance, 120.0f, false, "Pitch");
    pitch.GetOctaveParameter().SetValue(Value(2), ServerObject::directChangeMode);
    PitchVoices voices;
    // The voice uses lane 2, so only that lane of the state should change.
    PitchVoice voice(voices, 2);
    voice.note = 100;
    VoicePitchState state;
    pitch.StartVoice(voice, state);
    // Note 100 plus 24 for the octave is 124, held at 120. Lane 0 is never written and keeps its
    // zero initial value.
    EXPECT_FLOAT_EQ(state.currentPitch[2], 120.0f);
    EXPECT_FLOAT_EQ(state.currentPitch[0], 0.0f);
}

TEST_F(VoicePitchModTest, BendTunesAndVariationMoveThePitch)
{
    // r is the random pitch table entry 0, used by the lane-0 voice in these cases.
    const float r = GetRandomPitchTableValue(0);
    const struct
    {
        // With the default bend range of +2 and -2 semitones, full bend moves 60 to 62 or 58 and
        // half bend moves it to 61. tuneOffset adds directly. A variationProduct of 10000 widens
        // the 2-semitone bend by the factor 1 + 2r.
        float bend, variationProduct, tuneOffset, expected;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 62.0f},
        {-1.0f, 0.0f, 0.0f, 58.0f},
        {0.5f, 0.0f, 0.0f, 61.0f},
        {0.0f, 0.0f, 0.5f, 60.5f},
        {1.0f, 10000.0f, 0.0f, 60.0f + 2.0f * (1.0f + 2.0f * r)},
        {-1.0f, 10000.0f, 0.25f, 60.25f - 2.0f * (1.0f + 2.0f * r)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bend " << c.bend << ", variation " << c.variationProduct);
        voices.channel.pitchBend.Snap(c.bend);
        voices.variationProduct = c.variationProduct;
        voices.tuneOffset = c.tuneOffset;
        EXPECT_FLOAT_EQ(Start(60), c.expected);
    }
}

TEST_F(VoicePitchModWithoutBend, IgnoresPitchBendAndHasNoTuneModulations)
{
    // Full bend is set on the channel, yet the pitch stays at the note.
    voices.channel.pitchBend.Snap(1.0f);
    EXPECT_FLOAT_EQ(Start(60), 60.0f);
    EXPECT_FALSE(pitch.HasPitchBend());
    // Only the four pitch parameters are children; the bend ranges and tune modulations are not.
    EXPECT_EQ(ChildNames(pitch), (std::vector<std::string>{"Octave", "Transpose", "Tune", "Slope"}));
    // The bend range parameter can still be fetched, but it is named as unused and holds 0.
    EXPECT_EQ(std::string(pitch.GetPitchBendRangeUp().GetName()), "Pitch Bend Range Up (unused)");
    EXPECT_EQ(pitch.GetPitchBendRangeUp().GetIntValue(), 0);

    ZelmProtocolMessage::Pitch message;
    // The written message keeps the slope but has none of the bend range or tune modulation
    // fields.
    pitch.WriteToMessage(message);
    EXPECT_TRUE(message.has_slope());
    EXPECT_FALSE(message.has_pitch_bend_range_up());
    EXPECT_FALSE(message.has_pitch_bend_range_down());
    EXPECT_FALSE(message.has_tune_lfo_modulation());
    EXPECT_FALSE(message.has_tune_eg_modulation());
}

TEST_F(VoicePitchModTest, UnisonVoicesSpreadAlongTheirCurves)
{
    // Each voice moves by its unison curve value at spreadPosition, in units of 1/16384, times
    // spreadCents / 100 semitones. For example, 200 cents doubles the 1405 of voice 1 of 3. In the
    // cases shown, both voices of a pair and the last of 16 reach the full 0.5 at 100 cents.
    const struct
    {
        int32_t voiceIndex, voiceCount;
        float position;
        int32_t cents;
        float expected;
    } cases[] = {
        {0, 2, 0.0f, 100, 60.0f - 0.5f},
        {1, 2, 0.7f, 100, 60.0f + 0.5f},
        {1, 3, 1.0f, 100, 60.0f + 7498.0f / 16384.0f},
        {1, 3, 1.0f / 9.0f, 200, 60.0f + 2.0f * 1405.0f / 16384.0f},
        {1, 4, 0.0f, 100, 60.0f - 2730.0f / 16384.0f},
        {15, 16, 1.0f, 100, 60.5f},
    };
    // Spread only applies while voices report a track.
    voices.hasTrack = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.voiceIndex << " of " << c.voiceCount << " at " << c.position);
        voice.curve = GetUnisonCurve(c.voiceIndex, c.voiceCount);
        voices.spreadPosition = c.position;
        voices.spreadCents = c.cents;
        // The curve fractions are not exact in float, hence the tolerance.
        EXPECT_NEAR(Start(60), c.expected, 1.0e-5f);
    }
    // Without the track's spread, or for a voice outside a stack, nothing moves.
    voices.hasTrack = false;
    EXPECT_FLOAT_EQ(Start(60), 60.0f);
    voices.hasTrack = true;
    voice.curve = nullptr;
    EXPECT_FLOAT_EQ(Start(60), 60.0f);
}

TEST_F(VoicePitchModTest, ALegatoNoteChangeCarriesItsDifferenceUntilThePitchIsComputed)
{
    // Start(60) sets the key pitch that legato differences are measured from.
    Start(60);
    voice.note = 64;
    voice.pairNote = 67;
    // UpdateKeyPitch leaves keyPitch at 60. It records the jump to 64 as legatoDifference and
    // legatoOffset 4, and the distance from note to pairNote as 67 - 64 = 3.
    pitch.UpdateKeyPitch(voice, state);
    EXPECT_FLOAT_EQ(state.keyPitch[0], 60.0f);
    EXPECT_FLOAT_EQ(state.legatoDifference[0], 4.0f);
    EXPECT_FLOAT_EQ(state.legatoOffset[0], 4.0f);
    EXPECT_FLOAT_EQ(state.pairDistance[0], 3.0f);

    voice.note = 62;
    // The difference is measured from keyPitch 60, not from the previous note 64, so it becomes 2
    // rather than -2.
    pitch.UpdateKeyPitch(voice, state);
    EXPECT_FLOAT_EQ(state.legatoDifference[0], 2.0f);
    EXPECT_FLOAT_EQ(state.legatoOffset[0], 2.0f);

    state.extraOffset[0] = 1.5f;
    // Computing the pitch applies the pending offset: 60 + 2 plus extraOffset 1.5 gives 63.5.
    // currentSlope reads 2, and legatoOffset is used up back to 0.
    pitch.ComputePitchMasked(&voices, state, firstLane);
    EXPECT_FLOAT_EQ(state.currentPitch[0], 62.0f + 1.5f);
    EXPECT_FLOAT_EQ(state.currentSlope[0], 2.0f);
    EXPECT_FLOAT_EQ(state.legatoOffset[0], 0.0f);

    // Lanes outside the mask keep what they had.
    state.currentPitch[1] = 33.0f;
    pitch.ComputePitchMasked(&voices, state, firstLane);
    EXPECT_FLOAT_EQ(state.currentPitch[1], 33.0f);
    // GetNoteValue reports 62 for lane 0 and 0 for the untouched lanes.
    EXPECT_EQ(pitch.GetNoteValue(voice), (FloatLanes{62.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(VoicePitchModTest, StoresItsChildrenInOrderAndReadsThemBack)
{
    // Children are created in this order, and a mod with bend starts with ranges of +2 and -2
    // semitones.
    EXPECT_EQ(ChildNames(pitch), (std::vector<std::string>{"Octave", "Transpose", "Tune", "Slope",
                                                           "Pitch Bend Range Up", "Pitch Bend Range Down",
                                                           "Tune LFO Modulation", "Tune EG Modulation"}));
    EXPECT_EQ(pitch.GetPitchBendRangeUp().GetIntValue(), 2);
    EXPECT_EQ(pitch.GetPitchBendRangeDown().GetIntValue(), -2);

    Set(pitch.GetOctaveParameter(), -1);
    Set(pitch.GetTransposeParameter(), 5);
    Set(pitch.GetTuneParameter(), -350);
    Set(pitch.GetSlopeParameter(), 150);
    Set(pitch.GetPitchBendRangeUp(), 12);
    Set(pitch.GetPitchBendRangeDown(), -24);
    ZelmProtocolMessage::Pitch message;
    pitch.WriteToMessage(message);
    // Slope 150 % is written as the factor 1.5, and tune is written as cents in a float.
    EXPECT_FLOAT_EQ(message.slope().value(), 1.5f);
    EXPECT_FLOAT_EQ(message.tune_cents().value(), -350.0f);

    // A second mod on the same performance reads every parameter back from the message.
    VoicePitchMod copy(&fixture.performance, 138.0f, true, "Copy");
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetOctaveParameter().GetIntValue(), -1);
    EXPECT_EQ(copy.GetTransposeParameter().GetIntValue(), 5);
    EXPECT_EQ(copy.GetTuneParameter().GetIntValue(), -350);
    EXPECT_EQ(copy.GetSlopeParameter().GetIntValue(), 150);
    EXPECT_EQ(copy.GetPitchBendRangeUp().GetIntValue(), 12);
    EXPECT_EQ(copy.GetPitchBendRangeDown().GetIntValue(), -24);

    // An absent bend range reads as none, not as a new section's default.
    message.clear_pitch_bend_range_up();
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetPitchBendRangeUp().GetIntValue(), 0);
    // The down range keeps its stored -24; only the missing up range becomes 0.
    EXPECT_EQ(copy.GetPitchBendRangeDown().GetIntValue(), -24);
}

TEST_F(VoicePitchModTest, TheDefaultMessageResetsSlopeAndItsModulations)
{
    Set(pitch.GetSlopeParameter(), 30);
    // One modulation is attached to the slope, so it has one child before the read.
    ParameterFixture::AddModulation(pitch.GetSlopeParameter(), 277, 10);
    ASSERT_EQ(pitch.GetSlopeParameter().GetNumChildren(), 1);

    // The default instance has no slope, so reading it sets the slope to 100 and removes its
    // modulation children.
    pitch.ReadFromMessage(ZelmProtocolMessage::Pitch::default_instance());
    EXPECT_EQ(pitch.GetSlopeParameter().GetIntValue(), 100);
    EXPECT_EQ(pitch.GetSlopeParameter().GetNumChildren(), 0);

    // A message without a slope does the same.
    Set(pitch.GetSlopeParameter(), 30);
    ZelmProtocolMessage::Pitch message;
    message.mutable_transpose_octaves()->set_value(1);
    pitch.ReadFromMessage(message);
    EXPECT_EQ(pitch.GetSlopeParameter().GetIntValue(), 100);
    EXPECT_EQ(pitch.GetOctaveParameter().GetIntValue(), 1);

    // ResetPitch returns the octave to 0 after the message set it to 1.
    pitch.ResetPitch();
    EXPECT_EQ(pitch.GetOctaveParameter().GetIntValue(), 0);
}
