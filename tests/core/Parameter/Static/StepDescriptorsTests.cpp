/*
 * Spot-checks the step descriptor group returned by StepDescriptors::Get(): ranges, units,
 * modulation flags, text output, control-taper samples, and the numbers that list items are stored
 * as. ExpectStoredCodes checks list storage in both directions. The test then checks that unknown
 * stored numbers fall back to a fixed item.
 */
#include "Parameter/Static/StepDescriptors.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include "StoredCodeTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StoredCodeTesting;

TEST(StepDescriptorsTest, TranspositionsOfTheStepKinds)
{
    StepDescriptors& steps = StepDescriptors::Get();
    // Transpose ranges differ by step kind. The sequencer step reaches down to -24 and the pitch
    // step up to 24, while wq6StepTranspose stops at 12 and cannot be modulated.
    EXPECT_EQ(steps.sequencerStepTranspose.GetMinInt(), -24);
    EXPECT_EQ(steps.pitchStepTranspose.GetMaxInt(), 24);
    EXPECT_TRUE(steps.pitchStepTranspose.CanModulate());
    EXPECT_EQ(steps.wq6StepTranspose.GetMaxInt(), 12);
    EXPECT_FALSE(steps.wq6StepTranspose.CanModulate());
    EXPECT_EQ(steps.pitchOctave.GetUnitText(), "octaves");
    EXPECT_EQ(steps.wq6StepTune.ConvertValueToText(Value(-99)), "-99");
}

TEST(StepDescriptorsTest, StepTuneCentreReadsZeroBetweenItsInnerPoints)
{
    const ParameterDescriptor& tune = StepDescriptors::Get().pitchModTune;
    EXPECT_EQ(tune.GetMinInt(), -1200);
    EXPECT_EQ(tune.GetMaxInt(), 1200);
    // The taper is flat around its centre. A linear map over -1200..1200 would give 480 at 0.7
    // (-1200 + 2400 × 0.7), but this one gives 20, and the end at 1.0 still reaches 1200.
    EXPECT_EQ(tune.ControlPositionToValue(0.5f, false, 1.0f), Value(0));
    EXPECT_EQ(tune.ControlPositionToValue(0.7f, false, 1.0f), Value(20));
    EXPECT_EQ(tune.ControlPositionToValue(1.0f, false, 1.0f), Value(1200));
    EXPECT_EQ(tune.GetUnitText(), "semitones");
    ASSERT_TRUE(tune.CanModulate());
}

TEST(StepDescriptorsTest, ShapesVolumesAndPositions)
{
    StepDescriptors& steps = StepDescriptors::Get();
    EXPECT_EQ(steps.shapePhase.GetMinInt(), -180);
    EXPECT_EQ(steps.shapePhase.GetUnitText(), "deg");
    EXPECT_TRUE(steps.shapePhase.IsLinearNumeric());
    EXPECT_EQ(steps.shapeLevel.GetMinInt(), -200);
    EXPECT_EQ(steps.shapeOffset.GetMaxInt(), 100);
    EXPECT_EQ(steps.shapeLevel.GetRelativeStepSize(), 25);
    EXPECT_EQ(steps.vectorPosition.ConvertValueToText(Value(5)), "+5");
    EXPECT_EQ(steps.stepVolume.GetMaxInt(), 60);
    EXPECT_EQ(steps.volumeDecibel.GetMaxInt(), 0);
    EXPECT_TRUE(steps.volumeDecibel.CanModulate());
}

TEST(StepDescriptorsTest, ListsStoreTheirNumbers)
{
    StepDescriptors& steps = StepDescriptors::Get();
    // Stored numbers do not follow index order: shape item 0 stores 4 and item 1 stores 0. Each
    // row is also read back from its stored number to its item.
    ExpectStoredCodes({
        {steps.pitchLaneScale, 2, 20},
        {steps.pitchLaneScale, 13, 19},
        {steps.pitchLaneScale, 15, 25},
        {steps.fixedPitchLaneScale, 3, 2},
        {steps.valueMode, 2, 3},
        {steps.valueMode, 3, 2},
        {steps.shape, 0, 4},
        {steps.shape, 1, 0},
        {steps.shape, 18, 16},
        {steps.shape, 55, 99},
        {steps.stereoChannelSelect, 2, 2},
        {steps.pitchLaneTransition, 4, 4},
    });
    // The reserved shape number has no item; it and any unknown number read as "Triangle".
    for (const int32_t unknown : {26, 7777, -1})
        EXPECT_EQ(steps.shape.ConvertValueFromStorage(Value(unknown)), Value(1)) << unknown;
    // A channel select stored beyond the table reads as "Stereo".
    for (const int32_t unknown : {5, 3, -1})
        EXPECT_EQ(steps.stereoChannelSelect.ConvertValueFromStorage(Value(unknown)), Value(0)) << unknown;
    EXPECT_EQ(steps.stereoChannelSelect.ConvertValueToText(Value(1)), "Left");
    EXPECT_EQ(steps.pitchLaneScale.ConvertValueFromStorage(Value(20)), Value(2));
    EXPECT_EQ(steps.pitchLaneScale.ConvertValueFromStorage(Value(26)), Value(0));
    EXPECT_EQ(steps.sequencerStepTransition.GetMaxInt(), 3);
    EXPECT_EQ(steps.dravoPitchLaneTransition.ConvertValueToText(Value(4)), "Use Step's Setting");
    // The lane type converter takes the descriptor as an argument. For the shape list, item 13
    // stores 65.
    EXPECT_EQ(StepDescriptors::GetLaneTypeStorageConverter().ConvertValueToStorage(steps.shape, Value(13)),
              Value(65));
}
