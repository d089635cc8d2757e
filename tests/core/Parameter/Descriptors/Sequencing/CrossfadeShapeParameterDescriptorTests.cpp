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
    EXPECT_EQ(shape.ConvertValueToText(Value()), "Linear");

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
