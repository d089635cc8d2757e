/*
 * Checks that the note-or-off descriptor spans key -1 to 127, shows -1 as Off and other keys as
 * note names, cannot be modulated, and parses each text as the table below expects.
 */
#include "Parameter/Descriptors/Note/NoteWithOffDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(NoteWithOffDescriptor, KeysOrOff)
{
    const NoteWithOffDescriptor note;
    EXPECT_STREQ(note.GetName(), "NoteWithOffDescriptor");
    EXPECT_EQ(note.GetMinInt(), -1);
    EXPECT_EQ(note.GetMaxInt(), 127);
    EXPECT_FALSE(note.CanModulate());
    EXPECT_EQ(note.ConvertValueToText(Value(-1)), "Off");
    EXPECT_EQ(note.ConvertValueToText(Value(60)), "C4");
    // -2 lies below the range yet still gets a note name, so the text conversion does not clip.
    EXPECT_EQ(note.ConvertValueToText(Value(-2)), "A#-2");

    struct Parse
    {
        const char* text;
        int32_t key;
    };
    // Only None, Off and -1 give the off key; the lowercase off gives 60, and note names parse
    // regardless of case.
    for (const Parse& row :
         std::vector<Parse>{{"None", -1}, {"Off", -1}, {"off", 60}, {"c#4", 61}, {"-1", -1}})
        EXPECT_EQ(note.ConvertTextToValue(row.text), Value(row.key)) << row.text;
}
