/*
 * Checks a pan descriptor on -100..+100 that shows L, C or R before the magnitude. Text it cannot
 * read parses to the centre. It stores as a float and has a modulation intensity spanning the full
 * 200-step width.
 */
#include "Parameter/Descriptors/Mixer/PanParameterDescriptor.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(PanParameterDescriptor, LeftCentreRightTexts)
{
    const PanParameterDescriptor pan("Test Pan", true);
    EXPECT_EQ(pan.GetMinInt(), -100);
    EXPECT_EQ(pan.GetMaxInt(), 100);
    EXPECT_EQ(pan.GetRelativeStepSize(), 10);
    EXPECT_EQ(pan.GetMaxTextLength(), 4);

    struct Text
    {
        int32_t pan;
        const char* text;
    };
    // Values outside the range are not clipped for text: 150 shows "R150". The int32 minimum
    // prints its magnitude 2147483648 without overflowing.
    for (const Text& row : std::vector<Text>{
             {-100, "L100"}, {35, "R35"}, {0, "C0"}, {150, "R150"}, {-2147483647 - 1, "L2147483648"}})
        EXPECT_EQ(pan.ConvertValueToText(Value(row.pan)), row.text) << row.pan;

    // Texts that are no pan read as the centre instead of failing.
    for (const Text& row : std::vector<Text>{{-50, "l50"},
                                             {100, " R100 "},
                                             {0, "C0"},
                                             {0, "0"},
                                             {-20, "-20"},
                                             {0, "c"},
                                             {0, "C"},
                                             {0, "L"},
                                             {0, "X5"},
                                             {0, ""},
                                             {0, "R5x"},
                                             {0, "L99999999999"},
                                             {5, "L-5"},
                                             {2147483647, "L-2147483648"},
                                             {1000, "R1,000"}})
        EXPECT_EQ(pan.ConvertTextToValue(row.text), Value(row.pan)) << row.text;

    EXPECT_EQ(pan.ConvertValueToStorage(Value(-35)).GetFloat(), -35.0f);
    ASSERT_NE(pan.GetModulationIntensityDescriptor(), nullptr);
    // The intensity maximum of 200 equals the full width from -100 to +100.
    EXPECT_EQ(pan.GetModulationIntensityDescriptor()->GetMaxInt(), 200);
    EXPECT_FALSE(PanParameterDescriptor("Test Fixed Pan", false).CanModulate());
}
