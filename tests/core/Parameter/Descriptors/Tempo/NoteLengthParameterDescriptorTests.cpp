/*
 * Checks the note-length list: 25 items ordered from Off upward by duration, each with a display
 * text, a length in MIDI clocks and a separate stored enumeration number. The table below drives a
 * round trip through text, storage and duration for every item. Further tests pin how unknown
 * stored numbers read, how a list built with true, 1 starts at item 1 and refuses Off, and that
 * descriptors share one storage converter.
 */
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

struct NoteLength
{
    const char* text;
    // A float because the dotted 1/64 lasts 2.25 clocks; a quarter note is 24.
    float clocks;
    // Stored numbers follow no list order: Whole is 0 and 1/2 is 1, yet they sit at items 18 and
    // 15.
    int32_t stored;
};

// Every item in list order: its text, its length in MIDI clocks and its NoteLength number.
constexpr NoteLength noteLengths[NoteLengthParameterDescriptor::numItems] = {
    {"Off", 0.0f, 20},        {"1/32 triplet", 2.0f, 19},       {"1/64 dotted", 2.25f, 25},
    {"1/32", 3.0f, 9},        {"1/16 triplet", 4.0f, 8},        {"1/32 dotted", 4.5f, 21},
    {"1/16", 6.0f, 7},        {"1/8 triplet", 8.0f, 6},         {"1/16 dotted", 9.0f, 10},
    {"1/8", 12.0f, 5},        {"1/4 triplet", 16.0f, 4},        {"1/8 dotted", 18.0f, 11},
    {"1/4", 24.0f, 3},        {"1/2 triplet", 32.0f, 2},        {"1/4 dotted", 36.0f, 13},
    {"1/2", 48.0f, 1},        {"Whole triplet", 64.0f, 15},     {"1/2 dotted", 72.0f, 14},
    {"Whole", 96.0f, 0},      {"Breve triplet", 128.0f, 23},    {"Whole dotted", 144.0f, 16},
    {"Breve", 192.0f, 17},    {"2x Breve triplet", 256.0f, 24}, {"Breve dotted", 288.0f, 22},
    {"2x Breve", 384.0f, 18},
};

} // namespace

TEST(NoteLengthParameterDescriptor, EveryItemRoundTripsThroughItsTextAndNumber)
{
    NoteLengthParameterDescriptor lengths("Test Note Length", false, 0);
    EXPECT_EQ(lengths.GetMinInt(), 0);
    EXPECT_EQ(lengths.GetMaxInt(), 24);
    for (int32_t item = 0; item < NoteLengthParameterDescriptor::numItems; ++item)
    {
        const NoteLength& row = noteLengths[item];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(lengths.ConvertValueToText(Value(item)), row.text);
        EXPECT_EQ(lengths.ConvertTextToValue(row.text), Value(item));
        EXPECT_EQ(lengths.ConvertValueToStorage(Value(item)), Value(row.stored));
        EXPECT_EQ(lengths.ConvertValueFromStorage(Value(row.stored)), Value(item));
        EXPECT_EQ(NoteLengthParameterDescriptor::GetDurationInClocks(item), row.clocks);
    }
    // Indexes outside 0 to 24 give zero clocks, the same as Off.
    EXPECT_EQ(NoteLengthParameterDescriptor::GetDurationInClocks(-1), 0.0f);
    EXPECT_EQ(NoteLengthParameterDescriptor::GetDurationInClocks(25), 0.0f);
}

TEST(NoteLengthParameterDescriptor, AStoredNumberThatNamesNoLengthReadsAsAThirtySecond)
{
    NoteLengthParameterDescriptor withOff("Test Note Length With Off", false, 0);
    NoteLengthParameterDescriptor fromOne("Test Note Length From One", true, 1);
    // The stored enumeration has no 12.
    for (const int32_t number : {12, 26, -1, 9999, -2147483647 - 1})
    {
        // The last number is the int32_t minimum, written as -2147483647 - 1 because 2147483648 is
        // too large to be an int literal.
        SCOPED_TRACE(number);
        // Item 3 is "1/32", so both lists read an unknown number the same way, whatever their
        // first item.
        EXPECT_EQ(withOff.ConvertValueFromStorage(Value(number)), Value(3));
        EXPECT_EQ(fromOne.ConvertValueFromStorage(Value(number)), Value(3));
    }
    // A stored "Off" stays Off where the list has it; a list from 1 clips it to its first item.
    EXPECT_EQ(withOff.ConvertValueFromStorage(Value(20)), Value(0));
    EXPECT_EQ(fromOne.ConvertValueFromStorage(Value(20)), Value(1));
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
    // The 0 is first clipped to item 1, "1/32 triplet", whose stored number is 19.
    EXPECT_EQ(lengths.ConvertValueToStorage(Value(0)), Value(19));

    NoteLengthParameterDescriptor other("Test Other Note Length", false, 0);
    // Both descriptors return the very same converter object despite different constructor
    // arguments.
    EXPECT_EQ(&lengths.GetStorageConverter(), &other.GetStorageConverter());
}
