/*
 * Checks the lane type descriptor, which lists fourteen kinds by index but stores each as a field
 * number and shares the step descriptors' lane-type converter. Off, index 0, is always valid and
 * stores as 0, and unknown field numbers load back as Off. Every other kind is valid only after
 * SetAllowed enables it. SetAllowed ignores indices outside the list, and a later call can
 * withdraw a permission.
 */
#include "Parameter/Descriptors/Sequencing/ValueLaneTypeParameterDescriptor.h"

#include "Parameter/Static/StepDescriptors.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using ValueTesting::FloatValue;

namespace
{

// One kind: its shown text and the field number it is stored as.
struct LaneType
{
    const char* text;
    int32_t stored;
};

// Every kind in list order, with the field number it is stored as.
constexpr LaneType laneTypes[ValueLaneTypeParameterDescriptor::numTypes] = {
    {"Off", 0},
    {"TZ5", 50},
    {"BV7", 51},
    {"Sample", 55},
    {"Pitch", 56},
    {"Step Sequencer", 57},
    {"Vector EG", 58},
    {"Volume", 59},
    {"Gate", 60},
    {"Shape", 61},
    {"Fixed Mod Pitch", 62},
    {"Fixed Mod Step Sequencer", 63},
    {"Fixed Mod Dravo Sequencer", 64},
    {"Fixed Mod Pitch Dravo", 65},
};

} // namespace

TEST(ValueLaneTypeParameterDescriptor, EveryKindRoundTripsThroughItsTextAndFieldNumber)
{
    const ValueLaneTypeParameterDescriptor types;
    EXPECT_EQ(types.GetName(), std::string("Lane Types"));
    EXPECT_EQ(types.GetMinInt(), 0);
    EXPECT_EQ(types.GetMaxInt(), 13);
    EXPECT_FALSE(types.CanModulate());
    // The stored lane-type table of the step descriptors, not a copy of it.
    EXPECT_EQ(&types.GetStorageConverter(),
              static_cast<const ParameterStorageConverter*>(&StepDescriptors::GetLaneTypeStorageConverter()));
    // Each index maps to its text and field number and back again.
    for (int32_t type = 0; type < ValueLaneTypeParameterDescriptor::numTypes; ++type)
    {
        const LaneType& row = laneTypes[type];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(types.ConvertValueToText(Value(type)), row.text);
        EXPECT_EQ(types.ConvertTextToValue(row.text), Value(type));
        EXPECT_EQ(types.ConvertValueToStorage(Value(type)), Value(row.stored));
        EXPECT_EQ(types.ConvertValueFromStorage(Value(row.stored)), Value(type));
    }
    // Gaps between field numbers, numbers just outside the list, and -1 all load as Off.
    for (const int32_t number : {52, 53, 54, 49, 66, 1, -1})
        EXPECT_EQ(types.ConvertValueFromStorage(Value(number)), Value(0)) << number;
}

TEST(ValueLaneTypeParameterDescriptor, OnlyOffAndAllowedKindsAreValid)
{
    ValueLaneTypeParameterDescriptor types;
    // A fresh descriptor allows no kind but Off.
    for (int32_t type = 1; type < ValueLaneTypeParameterDescriptor::numTypes; ++type)
        EXPECT_FALSE(types.IsValidValue(Value(type))) << type;
    EXPECT_TRUE(types.IsValidValue(Value(0)));

    types.SetAllowed(3, true);
    types.SetAllowed(8, true);
    types.SetAllowed(0, false); // never consulted
    types.SetAllowed(14, true); // outside the list: ignored
    types.SetAllowed(-1, true);
    for (int32_t type = 0; type < ValueLaneTypeParameterDescriptor::numTypes; ++type)
        EXPECT_EQ(types.IsValidValue(Value(type)), type == 0 || type == 3 || type == 8) << type;
    EXPECT_FALSE(types.IsValidValue(Value(14)));
    EXPECT_FALSE(types.IsValidValue(Value(-1)));
    // A float or string value counts as valid; only integer indices are checked against the list.
    EXPECT_TRUE(types.IsValidValue(FloatValue(2.5f)));
    EXPECT_TRUE(types.IsValidValue(Value(std::string("Pitch"))));

    // A permission can be taken back by a later call.
    types.SetAllowed(3, false);
    EXPECT_FALSE(types.IsValidValue(Value(3)));
}
