/*
 * Checks a string-list descriptor over three waveform names: index-to-text lookup, exact-match
 * parsing, clipping, a table storage converter, and the optional first index and modulation. The
 * first test passes a table and leaves modulation off. The second passes no table, turns
 * modulation on and starts indexing at 1.
 */
#include "Parameter/FixedStringListParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;
using namespace ValueTesting;

namespace
{

const char* const waveforms[] = {"Saw", "Square", "Triangle"};

} // namespace

TEST(FixedStringListParameterDescriptor, TextsClippingAndStorage)
{
    // Indexes 0, 1 and 2 are stored as the codes 10, 20 and 30.
    const TableMappingStorageConverter<3> codes({10, 20, 30});
    FixedStringListParameterDescriptor list("Test Waveform", waveforms, 3, &codes, false);

    struct TextRow
    {
        Value value;
        const char* text;
    };
    // Indexes outside 0..2 show as empty text. A float value reads as index 0, so 1.0f still shows
    // "Saw".
    for (const TextRow& row : std::vector<TextRow>{{Value(0), "Saw"},
                                                   {Value(2), "Triangle"},
                                                   {Value(3), ""},
                                                   {Value(-1), ""},
                                                   {FloatValue(1.0f), "Saw"}})
        EXPECT_EQ(list.ConvertValueToText(row.value), row.text) << row.value.ToText();

    struct ParseRow
    {
        const char* text;
        int32_t index;
    };
    // Matching is exact and case-sensitive, and any text that matches no name gives index 0.
    for (const ParseRow& row : std::vector<ParseRow>{{"Square", 1}, {"square", 0}, {"Square ", 0}, {"", 0}})
        EXPECT_EQ(list.ConvertTextToValue(row.text), Value(row.index)) << row.text;

    Value high(7);
    list.ClipValue(high);
    EXPECT_EQ(high, Value(2));
    EXPECT_EQ(list.ConvertValueToStorage(Value(9)), Value(30)) << "clipped before the table";
    EXPECT_EQ(list.ConvertValueFromStorage(Value(20)), Value(1));
    // A stored code missing from the table reads back as index 0.
    EXPECT_EQ(list.ConvertValueFromStorage(Value(99)), Value(0));

    // 8 is the length of "Triangle", the longest name.
    EXPECT_EQ(list.GetMaxTextLength(), 8);
    EXPECT_EQ(list.GetType(), ParameterDescriptor::StringList);
    EXPECT_FALSE(list.IsLinearNumeric());
    EXPECT_EQ(list.GetMinInt(), 0);
    EXPECT_EQ(list.GetMaxInt(), 2);
    EXPECT_FALSE(list.CanModulate());
}

TEST(FixedStringListParameterDescriptor, FirstIndexAndIntensity)
{
    FixedStringListParameterDescriptor list("Test Waveform Shifted", waveforms, 3, nullptr, true, 1);
    EXPECT_EQ(list.GetMinInt(), 1);
    Value low(0);
    list.ClipValue(low);
    EXPECT_EQ(low, Value(1));
    EXPECT_EQ(list.ConvertTextToValue("Saw"), Value(0)) << "the lookup does not clip";

    ModulationIntensityParameterDescriptor* intensity = list.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    EXPECT_TRUE(list.CanModulate());
    EXPECT_EQ(intensity->ConvertValueToText(Value(1)), "1") << "intensities are plain numbers";
    // With indexes 1..2 the intensity range spans the width 1.
    EXPECT_EQ(intensity->GetMaxInt(), 1);
}
