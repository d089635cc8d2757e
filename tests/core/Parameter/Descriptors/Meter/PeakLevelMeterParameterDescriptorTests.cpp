/*
 * Checks a peak-level meter kept in hundredths of a decibel from -9600 to +1200, and its shared
 * table that maps linear levels to those hundredths.
 */
#include "Parameter/Descriptors/Meter/PeakLevelMeterParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(PeakLevelMeterParameterDescriptor, HundredthsOfADecibel)
{
    const PeakLevelMeterParameterDescriptor meter("Test Peak Level");
    Value loud(2000);
    // ClipValue changes the value in place: 2000 is cut to the +12 dB maximum of 1200.
    meter.ClipValue(loud);
    EXPECT_EQ(loud, Value(1200));
    // Text shows the raw hundredths ("-600") with no decimal point. Storage keeps the integer
    // unchanged.
    EXPECT_EQ(meter.ConvertValueToText(Value(-600)), "-600");
    EXPECT_EQ(meter.GetUnitText(), "dB");
    EXPECT_EQ(meter.GetMinInt(), -9600);
    EXPECT_EQ(meter.ConvertValueToStorage(Value(-600)), Value(-600));
}

TEST(PeakLevelMeterParameterDescriptor, LevelTable)
{
    const auto& table = PeakLevelMeterParameterDescriptor::GetLevelTable();
    struct Row
    {
        size_t level;
        int32_t hundredths;
    };
    // Level 8192 is 0 dB. Doubling to 16384 adds 20 x log10(2) = 6.02 dB, giving 602, and halving
    // to 4096 gives -602. Level 0 sits at the -9600 floor, and 32767 reaches +12 dB.
    for (const Row& row :
         std::vector<Row>{{0, -9600}, {1, -7827}, {8192, 0}, {16384, 602}, {32767, 1200}, {4096, -602}})
        EXPECT_EQ(table[row.level], row.hundredths) << row.level;
    // No entry may fall below the one before it, so the table never decreases with level.
    for (size_t level = 1; level < table.size(); ++level)
        ASSERT_LE(table[level - 1], table[level]) << level;

    // Filling a zeroed table of one's own must reproduce the shared one exactly.
    PeakLevelMeterParameterDescriptor::LevelTable own{};
    PeakLevelMeterParameterDescriptor::FillLevelTable(own);
    EXPECT_EQ(own, table);
}
