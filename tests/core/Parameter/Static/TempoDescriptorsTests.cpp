/*
 * Checks the tempo group's descriptors: tempo and its multiples, note lengths that exclude Off,
 * the timing lane, list storage and its fallbacks, the effect LFO frequency taper, and the physics
 * modulator. Stored builds float-kind values to compare with descriptors that store floats, and
 * ExpectStoredCodes checks list items in both directions.
 */
#include "Parameter/Static/TempoDescriptors.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "StoredCodeTesting.h"

#include <climits>

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

// Builds the value through SetFloat so its kind is Float, and EXPECT_EQ then compares it with a
// float storage result of the same kind.
Value Stored(float number)
{
    Value value;
    value.SetFloat(number);
    return value;
}

} // namespace

TEST(TempoDescriptorsTest, TempoAndMultiples)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    // Tempo counts hundredths of a beat per minute: 12000 shows as "120.00", so the range is 40.00
    // to 300.00.
    EXPECT_EQ(tempo.bpm.GetMinInt(), 4000);
    EXPECT_EQ(tempo.bpm.GetMaxInt(), 30000);
    EXPECT_FALSE(tempo.bpm.IsLinearNumeric());
    EXPECT_TRUE(tempo.bpm.CanModulate());
    EXPECT_EQ(tempo.bpm.ConvertValueToText(Value(12000)), "120.00");

    // Same bounds, but the multiple is a scaled number and the multiplier a plain integer.
    EXPECT_EQ(tempo.times.GetMinInt(), tempo.midiSyncNoteLengthMultiplier.GetMinInt());
    EXPECT_EQ(tempo.times.GetMaxInt(), tempo.midiSyncNoteLengthMultiplier.GetMaxInt());
    // times stores the float 3.0 while the multiplier stores the integer 3, so the two descriptors
    // store the same index as different kinds.
    EXPECT_EQ(tempo.times.ConvertValueToStorage(Value(3)), Stored(3.0f));
    EXPECT_EQ(tempo.midiSyncNoteLengthMultiplier.ConvertValueToStorage(Value(3)), Value(3));
    EXPECT_TRUE(tempo.times.IsLinearNumeric());
    EXPECT_FALSE(tempo.midiSyncNoteLengthMultiplier.IsLinearNumeric());

    EXPECT_EQ(tempo.bpmMidiSwitch.ConvertValueToText(Value(1)), "System Tempo");
    EXPECT_EQ(tempo.bpmMidiSwitch.ConvertValueToStorage(Value(1)), Value(1));
}

TEST(TempoDescriptorsTest, NoteLengthsHereCannotBeOff)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    // The casts give the initializer list one element type for the two descriptor classes.
    for (const ParameterDescriptor* lengths : {static_cast<ParameterDescriptor*>(&tempo.effectLfoNoteLength),
                                               static_cast<ParameterDescriptor*>(&tempo.noteLength)})
    {
        EXPECT_EQ(lengths->GetMinInt(), 1);
        EXPECT_EQ(lengths->GetMaxInt(), 24);
        // Zero lies outside 1..24, so it is not a valid value here, and a stored 20 reads as 1,
        // the lowest allowed item.
        EXPECT_FALSE(lengths->IsValidValue(Value(0)));
        EXPECT_TRUE(lengths->CanModulate());
        EXPECT_EQ(lengths->ConvertValueFromStorage(Value(20)), Value(1));
        EXPECT_EQ(lengths->ConvertValueToText(Value(12)), "1/4");
    }
    // These are two descriptors that behave the same, and each must have its own id.
    EXPECT_NE(tempo.effectLfoNoteLength.GetID(), tempo.noteLength.GetID());
}

TEST(TempoDescriptorsTest, TimingLane)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    // The centre of the speed scaling control is 100, which matches the default of its intensity
    // descriptor.
    EXPECT_EQ(tempo.speedScaling.ControlPositionToValue(0.5f, false, 1.0f), Value(100));
    EXPECT_EQ(tempo.speedScaling.GetModulationIntensityDescriptor()->GetDefaultIntensity(), 100);
    EXPECT_EQ(tempo.swingPercent.GetMinInt(), -300);
    EXPECT_EQ(tempo.swingPercent.GetMaxInt(), 300);
    // swingResolution uses the shared TempoResolutionParameterDescriptor storage converter, and
    // its item 7 stores 0.
    EXPECT_EQ(tempo.swingResolution.ConvertValueToStorage(Value(7)), Value(0));
    EXPECT_EQ(&tempo.swingResolution.GetStorageConverter(),
              &TempoResolutionParameterDescriptor::GetStorageConverter());
    EXPECT_EQ(tempo.speedRatio.ConvertValueToText(Value(5)), "Normal");
    EXPECT_TRUE(tempo.speedRatio.CanModulate());
    // sequenceMode and crossfadeType share a display name but have different item counts, two and
    // three.
    EXPECT_STREQ(tempo.sequenceMode.GetName(), tempo.crossfadeType.GetName());
    EXPECT_EQ(tempo.sequenceMode.GetMaxInt(), 1);
    EXPECT_EQ(tempo.crossfadeType.GetMaxInt(), 2);
}

