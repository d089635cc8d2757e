/*
 * Checks the control change descriptor table, a shared instance from GetInstance that holds
 * default values for controllers 0 to 127. Every controller defaults to 0 except the five listed
 * rows. Any number outside 0 to 127 maps to one shared entry with zero defaults. Deleting the
 * instance lets the next GetInstance build a fresh one.
 */
#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace
{

// One expected row: the controller number, its default value, and the unipolar and bipolar forms
// of that default.
struct Row
{
    int32_t controller;
    int value;
    float unipolar;
    float bipolar;
};

void ExpectEntry(const ControlChangeDescriptorTable& table, const Row& row)
{
    const ControlChangeDescriptor& entry = table.GetEntry(row.controller);
    EXPECT_EQ(entry.defaultValue, row.value) << row.controller;
    EXPECT_EQ(entry.defaultUnipolarValue, row.unipolar) << row.controller;
    EXPECT_EQ(entry.defaultBipolarValue, row.bipolar) << row.controller;
}

} // namespace

TEST(ControlChangeDescriptorTable, RestingStateOfEveryController)
{
    const ControlChangeDescriptorTable& table = *ControlChangeDescriptorTable::GetInstance();
    const std::vector<Row> set = {{7, 127, 1.0f, 1.0f},
                                  {10, 64, 0.5f, 0.0f},
                                  {11, 127, 1.0f, 1.0f},
                                  {16, 64, 0.0f, 0.0f},
                                  {17, 64, 0.0f, 0.0f}};
    // Controllers absent from the set expect zero in all three forms, so the loop covers all 128
    // entries and not only the listed ones.
    for (int32_t controller = 0; controller < 128; ++controller)
    {
        Row expected{controller, 0, 0.0f, 0.0f};
        for (const Row& row : set)
            if (row.controller == controller)
                expected = row;
        ExpectEntry(table, expected);
    }
}

TEST(ControlChangeDescriptorTable, NumbersOutsideTheTableShareOneZeroEntry)
{
    const ControlChangeDescriptorTable& table = *ControlChangeDescriptorTable::GetInstance();
    const ControlChangeDescriptor& outside = table.GetEntry(128);
    // Includes -1 and both int32 extremes, which must also land on the shared outside entry.
    for (const int32_t controller : {128, 255, -1, -2147483647 - 1, 2147483647})
    {
        EXPECT_EQ(&table.GetEntry(controller), &outside) << controller;
        ExpectEntry(table, {controller, 0, 0.0f, 0.0f});
    }
    EXPECT_NE(&table.GetEntry(127), &outside);
    EXPECT_NE(&table.GetEntry(0), &outside);
}

TEST(ControlChangeDescriptorTable, OneInstanceUntilItIsDeleted)
{
    ControlChangeDescriptorTable* first = ControlChangeDescriptorTable::GetInstance();
    EXPECT_EQ(ControlChangeDescriptorTable::GetInstance(), first);

    // The next call after deletion must build a new table with the same defaults, and later calls
    // return that same new instance.
    delete first;
    ControlChangeDescriptorTable* fresh = ControlChangeDescriptorTable::GetInstance();
    ASSERT_NE(fresh, nullptr);
    ExpectEntry(*fresh, {10, 64, 0.5f, 0.0f});
    EXPECT_EQ(ControlChangeDescriptorTable::GetInstance(), fresh);
}
