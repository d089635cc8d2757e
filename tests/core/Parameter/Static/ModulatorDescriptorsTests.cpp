/*
 * Checks the modulator descriptors. The modulator-type, macro, LFO and envelope lists map item
 * indices to stored codes, some of them reordered, and unknown codes fall back to a fixed item.
 * Envelope curve texts label their end values. Levels, times, key-track slopes, LFO frequency
 * bounds and phase keep their ranges, step sizes and text forms.
 */
#include "Parameter/Static/ModulatorDescriptors.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include "StoredCodeTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace StoredCodeTesting;

TEST(ModulatorDescriptorsTest, ListsStoreTheirNumbers)
{
    ModulatorDescriptors& modulators = ModulatorDescriptors::Get();
    // Some lists reorder their codes: assignable macro items 1 and 3 store as 3 and 1, and LFO
    // shape modes 0 and 1 swap. Storing therefore cannot simply copy the index.
    ExpectStoredCodes({
        {modulators.commonModulatorType, 0, 0},
        {modulators.commonModulatorType, 4, 23},
        {modulators.commonModulatorType, 10, 71},
        {modulators.voiceModulatorType, 7, 42},
        {modulators.assignableMacroType, 1, 3},
        {modulators.assignableMacroType, 3, 1},
        {modulators.lfoShapeMode, 0, 1},
        {modulators.lfoShapeMode, 1, 0},
        {modulators.egPreset, 7, 9},
        {modulators.egPreset, 8, 8},
        {modulators.egPreset, 2, 3},
        {modulators.lfoWaveform, 18, 18},
    });
    // The step generator's kind is not offered and reads as "Off".
    EXPECT_EQ(modulators.commonModulatorType.ConvertValueFromStorage(Value(70)), Value(0));
    EXPECT_TRUE(modulators.lfoWaveform.CanModulate());
    // An unknown shape mode reads as "Asymmetric".
    EXPECT_EQ(modulators.lfoShapeMode.ConvertValueFromStorage(Value(7)), Value(1));
}

TEST(ModulatorDescriptorsTest, EnvelopeCurvesAndLevels)
{
    ModulatorDescriptors& modulators = ModulatorDescriptors::Get();
    // Only the two ends of the curve, 0 and 10, get a label; values in between show as the bare
    // number.
    EXPECT_EQ(modulators.curveInteger.ConvertValueToText(Value(0)), "0 (linear)");
    EXPECT_EQ(modulators.curveInteger.ConvertValueToText(Value(10)), "10 (exp/log)");
    EXPECT_EQ(modulators.curveInteger.ConvertValueToText(Value(5)), "5");
    EXPECT_EQ(modulators.curveTenths.ConvertValueToText(Value(55)), "5.5");
    // The unipolar level's modulation intensity spans -150 to 150.
    EXPECT_EQ(modulators.unipolarLevel.GetModulationIntensityDescriptor()->GetMinInt(), -150);
    EXPECT_EQ(modulators.unipolarLevel.GetModulationIntensityDescriptor()->GetMaxInt(), 150);
    EXPECT_EQ(modulators.bipolarLevel.GetRelativeStepSize(), 10);
    EXPECT_EQ(modulators.attackOvershoot.GetMaxInt(), 20);

    EXPECT_EQ(modulators.analogAdsrTime.GetMinInt(), 0);
    EXPECT_EQ(modulators.analogAdsrTimeFromOneMillisecond.GetMinInt(), 1);
    EXPECT_EQ(modulators.analogAdsrTime.GetMaxInt(), 90000);
    // Half travel over 0..90000 gives 1000, not the linear 45000, so the time control is strongly
    // curved.
    EXPECT_EQ(modulators.analogAdsrTime.ControlPositionToValue(0.5f, false, 1.0f), Value(1000));
}

TEST(ModulatorDescriptorsTest, KeyTrackNumberGeneratorAndLfo)
{
    ModulatorDescriptors& modulators = ModulatorDescriptors::Get();
    // One past ±1200 stands for an infinite slope. Otherwise values count hundredths: -1200 shows
    // as "-12.00" and 50 as "+0.50".
    EXPECT_EQ(modulators.keyTrackSlope.GetMinInt(), -1201);
    EXPECT_EQ(modulators.keyTrackSlope.GetMaxInt(), 1201);
    EXPECT_EQ(modulators.keyTrackSlope.ConvertValueToText(Value(-1201)), "-Inf");
    EXPECT_EQ(modulators.keyTrackSlope.ConvertValueToText(Value(1201)), "+Inf");
    EXPECT_EQ(modulators.keyTrackSlope.ConvertValueToText(Value(-1200)), "-12.00");
    EXPECT_EQ(modulators.keyTrackSlope.ConvertValueToText(Value(50)), "+0.50");
    EXPECT_EQ(modulators.numberGeneratorValue.ConvertValueToText(Value(-10000)), "-100.00");

    EXPECT_EQ(modulators.lfoFrequency.GetModulatedMin(), -9966);
    // 1442.6951 is about 1000 / ln 2, so the upper bound is 1000 * log2(32) = 5000.
    EXPECT_EQ(modulators.lfoFrequency.GetModulatedMax(), 5000)
        << "ceil(ln(32) x 1442.6951) in single precision";
    EXPECT_EQ(modulators.lfoOffset.GetRelativeStepSize(), 10);
    EXPECT_EQ(modulators.lfoPhase.GetMaxInt(), 180);
    EXPECT_EQ(modulators.lfoPhase.ConvertValueToText(Value(90)), "+90");
    EXPECT_FALSE(modulators.lfoPhase.IsLinearNumeric());
    EXPECT_TRUE(modulators.lfoPhase.CanModulate());
    // Modulation note texts are limited to 256 characters.
    EXPECT_EQ(modulators.modulationNote.GetMaxTextLength(), 256);
}