TEST(TempoDescriptorsTest, SpeedRatiosAndCrossfadeTypesStoreTheirNumbers)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    // Speed ratios and crossfade types store their own index for every item, 0..10 and 0..2.
    StoredCodeTesting::ExpectStoredCodes({
        {tempo.speedRatio, 0, 0},
        {tempo.speedRatio, 1, 1},
        {tempo.speedRatio, 2, 2},
        {tempo.speedRatio, 3, 3},
        {tempo.speedRatio, 4, 4},
        {tempo.speedRatio, 5, 5},
        {tempo.speedRatio, 6, 6},
        {tempo.speedRatio, 7, 7},
        {tempo.speedRatio, 8, 8},
        {tempo.speedRatio, 9, 9},
        {tempo.speedRatio, 10, 10},
        {tempo.crossfadeType, 0, 0},
        {tempo.crossfadeType, 1, 1},
        {tempo.crossfadeType, 2, 2},
    });
}

TEST(TempoDescriptorsTest, UnknownStoredSpeedRatiosAndCrossfadeTypesReadAsTheirDefaults)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    // Numbers outside the table, including the extreme int32 values, read as item 5, the "Normal"
    // ratio. Crossfade types fall back to item 1, "Time".
    for (const int32_t stored : {11, 12, -1, 100, INT_MIN, INT_MAX})
    {
        EXPECT_EQ(tempo.speedRatio.ConvertValueFromStorage(Value(stored)), Value(5)) << stored;
        EXPECT_EQ(
            tempo.speedRatio.ConvertValueToText(tempo.speedRatio.ConvertValueFromStorage(Value(stored))),
            "Normal");
    }
    for (const int32_t stored : {3, 7, -1, INT_MIN, INT_MAX})
    {
        EXPECT_EQ(tempo.crossfadeType.ConvertValueFromStorage(Value(stored)), Value(1)) << stored;
        EXPECT_EQ(tempo.crossfadeType.ConvertValueToText(
                      tempo.crossfadeType.ConvertValueFromStorage(Value(stored))),
                  "Time");
    }

    // The sequence mode keeps the first item for unknown numbers.
    EXPECT_EQ(tempo.sequenceMode.ConvertValueFromStorage(Value(2)), Value(0));
}

TEST(TempoDescriptorsTest, EffectLfoFrequencySpendsTravelOnSlowRates)
{
    const ParameterDescriptor& frequency = TempoDescriptors::Get().commonEffectLfoFrequency;
    // A linear map over 20..20000 Hz would put the centre at 10010. The test bounds it below 5000,
    // so more of the control's travel goes to low rates.
    EXPECT_EQ(frequency.GetMinInt(), 20);
    EXPECT_EQ(frequency.GetMaxInt(), 20000);
    EXPECT_EQ(frequency.GetUnitText(), "Hz");
    const int32_t middle = frequency.ControlPositionToValue(0.5f, false, 1.0f).GetInt();
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 5000);
}

TEST(TempoDescriptorsTest, PhysicsModulator)
{
    TempoDescriptors& tempo = TempoDescriptors::Get();
    EXPECT_EQ(tempo.physicsTime.GetMaxInt(), 100);
    EXPECT_EQ(tempo.physicsTime.GetRelativeStepSize(), 10);
    EXPECT_EQ(tempo.physicsLagTime.GetMaxInt(), 10000);
    // The lag time's centre stays under half of its 10000 maximum, which also gives more travel to
    // short values.
    EXPECT_LT(tempo.physicsLagTime.ControlPositionToValue(0.5f, false, 1.0f).GetInt(), 5000);
    EXPECT_EQ(tempo.physicsDegrees.GetMaxInt(), 360);
    EXPECT_FALSE(tempo.physicsDegrees.CanModulate());

    // Positions read as plain integers but are stored as fractions.
    EXPECT_EQ(tempo.physicsPosition.ConvertValueToText(Value(40)), "40");
    // Positions are stored as hundredths: 40 stores 0.4, and a stored 0.25 reads as 25.
    EXPECT_FLOAT_EQ(tempo.physicsPosition.ConvertValueToStorage(Value(40)).GetFloat(), 0.4f);
    EXPECT_EQ(tempo.physicsPositionFixed.ConvertValueFromStorage(Stored(0.25f)), Value(25));
    EXPECT_TRUE(tempo.physicsPosition.CanModulate());
    // The fixed position cannot be modulated and is not linear, unlike physicsPosition, though
    // both use the same hundredths storage.
    EXPECT_FALSE(tempo.physicsPositionFixed.CanModulate());
    EXPECT_TRUE(tempo.physicsPosition.IsLinearNumeric());
    EXPECT_FALSE(tempo.physicsPositionFixed.IsLinearNumeric());
    EXPECT_EQ(tempo.gravityContour.ConvertValueToText(Value(3)), "Steep");
}
