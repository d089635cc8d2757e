/*
 * Checks three envelope level descriptors: a plain level stored as its real value, a bipolar level
 * shown with a sign whose modulation intensity reaches 200, and a unipolar level with an extended
 * modulation range.
 */
#include "Parameter/Descriptors/Envelope/ParameterDescriptorEGLevelBase.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(ParameterDescriptorEGLevelBase, Levels)
{
    const ParameterDescriptorEGLevelBase overshoot("Test Attack Overshoot", 0.0f, 20.0f, true);
    EXPECT_EQ(overshoot.GetRelativeStepSize(), 1);
    EXPECT_EQ(overshoot.ConvertValueToStorage(Value(12)).GetFloat(), 12.0f);

    const ParameterDescriptorEGBipolarLevel bipolar("Test EG Level Bipolar", -100.0f, 100.0f, true);
    EXPECT_EQ(bipolar.GetRelativeStepSize(), 10);
    EXPECT_EQ(bipolar.ConvertValueToText(Value(40)), "+40");
    EXPECT_EQ(bipolar.GetModulationIntensityDescriptor()->GetMaxInt(), 200);

    const ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange unipolar(
        "Test EG Level Unipolar Extended", 0.0f, 100.0f);
    EXPECT_EQ(unipolar.GetRelativeStepSize(), 10);
    ModulationIntensityParameterDescriptor* intensity = unipolar.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    // The intensity reaches ±150 although its magnitude is 100, and values beyond 150 are clipped
    // to it.
    EXPECT_EQ(intensity->GetMinInt(), -150);
    EXPECT_EQ(intensity->GetMaxInt(), 150);
    Value wide(400);
    intensity->ClipValue(wide);
    EXPECT_EQ(wide, Value(150));
    EXPECT_EQ(intensity->GetMagnitude(), 100);
}
