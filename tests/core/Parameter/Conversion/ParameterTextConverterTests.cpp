/*
 * Checks the text converters that turn Int32 values into display text and parse text back. The
 * integer converters differ only in whether positive values get a plus. The decimal converter
 * divides by its divisor and prints a fixed number of places, and the quantized one scales by a
 * float step. In these rows, text with nothing usable reads as 0, and results past the int32 range
 * saturate at its ends.
 */
#include "Parameter/Conversion/ParameterTextConverter.h"

#include "Parameter/QuantizedValueParameterDescriptor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Corvane;

TEST(ParameterTextConverter, IntegerTexts)
{
    const auto& plain = IntegerNumberParameterTextConverter<0>::GetInstance();
    // Template argument 1 adds a plus to positive values; zero and negatives print as they do with
    // 0.
    const auto& signedText = IntegerNumberParameterTextConverter<1>::GetInstance();
    struct Row
    {
        int32_t value;
        const char* plainText;
        const char* signedText;
    };
    for (const Row& row :
         std::vector<Row>{{0, "0", "0"}, {1, "1", "+1"}, {-1, "-1", "-1"}, {42, "42", "+42"}})
    {
        EXPECT_EQ(plain.ConvertValueToText(row.value), row.plainText);
        EXPECT_EQ(signedText.ConvertValueToText(row.value), row.signedText);
    }

    struct Parse
    {
        const char* text;
        int32_t value;
    };
    // Leading spaces and a sign are accepted, and digits are read up to the first non-digit.
    // Eleven-digit numbers saturate at the int32 ends instead of wrapping.
    for (const Parse& row : std::vector<Parse>{{"12abc", 12},
                                               {"x", 0},
                                               {"", 0},
                                               {"  -7", -7},
                                               {"+3", 3},
                                               {"99999999999", std::numeric_limits<int32_t>::max()},
                                               {"-99999999999", std::numeric_limits<int32_t>::min()}})
        EXPECT_EQ(plain.ConvertTextToValue(row.text), row.value) << row.text;
    EXPECT_EQ(plain.GetUnitText(), "");
    // The plain integer converter reports an empty unit and a max text length of 0.
    EXPECT_EQ(plain.GetMaxTextLength(), 0);
}

TEST(ParameterTextConverter, DecimalTextsPerDivisor)
{
    struct Row
    {
        int32_t divisor;
        bool showPlus;
        int32_t value;
        const char* text;
    };
    // The number of places follows the divisor: none for 1, one for 10, two for 100 and three for
    // 1000. The divisor 101 also gets three, so 101/101 prints as 1.000. Zero gets no plus even
    // with showPlus.
    for (const Row& row : std::vector<Row>{{1, true, 7, "+7"},
                                           {1, false, -7, "-7"},
                                           {10, true, 25, "+2.5"},
                                           {10, true, 0, "0.0"},
                                           {100, false, 5, "0.05"},
                                           {100, true, -2550, "-25.50"},
                                           {1000, false, 1500, "1.500"},
                                           {101, false, 101, "1.000"}})
        EXPECT_EQ(
            DecimalNumberParameterTextConverter(row.divisor, row.showPlus).ConvertValueToText(row.value),
            row.text)
            << row.divisor << " " << row.value;
}

TEST(ParameterTextConverter, DecimalParsingAndBadText)
{
    const DecimalNumberParameterTextConverter hundredths(100, false);
    struct Row
    {
        const char* text;
        int32_t value;
    };
    // In hundredths, 1.234 keeps 123, and commas are skipped, so 1,000.5 gives 100050. -0.005 is
    // -0.5 hundredths and gives -1. A second point or non-numeric text reads as 0, while 1e300 and
    // 30000000*100 saturate.
    for (const Row& row : std::vector<Row>{{"1.234", 123},
                                           {"1,000.5", 100050},
                                           {"-0.005", -1},
                                           {"abc", 0},
                                           {"", 0},
                                           {"1.5.5", 0},
                                           {"nan", 0},
                                           {"1e300", std::numeric_limits<int32_t>::max()},
                                           {"30000000", std::numeric_limits<int32_t>::max()},
                                           {"-30000000", std::numeric_limits<int32_t>::min()}})
        EXPECT_EQ(hundredths.ConvertTextToValue(row.text), row.value) << row.text;
}

TEST(ParameterTextConverter, QuantizedTexts)
{
    // Step 1000 with three places: 1500 prints as 1.500, 2 parses to 2000, and 0.0015*1000 = 1.5
    // rounds to 2.
    const QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter seconds(1000.0f, 3, false);
    EXPECT_EQ(seconds.ConvertValueToText(1500), "1.500");
    EXPECT_EQ(seconds.ConvertTextToValue("2"), 2000);
    EXPECT_EQ(seconds.ConvertTextToValue("0.0015"), 2);
    EXPECT_EQ(seconds.ConvertTextToValue("soon"), 0);

    // Step 750 with two places and a plus: 750 prints as +1.00, -375 as -0.50, and -1 parses to
    // -750.
    const QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter signedSteps(750.0f, 2,
                                                                                              true);
    EXPECT_EQ(signedSteps.ConvertValueToText(750), "+1.00");
    EXPECT_EQ(signedSteps.ConvertValueToText(-375), "-0.50");
    EXPECT_EQ(signedSteps.ConvertTextToValue("-1"), -750);
}
