/*
 * Checks the wet/dry text converter in both directions, then the descriptor built on it. Values
 * print as a wet share set against the rest of 100, with names for the two ends and the sign
 * carried on the first share. Text reads back by name or by its leading number, and anything else
 * falls back to 50. The last test checks clipping and float storage, and that every descriptor
 * shares one converter pair.
 */
#include "Parameter/Descriptors/WetDryPercentParameterDescriptor.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Corvane;

TEST(WetDryPercentParameterDescriptorTest, ShowsBothShares)
{
    const auto& converter = WetDryPercentParameterDescriptor::GetTextConverterInstance();
    struct Case
    {
        int32_t value;
        const char* text;
    };
    // The second share is 100 minus the magnitude of the value: 30 gives 70, -30 also gives 70,
    // and 150 gives -50. For the int32 minimum the magnitude 2147483648 gives -2147483548, so that
    // subtraction must not wrap.
    const Case cases[] = {{0, "Dry"},
                          {100, "Wet"},
                          {-100, "-Wet"},
                          {30, "30:70"},
                          {1, "1:99"},
                          {99, "99:1"},
                          {-30, "-30:70"},
                          {-99, "-99:1"},
                          {-1, "-1:99"},
                          {150, "150:-50"},
                          {std::numeric_limits<int32_t>::min(), "-2147483648:-2147483548"}};
    for (const Case& row : cases)
        EXPECT_EQ(converter.ConvertValueToText(row.value), row.text) << row.value;
}

TEST(WetDryPercentParameterDescriptorTest, ReadsNamesNumbersOrAnEvenBalance)
{
    const auto& converter = WetDryPercentParameterDescriptor::GetTextConverterInstance();
    struct Case
    {
        const char* text;
        int32_t value;
    };
    // Names ignore case and surrounding spaces but not inner ones, so "W E T" falls back to 50.
    // Only the number before the colon counts, and digit strings past the int32 range saturate to
    // its limits.
    const Case cases[] = {
        {"Dry", 0},
        {"  wet ", 100},
        {"-WeT", -100},
        {"30:70", 30},
        {"-30:70", -30},
        {" 42", 42},
        {"+7", 7},
        {"", 50},
        {"mix", 50},
        {":", 50},
        {"-", 50},
        {"99999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999", std::numeric_limits<int32_t>::min()},
        {"W E T", 50},
    };
    for (const Case& row : cases)
        EXPECT_EQ(converter.ConvertTextToValue(row.text), row.value) << '"' << row.text << '"';
}

TEST(WetDryPercentParameterDescriptorTest, IsAModulatablePercentRange)
{
    WetDryPercentParameterDescriptor descriptor("Wet/Dry", -100, 100);
    EXPECT_EQ(descriptor.GetMinInt(), -100);
    EXPECT_EQ(descriptor.GetMaxInt(), 100);
    EXPECT_TRUE(descriptor.IsLinearNumeric());
    ASSERT_TRUE(descriptor.CanModulate());
    EXPECT_STREQ(descriptor.GetModulationIntensityDescriptor()->GetName(), "Wet/Dry Modulation Intensity");

    // The descriptor clips to -100..100 first, so 250 shows as "Wet" and "900" reads as 100.
    EXPECT_EQ(descriptor.ConvertValueToText(Value(250)), "Wet");
    EXPECT_EQ(descriptor.ConvertTextToValue("900").GetInt(), 100);
    EXPECT_EQ(descriptor.ConvertValueToStorage(Value(-40)).GetFloat(), -40.0f);
    Value stored;
    stored.SetFloat(25.4f);
    EXPECT_EQ(descriptor.ConvertValueFromStorage(stored), Value(25));

    WetDryPercentParameterDescriptor other("Other Wet/Dry", 0, 100);
    // Both descriptors hand out the same converter objects even though their names and ranges
    // differ.
    EXPECT_EQ(&descriptor.GetTextConverter(), &other.GetTextConverter());
    EXPECT_EQ(&descriptor.GetStorageConverter(), &other.GetStorageConverter());
}
