/*
 * Checks the step generator's duration, loop repeat and list descriptors. The four durations share
 * one table, and their quarter-point values scale with their maxima, so they share one curve shape
 * at different sizes.
 */
#include "Parameter/Static/StepGeneratorDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(StepGeneratorDescriptorsTest, DurationsCountSevenHundredFiftiethsOfASecond)
{
    StepGeneratorDescriptors& generator = StepGeneratorDescriptors::Get();
    struct Case
    {
        const ParameterDescriptor& duration;
        int32_t minimum;
        int32_t maximum;
        int32_t quarter;
    };
    // The rows scale together. envelopeStepTime is six times stepTime (45000 = 6 × 7500, 270 = 6 ×
    // 45), and masterDuration is twelve times (90000, 540). Only masterDuration starts at 1.
    const Case cases[] = {
        {generator.stepTime, 0, 7500, 45},
        {generator.envelopeStepTime, 0, 45000, 270},
        {generator.durationSeconds, 0, 7500, 45},
        {generator.masterDuration, 1, 90000, 540},
    };
    for (const Case& row : cases)
    {
        EXPECT_EQ(row.duration.GetMinInt(), row.minimum) << row.duration.GetName();
        EXPECT_EQ(row.duration.GetMaxInt(), row.maximum) << row.duration.GetName();
        EXPECT_EQ(row.duration.ControlPositionToValue(0.25f, false, 1.0f), Value(row.quarter))
            << row.duration.GetName();
        EXPECT_TRUE(row.duration.CanModulate()) << row.duration.GetName();
    }
    // The taper is steep. A linear map over 0..7500 would give 1875 at 0.25, 3750 at 0.5 and 5625
    // at 0.75, against 45, 247 and 1275 here.
    EXPECT_EQ(generator.stepTime.ControlPositionToValue(0.5f, false, 1.0f), Value(247));
    EXPECT_EQ(generator.stepTime.ControlPositionToValue(0.75f, false, 1.0f), Value(1275));
}

TEST(StepGeneratorDescriptorsTest, LoopRepeatsEndInInfinity)
{
    StepGeneratorDescriptors& generator = StepGeneratorDescriptors::Get();
    EXPECT_EQ(generator.envelopeLoopRepeat.ConvertValueToText(Value(127)), "Inf");
    EXPECT_EQ(generator.sequenceLoopRepeat.ConvertValueToText(Value(101)), "Inf");
    EXPECT_EQ(generator.sequenceLoopRepeat.ConvertValueToText(Value(0)), "Off");
    EXPECT_EQ(generator.sequenceLoopRepeat.ConvertValueToText(Value(100)), "100");
    EXPECT_EQ(generator.soloStepIndex.GetMinInt(), -1);
    EXPECT_EQ(generator.crossfadeShape.ConvertValueToText(Value(-100)), "Log");
}

TEST(StepGeneratorDescriptorsTest, ListsAndTheirStoredNumbers)
{
    StepGeneratorDescriptors& generator = StepGeneratorDescriptors::Get();
    // Storage does not use the index: stepType item 2 stores 3, yet a stored 2 reads back as item
    // 0.
    EXPECT_EQ(generator.stepType.ConvertValueToStorage(Value(2)), Value(3));
    EXPECT_EQ(generator.stepType.ConvertValueFromStorage(Value(2)), Value(0));
    EXPECT_EQ(generator.masterMode.ConvertValueToStorage(Value(0)), Value(1));
    EXPECT_EQ(generator.masterMode.ConvertValueFromStorage(Value(0)), Value(0));
    EXPECT_EQ(generator.masterMode.ConvertValueFromStorage(Value(3)), Value(2));
    EXPECT_EQ(generator.envelopeLoopType.ConvertValueToText(Value(3)), "0<->3");

    // The timing step may choose "Off", unlike the tempo units' note lengths.
    EXPECT_EQ(generator.stepNoteLength.GetMinInt(), 0);
    // This descriptor shares the note length storage converter object, yet here a stored 20 reads
    // as item 0. TempoDescriptors' note lengths, whose minimum is 1, read the same number as 1.
    EXPECT_EQ(generator.stepNoteLength.ConvertValueFromStorage(Value(20)), Value(0));
    EXPECT_EQ(&generator.stepNoteLength.GetStorageConverter(),
              &NoteLengthParameterDescriptor::GetStorageConverter());
}
