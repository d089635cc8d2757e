/*
 * Checks the gate control source mode descriptor, a two-entry string list built without a storage
 * converter. Indices 0 and 1 name the modes, other integers show empty text, a float value shows
 * as the first mode, and modulation is off.
 */
#include "Parameter/Descriptors/GateControlSourceModeParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(GateControlSourceModeParameterDescriptor, NamesBothModesAndReadsOtherKindsAsTheFirst)
{
    GateControlSourceModeParameterDescriptor mode("Test Gate Control Source Mode", nullptr);
    EXPECT_EQ(mode.GetType(), ParameterDescriptor::StringList);
    EXPECT_EQ(mode.GetMaxInt(), 1);
    EXPECT_FALSE(mode.CanModulate());
    EXPECT_EQ(mode.ConvertValueToText(Value(0)), "Control Source");
    EXPECT_EQ(mode.ConvertValueToText(Value(1)), "Process Input");
    EXPECT_EQ(mode.ConvertValueToText(Value(2)), "");
    EXPECT_EQ(mode.ConvertValueToText(Value(-1)), "");
    EXPECT_EQ(mode.ConvertValueToText(FloatValue(1.0f)), "Control Source");
    EXPECT_EQ(mode.ConvertTextToValue("Process Input"), Value(1));
}
