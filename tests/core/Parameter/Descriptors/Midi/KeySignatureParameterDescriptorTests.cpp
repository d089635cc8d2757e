/*
 * Checks a key-signature descriptor that maps the twelve sharp note names, without octave, to
 * 0..11 and back. Out-of-range values are clipped before lookup.
 */
#include "Parameter/Descriptors/Midi/KeySignatureParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(KeySignatureParameterDescriptor, NoteNamesWithoutOctave)
{
    const KeySignatureParameterDescriptor key("Test Key Signature");
    const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(key.ConvertValueToText(Value(i)), names[i]);
        EXPECT_EQ(key.ConvertTextToValue(names[i]), Value(i));
    }
    EXPECT_EQ(key.ConvertValueToText(Value(12)), "B"); // clipped, never read past the names
    EXPECT_EQ(key.ConvertValueToText(Value(-3)), "C");

    struct Parse
    {
        const char* text;
        int32_t key;
    };
    // Spaces are trimmed and case is ignored, so " f# " gives 6. "E#" gives 0, "Bb" gives 11, and
    // empty or unknown text gives 0.
    for (const Parse& row :
         std::vector<Parse>{{" f# ", 6}, {"g", 7}, {"E#", 0}, {"Bb", 11}, {"", 0}, {"x", 0}})
        EXPECT_EQ(key.ConvertTextToValue(row.text), Value(row.key)) << row.text;
}
