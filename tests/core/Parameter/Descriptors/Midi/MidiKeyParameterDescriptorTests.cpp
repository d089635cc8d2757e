/*
 * Checks a MIDI key descriptor that turns keys into sharp note names with octave, where key 60 is
 * C4. It also checks that text turns back into keys with 60 as the fallback for text it cannot
 * read.
 */
#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

namespace
{

struct KeyText
{
    int32_t key;
    const char* text;
};

} // namespace

TEST(MidiKeyParameterDescriptor, KeysToNoteNames)
{
    const MidiKeyParameterDescriptor keys("Test Key", 0, 127, false);
    // The octave is the floored quotient of key by 12, minus one. For -2147483648 the floor is
    // -178956971, giving octave -178956972, and the remainder 4 gives E. 200 gives 16 remainder 8,
    // so G#15.
    for (const KeyText& row : std::vector<KeyText>{{60, "C4"},
                                                   {61, "C#4"},
                                                   {0, "C-1"},
                                                   {127, "G9"},
                                                   {11, "B-1"},
                                                   {59, "B3"},
                                                   {12, "C0"},
                                                   {-1, "B-2"},
                                                   {200, "G#15"},
                                                   {-2147483647 - 1, "E-178956972"}})
        EXPECT_EQ(keys.ConvertValueToText(Value(row.key)), row.text) << row.key;
    // A string value is not read as a number, so it falls to key 0, "C-1". The longest name in
    // range, such as "C#-1", is four characters.
    EXPECT_EQ(keys.ConvertValueToText(Value(std::string("60"))), "C-1");
    EXPECT_EQ(keys.GetMaxTextLength(), 4);
}

TEST(MidiKeyParameterDescriptor, NoteNamesToKeys)
{
    const MidiKeyParameterDescriptor keys("Test Key", 0, 127, true);
    // Letters ignore case and spaces are trimmed. Bare numbers, such as "64" or "-5", are taken as
    // keys without clipping, and "A9" gives 129. "Db4", "E#4", "C", "#", "X", empty text and
    // trailing words all give 60. A comma between digits is skipped, so "C4,0" reads octave 40:
    // (40 + 1) x 12 = 492. Octave 999999999 saturates at the int32 maximum, while a longer digit
    // string gives 60.
    for (const KeyText& row : std::vector<KeyText>{{61, "c#4"},
                                                   {0, "C-1"},
                                                   {127, "G9"},
                                                   {129, "A9"},
                                                   {60, "C"},
                                                   {60, "Db4"},
                                                   {64, "64"},
                                                   {60, ""},
                                                   {76, "  e5 "},
                                                   {60, "E#4"},
                                                   {11, "B-1"},
                                                   {492, "C4,0"},
                                                   {-5, "-5"},
                                                   {60, "#"},
                                                   {60, "C99999999999"},
                                                   {2147483647, "C999999999"},
                                                   {60, "X"},
                                                   {60, "C4 trailing"}})
        EXPECT_EQ(keys.ConvertTextToValue(row.text), Value(row.key)) << row.text;
    EXPECT_TRUE(keys.CanModulate());
    EXPECT_FALSE(keys.IsLinearNumeric());
}
