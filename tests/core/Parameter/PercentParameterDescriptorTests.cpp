/*
 * Checks a fixed-point converter that shows an integer divided by its divisor as decimal text and
 * reads such text back. It also checks the shared whole-percent descriptor's range, unit, text
 * handling and stored form.
 */
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/PercentParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(DecimalNumberParameterTextConverter, ShowsAndReadsFixedPointNumbers)
{
    // With the flag set, a positive value gains a plus sign while zero stays unsigned. For
    // example, 25 over a divisor of 10 reads +2.5.
    const DecimalNumberParameterTextConverter tenths(10, true);
    EXPECT_EQ(tenths.ConvertValueToText(25), "+2.5");
    EXPECT_EQ(tenths.ConvertValueToText(-25), "-2.5");
    EXPECT_EQ(tenths.ConvertValueToText(0), "0.0");

    const DecimalNumberParameterTextConverter hundredths(100, false);
    EXPECT_EQ(hundredths.ConvertValueToText(5), "0.05");
    EXPECT_EQ(hundredths.ConvertTextToValue("1.234"), 123);
    EXPECT_EQ(hundredths.ConvertTextToValue("1,000.5"), 100050);
    EXPECT_EQ(hundredths.ConvertTextToValue("abc"), 0);

    EXPECT_EQ(DecimalNumberParameterTextConverter(1, true).ConvertValueToText(7), "+7");
    // The decimal count rounds up for a divisor that is not a power of ten, so 101 needs 3. It is
    // 1 even for a divisor of 1, whose text has no decimal point.
    const std::pair<int32_t, int32_t> decimals[] = {{1, 1}, {10, 1}, {100, 2}, {101, 3}, {1000, 3}};
    for (const auto& [divisor, count] : decimals)
        EXPECT_EQ(DecimalNumberParameterTextConverter(divisor, false).GetDecimals(), count) << divisor;
}

TEST(PercentParameterDescriptor, PercentUnsignedIsAWholePercentFrom0To100)
{
    PercentParameterDescriptor& percent = PercentParameterDescriptor::GetPercentUnsigned();
    EXPECT_EQ(&PercentParameterDescriptor::GetPercentUnsigned(), &percent);
    EXPECT_STREQ(percent.GetName(), "Percent Unsigned");
    EXPECT_EQ(percent.GetMinInt(), 0);
    EXPECT_EQ(percent.GetMaxInt(), 100);
    EXPECT_EQ(percent.GetUnitText(), "%");
    EXPECT_EQ(percent.GetRelativeStepSize(), 10);
    EXPECT_FALSE(percent.CanModulate());
    EXPECT_TRUE(percent.IsLinearNumeric());
    EXPECT_EQ(percent.ConvertValueToText(Value(42)), "42");
    // 12.6 rounds to 13, and 150 is held to the maximum of 100.
    EXPECT_EQ(percent.ConvertTextToValue("12.6").ToInt(), 13);
    EXPECT_EQ(percent.ConvertTextToValue("150").ToInt(), 100);

    const Value stored = percent.ConvertValueToStorage(Value(80));
    EXPECT_EQ(stored.GetKind(), Value::Float);
    EXPECT_FLOAT_EQ(stored.ToFloat(), 80.0f);
}
