/*
 * Checks a modulation process type list whose eight choices are stored as field numbers that are
 * not contiguous, and read back to their list positions.
 */
#include "Parameter/Descriptors/Modulation/ModulationProcessTypeParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(ModulationProcessTypeParameterDescriptor, KindsStoredAsFieldNumbers)
{
    const ModulationProcessTypeParameterDescriptor type("Test Modulation Process Type");
    EXPECT_EQ(type.GetType(), ParameterDescriptor::StringList);
    EXPECT_EQ(type.GetMaxInt(), 7);
    const char* names[] = {"Off", "Gate", "Offset", "Scale", "Shape", "Smooth", "Sum", "Quantize"};
    // The codes skip 3 and 4, and those unused codes read back as position 0, "Off".
    const int32_t codes[] = {2, 5, 6, 7, 8, 9, 10, 11};
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(type.ConvertValueToText(Value(i)), names[i]);
        EXPECT_EQ(type.ConvertValueToStorage(Value(i)), Value(codes[i]));
        EXPECT_EQ(type.ConvertValueFromStorage(Value(codes[i])), Value(i));
    }
    // Positions outside 0..7 give empty text, while a default Value reads as "Off".
    EXPECT_EQ(type.ConvertValueToText(Value(8)), "");
    EXPECT_EQ(type.ConvertValueToText(Value(-1)), "");
    EXPECT_EQ(type.ConvertValueToText(Value()), "Off");
    EXPECT_EQ(type.ConvertValueFromStorage(Value(3)), Value(0));
    EXPECT_EQ(type.ConvertValueFromStorage(Value(4)), Value(0));
}
