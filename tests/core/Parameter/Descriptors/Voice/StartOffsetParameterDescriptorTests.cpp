/*
 * Checks the start-offset choice for a multisample velocity zone, values 0 to 8: 0 is the normal
 * start, 1 to 6 the leading offsets, and 7 and 8 the last two. UpdateFromMultiSample takes the
 * offset count, or none, and sets which values are valid and what 7 and 8 show. Storage uses its
 * own numbering.
 */
#include "Parameter/Descriptors/Voice/StartOffsetParameterDescriptor.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** What one value offers for a multisample's start-offset count: valid, and its text. */
struct Offer
{
    int32_t value;
    // Whether IsValidValue accepts the value for this count.
    bool valid;
    // The text shown; 1 to 6 always show their ordinal, even when not valid.
    const char* text;
};

struct CountCase
{
    const char* name;
    std::optional<int32_t> count;
    int32_t additional;
    std::vector<Offer> offers; // 0 to 8
};

} // namespace

TEST(StartOffsetParameterDescriptor, ChoicesAndTextsFollowTheMultisample)
{
    // With n offsets, 8 shows the min(n, 8)th and 7 the one before, valid from n of 1 and 2; the
    // leading offsets number min(n, 8) minus 2, at least 0. For five: 3 leading, so 4 is refused,
    // and 7 and 8 show 4th and 5th.
    const CountCase cases[] = {
        {"no multisample",
         std::nullopt,
         0,
         {{0, true, "Off"},
          {1, false, "1st"},
          {2, false, "2nd"},
          {3, false, "3rd"},
          {4, false, "4th"},
          {5, false, "5th"},
          {6, false, "6th"},
          {7, false, "Off"},
          {8, false, "Off"}}},
        {"no offsets",
         0,
         0,
         {{0, true, "Off"}, {1, false, "1st"}, {6, false, "6th"}, {7, false, "Off"}, {8, false, "Off"}}},
        {"one offset",
         1,
         0,
         {{0, true, "Off"}, {1, false, "1st"}, {6, false, "6th"}, {7, false, "Off"}, {8, true, "1st"}}},
        {"two offsets", 2, 0, {{0, true, "Off"}, {1, false, "1st"}, {7, true, "1st"}, {8, true, "2nd"}}},
        {"five offsets",
         5,
         3,
         {{0, true, "Off"},
          {1, true, "1st"},
          {2, true, "2nd"},
          {3, true, "3rd"},
          {4, false, "4th"},
          {7, true, "4th"},
          {8, true, "5th"}}},
        {"twenty offsets",
         20,
         6,
         {{0, true, "Off"}, {5, true, "5th"}, {6, true, "6th"}, {7, true, "7th"}, {8, true, "8th"}}},
        {"a negative count", -5, 0, {{0, true, "Off"}, {7, false, "Off"}, {8, false, "Off"}}},
        {"a huge count", INT_MAX, 6, {{6, true, "6th"}, {7, true, "7th"}, {8, true, "8th"}}},
    };
    // One descriptor serves every case in turn, so each update must replace the previous state:
    // the negative count after twenty goes back to no offsets.
    StartOffsetParameterDescriptor descriptor;
    for (const CountCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        descriptor.UpdateFromMultiSample(test.count);
        EXPECT_EQ(descriptor.GetNumAdditionalOffsets(), test.additional);
        for (const Offer& offer : test.offers)
        {
            SCOPED_TRACE(offer.value);
            EXPECT_EQ(descriptor.IsValidValue(Value(offer.value)), offer.valid);
            EXPECT_EQ(descriptor.ConvertValueToText(Value(offer.value)), offer.text);
        }
        // A value that is no integer is valid and shows as the normal start.
        EXPECT_TRUE(descriptor.IsValidValue(Value("x")));
        EXPECT_EQ(descriptor.ConvertValueToText(Value()), "Off");
    }

    EXPECT_STREQ(descriptor.GetName(), "MultiSample Set Velocity Zone Start Offset");
    EXPECT_EQ(descriptor.GetMinInt(), 0);
    EXPECT_EQ(descriptor.GetMaxInt(), 8);
    EXPECT_EQ(descriptor.GetMaxTextLength(), 9);
    EXPECT_EQ(descriptor.GetType(), ParameterDescriptor::StringList);
    EXPECT_FALSE(descriptor.CanModulate());
    EXPECT_FALSE(descriptor.IsLinearNumeric());
}

TEST(StartOffsetParameterDescriptor, StoredNumbers)
{
    const StartOffsetParameterDescriptor descriptor;
    // Values 1 to 6 store as 10 to 15, 7 and 8 as 1 and 2, anything else as 0.
    const int32_t toStorage[][2] = {{0, 0}, {1, 10}, {2, 11}, {6, 15},     {7, 1},
                                    {8, 2}, {9, 0},  {-1, 0}, {INT_MIN, 0}};
    for (const auto& [value, stored] : toStorage)
        EXPECT_EQ(descriptor.ConvertValueToStorage(Value(value)), Value(stored)) << value;

    // Stored numbers come from files: anything unknown is the normal start.
    const int32_t fromStorage[][2] = {{0, 0},  {1, 7},  {2, 8},   {3, 0},  {9, 0},       {10, 1},     {15, 6},
                                      {16, 7}, {17, 0}, {100, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
    // Stored 16 reads as 7, as 1 does; gaps such as 3 and 9, and numbers past 16, read as 0.
    for (const auto& [stored, value] : fromStorage)
        EXPECT_EQ(descriptor.ConvertValueFromStorage(Value(stored)), Value(value)) << stored;
    // Every value 0 to 8 comes back unchanged from its stored number.
    for (int32_t value = 0; value <= 8; ++value)
        EXPECT_EQ(descriptor.ConvertValueFromStorage(descriptor.ConvertValueToStorage(Value(value))),
                  Value(value))
            << value;
}
