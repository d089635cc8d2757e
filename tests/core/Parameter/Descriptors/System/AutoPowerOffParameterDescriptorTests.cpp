/*
 * Checks that the auto power-off list stores its chosen item as a number of minutes and reads
 * minutes back to an item. Indexes past the end are clipped to the last entry before they are
 * stored.
 */
#include "Parameter/Descriptors/System/AutoPowerOffParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(AutoPowerOffParameterDescriptor, StoredInMinutes)
{
    static const char* const entries[] = {"Disabled", "4 Hours"};
    const AutoPowerOffParameterDescriptor powerOff("Test Auto Power Off Time", entries);
    EXPECT_EQ(powerOff.ConvertValueToStorage(Value(1)), Value(240));
    EXPECT_EQ(powerOff.ConvertValueToStorage(Value(0)), Value(0));
    EXPECT_EQ(powerOff.ConvertValueToStorage(Value(7)), Value(240)); // clipped to "4 Hours"

    struct Read
    {
        Value stored;
        int32_t index;
    };
    // Any positive stored minutes, even 30, read as the one timed entry. Zero, negatives, text and
    // an empty Value read as Disabled.
    for (const Read& row : std::vector<Read>{{Value(240), 1},
                                             {Value(30), 1},
                                             {Value(0), 0},
                                             {Value(-5), 0},
                                             {Value(std::string("240")), 0},
                                             {Value(), 0}})
        EXPECT_EQ(powerOff.ConvertValueFromStorage(row.stored), Value(row.index)) << row.stored.ToText();
    EXPECT_EQ(powerOff.ConvertValueToText(powerOff.ConvertValueFromStorage(Value(30))), "4 Hours");
}
