/*
 * Checks the crossfade shape descriptor, which names the ends and centre Log, Linear and Exp and
 * shows every other value as a signed number. Parsing finds a name anywhere in the text, rounds
 * numbers and gives 0 for anything else. Every value from -100 to 100 must survive a text round
 * trip.
 */
#include "Parameter/Descriptors/Sequencing/CrossfadeShapeParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(CrossfadeShapeParameterDescriptor, NamedShapesAndNumbers)
{
    const CrossfadeShapeParameterDescriptor shape("Test Crossfade Shape", -100, 100);
    struct Text
    {
        int32_t shape;
        const char* text;
    };
    for (const Text& row :
         std::vector<Text>{{-100, "Log"}, {0, "Linear"}, {100, "Exp"}, {35, "+35"}, {-35, "-35"}})
        EXPECT_EQ(shape.ConvertValueToText(Value(row.shape)), row.text) << row.shape;
    // An empty value reads as Linear, the same as 0.
    EXPECT_EQ(shape.ConvertValueToText(Value()), "Linear");

    // Matching is case-sensitive, so log gives 0. 12.6 rounds to 13, and -12.5 rounds away from
    // zero to -13.
    for (const Text& row : std::vector<Text>{{-100, "Log"},
                                             {-100, "very Log"},
                                             {0, "Linear"},
                                             {100, "Exp"},
                                             {100, "Exponential"},
                                             {13, "12.6"},
                                             {-13, "-12.5"},
                                             {0, "abc"},
                                             {0, ""},
                                             {0, "log"}})
        EXPECT_EQ(shape.ConvertTextToValue(row.text), Value(row.shape)) << row.text;
}

TEST(CrossfadeShapeParameterDescriptor, EveryShapeRoundTripsThroughItsText)
{
    const CrossfadeShapeParameterDescriptor shape("Test Crossfade Shape Round Trip", -100, 100);
    for (int32_t value = -100; value <= 100; ++value)
    {
        const std::string text = shape.ConvertValueToText(Value(value));
        EXPECT_EQ(shape.ConvertTextToValue(text), Value(value)) << text;
        // Only interior positive values get a plus sign, because 100 reads as Exp instead.
        if (value > 0 && value < 100)
        {
            EXPECT_EQ(text, "+" + std::to_string(value));
        }
    }
    // Names are found anywhere in the text; numbers are not clamped here, the range applies on set.
    EXPECT_EQ(shape.ConvertTextToValue("Logarithmic"), Value(-100));
    // The thousands separator is accepted, so 1,000 reads as 1000.
    EXPECT_EQ(shape.ConvertTextToValue("1,000"), Value(1000));
    EXPECT_EQ(shape.ConvertTextToValue("+50"), Value(50));
}
