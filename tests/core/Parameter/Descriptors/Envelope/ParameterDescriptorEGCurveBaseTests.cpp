/*
 * Checks two envelope curve descriptors. The integer form names the ends of its 0 to 10 range as
 * linear and exp/log and shows plain numbers in between. The tenths form holds the same range as 0
 * to 100, steps by 10 and stores the real value.
 */
#include "Parameter/Descriptors/Envelope/ParameterDescriptorEGCurveBase.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(ParameterDescriptorEGCurveBase, NamedEndsOfTheIntegerCurve)
{
    const ParameterDescriptorEGCurve curve("Test EG Curve Integer", 0.0f, 10.0f, true);
    struct Text
    {
        Value value;
        const char* text;
    };
    // An empty value shows as the minimum, 0 (linear).
    for (const Text& row : std::vector<Text>{{Value(0), "0 (linear)"},
                                             {Value(10), "10 (exp/log)"},
                                             {Value(5), "5"},
                                             {Value(9), "9"},
                                             {Value(), "0 (linear)"}})
        EXPECT_EQ(curve.ConvertValueToText(row.value), row.text);
    EXPECT_FALSE(curve.IsLinearNumeric());
    EXPECT_EQ(curve.GetRelativeStepSize(), 1);

    const ParameterDescriptorEGCurveTenths tenths("Test EG Curve Tenths", 0.0f, 10.0f, true);
    EXPECT_EQ(tenths.GetMaxInt(), 100);
    EXPECT_EQ(tenths.GetRelativeStepSize(), 10);
    EXPECT_EQ(tenths.ConvertValueToText(Value(25)), "2.5");
    EXPECT_EQ(tenths.ConvertValueToStorage(Value(25)).GetFloat(), 2.5f);
}
