#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(NoteLengthParameterDescriptor, ItemsStoreTheirNoteLengthNumbers)
{
    NoteLengthParameterDescriptor lengths("Test Note Length", false, 0);
    const std::pair<int32_t, int32_t> stored[] = {{0, 20}, {1, 19}, {2, 25},  {3, 9},   {8, 10},
                                                  {12, 3}, {18, 0}, {22, 24}, {23, 22}, {24, 18}};
    for (const auto& [index, number] : stored)
    {
        EXPECT_EQ(lengths.ConvertValueToStorage(Value(index)), Value(number)) << index;
        EXPECT_EQ(lengths.ConvertValueFromStorage(Value(number)), Value(index)) << number;
    }
    EXPECT_EQ(lengths.ConvertValueToText(Value(12)), "1/4");
    EXPECT_EQ(lengths.ConvertValueToText(Value(24)), "2x Breve");
    EXPECT_EQ(lengths.GetMinInt(), 0);
    EXPECT_EQ(lengths.GetMaxInt(), 24);
}

TEST(NoteLengthParameterDescriptor, ListsFromOneCannotChooseOff)
{
    NoteLengthParameterDescriptor lengths("Test Note Length From One", true, 1);
    EXPECT_EQ(lengths.GetMinInt(), 1);
    EXPECT_EQ(lengths.GetMaxInt(), 24);
    EXPECT_TRUE(lengths.CanModulate());
    Value off(0);
    lengths.ClipValue(off);
    EXPECT_EQ(off, Value(1));
    // Off and numbers that name no length (12 is unused) read as the first item and are clipped.
    for (const int32_t number : {20, 12, -1, 9999})
        EXPECT_EQ(lengths.ConvertValueFromStorage(Value(number)), Value(1)) << number;

    NoteLengthParameterDescriptor other("Test Other Note Length", false, 0);
    EXPECT_EQ(&lengths.GetStorageConverter(), &other.GetStorageConverter());
}
