/*
 * Checks a phase descriptor in whole degrees: the integer range comes from the float limits, text
 * is signed, storage is float and is clipped back into range on load. Only the last constructor
 * flag decides whether the descriptor is linear-numeric.
 */
#include "Parameter/Descriptors/PhaseDegreesParameterDescriptorTemplate.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(PhaseDegreesParameterDescriptorTemplate, DegreesWithSignStoredAsFloats)
{
    PhaseDegreesParameterDescriptorTemplate<1> phase("Test Phase", -180.0f, 180.0f, true, false);
    EXPECT_EQ(phase.GetMinInt(), -180);
    EXPECT_EQ(phase.GetMaxInt(), 180);
    EXPECT_EQ(phase.GetUnitText(), "deg");
    EXPECT_EQ(phase.GetRelativeStepSize(), 10);
    EXPECT_EQ(phase.ConvertValueToText(Value(90)), "+90");
    EXPECT_EQ(phase.ConvertValueToText(Value(-45)), "-45");
    EXPECT_EQ(phase.ConvertValueToStorage(Value(-90)), FloatValue(-90.0f));
    // 400 lies outside -180 to 180, so loading gives the top of the range.
    EXPECT_EQ(phase.ConvertValueFromStorage(FloatValue(400.0f)), Value(180)) << "clipped";
    EXPECT_FALSE(phase.IsLinearNumeric());
    EXPECT_TRUE(phase.CanModulate());

    // The arguments match the first descriptor except the last flag, which turns IsLinearNumeric
    // on.
    PhaseDegreesParameterDescriptorTemplate<1> stepPhase("Test Step Phase", -180.0f, 180.0f, true, true);
    EXPECT_TRUE(stepPhase.IsLinearNumeric());
}
