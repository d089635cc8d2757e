/*
 * Checks voice descriptors for pitch, velocity zones, piano trim, equaliser and effects. It also
 * checks the exact break points of the frequency offset's piecewise linear taper.
 */
#include "Parameter/Static/VoiceDescriptors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Corvane;

TEST(VoiceDescriptorsTest, PitchAndVelocityZones)
{
    VoiceDescriptors& voice = VoiceDescriptors::Get();
    EXPECT_EQ(voice.pitchSlope.GetMinInt(), -100);
    EXPECT_EQ(voice.pitchSlope.GetMaxInt(), 200);
    EXPECT_EQ(voice.pitchTranspose.GetUnitText(), "semitones");
    EXPECT_EQ(voice.pitchTranspose.GetRelativeStepSize(), 2);
    EXPECT_EQ(voice.pitchBendRange.GetMinInt(), -60);
    EXPECT_EQ(voice.frequencyOffset.ConvertValueToText(Value(-25)), "-2.5");
    EXPECT_EQ(voice.frequencyOffset.GetUnitText(), "Hz");
    // Equal travel multiplies (|offset| + 1 Hz) by equal factors on each side of 0.
    const auto* taper =
        dynamic_cast<PiecewiseLinearParameterControlTaper*>(voice.frequencyOffset.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    // Values are tenths of a hertz and mirror around 0. Adding 1 Hz to each absolute offset gives
    // 11, 6, 3.3, 1.8 and 1 Hz, each about 1.83 times the next.
    const std::vector<std::pair<float, int32_t>> points = {{0.0f, -100}, {0.125f, -50}, {0.25f, -23},
                                                           {0.375f, -8}, {0.5f, 0},     {0.625f, 8},
                                                           {0.75f, 23},  {0.875f, 50},  {1.0f, 100}};
    ASSERT_EQ(taper->GetBreakPoints().size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_FLOAT_EQ(taper->GetBreakPoints()[i].controlPosition, points[i].first) << i;
        EXPECT_EQ(taper->GetBreakPoints()[i].value, Value(points[i].second)) << i;
    }

    // Velocity zone type item 1 stores 12, and a stored 1 reads back as item 0.
    EXPECT_EQ(voice.velocityZoneType.ConvertValueToStorage(Value(1)), Value(12));
    EXPECT_EQ(voice.velocityZoneType.ConvertValueFromStorage(Value(1)), Value(0));
    EXPECT_EQ(voice.velocityFadeStateRange.GetMaxInt(), 254);
}

TEST(VoiceDescriptorsTest, PianoTrimHasNoSilence)
{
    VoiceDescriptors& voice = VoiceDescriptors::Get();
    EXPECT_EQ(voice.lastDamperNote.GetMinInt(), 83);
    EXPECT_EQ(voice.lastDamperNote.GetMaxInt(), 108);
    EXPECT_EQ(voice.pianoTrim.GetMinInt(), -480);
    // The piano trim's bottom value reads as a number, -48.0, while the equaliser trim's -850
    // reads as "-Inf".
    EXPECT_EQ(voice.pianoTrim.ConvertValueToText(Value(-480)), "-48.0");
    EXPECT_EQ(voice.eqTrim.ConvertValueToText(Value(-850)), "-Inf");
    EXPECT_TRUE(voice.keybedSize.CanModulate());
    EXPECT_FALSE(voice.pianoOutputSelect.CanModulate());
    EXPECT_FALSE(voice.eqTrimFixed.CanModulate());
}

TEST(VoiceDescriptorsTest, EqualiserAndEffects)
{
    VoiceDescriptors& voice = VoiceDescriptors::Get();
    EXPECT_EQ(voice.eqQ.GetMinInt(), 5);
    EXPECT_EQ(voice.eqQ.GetMaxInt(), 100);
    EXPECT_EQ(voice.eqGain.ConvertValueToText(Value(35)), "+3.5");
    EXPECT_EQ(voice.midFrequency.GetMinInt(), 100);
    EXPECT_EQ(voice.midFrequency.ConvertValueToStorage(Value(440)).GetFloat(), 440.0f);
    // Bipolar wet/dry text shows both parts, so -30 gives "-30:70". The unipolar descriptor shares
    // the same text converter object.
    EXPECT_EQ(voice.wetDryBipolar.ConvertValueToText(Value(-30)), "-30:70");
    EXPECT_EQ(voice.wetDryUnipolar.GetMinInt(), 0);
    EXPECT_EQ(&voice.wetDryBipolar.GetTextConverter(), &voice.wetDryUnipolar.GetTextConverter());
    EXPECT_EQ(voice.effectType.ConvertValueToText(Value(0)), "Off");
}
