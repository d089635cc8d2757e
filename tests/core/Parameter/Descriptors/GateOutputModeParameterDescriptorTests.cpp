/*
 * Checks the gate output mode descriptor, a three-entry list stored through a table converter
 * whose codes equal the indices. Index 2 therefore stores as 2, and the unknown stored code 7
 * reads as index 0.
 */
#include "Parameter/Descriptors/GateOutputModeParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

TEST(GateOutputModeParameterDescriptor, NamesTheThreeModesAndStoresThroughItsTable)
{
    const TableMappingStorageConverter<3> codes({0, 1, 2});
    GateOutputModeParameterDescriptor mode("Test Gate Output Mode", &codes);
    EXPECT_EQ(mode.GetMaxInt(), 2);
    // Integers outside 0 to 2 show empty text, while a float shows as the first mode whatever its
    // value.
    const struct
    {
        Value value;
        const char* text;
    } cases[] = {{Value(0), "Fixed Value"},
                 {Value(1), "Source Value"},
                 {Value(2), "Process Input Value"},
                 {Value(3), ""},
                 {Value(-5), ""},
                 {FloatValue(2.0f), "Fixed Value"}};
    for (const auto& c : cases)
        EXPECT_EQ(mode.ConvertValueToText(c.value), c.text) << c.text;
    EXPECT_EQ(mode.ConvertValueFromStorage(Value(7)), Value(0)) << "an unknown code reads as the first mode";
    EXPECT_EQ(mode.ConvertValueToStorage(Value(2)), Value(2));
}
