/*
 * Checks the master tune descriptor, whose text carries both the cent offset and the resulting
 * pitch of A in hertz. Because the word cents sits inside the value text, the unit text stays
 * empty. The parser takes the leading number, rounds it and clips it to the range.
 */
#include "Parameter/Descriptors/Pitch/MasterTuneParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(MasterTuneParameterDescriptor, CentsWithThePitchOfA)
{
    const MasterTuneParameterDescriptor tune("Test Master Tune", -50.0f, 50.0f);
    EXPECT_EQ(tune.GetUnitText(), "");
    EXPECT_EQ(tune.GetRelativeStepSize(), 10);
    EXPECT_EQ(tune.ConvertValueToText(Value(10)), "+10 cents (442.55 Hz)");
    EXPECT_EQ(tune.ConvertValueToText(Value(0)), "0 cents (440.00 Hz)");
    EXPECT_EQ(tune.ConvertValueToText(Value(-50)), "-50 cents (427.47 Hz)");
    EXPECT_EQ(tune.ConvertValueToText(Value(80)), "+50 cents (452.89 Hz)"); // clipped

    struct Parse
    {
        const char* text;
        int32_t cents;
    };
    // Text without a leading number, empty text and a doubled sign all give 0. A number too large
    // for the range gives the maximum 50, and 12.6 rounds to 13.
    for (const Parse& row : std::vector<Parse>{{"+10 cents (442.55 Hz)", 10},
                                               {"-7", -7},
                                               {"12.6", 13},
                                               {"cents", 0},
                                               {"", 0},
                                               {"99999999999", 50},
                                               {"--5", 0}})
        EXPECT_EQ(tune.ConvertTextToValue(row.text), Value(row.cents)) << row.text;
    EXPECT_EQ(tune.ConvertValueToStorage(Value(-7)).GetFloat(), -7.0f);
}
