#include "Parameter/Static/VoiceDescriptors.h"

#include <gtest/gtest.h>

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
    const int32_t quarter = voice.frequencyOffset.ControlPositionToValue(0.25f, false, 1.0f).GetInt();
    EXPECT_GT(quarter, -100);
    EXPECT_LT(quarter, 0);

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
    EXPECT_EQ(voice.wetDryBipolar.ConvertValueToText(Value(-30)), "-30:70");
    EXPECT_EQ(voice.wetDryUnipolar.GetMinInt(), 0);
    EXPECT_EQ(&voice.wetDryBipolar.GetTextConverter(), &voice.wetDryUnipolar.GetTextConverter());
    EXPECT_EQ(voice.effectType.ConvertValueToText(Value(0)), "Off");
}
