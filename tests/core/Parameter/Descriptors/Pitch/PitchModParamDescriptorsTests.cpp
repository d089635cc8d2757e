/*
 * Checks the pitch-modulation descriptors: semitone and octave transposes with their units and
 * step sizes, the pitch bend range, and the tune descriptor's piecewise-linear control taper. The
 * taper test compares every break point against a fixed table and then samples the middle of the
 * control travel.
 */
#include "Parameter/Descriptors/Pitch/PitchModParamDescriptors.h"

#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(PitchModParamDescriptors, Transpositions)
{
    const PitchModParamDescriptors::TransposeSemitonesParameterDescriptor semitones("Test Transpose", -24, 24,
                                                                                    true);
    EXPECT_EQ(semitones.GetUnitText(), "semitones");
    EXPECT_EQ(semitones.GetRelativeStepSize(), 2);
    EXPECT_EQ(semitones.ConvertValueToText(Value(7)), "+7");
    // -30 lies below -24, so the shown text is clipped to the minimum.
    EXPECT_EQ(semitones.ConvertValueToText(Value(-30)), "-24");
    EXPECT_TRUE(semitones.CanModulate());
    EXPECT_FALSE(semitones.IsLinearNumeric());

    const PitchModParamDescriptors::TransposeOctaveParameterDescriptor octaves("Test Octave", -2, 2, true);
    EXPECT_EQ(octaves.GetUnitText(), "octaves");
    EXPECT_EQ(octaves.GetRelativeStepSize(), 1);

    const PitchBendRangeSemitonesParameterDescriptor bend("Test Bend Range", -60, 60, false);
    EXPECT_EQ(bend.GetUnitText(), "semitones");
    EXPECT_EQ(bend.ConvertValueToText(Value(12)), "+12");
}

TEST(PitchModParamDescriptors, TuneTaperHoldsTheIntervals)
{
    // The first pair is the control range in cents, the second the modulated range, six times
    // wider here; the flag enables modulation.
    const PitchModParamDescriptors::TuneParameterDescriptor tune("Test Pitch Mod Tune", -1200.0f, 1200.0f,
                                                                 -7200.0f, 7200.0f, true);
    const auto* taper = dynamic_cast<const PiecewiseLinearParameterControlTaper*>(tune.GetControlTaper());
    ASSERT_NE(taper, nullptr);
    struct Point
    {
        float position;
        int32_t value;
        float detent;
    };
    // The table is symmetric around the centre, where 0.3 to 0.7 spans only -20 to +20 cents. The
    // points at ±400, ±500 and ±700 carry a 0.02 detent.
    const std::vector<Point> expected = {{0.0f, -1200, 0},      {0.05f, -700, 0.02f}, {0.09f, -500, 0.02f},
                                         {0.125f, -400, 0.02f}, {0.2f, -100, 0},      {0.3f, -20, 0},
                                         {0.7f, 20, 0},         {0.8f, 100, 0},       {0.875f, 400, 0.02f},
                                         {0.91f, 500, 0.02f},   {0.95f, 700, 0.02f},  {1.0f, 1200, 0}};
    const auto& points = taper->GetBreakPoints();
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR(points[i].controlPosition, expected[i].position, 1e-5f) << i;
        EXPECT_EQ(points[i].value, Value(expected[i].value)) << i;
        EXPECT_FLOAT_EQ(points[i].detent, expected[i].detent) << i;
    }
    // Position 0.5 lies halfway between the points at -20 and +20, so it maps to 0.
    EXPECT_EQ(tune.ControlPositionToValue(0.5f, false, 1.0f), Value(0));
    EXPECT_EQ(tune.GetModulatedMax(), 7200);
    // The modulation intensity descriptor exists and carries its own taper.
    ASSERT_NE(tune.GetModulationIntensityDescriptor(), nullptr);
    EXPECT_NE(tune.GetModulationIntensityDescriptor()->GetControlTaper(), nullptr);
}
